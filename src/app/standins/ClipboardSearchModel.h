#pragma once
// Stand-in for the search over one data source, until the clipboard model brings the real one:
// the query text, the results on display, and fetching them through the loader given at creation.
// A fetch that a newer one overtakes is cancelled and never applied. No selection, no details.
//
// Threading: GUI thread only; the loader leaves it for the data pool.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardHistory;

enum class ClipboardDataSource { history, snippets };

// The results of one finished search.
struct ClipboardSearchResults {
    // The query the results were loaded for; "" lists everything.
    QString query;
    // The rows, in display order.
    QList<ClipboardItemRecord> items;
    // The sentence the list shows when the search or a part of it failed.
    std::optional<QString> error;

    bool operator==(const ClipboardSearchResults &) const = default;
};

// The rows of a data source for a query: for the history with a query, the matching snippets
// first, then the matching history rows; for an empty query every history row, newest first; for
// the snippets, the ranked snippets. Blocking: call it on a worker. Throws the store's errors.
QList<ClipboardItemRecord> loadClipboardResults(ClipboardDataSource source, const QString &query,
                                                ClipboardHistory &history, std::stop_token stop = {});

class ClipboardSearchModel : public QObject {
    Q_OBJECT

public:
    // Loads the results for a query; a failure comes back as results with an error, only a
    // cancellation is thrown.
    using LoadResults = std::function<QCoro::Task<ClipboardSearchResults>(QString query, CancellationToken)>;

    // No query, the empty results. Fetches are cancelled with `lifetime` and when the model goes.
    ClipboardSearchModel(ClipboardDataSource source, LoadResults loadResults, const CancellationToken &lifetime,
                         QObject *parent = nullptr);

    ClipboardDataSource source() const { return m_source; }
    const QString &queryText() const { return m_queryText; }
    // Changes the text; a new text starts a fetch.
    void setQueryText(const QString &text);
    // The results on display.
    const ClipboardSearchResults &snapshot() const { return m_snapshot; }
    // Whether a fetch is under way.
    bool isFetching() const { return m_fetching; }

    // Starts a fetch for the current query, cancelling the one under way.
    void reload();
    // Cancels the fetch under way; the results on display stay.
    void cancel();
    // Cancels the fetch under way and shows the empty results; the query stays.
    void reset();
    // Waits for the fetch started last; true when its results were applied.
    QCoro::Task<bool> waitForResults();

Q_SIGNALS:
    void snapshotChanged();
    void queryTextChanged();

private:
    QCoro::Task<bool> fetch(QString query, qint64 generation, CancellationToken token);
    void setSnapshot(ClipboardSearchResults results);

    const ClipboardDataSource m_source;
    const LoadResults m_loadResults;
    CancellationSource m_lifetime;
    CancellationSource m_fetchSource;
    // The fetch started last; only its results are applied.
    std::optional<Job<bool>> m_fetch;
    qint64 m_fetchGeneration = 0;
    bool m_fetching = false;
    QString m_queryText;
    ClipboardSearchResults m_snapshot;
};

} // namespace lumetra
