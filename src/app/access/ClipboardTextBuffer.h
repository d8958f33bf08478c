#pragma once
// The editable text of one clipboard item. It is made from the item's ClipboardTextDocument and
// keeps what it was loaded with (to tell whether it changed), the live document that the editing
// view edits in place, and its rich/plain state: rich; plain with the rich text retained so that it
// can be restored; or plain. The state changes only through replaceContent, which is one undo step
// on the view's undo stack (or a given one): the document's own edit and the state change inside
// one macro named after the direction of the conversion.
//
// Observation: textChanged after every completed edit of the document (typed or programmatic),
// isRichTextChanged and retainedRichTextChanged when those values change. hasChanges() reads all
// three, so a view that shows it follows those signals.
//
// Threading: GUI thread only. A buffer is destroyed on the GUI thread (its owner's).
#include "app/ui/ClipboardTextEditingView.h"
#include "core/history/ClipboardTextDocument.h"

#include <QString>
#include <memory>

class QTextDocument;
class QUndoStack;

namespace lumetra {

class ClipboardTextBuffer final : public ClipboardTextEditingBuffer {
    Q_OBJECT

public:
    // Shared by the undo steps of one conversion: the step that names the conversion in the undo
    // stack, once the conversion is complete.
    struct ConversionName;

    // The copies of a document's texts that a buffer starts from. Made by prepare on any thread
    // (a worker, for a large text) and taken over by the buffer on the GUI thread without copying.
    struct Prepared {
        std::unique_ptr<QTextDocument> storage;
        std::shared_ptr<const QTextDocument> retainedRichText;
    };
    // Blocks for as long as copying the texts takes. The documents belong to no thread until a
    // buffer takes them.
    static Prepared prepare(const ClipboardTextDocument &document);

    explicit ClipboardTextBuffer(ClipboardTextDocument document, QObject *parent = nullptr);
    // A buffer over copies that prepare made of `document`.
    ClipboardTextBuffer(ClipboardTextDocument document, Prepared prepared, QObject *parent = nullptr);
    ~ClipboardTextBuffer() override;

    const ClipboardTextDocument &textDocument() const { return m_document; }

    // ClipboardTextEditingBuffer: the live text, edited in place by the view.
    QTextDocument *document() const override { return m_storage; }
    bool isRichText() const override { return m_isRichText; }
    ClipboardTextEditingView *textView() const override { return m_textView; }
    void setTextView(ClipboardTextEditingView *view) override { m_textView = view; }

    // A copy of the current text, for the calling (GUI) thread.
    std::unique_ptr<QTextDocument> text() const;
    // Replaces the whole text (not an undo step of the buffer's own).
    void setText(const QTextDocument &text);
    // The rich text kept while the buffer is plain; none otherwise.
    const QTextDocument *retainedRichText() const { return m_retainedRichText.get(); }
    // Normally changed only through replaceContent; each notifies only on a change.
    void setRichText(bool isRichText);
    void setRetainedRichText(std::shared_ptr<const QTextDocument> retained);

    // Whether the buffer differs from its document: a different rich/plain state; for rich text
    // any change of characters or attributes; for plain text a change of the characters (the same
    // text in another Unicode normalisation is none, attributes do not count) or of the retained
    // rich text.
    bool hasChanges() const;

    // Makes a rich buffer plain and keeps its rich text for a later revert: the item's own plain
    // text while the rich text is as loaded, else the characters of the text without attachments.
    // Undoable on `undoStack`, else on the view's stack, else not at all. Nothing for plain text.
    void convertToPlainText(QUndoStack *undoStack = nullptr);
    // The same inside a conversion that several buffers share (see replaceContent).
    void convertToPlainText(QUndoStack *undoStack, const std::shared_ptr<ConversionName> &name);
    // Replaces the content, the rich flag and the retained rich text as one undo step on
    // `undoStack` ("Revert to Rich Text" when the new state is rich, "Convert to Plain Text" when
    // it is plain; after an undo or redo the step is named after the direction it took). With a
    // view, typing before stays a step of its own, and the view is reconfigured for the new state
    // with the caret at the old selection's start (or the end of a shorter text).
    void replaceContent(const QTextDocument &content, bool isRichText,
                        std::shared_ptr<const QTextDocument> retainedRichText, QUndoStack *undoStack = nullptr);
    // The same inside a conversion that several buffers share: `name` is filled by whoever opened
    // the macro; without one the buffer opens and names its own.
    void replaceContent(const QTextDocument &content, bool isRichText,
                        std::shared_ptr<const QTextDocument> retainedRichText, QUndoStack *undoStack,
                        const std::shared_ptr<ConversionName> &name);

    // The characters of a text with U+FFFC removed only where it stands for an object (an attached
    // image): plainCharacters.
    static QString plainString(const QTextDocument &text);
    // The undo names of the two directions.
    static QString conversionName(bool toRichText);
    // A conversion's name slot, filled with the macro command `stack` has just closed.
    static std::shared_ptr<ConversionName> newConversionName();
    static void nameClosedConversion(const std::shared_ptr<ConversionName> &name, QUndoStack *stack);

Q_SIGNALS:
    void textChanged();
    void retainedRichTextChanged();

private:
    // The rich flag and retained text, set together and announced; then the view follows.
    void applyState(bool isRichText, std::shared_ptr<const QTextDocument> retained);
    void followInView(int caret);
    // Whether the text, characters and attributes, is the one the buffer was loaded with.
    bool sameAsLoaded() const;

    friend class ConversionStateStep;

    // Its text is what the buffer was loaded with: the comparisons read it there, under its lock.
    const ClipboardTextDocument m_document;
    std::shared_ptr<const QTextDocument> m_originalRetainedRichText;
    QTextDocument *m_storage; // a child: still there when the view learns of the buffer's end
    bool m_isRichText = false;
    std::shared_ptr<const QTextDocument> m_retainedRichText;
    ClipboardTextEditingView *m_textView = nullptr;
};

} // namespace lumetra
