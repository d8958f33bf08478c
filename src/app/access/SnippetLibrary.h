#pragma once
// The live list of stored snippets that the whole interface shares (the panel's snippet results,
// the editor's list, the snippet shortcuts, the unlock session): the rows of the newest published
// load and the sentence of the newest failed load. Loads are numbered by generation, and only a
// load started after the published one may publish; `observeChanges` reloads whenever the store's
// snippet counter moves.
//
// Threading: GUI thread only. Loads run through the given loader; the application's loader reads
// the history on the data pool (runBlocking), and the change loop waits for the store's revisions
// through their queued signal, never blocking the GUI thread.
#include "app/items/ClipboardListItem.h"
#include "app/tasks/Cancellation.h"
#include "core/model/SnippetRecord.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class ClipboardHistory;
class WorkerPool;

class SnippetLibrary : public QObject {
    Q_OBJECT

public:
    // Loads the snippet rows, in the user's order. Runs on the GUI thread; may throw.
    using LoadItems = std::function<QCoro::Task<QList<ClipboardListItem>>(CancellationToken)>;

    // Nothing loaded, no error, both generations 0.
    SnippetLibrary(std::shared_ptr<ClipboardHistory> history, LoadItems loadItems, QObject *parent = nullptr);

    // The application's loader: every stored snippet as a row (the rows of an empty snippet query),
    // read on `pool`; fails with the history's failure.
    static LoadItems loadSnippetItems(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool);

    // The rows of the newest published load; nothing until a load succeeded, and after `reset`.
    const std::optional<QList<ClipboardListItem>> &snapshot() const { return m_snapshot; }
    // The sentence of the newest published failure; nothing after a successful load and `reset`.
    const std::optional<QString> &error() const { return m_error; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    qint64 generation() const { return m_generation; }
    qint64 publishedGeneration() const { return m_publishedGeneration; }
    // The snippet records of the snapshot's rows, in order; empty while nothing is loaded.
    QList<SnippetRecord> snippets() const;

    // Loads the rows under the next generation and publishes them, or the failure's sentence,
    // unless a load started later has published already. Answers the rows of this very load; its
    // failure is thrown in every case. A cancelled token counts as a failure (OperationCancelled)
    // and never sets `error`.
    QCoro::Task<QList<ClipboardListItem>> reload(CancellationToken token);

    // Forgets the rows and the error; no load running now may publish.
    void reset();

    // Reloads once, then after every revision of the store whose snippet counter differs from the
    // last one seen; failures stay in `error` and the loop goes on. Ends when the store's change
    // stream ends or the token is cancelled.
    QCoro::Task<> observeChanges(CancellationToken token);

Q_SIGNALS:
    // Emitted only when the value really changed.
    void snapshotChanged();
    void errorChanged();

private:
    QCoro::Task<> reloadIgnoringFailure(CancellationToken token);
    void setSnapshot(std::optional<QList<ClipboardListItem>> rows);
    void setError(std::optional<QString> error);

    std::optional<QList<ClipboardListItem>> m_snapshot;
    std::optional<QString> m_error;
    const std::shared_ptr<ClipboardHistory> m_history;
    const LoadItems m_loadItems;
    qint64 m_generation = 0;
    qint64 m_publishedGeneration = 0;
};

} // namespace lumetra
