/*
 * Each setter stores its input and calls synchronize, which brings the text view in line with the
 * stored inputs; setUndoStack alone goes straight to the view. synchronize first unbinds a buffer
 * that is no longer the wanted one, then either binds the new one or falls through to the preview
 * content. Focus is never taken inside synchronize: it posts a numbered task to the event loop,
 * and a task that finds no window waits until the event filter sees the view shown.
 */
#include "app/detail/ClipboardTextPreview.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace lumetra {

ClipboardTextPreview::ClipboardTextPreview(WorkerPool &pool, QWidget *parent)
    : ClipboardTextPreview(pool, &ClipboardTextRendering::makeResult, parent)
{}

ClipboardTextPreview::ClipboardTextPreview(WorkerPool &pool, ClipboardPreviewTextView::Renderer renderer,
                                           QWidget *parent)
    : QWidget(parent), m_textView(new ClipboardPreviewTextView(pool, std::move(renderer), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    // The filter catches the Show event that releases a focus task waiting for a window.
    m_textView->installEventFilter(this);
    synchronize();
}

ClipboardTextPreview::~ClipboardTextPreview()
{
    cancelFocusTask();
    QObject::disconnect(m_richTextChanges);
    QObject::disconnect(m_bufferDestroyed);
    // The buffer's reference is cleared only while it still names this view, so a view that has
    // since taken the buffer over keeps it.
    if (m_boundBuffer && m_boundBuffer->textView() == m_textView)
        m_boundBuffer->setTextView(nullptr);
    m_textView->detachStorage();
    m_boundBuffer = nullptr;
}

void ClipboardTextPreview::setBuffer(ClipboardTextEditingBuffer *buffer)
{
    // m_buffer turns null by itself when its buffer is destroyed, so equal pointers alone do not
    // prove that the view is unbound; m_bound tells the two cases apart.
    if (m_buffer == buffer && m_bound == (buffer != nullptr))
        return;
    m_buffer = buffer;
    synchronize();
}

void ClipboardTextPreview::setEditingEnabled(bool enabled)
{
    m_editingEnabled = enabled;
    synchronize();
}

void ClipboardTextPreview::setInitiallyFocused(bool focused)
{
    m_initiallyFocused = focused;
    synchronize();
}

void ClipboardTextPreview::setFocusRequest(int request)
{
    m_focusRequest = request;
    synchronize();
}

void ClipboardTextPreview::setUndoStack(QUndoStack *stack)
{
    m_textView->setUndoStack(stack);
}

void ClipboardTextPreview::setConcealed(bool concealed)
{
    m_concealed = concealed;
    synchronize();
}

void ClipboardTextPreview::setContent(std::optional<Content> content)
{
    m_content = std::move(content);
    synchronize();
}

void ClipboardTextPreview::setInset(QSizeF inset)
{
    m_inset = inset;
    synchronize();
}

void ClipboardTextPreview::synchronize()
{
    ClipboardPreviewTextView *view = m_textView;
    view->setConcealsClipboardWrites(m_concealed);
    if (view->inset() != m_inset)
        view->setInset(m_inset);

    ClipboardTextEditingBuffer *buffer = m_buffer;
    if (m_boundBuffer != buffer || m_bound != (buffer != nullptr)) {
        cancelFocusTask();
        QObject::disconnect(m_richTextChanges);
        QObject::disconnect(m_bufferDestroyed);
        if (m_boundBuffer && m_boundBuffer->textView() == view)
            m_boundBuffer->setTextView(nullptr);
        if (!buffer)
            view->detachStorage();
        // A new buffer may take the focus even when the request number has not changed.
        m_lastFocusRequest.reset();
        if (!view->hasExternalUndoStack())
            view->undoStack()->clear();
    }
    if (!m_initiallyFocused)
        cancelFocusTask();

    if (buffer) {
        buffer->setTextView(view);
        view->setEditable(m_editingEnabled);
        if (!m_bound || m_boundBuffer != buffer) {
            // The view follows the buffer between rich and plain text; a buffer that goes unbinds
            // itself while its document (a child) is still there.
            m_richTextChanges =
                connect(buffer, &ClipboardTextEditingBuffer::isRichTextChanged, this, [this] { synchronize(); });
            // Qt clears QPointers before it emits destroyed, so m_buffer already reads null here
            // and synchronize ends in preview mode. With m_bound reset first, synchronize skips
            // its unbinding block, which is why the storage and the undo stack are dealt with
            // here.
            m_bufferDestroyed = connect(buffer, &QObject::destroyed, this, [this] {
                m_textView->detachStorage();
                if (!m_textView->hasExternalUndoStack())
                    m_textView->undoStack()->clear();
                m_boundBuffer = nullptr;
                m_bound = false;
                synchronize();
            });
        }
        view->attachStorage(buffer->document(), buffer->isRichText());
        m_boundBuffer = buffer;
        m_bound = true;
        // With request 0, the first pass after binding takes the focus and later passes do not;
        // raising the request to 1 asks once more.
        if (m_initiallyFocused && (!m_lastFocusRequest || *m_lastFocusRequest != m_focusRequest)) {
            m_lastFocusRequest = m_focusRequest;
            cancelFocusTask();
            const int task = ++m_focusTaskCount;
            m_focusTask = task;
            // After the current update has finished.
            QTimer::singleShot(0, this, [this, task] { runFocusTask(task); });
        }
        return;
    }

    view->setEditable(false);
    if (m_content)
        view->showContent(*m_content);
    m_boundBuffer = nullptr;
    m_bound = false;
}

void ClipboardTextPreview::cancelFocusTask()
{
    // Task numbers start at 1, so 0 matches no posted timer. If task 1 is cancelled and task 2
    // posted, the timer of task 1 still fires but finds 2 here and does nothing.
    m_focusTask = 0;
    m_focusWaitsForWindow = false;
}

void ClipboardTextPreview::runFocusTask(int task)
{
    if (task != m_focusTask || m_textView->isReadOnly())
        return;
    QWidget *window = m_textView->window();
    if (!m_textView->isVisible() || !window || !window->windowHandle()) {
        // Not in a window yet: the request waits until the view is shown.
        m_focusWaitsForWindow = true;
        // m_focusTask keeps its number, so the event filter can post the same task again.
        return;
    }
    m_focusTask = 0;
    m_textView->setFocus(Qt::OtherFocusReason);
}

bool ClipboardTextPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_textView && event->type() == QEvent::Show && m_focusWaitsForWindow) {
        m_focusWaitsForWindow = false;
        const int task = m_focusTask;
        QTimer::singleShot(0, this, [this, task] { runFocusTask(task); });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumetra
