#pragma once
// A minimal editable text buffer bound to a text view through ClipboardTextEditingView: a document
// of its own, its rich/plain flag, and a conversion that replaces the whole text as the editor's
// buffer does (one undo macro: the document's edit and the flag, then the view reconfigured with
// the caret at the old selection's start). GUI thread only.
#include "app/ui/ClipboardTextEditingView.h"

#include <QString>

namespace lumetra::test {

class FakeTextBuffer : public ClipboardTextEditingBuffer {
    Q_OBJECT
public:
    // `text` is HTML when `isRichText`, plain text otherwise.
    FakeTextBuffer(const QString &text, bool isRichText, QObject *parent = nullptr);

    QTextDocument *document() const override { return m_document; }
    bool isRichText() const override { return m_isRichText; }
    ClipboardTextEditingView *textView() const override { return m_textView; }
    void setTextView(ClipboardTextEditingView *view) override { m_textView = view; }

    // Replaces the whole text (HTML when `isRichText`), undoable on the view's stack when a view
    // shows the buffer.
    void replaceContent(const QString &text, bool isRichText);
    // Sets the flag and announces a change.
    void setRichText(bool isRichText);

private:
    QTextDocument *m_document;
    bool m_isRichText;
    ClipboardTextEditingView *m_textView = nullptr;
};

} // namespace lumetra::test
