#pragma once
// How an editable text buffer and the text view that edits it reach each other.
//
// The view edits the buffer's own QTextDocument in place, so every keystroke changes the buffer.
// The buffer keeps a weak reference to the view that shows it (`textView`), set and cleared by the
// view only; through it the buffer reaches the view's undo stack and, after it replaced its whole
// content (a conversion between rich and plain text), has the view reconfigure itself and place the
// caret.
//
// Undo: the view's QUndoStack holds every step of the document it shows. The document's own undo
// commands (typing, pasting, and any edit made through a QTextCursor) are mirrored onto it one by
// one, and its Undo and Redo replay them through the document. A buffer that replaces its content
// therefore edits the document through a QTextCursor inside one edit block, and puts what the
// document does not record (its rich/plain state) into a QUndoCommand of its own, both inside one
// macro (QUndoStack::beginMacro/endMacro) named after the conversion. It must not switch the
// document's undo off (that empties the document's stack under the mirrored steps). The view
// empties its stack whenever it is bound to another buffer, so undo never reaches a previous
// buffer's document.
//
// Threading: GUI thread only.
#include <QObject>

class QTextDocument;
class QUndoStack;

namespace lumetra {

// The text view's side.
class ClipboardTextEditingView {
public:
    virtual ~ClipboardTextEditingView() = default;

    // The view's undo stack (its undo manager): what Undo and Redo in the view act on.
    virtual QUndoStack *undoStack() = 0;
    // Ends the current typing step, so that typing before a replacement stays an undo step of its
    // own and typing after it starts a new one.
    virtual void breakUndoCoalescing() = 0;
    // Puts the view into its editing configuration for rich or plain text (page, fonts, what
    // pasting accepts) and drops any preview it was showing.
    virtual void configureForEditing(bool isRichText) = 0;
    // Start of the current selection (the caret when nothing is selected), in UTF-16 code units.
    virtual int selectionStart() const = 0;
    // An empty selection at `position`, clamped to the document's length.
    virtual void placeCaret(int position) = 0;
    // Tells the view that its text changed under it (content replaced as a whole).
    virtual void didChangeText() = 0;
};

// The buffer's side, as the view needs it.
class ClipboardTextEditingBuffer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The buffer's text, which the view edits in place. A child of the buffer (so that it is still
    // there when the buffer's destroyed() reaches the view); never replaced.
    virtual QTextDocument *document() const = 0;
    // Whether the buffer holds rich text now; a change is announced by isRichTextChanged.
    virtual bool isRichText() const = 0;
    // The view that shows the buffer, or none. Only the view sets it, to itself, and clears it when
    // it stops showing the buffer or is destroyed.
    virtual ClipboardTextEditingView *textView() const = 0;
    virtual void setTextView(ClipboardTextEditingView *view) = 0;

Q_SIGNALS:
    void isRichTextChanged(bool isRichText);
};

} // namespace lumetra
