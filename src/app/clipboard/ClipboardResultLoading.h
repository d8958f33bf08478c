#pragma once
// What a search lists, and the loaders that a search is given to fill its results.
//
// The results loader of a search is built in two layers: the outer one makes sure the shared
// snippet list was loaded once (its failure is the results' error), the inner one reads the rows of
// the query and the first row's details through the history. The loaders never fail: every failure
// comes back as results with one of two sentences. Only a cancellation of the fetch's own token is
// thrown, and every core call of a load is given the fetch's stop token, so the store work of an
// overtaken query stops at its next call.
//
// Threading: the closures are called and awaited on the GUI thread; the core calls run on the
// given worker pool through runBlocking. `loadClipboardResults` blocks: run it on a worker.
#include "app/clipboard/ClipboardSearchResults.h"
#include "app/items/ClipboardListItem.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardDataSource.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardHistory;
class SnippetLibrary;
class WorkerPool;

// A results loader: a query to the whole results. Never fails; throws only OperationCancelled for
// its token.
using ClipboardResultsLoader =
    std::function<QCoro::Task<ClipboardSearchResults>(QString query, CancellationToken token)>;
// A details loader: one row's details for a query, nothing when they cannot be loaded. Throws only
// OperationCancelled for its token.
using ClipboardDetailsLoader = std::function<QCoro::Task<std::optional<ClipboardEntryDetails>>(
    ClipboardListItem row, QString query, CancellationToken token)>;
// A metadata loader: the list metadata of history entries, in one store call. Throws the store's
// failures and OperationCancelled for its token.
using ClipboardMetadataLoader =
    std::function<QCoro::Task<QHash<QUuid, ClipboardListMetadata>>(QSet<QUuid> ids, CancellationToken token)>;
// A changes loader: what history results for a query need after the history entries `ids` were
// saved, changed or deleted, given the results' typed-text row (see loadClipboardChanges); nothing
// when that failed. Throws only OperationCancelled for its token.
using ClipboardChangesLoader = std::function<QCoro::Task<std::optional<ClipboardResultChanges>>(
    QString query, QSet<QUuid> ids, std::optional<ClipboardListItem> typed, CancellationToken token)>;
// A search preparer: reads ahead what a first history search scans (ClipboardHistory::prepareSearch).
// Throws only OperationCancelled for its token.
using ClipboardSearchPreparer = std::function<QCoro::Task<void>(CancellationToken token)>;

// The core calls that loading results makes. Both block and may throw; both are handed the stop
// token of the load they serve.
struct ClipboardResultCalls {
    // The history's rows carry list metadata for this many rows at the top (where a new list is
    // shown); the list asks for the rest as it shows them (ClipboardSearchModel::showRows).
    static constexpr qsizetype firstMetadataRows = 100;
    // The rows of the history (metadata for the first rows only) or of the snippets (metadata for
    // every row) for a query (ClipboardListItem::loadItems).
    std::function<QList<ClipboardListItem>(const QString &query, ClipboardDataSource source, std::stop_token stop)>
        loadItems;
    // The history's rows of loadItems(query, ClipboardDataSource::history, stop), appended to `rows`
    // as they are read (appendHistoryRows), so that no list of items is made on the way. Optional:
    // without it, loadItems serves.
    std::function<void(const QString &query, ClipboardListRows &rows, std::stop_token stop)> appendHistoryRows;
    // One row's details for a query (ClipboardListItem::loadDetails); nothing when gone.
    std::function<std::optional<ClipboardEntryDetails>(const ClipboardListItem &row, const QString &query,
                                                       std::stop_token stop)>
        loadDetails;
    // Of the history entries `ids`, the rows the history lists for a query, in its order, without
    // the typed-text row (ClipboardListItem::loadHistoryItems).
    std::function<QList<ClipboardListItem>(const QString &query, const QSet<QUuid> &ids, std::stop_token stop)>
        loadHistoryItems;

    // Through `history`; a stop requested before a call throws OperationCancelled.
    static ClipboardResultCalls over(std::shared_ptr<ClipboardHistory> history);
};

// The results of `source` for `query`. History: with a non-empty query the matching snippets, then
// the matching history entries, then the typed-text row the history adds last; with an empty query
// every history entry, newest first. Snippets: the matching snippets (every one, in the user's
// order, for an empty query). The first row's details are the selected item. Failures become the
// results' error ("Snippets couldn’t be loaded. Try again." or "Items couldn’t be loaded. Try
// again.") as the history keeps what did load; only OperationCancelled is thrown. Blocks.
ClipboardSearchResults loadClipboardResults(ClipboardDataSource source, const QString &query,
                                            const ClipboardResultCalls &calls, std::stop_token stop = {});

// What history results for `query` need after the entries `ids` were saved, changed or deleted to
// equal what loadClipboardResults would load now (ClipboardResultChanges::applyTo): the rows of
// those entries the query lists now, in history order (newest first by date, then identifier
// text), and `typed`, the results' typed-text row, made anew. Throws the store's failures and
// OperationCancelled. Blocks.
ClipboardResultChanges loadClipboardChanges(const QString &query, const QSet<QUuid> &ids,
                                            const std::optional<ClipboardListItem> &typed,
                                            const ClipboardResultCalls &calls, std::stop_token stop = {});

// The inner loader: loadClipboardResults on `pool`.
ClipboardResultsLoader loadResultsClosure(ClipboardDataSource source, ClipboardResultCalls calls, WorkerPool *pool);
ClipboardResultsLoader loadResultsClosure(ClipboardDataSource source, std::shared_ptr<ClipboardHistory> history,
                                          WorkerPool *pool);
// The outer loader, the one a search is given: while the snippet library holds no list (none
// loaded since start-up or its last reset), it loads the library first, and a failure there is the
// whole result ("Snippets couldn’t be loaded. Try again.", no rows); then the inner loader.
ClipboardResultsLoader loadResultsAfterLibraryClosure(SnippetLibrary *library, ClipboardResultsLoader inner);
// The details loader: one row's details on `pool`; nothing when they cannot be loaded.
ClipboardDetailsLoader loadDetailsClosure(ClipboardResultCalls calls, WorkerPool *pool);
ClipboardDetailsLoader loadDetailsClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool);
// The metadata loader: ClipboardHistory::listMetadata of history entries on `pool`.
ClipboardMetadataLoader loadMetadataClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool);
// The search preparer: ClipboardHistory::prepareSearch on `pool`.
ClipboardSearchPreparer prepareSearchClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool);
// The changes loader: loadClipboardChanges on `pool`; nothing when it fails.
ClipboardChangesLoader loadChangesClosure(ClipboardResultCalls calls, WorkerPool *pool);
ClipboardChangesLoader loadChangesClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool);

} // namespace lumetra
