#pragma once
// The text view of the detail pane, also the editor form's text view over a buffer. The host sets
// its inputs (the fields below) whenever they change; every change brings the text view in line
// with all of them at once, comparing before it writes, so an edit in progress, the caret and the
// selection survive their own echo.
//
// - Preview mode (no buffer): shows `content` read-only, rendered on a worker.
// - Editing mode (a buffer): the text view edits the buffer's document in place; it is editable
//   while `editingEnabled` holds, and takes the focus once for each new `focusRequest` value when
//   `initiallyFocused` holds.
//
// Threading: GUI thread only.
#include "app/detail/ClipboardPreviewTextView.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <optional>

namespace lumetra {

class ClipboardTextPreview : public QWidget {
    Q_OBJECT
public:
    using Content = ClipboardTextPreviewContent;

    explicit ClipboardTextPreview(WorkerPool &pool, QWidget *parent = nullptr);
    ClipboardTextPreview(WorkerPool &pool, ClipboardPreviewTextView::Renderer renderer, QWidget *parent = nullptr);
    // Unbinds the buffer (its text view reference is cleared) before the text view goes.
    ~ClipboardTextPreview() override;

    // The buffer to edit, or none for preview mode. A buffer must stay alive while it is set here,
    // or keep its document as a child QObject: its destruction then unbinds it first.
    void setBuffer(ClipboardTextEditingBuffer *buffer);
    // Whether the editor may change the text (the enclosing editor's enabled state). True at first.
    void setEditingEnabled(bool enabled);
    void setInitiallyFocused(bool focused);
    // A counter the host raises to ask for the focus again.
    void setFocusRequest(int request);
    // The undo stack of the text view (ClipboardPreviewTextView::setUndoStack); none: its own, which
    // is emptied whenever another buffer is bound. An owner's stack is left to the owner.
    void setUndoStack(QUndoStack *stack);
    // Copies out of the view are marked concealed and transient (the preview of a secure entry).
    void setConcealed(bool concealed);
    // What preview mode shows; none leaves the view as it is. Ignored while a buffer is set.
    void setContent(std::optional<Content> content);
    // The space around the text: (0, 0) for plain text and (8, 8) for rich text in the detail pane.
    void setInset(QSizeF inset);

    ClipboardPreviewTextView *textView() const { return m_textView; }
    ClipboardTextEditingBuffer *buffer() const { return m_buffer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void synchronize();
    void cancelFocusTask();
    void runFocusTask(int task);

    ClipboardPreviewTextView *m_textView = nullptr;

    // Inputs.
    QPointer<ClipboardTextEditingBuffer> m_buffer;
    bool m_editingEnabled = true;
    bool m_initiallyFocused = false;
    int m_focusRequest = 0;
    bool m_concealed = false;
    std::optional<Content> m_content;
    QSizeF m_inset;

    // What belongs to the view between updates.
    QPointer<ClipboardTextEditingBuffer> m_boundBuffer;
    bool m_bound = false;
    std::optional<int> m_lastFocusRequest;
    int m_focusTask = 0;      // the pending focus task; 0 when none
    int m_focusTaskCount = 0; // numbers focus tasks, so a cancelled one knows it
    bool m_focusWaitsForWindow = false;
    QMetaObject::Connection m_richTextChanges;
    QMetaObject::Connection m_bufferDestroyed;
};

} // namespace lumetra
