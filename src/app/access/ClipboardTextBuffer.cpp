#include "app/access/ClipboardTextBuffer.h"

#include "app/ui/DocumentUndoStep.h"
#include "app/ui/InterfaceStrings.h"
#include "core/model/ClipboardItem.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/SafeTextDocument.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>

namespace lumetra {

struct ClipboardTextBuffer::ConversionName {
    // The macro command of the conversion in its undo stack; it owns the steps that use it.
    QUndoCommand *macro = nullptr;
};

namespace {

// The images of `source` into the resources of `target`, which refuses to fetch anything itself.
void copyImages(const QTextDocument &source, QTextDocument &target)
{
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            const QByteArray bytes = richtext::imageResourceBytes(source, name);
            if (!bytes.isEmpty())
                target.addResource(QTextDocument::ImageResource, QUrl(name), bytes);
        }
    }
}

// Replaces the whole text of `target` by that of `source` as one edit of the document, which its
// own undo stack records (and an editing view mirrors).
void replaceAll(QTextDocument &target, const QTextDocument &source)
{
    copyImages(source, target);
    QTextCursor cursor(&target);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The emptied first block takes the source's formats, which the fragment does not carry over.
    cursor.setBlockFormat(source.begin().blockFormat());
    cursor.setBlockCharFormat(source.begin().charFormat());
    cursor.setCharFormat(source.begin().charFormat());
    cursor.insertFragment(QTextDocumentFragment(&source));
    cursor.endEditBlock();
}

bool sameRetained(const QTextDocument *a, const QTextDocument *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return richtext::sameContent(*a, *b);
}

} // namespace

// The part of a conversion that the document does not record: the rich flag, the retained rich
// text and the view's configuration with its caret. Each conversion pushes two of these around the
// document's own edit: `before` restores the previous state on undo (it is undone last, after the
// document's edit), `after` applies the new state on redo (it is redone last). Undo and redo name
// the conversion after the direction they took.
class ConversionStateStep final : public QUndoCommand {
public:
    enum class Role { before, after };
    struct Shared {
        int caret = 0; // the view's selection start, read before the document changes
    };

    ConversionStateStep(ClipboardTextBuffer *buffer, Role role, bool isRichText,
                        std::shared_ptr<const QTextDocument> retained,
                        std::shared_ptr<ClipboardTextBuffer::ConversionName> name, std::shared_ptr<Shared> shared)
        : m_buffer(buffer), m_role(role), m_isRichText(isRichText), m_retained(std::move(retained)),
          m_name(std::move(name)), m_shared(std::move(shared))
    {}

    void undo() override
    {
        if (m_role == Role::after) {
            rememberCaret();
            return;
        }
        if (m_buffer) {
            m_buffer->applyState(m_isRichText, m_retained);
            m_buffer->followInView(m_shared->caret);
        }
        rename(m_isRichText);
    }
    void redo() override
    {
        if (m_role == Role::before) {
            rememberCaret();
            return;
        }
        if (m_buffer) {
            m_buffer->applyState(m_isRichText, m_retained);
            // The first redo is the push: the conversion itself places the caret.
            if (m_pushed)
                m_buffer->followInView(m_shared->caret);
        }
        if (m_pushed)
            rename(m_isRichText);
        m_pushed = true;
    }

private:
    void rememberCaret()
    {
        if (m_buffer && m_buffer->textView())
            m_shared->caret = m_buffer->textView()->selectionStart();
    }
    void rename(bool toRichText)
    {
        if (m_name && m_name->macro)
            m_name->macro->setText(ClipboardTextBuffer::conversionName(toRichText));
    }

    QPointer<ClipboardTextBuffer> m_buffer;
    const Role m_role;
    const bool m_isRichText; // the state this step restores (before) or applies (after)
    const std::shared_ptr<const QTextDocument> m_retained;
    const std::shared_ptr<ClipboardTextBuffer::ConversionName> m_name;
    const std::shared_ptr<Shared> m_shared;
    bool m_pushed = false;
};

ClipboardTextBuffer::Prepared ClipboardTextBuffer::prepare(const ClipboardTextDocument &document)
{
    Prepared prepared;
    prepared.storage = std::make_unique<richtext::SafeTextDocument>();
    document.text.read([&](const QTextDocument &original) { replaceAll(*prepared.storage, original); });
    // Loading is no edit anyone can undo.
    prepared.storage->clearUndoRedoStacks();
    if (document.retainedRichText)
        prepared.retainedRichText = std::shared_ptr<const QTextDocument>(document.retainedRichText->clone());
    // Taken over by the buffer's thread, whichever thread made them.
    prepared.storage->moveToThread(nullptr);
    if (prepared.retainedRichText)
        const_cast<QTextDocument &>(*prepared.retainedRichText).moveToThread(nullptr);
    return prepared;
}

ClipboardTextBuffer::ClipboardTextBuffer(ClipboardTextDocument document, QObject *parent)
    : ClipboardTextBuffer(document, prepare(document), parent)
{}

ClipboardTextBuffer::ClipboardTextBuffer(ClipboardTextDocument document, Prepared prepared, QObject *parent)
    : ClipboardTextEditingBuffer(parent), m_document(std::move(document)), m_storage(prepared.storage.release()),
      m_isRichText(m_document.isRichText())
{
    QThread *const here = QThread::currentThread();
    m_storage->moveToThread(here);
    m_storage->setParent(this);
    m_originalRetainedRichText = std::move(prepared.retainedRichText);
    if (m_originalRetainedRichText)
        const_cast<QTextDocument &>(*m_originalRetainedRichText).moveToThread(here);
    m_retainedRichText = m_originalRetainedRichText;
    connect(m_storage, &QTextDocument::contentsChanged, this, &ClipboardTextBuffer::textChanged);
}

ClipboardTextBuffer::~ClipboardTextBuffer() = default;

std::unique_ptr<QTextDocument> ClipboardTextBuffer::text() const
{
    return std::unique_ptr<QTextDocument>(m_storage->clone());
}

void ClipboardTextBuffer::setText(const QTextDocument &text)
{
    replaceAll(*m_storage, text);
}

void ClipboardTextBuffer::setRichText(bool isRichText)
{
    if (m_isRichText == isRichText)
        return;
    m_isRichText = isRichText;
    Q_EMIT isRichTextChanged(isRichText);
}

void ClipboardTextBuffer::setRetainedRichText(std::shared_ptr<const QTextDocument> retained)
{
    const bool same = sameRetained(m_retainedRichText.get(), retained.get());
    m_retainedRichText = std::move(retained);
    if (!same)
        Q_EMIT retainedRichTextChanged();
}

bool ClipboardTextBuffer::hasChanges() const
{
    if (m_isRichText != m_document.isRichText())
        return true;
    if (m_isRichText)
        return !sameAsLoaded();
    // Plain text is its characters: attributes do not count, nor the Unicode normalisation.
    bool sameCharacters = false;
    m_document.text.read([&](const QTextDocument &original) {
        sameCharacters = textEquals(richtext::documentCharacters(*m_storage), richtext::documentCharacters(original));
    });
    if (!sameCharacters)
        return true;
    return !sameRetained(m_retainedRichText.get(), m_originalRetainedRichText.get());
}

bool ClipboardTextBuffer::sameAsLoaded() const
{
    bool same = false;
    m_document.text.read([&](const QTextDocument &original) { same = richtext::sameContent(*m_storage, original); });
    return same;
}

QString ClipboardTextBuffer::plainString(const QTextDocument &text)
{
    return plainCharacters(text);
}

QString ClipboardTextBuffer::conversionName(bool toRichText)
{
    return toRichText ? strings::text("Revert to Rich Text") : strings::text("Convert to Plain Text");
}

std::shared_ptr<ClipboardTextBuffer::ConversionName> ClipboardTextBuffer::newConversionName()
{
    return std::make_shared<ConversionName>();
}

void ClipboardTextBuffer::nameClosedConversion(const std::shared_ptr<ConversionName> &name, QUndoStack *stack)
{
    if (!name || !stack || stack->count() == 0)
        return;
    // The macro just closed is the newest command. The stack hands it out read-only; the steps
    // inside it only change its text, as QUndoStack's own macros allow.
    name->macro = const_cast<QUndoCommand *>(stack->command(stack->count() - 1));
}

void ClipboardTextBuffer::convertToPlainText(QUndoStack *undoStack)
{
    convertToPlainText(undoStack, nullptr);
}

void ClipboardTextBuffer::convertToPlainText(QUndoStack *undoStack, const std::shared_ptr<ConversionName> &name)
{
    if (!m_isRichText)
        return;
    // The item's own plain text says best what the unchanged rich text reads as.
    QString plain;
    if (m_document.isRichText() && m_document.plainText && sameAsLoaded())
        plain = *m_document.plainText;
    else
        plain = plainString(*m_storage);
    QTextDocument content;
    content.setPlainText(plain);
    const std::shared_ptr<const QTextDocument> retained(m_storage->clone());
    QUndoStack *stack = undoStack ? undoStack : (m_textView ? m_textView->undoStack() : nullptr);
    replaceContent(content, false, retained, stack, name);
}

void ClipboardTextBuffer::replaceContent(const QTextDocument &content, bool isRichText,
                                         std::shared_ptr<const QTextDocument> retainedRichText, QUndoStack *undoStack)
{
    replaceContent(content, isRichText, std::move(retainedRichText), undoStack, nullptr);
}

void ClipboardTextBuffer::replaceContent(const QTextDocument &content, bool isRichText,
                                         std::shared_ptr<const QTextDocument> retainedRichText, QUndoStack *undoStack,
                                         const std::shared_ptr<ConversionName> &name)
{
    const bool previousRichText = m_isRichText;
    const std::shared_ptr<const QTextDocument> previousRetained = m_retainedRichText;
    ClipboardTextEditingView *const view = m_textView;
    auto shared = std::make_shared<ConversionStateStep::Shared>();
    shared->caret = view ? view->selectionStart() : 0;
    // Typing before the replacement stays an undo step of its own.
    if (view)
        view->breakUndoCoalescing();

    const bool ownMacro = undoStack && !name;
    const std::shared_ptr<ConversionName> naming = ownMacro ? newConversionName() : name;
    if (ownMacro)
        undoStack->beginMacro(conversionName(isRichText));
    if (undoStack)
        undoStack->push(new ConversionStateStep(this, ConversionStateStep::Role::before, previousRichText,
                                                previousRetained, naming, shared));
    replaceAll(*m_storage, content);
    // A view puts the document's edit on its own stack; otherwise it goes on this one here.
    if (undoStack && (!view || view->undoStack() != undoStack))
        undoStack->push(new DocumentUndoStep(m_storage));
    if (undoStack)
        undoStack->push(new ConversionStateStep(this, ConversionStateStep::Role::after, isRichText, retainedRichText,
                                                naming, shared));
    else
        applyState(isRichText, std::move(retainedRichText));
    if (ownMacro) {
        undoStack->endMacro();
        nameClosedConversion(naming, undoStack);
    }
    followInView(shared->caret);
}

void ClipboardTextBuffer::applyState(bool isRichText, std::shared_ptr<const QTextDocument> retained)
{
    setRichText(isRichText);
    setRetainedRichText(std::move(retained));
}

void ClipboardTextBuffer::followInView(int caret)
{
    ClipboardTextEditingView *const view = m_textView;
    if (!view)
        return;
    view->configureForEditing(m_isRichText);
    const int length = std::max(0, m_storage->characterCount() - 1);
    view->placeCaret(std::min(caret, length));
    view->didChangeText();
    // Typing after the replacement starts a step of its own, not one merged into the replacement.
    view->breakUndoCoalescing();
}

} // namespace lumetra
