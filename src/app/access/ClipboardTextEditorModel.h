#pragma once
// The editable texts of one clipboard entry: one ClipboardTextBuffer per item, in item order. The
// one place where an entry's texts are converted between rich and plain form as one undo step,
// where the program decides whether they were changed, and where edited texts become items again.
// The model itself is not observed; views observe its buffers.
//
// Threading: GUI thread only; it is made, used and destroyed there. Loading reads the documents on
// a worker; makeItems serialises each buffer on a worker, one after another, from snapshots taken
// on the GUI thread before the first wait.
#include "app/access/ClipboardTextBuffer.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <memory>
#include <vector>

class QUndoStack;

namespace lumetra {

class ClipboardHistory;
class WorkerPool;

class ClipboardTextEditorModel final {
public:
    // A model over exactly these buffers, which it owns. A new empty snippet gets one buffer of an
    // empty text (ClipboardTextDocument::fromText).
    explicit ClipboardTextEditorModel(std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers);
    ~ClipboardTextEditorModel();
    ClipboardTextEditorModel(const ClipboardTextEditorModel &) = delete;
    ClipboardTextEditorModel &operator=(const ClipboardTextEditorModel &) = delete;

    // The text documents of the entry's items, read on `pool`, each wrapped in a buffer. Throws
    // FileError(fileReadUnsupportedScheme) when an item is not text, OperationCancelled, and the
    // failures of reading stored resources; no partial model is made.
    static QCoro::Task<std::unique_ptr<ClipboardTextEditorModel>> load(ClipboardEntryDetails details,
                                                                       std::shared_ptr<ClipboardHistory> history,
                                                                       WorkerPool &pool, CancellationToken token);

    const std::vector<std::unique_ptr<ClipboardTextBuffer>> &buffers() const { return m_buffers; }

    // True when any buffer has changes.
    bool hasChanges() const;

    // Converts every buffer to plain text (`toPlainText`) or back to its retained rich text, as one
    // undo step on `undoStack`, else on the stack of the first buffer shown in a view, else not
    // undoable. Nothing is done, and no stack touched, when no buffer can be converted that way.
    void convertText(bool toPlainText, QUndoStack *undoStack = nullptr);

    // One item per buffer, in buffer order, serialised on `pool` one after another. The buffers are
    // read before the first wait, so edits made meanwhile do not change the result and the model
    // may go away meanwhile. The first failure ends it (OperationCancelled, or a rich text that
    // cannot be written); no partial list is returned.
    QCoro::Task<QList<ClipboardItem>> makeItems(WorkerPool &pool, CancellationToken token) const;

private:
    std::vector<std::unique_ptr<ClipboardTextBuffer>> m_buffers;
};

} // namespace lumetra
