#pragma once
// What a search lists, and the loading of its results through the history.
//
// These loaders give the rows and the first row's details; the whole result loading (the typed-text
// row, partial failures and their sentences, the snippet library's first load) belongs to the
// result loaders that build on them.
//
// Threading: the blocking function runs on a worker; the coroutines are awaited on the GUI thread
// and leave it through runBlocking on the given pool.
#include "app/clipboard/ClipboardListItem.h"
#include "app/clipboard/ClipboardSearchResults.h"
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardHistory;
class WorkerPool;

enum class ClipboardDataSource {
    // History entries; with a non-empty query, the matching snippets first.
    history,
    // Snippets only.
    snippets,
};

// The rows of `source` for `query` (for the history with a query: the matching snippets, then the
// matching history rows; with an empty query every history row, newest first; for the snippets,
// every matching snippet in the user's order) with the details of the first row. Throws the store's
// failures, and OperationCancelled once `stop` is requested. Blocks.
ClipboardSearchResults readClipboardResults(ClipboardDataSource source, const QString &query, ClipboardHistory &history,
                                            std::stop_token stop = {});

// readClipboardResults on `pool`.
QCoro::Task<ClipboardSearchResults> loadClipboardResults(ClipboardDataSource source,
                                                         std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                         QString query, CancellationToken token);

// The details of one row for `query` on `pool`; nothing when they cannot be loaded. Only a
// cancellation is thrown.
QCoro::Task<std::optional<ClipboardEntryDetails>> loadClipboardDetails(std::shared_ptr<ClipboardHistory> history,
                                                                       WorkerPool *pool, ClipboardListItem row,
                                                                       QString query, CancellationToken token);

} // namespace lumetra
