#pragma once
// The stored clips as one list model: every snippet in the user's order, then every history entry,
// newest first (no typed-text row), each row kept compact (ClipboardListRows). The views of the
// history and of the snippets filter it; none keeps rows of its own.
//
// It follows the store by the changes the store publishes (ClipboardListChange): a saved, changed
// or deleted entry is inserted, replaced and moved to its place, or removed, one row at a time with
// beginInsertRows, beginMoveRows and beginRemoveRows, never a reset; a snippet new to the list goes
// last among the snippets, and a move of snippets takes the published order. Only a change whose
// rows are unknown (a clear, a large pruning) and the first load read the whole list again, which
// resets the model. Changes that arrive while a load runs wait and are applied after it: a change
// the load already read leaves the rows as they are.
//
// Rows come with their list metadata where the store published it, and the first
// `firstMetadataRows` history rows of a load with it; the others get it once shown (showRows), in
// one load at a time.
//
// Threading: GUI thread only. The loaders given at creation leave it.
#include "app/items/ClipboardListItem.h"
#include "app/items/ClipboardListRows.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/store/ClipboardChanges.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardHistory;
class WorkerPool;

class ClipboardHistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // The row's identifier (QUuid).
        IdRole = Qt::UserRole + 1,
        // Whether the row is a snippet's (bool).
        IsSnippetRole,
    };

    struct Loaders {
        // The whole list: loadRows(history, stop, firstMetadataRows) on a worker. Throws the store's
        // failures and OperationCancelled for its token.
        std::function<QCoro::Task<ClipboardListRows>(CancellationToken token)> loadRows;
        // The list metadata of history entries, in one store call. Throws as loadRows.
        std::function<QCoro::Task<QHash<QUuid, ClipboardListMetadata>>(QSet<QUuid> ids, CancellationToken token)>
            loadMetadata;

        // Both through `history` on `pool`.
        static Loaders over(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool);
    };

    // History rows that a load gives with their metadata, from the top.
    static constexpr qsizetype firstMetadataRows = 100;
    // Rows around the shown ones that take their metadata with them.
    static constexpr qsizetype metadataMargin = 50;

    // Empty and not loaded; nothing is read until reload() or follow(). Work is cancelled with
    // `lifetime` and when the model goes.
    explicit ClipboardHistoryListModel(Loaders loaders, const CancellationToken &lifetime = {},
                                       QObject *parent = nullptr);
    ~ClipboardHistoryListModel() override;

    // The whole list as a load reads it: every snippet (each with its metadata) in the user's order,
    // then the history rows for the empty query, the first `metadataRows` with their metadata (every
    // one when negative). All or nothing; throws the store's failures and OperationCancelled once
    // `stop` is requested. Blocks.
    static ClipboardListRows loadRows(ClipboardHistory &history, std::stop_token stop = {},
                                      qsizetype metadataRows = firstMetadataRows);

    // Applies every change `changes.updates` publishes from now on (queued, on this thread) and
    // loads the whole list. The subscription is kept until the next follow() or the model goes.
    void follow(const ClipboardChanges &changes);
    // Reads the whole list again; the rows stay until it arrives. A failed load keeps them.
    void reload();
    // Applies one published change (see the top of this file).
    void applyChange(const ClipboardListChange &change);

    bool isLoaded() const { return m_loaded; }
    bool isLoading() const { return m_loadRunning; }
    // The revision of the newest change applied, or the revision that follow() started from.
    const ClipboardRevision &revision() const { return m_revision; }

    const ClipboardListRows &rows() const { return m_rows; }
    // The number of snippet rows, which come first.
    qsizetype snippetCount() const;
    ClipboardListItem item(int row) const { return m_rows.at(row); }
    std::optional<int> rowOf(const QUuid &id) const;

    // The rows the views show now: the history rows among them and around them (metadataMargin)
    // that lack list metadata get it in one load; rows shown meanwhile are served after it.
    void showRows(const QSet<QUuid> &ids);

    // How many times the rows were replaced whole (for tests and benchmarks).
    int resets() const { return m_resets; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A load put its rows on display (after the reset).
    void loaded();
    // A load failed; the rows stay as they were.
    void loadFailed();
    // A published change was applied (after its row signals).
    void changeApplied();

private:
    QCoro::Task<> runLoad(CancellationToken token);
    QCoro::Task<> runMetadataLoad(QSet<QUuid> ids, CancellationToken token);
    void loadShownMetadata();
    // One published row: inserted, replaced and moved to its place, or removed.
    void applyRow(const ClipboardRowChange &change);
    void applySnippetOrder(const QList<QUuid> &order);
    void removeRow(qsizetype index);
    void moveRow(qsizetype from, qsizetype to);
    // Where the history row `record` belongs, not counting the row at `skip`.
    qsizetype historyPlace(const ClipboardRecord &record, qsizetype skip) const;

    const Loaders m_loaders;
    ClipboardListRows m_rows;
    bool m_loaded = false;
    int m_resets = 0;
    ClipboardRevision m_revision;
    std::shared_ptr<ClipboardRevisionStream> m_updates;
    QMetaObject::Connection m_following;
    std::optional<Job<void>> m_loadTask;
    // From reload() until its rows are on display or it failed.
    bool m_loadRunning = false;
    // Changes that came while a load ran, in the order they came.
    QList<ClipboardListChange> m_waiting;
    QSet<QUuid> m_shownRows;
    std::optional<Job<void>> m_metadataTask;
    bool m_metadataAsked = false;
    // Last, so that the model's work is cancelled before anything else of it goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
