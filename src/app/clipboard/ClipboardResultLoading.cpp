/*
 * Turns a query into rows, details and metadata by running blocking history calls on a worker pool
 * and handing the outcome back to an awaiting coroutine. The plain load functions hold the logic
 * and reach the history through a ClipboardResultCalls table. The run… coroutines wrap that work
 * in a lambda that takes a stop token, and the closure functions bind the fixed arguments so that
 * a search supplies just the query, rows or token. Where failures become sentences or empty
 * values, OperationCancelled is caught first and rethrown, so an overtaken load is not mistaken
 * for a failed one.
 */
#include "app/clipboard/ClipboardResultLoading.h"

#include "app/access/SnippetLibrary.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

namespace {

QString snippetsNotLoaded()
{
    return strings::text("Snippets couldn’t be loaded. Try again.");
}

QString itemsNotLoaded()
{
    return strings::text("Items couldn’t be loaded. Try again.");
}

// The first row's details with the row's record and source application, or nothing when they
// cannot be loaded. Failures other than a cancellation are passed on.
std::optional<ClipboardEntryDetails> firstRowDetails(const ClipboardListItem &first, const QString &query,
                                                     const ClipboardResultCalls &calls, std::stop_token stop)
{
    // Nothing here means the row's entry could not be found; it is passed on as no selection, not
    // as an error.
    const std::optional<ClipboardEntryDetails> loaded = calls.loadDetails(first, query, stop);
    if (!loaded)
        return std::nullopt;
    return loaded->replacing(first.itemRecord, first.sourceApp);
}

// One try block covers both reads, so the two ways of lacking details differ: an exception drops
// the rows and gives the error sentence, while details that come back as nothing leave the rows
// listed without a selected item.
ClipboardSearchResults loadSnippetResults(const QString &query, const ClipboardResultCalls &calls, std::stop_token stop)
{
    try {
        QList<ClipboardListItem> rows = calls.loadItems(query, ClipboardDataSource::snippets, stop);
        if (rows.isEmpty())
            return ClipboardSearchResults::make(query, {});
        // A snippet whose details cannot be read takes the rows with it.
        std::optional<ClipboardEntryDetails> first = firstRowDetails(rows.first(), query, calls, stop);
        return ClipboardSearchResults::make(query, rows, std::move(first));
    } catch (const OperationCancelled &) {
        // Must stand before the general handler, which would otherwise answer a cancelled load
        // with an error sentence.
        throw;
    } catch (const std::exception &) {
        return ClipboardSearchResults::make(query, {}, std::nullopt, snippetsNotLoaded());
    }
}

// The snippet rows, the history rows and the first row's details are read in three separate try
// blocks, so a failure in one keeps what the others gave. There is one error slot: if snippets and
// history both fail, the history's sentence replaces the snippets' one.
ClipboardSearchResults loadHistoryResults(const QString &query, const ClipboardResultCalls &calls, std::stop_token stop)
{
    ClipboardListRows rows;
    std::optional<QString> error;
    // Any character makes a query, white space too: then the snippets that match come first.
    if (!query.isEmpty()) {
        try {
            rows.append(calls.loadItems(query, ClipboardDataSource::snippets, stop));
        } catch (const OperationCancelled &) {
            throw;
        } catch (const std::exception &) {
            // The history is still read after this, so its rows can be shown together with this
            // error.
            error = snippetsNotLoaded();
        }
    }
    try {
        // The append variant writes straight into the rows that already hold the snippets, so
        // whatever it added before throwing stays in the results.
        if (calls.appendHistoryRows)
            calls.appendHistoryRows(query, rows, stop);
        else
            rows.append(calls.loadItems(query, ClipboardDataSource::history, stop));
    } catch (const OperationCancelled &) {
        throw;
    } catch (const std::exception &) {
        error = itemsNotLoaded();
    }
    std::optional<ClipboardEntryDetails> first;
    // The first row is a matching snippet if there is one, otherwise the first history row; with
    // no rows at all nothing is selected.
    if (!rows.isEmpty()) {
        try {
            first = firstRowDetails(rows.first(), query, calls, stop);
        } catch (const OperationCancelled &) {
            throw;
        } catch (const std::exception &) {
            // The rows stand without a selected entry.
        }
    }
    return ClipboardSearchResults::fromRows(query, std::move(rows), std::move(first), std::move(error));
}

// The parameters are taken by value because the coroutine outlives the call that starts it. The
// pool is a bare pointer and has to outlive the load.
QCoro::Task<ClipboardSearchResults> runResultLoad(ClipboardDataSource source, ClipboardResultCalls calls,
                                                  WorkerPool *pool, QString query, CancellationToken token)
{
    // The lambda runs on a worker thread, so it holds its own copies of the calls and the query.
    const auto load = [source, calls, query](std::stop_token stop) {
        return loadClipboardResults(source, query, calls, stop);
    };
    ClipboardSearchResults results = co_await runBlocking(*pool, token, load);
    co_return results;
}

QCoro::Task<ClipboardSearchResults> runAfterLibrary(QPointer<SnippetLibrary> library, ClipboardResultsLoader inner,
                                                    QString query, CancellationToken token)
{
    // A library that is gone, or one that already holds a list, goes straight to the inner loader.
    if (library && !library->snapshot()) {
        bool loaded = true;
        try {
            // The library publishes the rows itself; they are not used here.
            QCoro::Task<QList<ClipboardListItem>> reload = library->reload(token);
            // The library is not touched after this await, since it may be destroyed while the
            // reload runs.
            co_await reload;
        } catch (const OperationCancelled &) {
            throw;
        } catch (const std::exception &) {
            loaded = false;
        }
        if (!loaded)
            co_return ClipboardSearchResults::make(query, {}, std::nullopt, snippetsNotLoaded());
    }
    QCoro::Task<ClipboardSearchResults> load = inner(query, token);
    ClipboardSearchResults results = co_await load;
    co_return results;
}

// The failure is turned into nothing inside the lambda, on the worker, so what crosses back to the
// awaiting thread is either a value or a cancellation.
QCoro::Task<std::optional<ClipboardEntryDetails>> runDetailsLoad(ClipboardResultCalls calls, WorkerPool *pool,
                                                                 ClipboardListItem row, QString query,
                                                                 CancellationToken token)
{
    const auto load = [calls, row, query](std::stop_token stop) -> std::optional<ClipboardEntryDetails> {
        try {
            return calls.loadDetails(row, query, stop);
        } catch (const OperationCancelled &) {
            throw;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    std::optional<ClipboardEntryDetails> details = co_await runBlocking(*pool, token, load);
    co_return details;
}

// An empty answer tells the caller that the changes could not be worked out;
// ClipboardSearchModel::fetch then loads the whole results instead.
QCoro::Task<std::optional<ClipboardResultChanges>> runChangesLoad(ClipboardResultCalls calls, WorkerPool *pool,
                                                                  QString query, QSet<QUuid> ids,
                                                                  std::optional<ClipboardListItem> typed,
                                                                  CancellationToken token)
{
    const auto load = [calls, query, ids, typed](std::stop_token stop) -> std::optional<ClipboardResultChanges> {
        try {
            return loadClipboardChanges(query, ids, typed, calls, stop);
        } catch (const OperationCancelled &) {
            throw;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    std::optional<ClipboardResultChanges> changes = co_await runBlocking(*pool, token, load);
    co_return changes;
}

// Unlike the details and changes loads, this one lets the store's failures through to the awaiting
// caller; ClipboardSearchModel::loadMetadata catches them and leaves the rows without metadata.
QCoro::Task<QHash<QUuid, ClipboardListMetadata>>
runMetadataLoad(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, QSet<QUuid> ids, CancellationToken token)
{
    const auto load = [history, ids](std::stop_token stop) {
        // The metadata call takes no stop token, so this is the last point at which a cancelled
        // load can avoid the store.
        if (stop.stop_requested())
            throw OperationCancelled();
        return history->listMetadata(ids, ClipboardDataSource::history);
    };
    QHash<QUuid, ClipboardListMetadata> metadata = co_await runBlocking(*pool, token, load);
    co_return metadata;
}

QCoro::Task<void> runPrepareSearch(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, CancellationToken token)
{
    // Named before the await (see RunBlocking.h).
    const auto prepare = [history](std::stop_token stop) { history->prepareSearch(stop); };
    co_await runBlocking(*pool, token, prepare);
}

} // namespace

// Nothing is caught here: runChangesLoad decides what a failure becomes. The identifiers are
// returned along with the rows, so an identifier that has no row tells the receiver that the entry
// is no longer listed.
ClipboardResultChanges loadClipboardChanges(const QString &query, const QSet<QUuid> &ids,
                                            const std::optional<ClipboardListItem> &typed,
                                            const ClipboardResultCalls &calls, std::stop_token stop)
{
    ClipboardResultChanges changes;
    changes.ids = ids;
    changes.rows = calls.loadHistoryItems(query, ids, stop);
    // Ends the load when the stop came during the row read, even if that call returned normally.
    if (stop.stop_requested())
        throw OperationCancelled();
    if (typed) {
        // Made anew from the query, as a whole load makes it (it is dated now).
        changes.typed = typed;
        // If no details can be made, the typed row is returned as it was passed in.
        if (const std::optional<ClipboardEntryDetails> made = calls.loadDetails(*typed, query, stop))
            changes.typed->itemRecord = made->itemRecord;
    }
    return changes;
}

// Each lambda shares ownership of the history, so it stays alive while a closure or a running load
// still holds the calls.
ClipboardResultCalls ClipboardResultCalls::over(std::shared_ptr<ClipboardHistory> history)
{
    ClipboardResultCalls calls;
    calls.loadItems = [history](const QString &query, ClipboardDataSource source, std::stop_token stop) {
        if (stop.stop_requested())
            throw OperationCancelled();
        // The last argument limits the metadata: -1 asks for it on every snippet row, while
        // history rows get it for the first 100.
        return ClipboardListItem::loadItems(
            query, *history, source, stop,
            source == ClipboardDataSource::snippets ? -1 : ClipboardResultCalls::firstMetadataRows);
    };
    calls.appendHistoryRows = [history](const QString &query, ClipboardListRows &rows, std::stop_token stop) {
        if (stop.stop_requested())
            throw OperationCancelled();
        // The qualified name is needed: inside this class the plain name would find the member
        // function object, not the free function.
        lumetra::appendHistoryRows(rows, query, *history, stop, ClipboardResultCalls::firstMetadataRows);
    };
    calls.loadDetails = [history](const ClipboardListItem &row, const QString &query, std::stop_token stop) {
        if (stop.stop_requested())
            throw OperationCancelled();
        // This call is given no stop token either, so once begun it runs to its end.
        return row.loadDetails(*history, query);
    };
    calls.loadHistoryItems = [history](const QString &query, const QSet<QUuid> &ids, std::stop_token stop) {
        if (stop.stop_requested())
            throw OperationCancelled();
        return ClipboardListItem::loadHistoryItems(query, ids, *history, stop);
    };
    return calls;
}

ClipboardSearchResults loadClipboardResults(ClipboardDataSource source, const QString &query,
                                            const ClipboardResultCalls &calls, std::stop_token stop)
{
    return source == ClipboardDataSource::snippets ? loadSnippetResults(query, calls, stop)
                                                   : loadHistoryResults(query, calls, stop);
}

ClipboardResultsLoader loadResultsClosure(ClipboardDataSource source, ClipboardResultCalls calls, WorkerPool *pool)
{
    // Binds the leading parameters and leaves the query and token open. A call copies the bound
    // values into the new coroutine, so one closure can serve many overlapping loads.
    return std::bind_front(&runResultLoad, source, std::move(calls), pool);
}

ClipboardResultsLoader loadResultsClosure(ClipboardDataSource source, std::shared_ptr<ClipboardHistory> history,
                                          WorkerPool *pool)
{
    return loadResultsClosure(source, ClipboardResultCalls::over(std::move(history)), pool);
}

ClipboardResultsLoader loadResultsAfterLibraryClosure(SnippetLibrary *library, ClipboardResultsLoader inner)
{
    // The library is held weakly: once it is destroyed, the closure still works and runs the inner
    // loader alone.
    return std::bind_front(&runAfterLibrary, QPointer<SnippetLibrary>(library), std::move(inner));
}

ClipboardDetailsLoader loadDetailsClosure(ClipboardResultCalls calls, WorkerPool *pool)
{
    return std::bind_front(&runDetailsLoad, std::move(calls), pool);
}

ClipboardDetailsLoader loadDetailsClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool)
{
    return loadDetailsClosure(ClipboardResultCalls::over(std::move(history)), pool);
}

// The history moves into the closure, which keeps it alive between loads; the pool is not owned
// and must outlive the closure.
ClipboardMetadataLoader loadMetadataClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool)
{
    return std::bind_front(&runMetadataLoad, std::move(history), pool);
}

ClipboardSearchPreparer prepareSearchClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool)
{
    return std::bind_front(&runPrepareSearch, std::move(history), pool);
}

ClipboardChangesLoader loadChangesClosure(ClipboardResultCalls calls, WorkerPool *pool)
{
    return std::bind_front(&runChangesLoad, std::move(calls), pool);
}

ClipboardChangesLoader loadChangesClosure(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool)
{
    return loadChangesClosure(ClipboardResultCalls::over(std::move(history)), pool);
}

} // namespace lumetra
