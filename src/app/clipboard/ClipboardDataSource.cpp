/*
 * Reads the rows a search shows, with the details of its first row, and offers that blocking read
 * as coroutines that run it on a worker pool. Both the whole read and the single-row read go
 * through one helper, so a row whose details fail yields no details instead of losing the list.
 * Failures of the row loads themselves reach the caller, as does a cancellation.
 */
#include "app/clipboard/ClipboardDataSource.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

namespace lumetra {

namespace {

// The details of a row, or nothing when they cannot be read; only a cancellation is thrown.
std::optional<ClipboardEntryDetails> detailsOrNothing(const ClipboardListItem &row, ClipboardHistory &history,
                                                      const QString &query)
{
    try {
        return row.loadDetails(history, query);
    } catch (const OperationCancelled &) {
        // This clause has to stay ahead of the general one, or a cancellation could be mistaken
        // for unreadable details.
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

ClipboardSearchResults readClipboardResults(ClipboardDataSource source, const QString &query, ClipboardHistory &history,
                                            std::stop_token stop)
{
    QList<ClipboardListItem> rows;
    // For the history, "ab" gives matching snippets and then matching history rows, while an empty
    // query skips the snippets.
    if (source == ClipboardDataSource::snippets || !query.isEmpty())
        rows = ClipboardListItem::loadItems(query, history, true, stop);
    if (source == ClipboardDataSource::history) {
        // Checked between the two loads, so a stop requested during the first does not start the
        // second.
        if (stop.stop_requested())
            throw OperationCancelled();
        rows.append(ClipboardListItem::loadItems(query, history, false, stop));
    }
    if (stop.stop_requested())
        throw OperationCancelled();
    std::optional<ClipboardEntryDetails> first;
    // Reads the row before the list is moved into the result; an empty list leaves the details
    // empty.
    if (!rows.isEmpty())
        first = detailsOrNothing(rows.first(), history, query);
    return ClipboardSearchResults::make(query, std::move(rows), std::move(first));
}

QCoro::Task<ClipboardSearchResults> loadClipboardResults(ClipboardDataSource source,
                                                         std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                         QString query, CancellationToken token)
{
    // The captures are copies, and the shared pointer keeps the history alive while the worker
    // reads.
    const auto read = [source, history, query](std::stop_token stop) {
        return readClipboardResults(source, query, *history, stop);
    };
    ClipboardSearchResults results = co_await runBlocking(*pool, token, read);
    co_return results;
}

QCoro::Task<std::optional<ClipboardEntryDetails>> loadClipboardDetails(std::shared_ptr<ClipboardHistory> history,
                                                                       WorkerPool *pool, ClipboardListItem row,
                                                                       QString query, CancellationToken token)
{
    // Unlike the read above, this closure takes no stop token, so the row's read is not told of a
    // stop.
    const auto read = [history, row, query] { return detailsOrNothing(row, *history, query); };
    std::optional<ClipboardEntryDetails> details = co_await runBlocking(*pool, token, read);
    co_return details;
}

} // namespace lumetra
