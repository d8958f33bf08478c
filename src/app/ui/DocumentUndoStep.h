#pragma once
// One edit of a text document's own undo history, carried on a QUndoStack (the stack of the view
// that edits it, or of a conversion). The edit has already happened when the step is pushed, so its
// first redo does nothing; later undos and redos replay the document's own. GUI thread only.
#include <QPointer>
#include <QTextDocument>
#include <QUndoCommand>

namespace lumetra {

class DocumentUndoStep final : public QUndoCommand {
public:
    explicit DocumentUndoStep(QTextDocument *document, QUndoCommand *parent = nullptr)
        : QUndoCommand(parent), m_document(document)
    {}

    void undo() override
    {
        if (m_document)
            m_document->undo();
    }
    void redo() override
    {
        if (m_pushed && m_document)
            m_document->redo();
        m_pushed = true;
    }

private:
    QPointer<QTextDocument> m_document;
    bool m_pushed = false;
};

} // namespace lumetra
