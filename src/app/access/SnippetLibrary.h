#pragma once
// The live list of stored snippets that the whole interface shares (the panel's snippet results,
// the editor's list, the snippet shortcuts, the unlock session): the rows of the newest published
// load and the sentence of the newest failed load. Loads are numbered by generation, and only a
// load started after the published one may publish; `observeChanges` follows the store's snippet
// counter: when the store names the few snippets that changed, only their rows and the order are
// read and the published rows are brought up to date in place; otherwise everything is reloaded.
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
#include <QSet>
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

    // Loads the rows of the snippets among the given ones still stored and the order of every
    // stored snippet (ClipboardListItem::loadSnippetChanges). Runs on the GUI thread; may throw.
    using LoadChanges =
        std::function<QCoro::Task<ClipboardListItem::SnippetChanges>(QSet<QUuid> ids, CancellationToken)>;

    // Nothing loaded, no error, both generations 0. Without `loadChanges` every change of the
    // snippets reloads them all.
    SnippetLibrary(std::shared_ptr<ClipboardHistory> history, LoadItems loadItems, QObject *parent = nullptr);
    SnippetLibrary(std::shared_ptr<ClipboardHistory> history, LoadItems loadItems, LoadChanges loadChanges,
                   QObject *parent = nullptr);
    // The application's: loads through loadSnippetItems and loadSnippetChanges on `pool`.
    SnippetLibrary(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool, QObject *parent = nullptr);

    // The application's loader: every stored snippet as a row (the rows of an empty snippet query),
    // read on `pool`; fails with the history's failure.
    static LoadItems loadSnippetItems(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool);
    // The application's loader of changed snippets, read on `pool`.
    static LoadChanges loadSnippetChanges(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool);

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

    // Reloads once, then follows every revision of the store whose snippet counter is past the last
    // one taken in; failures stay in `error` and the loop goes on. A revision whose changed
    // snippets the store names (at most kUpdatedSnippetLimit) updates the published rows under a
    // new generation, as a reload would publish them; any other, or an update that fails, reloads.
    // Ends when the store's change stream ends or the token is cancelled.
    QCoro::Task<> observeChanges(CancellationToken token);
    static constexpr qsizetype kUpdatedSnippetLimit = 64;

Q_SIGNALS:
    // Emitted only when the value really changed.
    void snapshotChanged();
    void errorChanged();

private:
    // Reads the snippets `ids` and the order, and publishes the published rows with those rows
    // replaced, added or dropped and in the new order, unless a later load has published. True
    // when the rows are up to date (published, or superseded by a later load's rows); false when
    // the rows read do not fit the published ones or a later load failed, so that only a reload
    // helps. Throws the loader's failures.
    QCoro::Task<bool> update(QSet<QUuid> ids, CancellationToken token);
    void setSnapshot(std::optional<QList<ClipboardListItem>> rows);
    void setError(std::optional<QString> error);

    std::optional<QList<ClipboardListItem>> m_snapshot;
    std::optional<QString> m_error;
    const std::shared_ptr<ClipboardHistory> m_history;
    const LoadItems m_loadItems;
    const LoadChanges m_loadChanges;
    qint64 m_generation = 0;
    qint64 m_publishedGeneration = 0;
};

} // namespace lumetra
