/*
 * Lets tests edit a buffer's document through a view whose undo stack is separate from the
 * document's own. Everything passes through bind(), which drops the links to the former buffer
 * before it shows and connects the next one. A buffer destroyed while bound leads back to
 * bind(nullptr), and so does the view's own destruction.
 */
#include "support/OffscreenTextEditingView.h"

#include "app/ui/DocumentUndoStep.h"
#include <QTextDocument>
#include <QUndoCommand>
#include <algorithm>

namespace lumetra::test {

OffscreenTextEditingView::OffscreenTextEditingView(QWidget *parent)
    : QTextEdit(parent), m_empty(new QTextDocument(this))
{
    setDocument(m_empty);
}

OffscreenTextEditingView::~OffscreenTextEditingView()
{
    bind(nullptr);
}

void OffscreenTextEditingView::bind(ClipboardTextEditingBuffer *buffer)
{
    QObject::disconnect(m_undoMirror);
    QObject::disconnect(m_bufferGone);
    // A buffer that has meanwhile gone to another view keeps that view.
    if (m_buffer && m_buffer->textView() == this)
        m_buffer->setTextView(nullptr);
    // The steps refer to the former document, so they go before the view moves on.
    m_undoStack.clear();
    m_buffer = buffer;
    if (!buffer) {
        setDocument(m_empty);
        return;
    }
    QTextDocument *edited = buffer->document();
    setDocument(edited);
    buffer->setTextView(this);
    m_undoMirror = connect(edited, &QTextDocument::undoCommandAdded, this,
                           [this, edited] { m_undoStack.push(new DocumentUndoStep(edited)); });
    m_bufferGone = connect(buffer, &QObject::destroyed, this, [this] { bind(nullptr); });
    configureForEditing(buffer->isRichText());
}

void OffscreenTextEditingView::breakUndoCoalescing()
{
    // The document joins typing into its last undo step only while it counts as modified.
    document()->setModified(false);
}

void OffscreenTextEditingView::configureForEditing(bool isRichText)
{
    setAcceptRichText(isRichText);
    m_configuredRichText = isRichText;
    ++m_configurations;
}

int OffscreenTextEditingView::selectionStart() const
{
    return textCursor().selectionStart();
}

void OffscreenTextEditingView::placeCaret(int position)
{
    QTextCursor cursor(document());
    // The count includes the closing paragraph mark: "abc" has 4, so 9 becomes 3, and an empty
    // document gives 0.
    cursor.setPosition(std::clamp(position, 0, std::max(0, document()->characterCount() - 1)));
    setTextCursor(cursor);
}

} // namespace lumetra::test
