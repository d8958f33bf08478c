#include "app/detail/ClipboardPreviewTextView.h"

#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/DocumentUndoStep.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/LazyTextLayout.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SoftParagraphMirror.h"
#include "platform/richtext/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QUndoCommand>
#include <QtMath>
#include <algorithm>
#include <iterator>
#include <vector>

namespace lumetra {

namespace {

// A light palette for editing rich text whose own colours need a white page.
QPalette lightPalette(const QStyle *style)
{
    QPalette palette = style->standardPalette();
    if (panel::isDark(palette)) {
        palette = QPalette(QColor(0xef, 0xef, 0xef));
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::WindowText, Qt::black);
    }
    palette.setColor(QPalette::Base, Qt::white);
    return palette;
}

// Whether a text colour of `document` (one set on the text, not the palette's) falls below 4.5:1
// on `field` where it would read on white.
bool needsLightPage(const QTextDocument *document, const QColor &field)
{
    if (!document)
        return false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (!format.hasProperty(QTextFormat::ForegroundBrush) || format.foreground().style() == Qt::NoBrush)
                continue;
            const QColor color = format.foreground().color();
            if (appearance::contrastRatio(color, field) < 4.5 &&
                appearance::contrastRatio(color, Qt::white) > appearance::contrastRatio(color, field))
                return true;
        }
    }
    return false;
}

// The rich text of an HTML paste, without its images.
std::unique_ptr<QTextDocument> htmlWithoutImages(const QString &html)
{
    std::unique_ptr<QTextDocument> document;
    try {
        document = richtext::readDisplayDocument(html.toUtf8(), richtext::DocumentType::html).document;
    } catch (const std::exception &) {
        return nullptr;
    }
    if (!document)
        return nullptr;
    std::vector<int> images;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().isImageFormat()) {
                for (int i = 0; i < fragment.fragment().length(); ++i)
                    images.push_back(fragment.fragment().position() + i);
            }
        }
    }
    QTextCursor cursor(document.get());
    for (auto position = images.rbegin(); position != images.rend(); ++position) {
        cursor.setPosition(*position);
        cursor.setPosition(*position + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return document;
}

// The longest paragraph that `text` makes where it is inserted into a paragraph of `paragraph`
// characters, at most: its longest line and the whole paragraph.
qsizetype longestParagraphWith(QStringView text, qsizetype paragraph)
{
    qsizetype longest = 0, line = 0;
    for (const QChar character : text) {
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') ||
            character == QChar::ParagraphSeparator) {
            longest = std::max(longest, line);
            line = 0;
        } else {
            ++line;
        }
    }
    return std::max(longest, line) + paragraph;
}

// How an edited document wraps: anywhere when it holds a run too long to wrap at word boundaries.
QTextOption::WrapMode editingWrapMode(const QTextDocument &document)
{
    return ClipboardPreviewTextView::holdsLongRun(document.toRawText()) ? QTextOption::WrapAnywhere
                                                                        : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

} // namespace

bool ClipboardPreviewTextView::holdsLongRun(QStringView text)
{
    if (text.size() <= kLongestWordWrappedRun)
        return false;
    qsizetype run = 0;
    for (const QChar character : text) {
        if (character.isSpace()) {
            run = 0;
        } else if (++run > kLongestWordWrappedRun) {
            return true;
        }
    }
    return false;
}

ClipboardPreviewTextView::ClipboardPreviewTextView(WorkerPool &pool, QWidget *parent)
    : ClipboardPreviewTextView(pool, &ClipboardTextRendering::makeResult, parent)
{}

ClipboardPreviewTextView::ClipboardPreviewTextView(WorkerPool &pool, Renderer renderer, QWidget *parent)
    : ClipboardTextView(parent), m_pool(pool), m_renderer(std::move(renderer))
{
    setEditable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

ClipboardPreviewTextView::~ClipboardPreviewTextView()
{
    // Cancels the render in flight before the view's members go.
    m_renderSource = CancellationSource();
    QObject::disconnect(m_undoMirror);
    QObject::disconnect(m_longRunWatch);
    // QTextEdit lets go of the mirror's display before the display goes.
    if (shownMirror())
        setDocument(new QTextDocument(this));
    m_mirror.reset();
}

void ClipboardPreviewTextView::setEditable(bool editable)
{
    if (editable == !isReadOnly())
        return;
    setReadOnly(!editable);
    // Links keep the colour and underline of the rendered text; the pointer turns into a hand over
    // them, and a click selects like anywhere else.
    if (!editable)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
}

void ClipboardPreviewTextView::setUndoStack(QUndoStack *stack)
{
    if (m_externalUndoStack == stack)
        return;
    m_externalUndoStack = stack;
    if (m_editedDocument)
        mirrorUndoSteps(m_editedDocument);
}

void ClipboardPreviewTextView::breakUndoCoalescing()
{
    // The document joins typing into its last undo step only while it counts as modified.
    if (QTextDocument *edited = m_editedDocument)
        edited->setModified(false);
}

void ClipboardPreviewTextView::configureForEditing(bool isRichText)
{
    m_source.reset();
    m_renderSource = CancellationSource();
    ++m_renderGeneration;
    m_needsScrollReset = false;
    m_renderedAppearance.reset();
    m_pageColor.reset();

    if (QTextDocument *edited = m_editedDocument; edited && edited == document())
        useLayoutFor(edited, isRichText);
    setAcceptRichText(isRichText);
    // A mirror's display keeps no undo steps: they are the storage's.
    setUndoRedoEnabled(shownMirror() == nullptr);
    setAutoFormatting(QTextEdit::AutoNone);
    m_lightPage = false;
    if (isRichText) {
        // The palette's own, unless the text's colours need a white page.
        setPalette(QPalette());
        viewport()->setPalette(QPalette());
        viewport()->setAutoFillBackground(false);
        m_lightPage = needsLightPage(document(), palette().color(QPalette::Active, QPalette::Base));
        if (m_lightPage)
            setPalette(lightPalette(style()));
    } else {
        setPalette(QPalette());
        viewport()->setPalette(QPalette());
        viewport()->setAutoFillBackground(false);
        const QFont body = panel::bodyFont();
        setFont(body);
        setTextColor(palette().color(QPalette::Text));
        if (QTextDocument *edited = document(); edited && edited->defaultFont() != body)
            edited->setDefaultFont(body);
    }
    setAccessibleName(strings::text("Edit text content"));
}

int ClipboardPreviewTextView::selectionStart() const
{
    if (const SoftParagraphMirror *mirror = shownMirror())
        return mirror->toStorage(textCursor().selectionStart());
    return textCursor().selectionStart();
}

void ClipboardPreviewTextView::placeCaret(int position)
{
    QTextCursor cursor(document());
    if (const SoftParagraphMirror *mirror = shownMirror()) {
        const int storageEnd = qMax(0, mirror->storage()->characterCount() - 1);
        position = mirror->toDisplay(std::clamp(position, 0, storageEnd));
    }
    cursor.setPosition(std::clamp(position, 0, qMax(0, document()->characterCount() - 1)));
    setTextCursor(cursor);
}

void ClipboardPreviewTextView::didChangeText()
{
    ensureCursorVisible();
    viewport()->update();
}

void ClipboardPreviewTextView::attachStorage(QTextDocument *storage, bool isRichText)
{
    if (!storage)
        return;
    SoftParagraphMirror *const mirror = m_mirror && m_mirror->storage() == storage ? m_mirror.get() : nullptr;
    // A plain text stays mirrored once it is; another one is when it holds a long paragraph.
    const bool mirrored = !isRichText && (mirror || SoftParagraphMirror::holdsLongParagraph(*storage));
    QTextDocument *const shown = mirror ? mirror->display() : storage;
    if (document() == shown && (shown != storage) == mirrored) {
        if (acceptRichText() != isRichText || m_source)
            configureForEditing(isRichText);
        return;
    }
    const int location = selectionStart();
    showStorage(storage, isRichText, mirrored, location, location);
}

void ClipboardPreviewTextView::showStorage(QTextDocument *storage, bool isRichText, bool mirrored, int anchor,
                                           int position)
{
    dropMirror();
    applyInset(storage);
    const QTextOption::WrapMode wrap = editingWrapMode(*storage);
    QTextDocument *shown = storage;
    std::unique_ptr<SoftParagraphMirror> mirror;
    if (mirrored) {
        mirror = std::make_unique<SoftParagraphMirror>(storage);
        shown = mirror->display();
        applyInset(shown);
        // Undo, redo and replaced content reach the display through the storage: the caret goes
        // where the change ended, as after an undo in the storage itself.
        connect(mirror.get(), &SoftParagraphMirror::storageChanged, this, [this](int at) {
            if (!shownMirror())
                return;
            QTextCursor cursor(document());
            cursor.setPosition(std::clamp(at, 0, qMax(0, document()->characterCount() - 1)));
            setTextCursor(cursor);
        });
    }
    // A plain text is shown in the body font, wrapped in the view's mode at the width the view gives
    // its page: given all of them before it is shown, a long paragraph is laid out once, not first in
    // another font or unwrapped.
    if (!isRichText) {
        if (const QFont body = panel::bodyFont(); shown->defaultFont() != body)
            shown->setDefaultFont(body);
        if (QTextOption option = shown->defaultTextOption(); option.wrapMode() != wrap) {
            option.setWrapMode(wrap);
            shown->setDefaultTextOption(option);
        }
        if (lineWrapMode() == QTextEdit::WidgetWidth)
            shown->setPageSize(QSizeF(viewport()->width(), -1));
    }
    useLayoutFor(shown, isRichText);
    m_mirror = std::move(mirror);
    replaceDocument(shown, wrap);
    m_editedDocument = storage;
    mirrorUndoSteps(storage);
    followLongRuns(storage);
    configureForEditing(isRichText);
    const int storageEnd = qMax(0, storage->characterCount() - 1);
    QTextCursor cursor(document());
    const auto toShown = [this, storageEnd](int at) {
        at = std::clamp(at, 0, storageEnd);
        return m_mirror ? m_mirror->toDisplay(at) : at;
    };
    cursor.setPosition(toShown(anchor));
    cursor.setPosition(toShown(position), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void ClipboardPreviewTextView::dropMirror()
{
    if (shownMirror()) {
        auto *blank = new QTextDocument(this);
        applyInset(blank);
        replaceDocument(blank);
    }
    m_mirror.reset();
}

SoftParagraphMirror *ClipboardPreviewTextView::shownMirror() const
{
    return m_mirror && document() == m_mirror->display() ? m_mirror.get() : nullptr;
}

void ClipboardPreviewTextView::detachStorage()
{
    if (!m_editedDocument)
        return;
    auto *empty = new QTextDocument(this);
    applyInset(empty);
    replaceDocument(empty);
}

void ClipboardPreviewTextView::showContent(const ClipboardTextPreviewContent &content)
{
    if (m_source && *m_source == content)
        return;
    m_source = content;
    m_needsScrollReset = true;
    startRendering();
}

void ClipboardPreviewTextView::startRendering()
{
    if (!m_source)
        return;
    m_renderSource = CancellationSource(m_lifetime.token());
    const int generation = ++m_renderGeneration;
    const PreviewAppearance appearance = PreviewAppearance::of(*this);
    m_renderedAppearance = appearance;
    startJob(m_renderSource.token(), &ClipboardPreviewTextView::render, this, *m_source, appearance,
             ClipboardTextRendering::Fonts::current(), generation);
}

QCoro::Task<> ClipboardPreviewTextView::render(ClipboardTextPreviewContent content, PreviewAppearance appearance,
                                               ClipboardTextRendering::Fonts fonts, int generation,
                                               CancellationToken token)
{
    const QPointer<ClipboardPreviewTextView> self(this);
    try {
        const auto work = [renderer = m_renderer, content, appearance, fonts](std::stop_token stop) {
            return renderer(content, appearance, fonts, stop);
        };
        ClipboardTextRendering::Result result = co_await runBlocking(m_pool, token, work);
        if (!self || token.isCancelled() || m_renderGeneration != generation)
            co_return;
        applyRendering(std::move(result));
    } catch (const OperationCancelled &) {
    }
}

void ClipboardPreviewTextView::applyRendering(ClipboardTextRendering::Result result)
{
    if (!result.text)
        return;
    const QTextCursor saved = textCursor();
    const int anchor = saved.anchor(), position = saved.position();
    std::optional<QPoint> scroll;
    if (!m_needsScrollReset)
        scroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());

    QTextDocument *document = result.text.release();
    document->moveToThread(QThread::currentThread());
    document->setParent(this);
    document->setUndoRedoEnabled(false);
    applyInset(document);
    drawsBackground(result.background);
    m_pageColor = result.background;
    replaceDocument(document);
    ++m_appliedRenders;

    if (m_needsScrollReset) {
        m_needsScrollReset = false;
        placeCaret(0);
        verticalScrollBar()->setValue(0);
    } else {
        const int length = document->characterCount() - 1;
        if (anchor <= length && position <= length) {
            QTextCursor restored(document);
            restored.setPosition(anchor);
            restored.setPosition(position, QTextCursor::KeepAnchor);
            setTextCursor(restored);
        }
        if (scroll) {
            // The layout runs lazily; lay out as far as the old position before scrolling back.
            document->documentLayout()->hitTest(QPointF(0, scroll->y() + viewport()->height()), Qt::FuzzyHit);
            horizontalScrollBar()->setValue(scroll->x());
            verticalScrollBar()->setValue(scroll->y());
        }
    }
    Q_EMIT renderApplied();
}

void ClipboardPreviewTextView::replaceDocument(QTextDocument *replacement, QTextOption::WrapMode wrap)
{
    QTextDocument *previous = document();
    if (previous == replacement)
        return;
    QObject::disconnect(m_undoMirror);
    QObject::disconnect(m_longRunWatch);
    const bool previousIsOurs = previous && previous->parent() == this;
    // The view lays the document it shows out again in its new wrap mode, and gives a document it is
    // handed its own: the mode changes over an empty one (there until the replacement is in place),
    // so that neither text is laid out in the other text's mode.
    std::optional<QTextDocument> blank;
    if (wordWrapMode() != wrap) {
        setDocument(&blank.emplace());
        setWordWrapMode(wrap);
        QTextOption option = replacement->defaultTextOption();
        if (option.wrapMode() != wrap) {
            option.setWrapMode(wrap);
            replacement->setDefaultTextOption(option);
        }
    }
    setDocument(replacement);
    if (replacement != m_editedDocument)
        m_editedDocument = nullptr;
    // A mirror lives as long as its display is shown.
    if (m_mirror && replacement != m_mirror->display())
        m_mirror.reset();
    // Later, not now: this may run while Qt walks the view's children (a show, a polish), which
    // would then meet a deleted object.
    if (previousIsOurs)
        previous->deleteLater();
}

void ClipboardPreviewTextView::followLongRuns(QTextDocument *edited)
{
    QObject::disconnect(m_longRunWatch);
    if (wordWrapMode() == QTextOption::WrapAnywhere)
        return;
    // The document tells of a change before its layout follows it, so the new mode is in place
    // when the changed text is laid out. Only the paragraphs that took characters are read, and only
    // while they are longer than a run may be.
    m_longRunWatch = connect(edited, &QTextDocument::contentsChange, this, [this, edited](int from, int, int added) {
        if (added <= 0 || edited != m_editedDocument || wordWrapMode() == QTextOption::WrapAnywhere)
            return;
        const QTextBlock first = edited->findBlock(from);
        const QTextBlock last = edited->findBlock(from + added);
        if (!first.isValid())
            return;
        const int start = first.position();
        const int end = last.isValid() ? last.position() + last.length() : edited->characterCount();
        if (end - start <= kLongestWordWrappedRun)
            return;
        QTextCursor span(edited);
        span.setPosition(start);
        span.setPosition(std::min(end, edited->characterCount() - 1), QTextCursor::KeepAnchor);
        if (!holdsLongRun(span.selectedText()))
            return;
        QObject::disconnect(m_longRunWatch);
        setWordWrapMode(QTextOption::WrapAnywhere);
    });
}

void ClipboardPreviewTextView::useLayoutFor(QTextDocument *edited, bool isRichText)
{
    // Asked of the document's children: documentLayout() would make Qt's layout where none is yet.
    auto *current = edited->findChild<QAbstractTextDocumentLayout *>(QString(), Qt::FindDirectChildrenOnly);
    const bool lazy = qobject_cast<LazyTextLayout *>(current) != nullptr;
    if (lazy == !isRichText)
        return;
    // The caret's width is a property of the layout, which the view reads and paints with.
    const int caretWidth = std::max(1, cursorWidth());
    if (isRichText) {
        // None makes the document create Qt's own layout again when it is next asked for one.
        edited->setDocumentLayout(nullptr);
        if (edited == document())
            setCursorWidth(caretWidth);
        return;
    }
    auto *lazyLayout = new LazyTextLayout(edited);
    lazyLayout->setProperty("cursorWidth", caretWidth);
    edited->setDocumentLayout(lazyLayout);
}

void ClipboardPreviewTextView::applyInset(QTextDocument *target) const
{
    // Documents are given their margin before they are shown: on a shown document the change would
    // be an undo step of its own.
    const qreal margin = qMax(m_inset.width(), m_inset.height());
    if (target && target->documentMargin() != margin)
        target->setDocumentMargin(margin);
}

void ClipboardPreviewTextView::setInset(QSizeF inset)
{
    if (m_inset == inset)
        return;
    m_inset = inset;
    // A preview takes the new margin at once; an edited document at its next attach.
    if (!m_editedDocument)
        applyInset(document());
}

void ClipboardPreviewTextView::mirrorUndoSteps(QTextDocument *edited)
{
    QObject::disconnect(m_undoMirror);
    m_undoMirror = connect(edited, &QTextDocument::undoCommandAdded, this,
                           [this, edited] { undoStack()->push(new DocumentUndoStep(edited)); });
}

void ClipboardPreviewTextView::drawsBackground(std::optional<QColor> color)
{
    // The page is painted by the viewport, whose palette is its own: the view's palette (the
    // appearance a render reads) is never changed by a render.
    if (color) {
        QPalette page = viewport()->palette();
        page.setColor(QPalette::Base, *color);
        viewport()->setPalette(page);
        viewport()->setAutoFillBackground(true);
    } else {
        viewport()->setAutoFillBackground(false);
    }
}

void ClipboardPreviewTextView::changeEvent(QEvent *event)
{
    ClipboardTextView::changeEvent(event);
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange &&
        event->type() != QEvent::FontChange)
        return;
    // A new appearance renders the preview again, keeping selection and scroll position.
    if (m_source && (!m_renderedAppearance || *m_renderedAppearance != PreviewAppearance::of(*this)))
        startRendering();
}

void ClipboardPreviewTextView::paintEvent(QPaintEvent *event)
{
    if (m_lightPage && m_editedDocument) {
        // The white page behind the text only: as wide as the view, as tall as the text.
        QPainter painter(viewport());
        const int height = qCeil(document()->size().height());
        painter.fillRect(QRect(0, -verticalScrollBar()->value(), viewport()->width(), height), Qt::white);
    }
    ClipboardTextView::paintEvent(event);
}

void ClipboardPreviewTextView::keyPressEvent(QKeyEvent *event)
{
    if (m_editedDocument) {
        // A read-only editor (its owner is saving) refuses undo like typing.
        if (event->matches(QKeySequence::Undo)) {
            if (!isReadOnly())
                undoStack()->undo();
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::Redo)) {
            if (!isReadOnly())
                undoStack()->redo();
            event->accept();
            return;
        }
        if (handleKeyAtJoin(event))
            return;
    }
    ClipboardTextView::keyPressEvent(event);
}

bool ClipboardPreviewTextView::handleKeyAtJoin(QKeyEvent *event)
{
    SoftParagraphMirror *const mirror = shownMirror();
    if (!mirror || mirror->joins().empty())
        return false;
    QTextCursor cursor = textCursor();
    const bool backward =
        (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) ||
        event->matches(QKeySequence::DeleteStartOfWord);
    const bool forward = event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord);
    if (backward || forward) {
        if (isReadOnly() || cursor.hasSelection())
            return false;
        // The key deletes a character of the text, not the join next to the caret.
        int position = cursor.position();
        const int end = document()->characterCount() - 1;
        if (backward) {
            while (position > 0 && mirror->isJoin(position - 1))
                --position;
        } else {
            while (position < end && mirror->isJoin(position))
                ++position;
        }
        if (position == cursor.position())
            return false;
        if ((backward && position == 0) || (!backward && position == end)) {
            event->accept();
            return true;
        }
        cursor.setPosition(position);
        setTextCursor(cursor);
        return false;
    }
    static constexpr QKeySequence::StandardKey characterMoves[] = {
        QKeySequence::MoveToNextChar,     QKeySequence::MoveToPreviousChar, QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar, QKeySequence::MoveToNextWord,     QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,     QKeySequence::SelectPreviousWord};
    if (std::none_of(std::begin(characterMoves), std::end(characterMoves),
                     [event](QKeySequence::StandardKey key) { return event->matches(key); }))
        return false;
    // The end of a piece and the start of the next are one place in the text: a move that only
    // crossed the join moves once more.
    const int before = cursor.position();
    ClipboardTextView::keyPressEvent(event);
    const int after = textCursor().position();
    if (after != before && mirror->toStorage(after) == mirror->toStorage(before))
        ClipboardTextView::keyPressEvent(event);
    return true;
}

void ClipboardPreviewTextView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (!menu)
        return;
    if (m_editedDocument) {
        // Undo and Redo act on the view's stack, like their keys.
        QUndoStack *stack = undoStack();
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String("edit-undo")) {
                action->disconnect();
                action->setEnabled(!isReadOnly() && stack->canUndo());
                connect(action, &QAction::triggered, stack, &QUndoStack::undo);
            } else if (action->objectName() == QLatin1String("edit-redo")) {
                action->disconnect();
                action->setEnabled(!isReadOnly() && stack->canRedo());
                connect(action, &QAction::triggered, stack, &QUndoStack::redo);
            }
        }
    }
    menu->exec(event->globalPos());
}

QMimeData *ClipboardPreviewTextView::selectionData() const
{
    const SoftParagraphMirror *const mirror = shownMirror();
    const QTextCursor cursor = textCursor();
    if (!mirror || !cursor.hasSelection())
        return ClipboardTextView::selectionData();
    // The text's own characters, as a copy of the storage's range would give them.
    QTextCursor stored(mirror->storage());
    stored.setPosition(mirror->toStorage(cursor.selectionStart()));
    stored.setPosition(mirror->toStorage(cursor.selectionEnd()), QTextCursor::KeepAnchor);
    auto *data = new QMimeData;
    data->setText(QTextDocumentFragment(stored).toPlainText());
    return data;
}

bool ClipboardPreviewTextView::canInsertFromMimeData(const QMimeData *source) const
{
    if (!m_editedDocument)
        return ClipboardTextView::canInsertFromMimeData(source);
    // Editing never takes images: only text, and in rich text the text of HTML.
    if (acceptRichText() && source->hasHtml())
        return true;
    return source->hasText() && !source->text().isEmpty();
}

void ClipboardPreviewTextView::insertFromMimeData(const QMimeData *source)
{
    if (!m_editedDocument || isReadOnly()) {
        ClipboardTextView::insertFromMimeData(source);
        return;
    }
    if (acceptRichText() && source->hasHtml()) {
        if (const std::unique_ptr<QTextDocument> pasted = htmlWithoutImages(source->html())) {
            QTextCursor cursor = textCursor();
            cursor.insertFragment(QTextDocumentFragment(pasted.get()));
            setTextCursor(cursor);
            ensureCursorVisible();
            return;
        }
    }
    if (source->hasText() && !source->text().isEmpty()) {
        const QString text = source->text();
        QTextCursor cursor = textCursor();
        // A paste that makes a paragraph longer than a piece is made through a mirror, which cuts it.
        if (!acceptRichText() && !shownMirror() && m_editedDocument && document() == m_editedDocument &&
            longestParagraphWith(text, cursor.block().length()) > SoftParagraphMirror::kPieceLength) {
            showStorage(m_editedDocument, false, true, cursor.anchor(), cursor.position());
            if (wordWrapMode() != QTextOption::WrapAnywhere && holdsLongRun(text))
                setWordWrapMode(QTextOption::WrapAnywhere);
            cursor = textCursor();
        }
        cursor.insertText(text);
        setTextCursor(cursor);
        ensureCursorVisible();
    }
}

} // namespace lumetra
