/*
 * Queries clipboard rows and keeps the latest applied answer for display. A new query text or a
 * reload starts a job on fetch with a fresh token and the next generation number; fetch awaits the
 * loader and hands the answer to setSnapshot only while that number is still current. The blocking
 * query, loadClipboardResults, is a free function that uses none of the model's state.
 */
#include "app/standins/ClipboardSearchModel.h"

#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

QList<ClipboardItemRecord> loadClipboardResults(ClipboardDataSource source, const QString &query,
                                                ClipboardHistory &history, std::stop_token stop)
{
    QList<ClipboardItemRecord> rows;
    if (source == ClipboardDataSource::snippets || !query.isEmpty()) {
        for (SnippetRecord &snippet : history.snippetRecords(query, stop))
            rows.append(ClipboardItemRecord::snippet(std::move(snippet)));
        if (source == ClipboardDataSource::snippets)
            return rows;
    }
    // A stop between the two queries throws instead of returning the snippets alone, so a caller
    // never takes half a list for the answer.
    if (stop.stop_requested())
        throw OperationCancelled();
    for (ClipboardRecord &record : history.historyRecords(query, stop))
        rows.append(ClipboardItemRecord::history(std::move(record)));
    return rows;
}

ClipboardSearchModel::ClipboardSearchModel(ClipboardDataSource source, LoadResults loadResults,
                                           const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_source(source), m_loadResults(std::move(loadResults)), m_lifetime(lifetime),
      m_fetchSource(m_lifetime.token())
{}

void ClipboardSearchModel::setQueryText(const QString &text)
{
    if (text == m_queryText)
        return;
    m_queryText = text;
    Q_EMIT queryTextChanged();
    reload();
}

void ClipboardSearchModel::reload()
{
    // Replacing the source cancels the fetch under way.
    m_fetchSource = CancellationSource(m_lifetime.token());
    // Set before the job starts, because fetch clears it when it finishes.
    m_fetching = true;
    m_fetch = startJob(m_fetchSource.token(), &ClipboardSearchModel::fetch, this, m_queryText, ++m_fetchGeneration);
}

void ClipboardSearchModel::cancel()
{
    m_fetchSource.cancel();
    // Makes the running fetch stale as well: one started as 4 finds 5 here and drops its answer
    // even if its loader finished despite the cancellation.
    ++m_fetchGeneration;
    m_fetching = false;
}

void ClipboardSearchModel::reset()
{
    cancel();
    setSnapshot(ClipboardSearchResults());
}

QCoro::Task<bool> ClipboardSearchModel::waitForResults()
{
    if (!m_fetch)
        co_return false;
    // A copy, because a reload during the wait replaces m_fetch; the wait stays with the fetch it
    // began on.
    const Job<bool> fetch = *m_fetch;
    bool applied = false;
    try {
        const bool done = co_await fetch;
        applied = done;
    } catch (...) {
        // Cancelled, or overtaken: nothing was applied.
    }
    co_return applied;
}

QCoro::Task<bool> ClipboardSearchModel::fetch(QString query, qint64 generation, CancellationToken token)
{
    const QPointer<ClipboardSearchModel> self(this);
    ClipboardSearchResults results;
    bool loaded = false;
    try {
        QCoro::Task<ClipboardSearchResults> load = m_loadResults(query, token);
        ClipboardSearchResults answer = co_await load;
        results = std::move(answer);
        loaded = true;
    } catch (...) {
        // Only a cancellation comes here: the loader gives its failures back as results.
    }
    // The pointer is tested first, since the model may be destroyed during the await and the
    // generation is its member. An overtaken fetch leaves m_fetching alone, as the flag then
    // belongs to the newer fetch or was cleared by cancel.
    if (!self || generation != m_fetchGeneration || token.isCancelled())
        co_return false;
    m_fetching = false;
    if (!loaded)
        co_return false;
    setSnapshot(std::move(results));
    co_return true;
}

void ClipboardSearchModel::setSnapshot(ClipboardSearchResults results)
{
    // The comparison includes the query, so the same rows found for another query still notify.
    if (results == m_snapshot)
        return;
    m_snapshot = std::move(results);
    Q_EMIT snapshotChanged();
}

} // namespace lumetra
