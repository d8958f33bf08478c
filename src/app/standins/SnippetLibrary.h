#pragma once
// Stand-in for the live snippet list that the interface shares, until the item-access layer brings
// the real one: the snippets of the newest published load, the text of the newest failed load,
// loads over the history numbered by generation (only a load newer than the published one may
// publish), and the loop that reloads whenever the stored snippets change.
//
// Threading: GUI thread only. Loads run through the given loader; the application's loader reads
// the history on the data pool (runBlocking).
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
    using LoadItems = std::function<QCoro::Task<QList<SnippetRecord>>(CancellationToken)>;

    // Nothing loaded yet, no error, both generations 0.
    SnippetLibrary(std::shared_ptr<ClipboardHistory> history, LoadItems loadItems, QObject *parent = nullptr);

    // The application's loader: every stored snippet (the history's snippet query with an empty
    // text), read on `pool`; fails with the history's failure.
    static LoadItems loadSnippetItems(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool);

    // The rows of the newest published load; nothing until a load succeeded.
    const std::optional<QList<SnippetRecord>> &snapshot() const { return m_snapshot; }
    // The text of the newest published failure; nothing after a successful load.
    const std::optional<QString> &error() const { return m_error; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    qint64 generation() const { return m_generation; }
    qint64 publishedGeneration() const { return m_publishedGeneration; }
    // The snapshot's snippets; empty while nothing is loaded.
    QList<SnippetRecord> snippets() const { return m_snapshot.value_or(QList<SnippetRecord>()); }

    // Loads the rows under the next generation and publishes them, or the failure's text, unless
    // a load started later has published already. Answers the rows of this very load; its failure
    // is thrown in every case. A cancelled token counts as a failure (OperationCancelled) and never
    // sets `error`.
    QCoro::Task<QList<SnippetRecord>> reload(CancellationToken token);

    // No load running now may publish: the generation moves on and counts as published.
    void discardLoadsInFlight();
    // Drops the rows and the error, and discards the loads in flight.
    void reset();

    // Reloads once, then after every change of the store whose snippet counter differs from the last
    // one seen; failures stay in `error` and the loop goes on. Ends when the store's change stream
    // ends or the token is cancelled.
    QCoro::Task<> observeChanges(CancellationToken token);

Q_SIGNALS:
    // Emitted only when the value really changed.
    void snapshotChanged();
    void errorChanged();

private:
    QCoro::Task<> reloadIgnoringFailure(CancellationToken token);
    void setSnapshot(const QList<SnippetRecord> &rows);
    void setError(std::optional<QString> error);

    std::optional<QList<SnippetRecord>> m_snapshot;
    std::optional<QString> m_error;
    const std::shared_ptr<ClipboardHistory> m_history;
    const LoadItems m_loadItems;
    qint64 m_generation = 0;
    qint64 m_publishedGeneration = 0;
};

} // namespace lumetra
