/*
 * Holds a text document and a rich/plain flag, and converts between the two forms as a single
 * undoable action. The document has no record of the flag, so a small undo command carries it next
 * to the text edit. With no view, or a view without an undo stack, the flag is set directly.
 */
#include "support/FakeTextBuffer.h"

#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoCommand>
#include <QUndoStack>

namespace lumetra::test {

namespace {

// The part of a conversion the document does not record: the flag, and the view's configuration
// when the flag goes back.
class RichTextFlagStep final : public QUndoCommand {
public:
    RichTextFlagStep(FakeTextBuffer *buffer, bool before, bool after)
        : m_buffer(buffer), m_before(before), m_after(after)
    {}
    void redo() override
    {
        if (m_buffer)
            m_buffer->setRichText(m_after);
    }
    // Undoing a macro runs its steps backwards, so this step, pushed last, is undone before the
    // text edit.
    void undo() override
    {
        if (!m_buffer)
            return;
        m_buffer->setRichText(m_before);
        if (ClipboardTextEditingView *view = m_buffer->textView())
            view->configureForEditing(m_before);
    }

private:
    QPointer<FakeTextBuffer> m_buffer;
    const bool m_before;
    const bool m_after;
};

} // namespace

FakeTextBuffer::FakeTextBuffer(const QString &text, bool isRichText, QObject *parent)
    : ClipboardTextEditingBuffer(parent), m_document(new QTextDocument(this)), m_isRichText(isRichText)
{
    if (isRichText)
        m_document->setHtml(text);
    else
        m_document->setPlainText(text);
    m_document->clearUndoRedoStacks();
}

void FakeTextBuffer::setRichText(bool isRichText)
{
    if (m_isRichText == isRichText)
        return;
    m_isRichText = isRichText;
    Q_EMIT isRichTextChanged(isRichText);
}

void FakeTextBuffer::replaceContent(const QString &text, bool isRichText)
{
    ClipboardTextEditingView *view = m_textView;
    // Read before the edit, which removes the text the selection lies in.
    const int start = view ? view->selectionStart() : 0;
    if (view)
        view->breakUndoCoalescing();
    QUndoStack *stack = view ? view->undoStack() : nullptr;
    if (stack)
        stack->beginMacro(isRichText ? QStringLiteral("Revert to Rich Text") : QStringLiteral("Convert to Plain Text"));
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The cursor would otherwise insert with the character format it picked up from the removed
    // text, leaving converted plain text bold, for example.
    cursor.setCharFormat(QTextCharFormat());
    if (isRichText)
        cursor.insertHtml(text);
    else
        cursor.insertText(text);
    cursor.endEditBlock();
    // `push` calls `redo` at once, which sets the flag. The old value is read into the command
    // before that.
    if (stack)
        stack->push(new RichTextFlagStep(this, m_isRichText, isRichText));
    else
        setRichText(isRichText);
    if (stack)
        stack->endMacro();
    if (view) {
        view->configureForEditing(isRichText);
        view->placeCaret(start);
        view->didChangeText();
    }
}

} // namespace lumetra::test
