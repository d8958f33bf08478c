#pragma once
// A QTextEdit that edits a buffer the way the editing text view does, for tests: it edits the
// buffer's document in place, mirrors the document's undo steps onto its own undo stack (which
// Undo and Redo act on), and empties that stack whenever it is bound to another buffer. It counts
// how often the buffer reconfigured it and told it of a change. GUI thread only.
#include "app/ui/ClipboardTextEditingView.h"

#include <QMetaObject>
#include <QPointer>
#include <QTextEdit>
#include <QUndoStack>

namespace lumetra::test {

class OffscreenTextEditingView : public QTextEdit, public ClipboardTextEditingView {
    Q_OBJECT

public:
    explicit OffscreenTextEditingView(QWidget *parent = nullptr);
    ~OffscreenTextEditingView() override;

    // Shows `buffer` (none: an empty document of its own).
    void bind(ClipboardTextEditingBuffer *buffer);

    QUndoStack *undoStack() override { return &m_undoStack; }
    void breakUndoCoalescing() override;
    void configureForEditing(bool isRichText) override;
    int selectionStart() const override;
    void placeCaret(int position) override;
    void didChangeText() override { ++m_textChanges; }

    // The flag of the last configuration, and how many there were.
    bool configuredRichText() const { return m_configuredRichText; }
    int configurations() const { return m_configurations; }
    int textChanges() const { return m_textChanges; }

private:
    QUndoStack m_undoStack;
    QTextDocument *m_empty;
    QPointer<ClipboardTextEditingBuffer> m_buffer;
    QMetaObject::Connection m_undoMirror;
    QMetaObject::Connection m_bufferGone;
    bool m_configuredRichText = false;
    int m_configurations = 0;
    int m_textChanges = 0;
};

} // namespace lumetra::test
