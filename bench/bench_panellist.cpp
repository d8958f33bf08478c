// The panel's list with 100,000 rows, on the GUI thread. Rows:
// - Reset/<shape>: new results reach the list (the search model commits them, the list model
//   resets) until the first rows are painted. the time column is that time ("first_paint_max_ms" the slowest of the
//   runs), "longest_block_ms" the longest single event delivery in it (how long the GUI thread was blocked at a time).
//   Shapes: history100k (no query: no sections), search100k (a query: 1,000 snippets with
//   subtitles, 98,999 history items and the typed-text row, in three sections).
// - Scroll/<shape>: the list scrolled from top to bottom in steps of 300 pixels, each step one
//   frame: the scroll and a full repaint of the list, timed; "p50_ms"/"p95_ms"/"max_ms" per frame.
// - Copy/history100k: a copy while the list shows 100,000 rows: the store's published row reaches
//   the search (ClipboardSearchModel::applyHistoryRows; every other copy a new entry, the others
//   an entry used again, which moves up) until the list is painted again; "p50_ms"/"p95_ms", and
//   what the list model did: "model_resets" (the goal is 0), "rows_inserted", "rows_moved".
// - Copy/onelist100k: the same copies applied to the one list of stored clips
//   (ClipboardHistoryListModel) holding the 100,000 rows, with a filter view of its history rows
//   over it, until the model and the view took the row; "p50_ms"/"p95_ms", "model_resets" (the
//   goal is 0) and "row_bytes", what its rows hold per row.
// Goals: a frame p95 <= 16 ms while scrolling; a reset blocks the GUI thread <= 50 ms at a time.
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/items/ClipboardHistoryFilter.h"
#include "app/items/ClipboardHistoryListModel.h"
#include "app/panel/ClipboardListModel.h"
#include "app/panel/ClipboardListView.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryBackend.h"
#include "platform/settings/UserDefaults.h"
#include "support/Percentiles.h"
#include "support/TimedApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace lumetra;

namespace {

using bench::TimedApplication;

TimedApplication *timedApp()
{
    return TimedApplication::instance();
}

class SilentBackend : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

constexpr int kRows = 100000;

ClipboardRecord recordAt(int index)
{
    static const ClipboardPreviewKind kinds[] = {ClipboardPreviewKind::plainText, ClipboardPreviewKind::url,
                                                 ClipboardPreviewKind::file,      ClipboardPreviewKind::png,
                                                 ClipboardPreviewKind::rtf,       ClipboardPreviewKind::pdf};
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("Clip number %1 with a title long enough to be cut at the row's end").arg(index);
    record.previewKind = kinds[index % 6];
    record.isSecure = index % 97 == 0;
    record.capturedAt = record.date = QDateTime(QDate(2024, 3, 14), QTime(9, 26)).addSecs(-index);
    return record;
}

ClipboardSearchResults makeResults(bool search)
{
    QList<ClipboardListItem> rows;
    rows.reserve(kRows);
    int index = 0;
    if (search) {
        for (; index < 1000; ++index) {
            SnippetRecord snippet;
            snippet.record = recordAt(index);
            snippet.contentText = QStringLiteral("The snippet's text, line one\nand line two");
            rows.append({ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt});
        }
    }
    for (; index < kRows - (search ? 1 : 0); ++index)
        rows.append(ClipboardListItem::bare(recordAt(index)));
    if (search) {
        ClipboardRecord typed = recordAt(index);
        typed.id = ClipboardRecord::typedTextID();
        rows.append(ClipboardListItem::bare(typed));
    }
    const ClipboardListItem first = rows.first();
    return ClipboardSearchResults::make(search ? QStringLiteral("clip") : QString(), rows,
                                        ClipboardEntryDetails(first.itemRecord, first.sourceApp));
}

const ClipboardSearchResults &results(bool search)
{
    static const ClipboardSearchResults history = makeResults(false);
    static const ClipboardSearchResults searched = makeResults(true);
    return search ? searched : history;
}

QCoro::Task<ClipboardSearchResults> loadResults(std::shared_ptr<bool> empty, QString query, CancellationToken)
{
    if (*empty)
        co_return ClipboardSearchResults::make(query, {});
    co_return results(!query.isEmpty());
}

QCoro::Task<std::optional<ClipboardEntryDetails>> loadDetails(ClipboardListItem row, QString, CancellationToken)
{
    co_return ClipboardEntryDetails(row.itemRecord, row.sourceApp);
}

// Counts the paints of the list's viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Panel {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<SilentBackend>()};
    std::shared_ptr<bool> empty = std::make_shared<bool>(true);
    ClipboardSearchModel search{ClipboardDataSource::history, std::bind_front(loadResults, empty), loadDetails,
                                telemetry};
    ClipboardListView view;
    PaintCounter counter;

    Panel()
    {
        view.setSearch(&search);
        view.resize(360, 560);
        view.viewport()->installEventFilter(&counter);
        view.show();
        QElapsedTimer wait;
        wait.start();
        while (!view.windowHandle()->isExposed() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Shows the results for `query` and returns once their first rows were painted.
    void load(const QString &query)
    {
        *empty = false;
        const int paints = counter.paints;
        search.setQueryText(query);
        search.reload(false);
        while (search.isQueryInFlight() || counter.paints == paints)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }

    void clear()
    {
        *empty = true;
        search.reload(false);
        while (search.isQueryInFlight())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    }
};

void resetRow(benchmark::State &state, bool searched)
{
    const QString query = searched ? QStringLiteral("clip") : QString();
    results(searched);
    Panel panel;
    double longest = 0, slowest = 0;
    for (auto _ : state) {
        panel.clear();
        timedApp()->resetLongest();
        QElapsedTimer timer;
        timer.start();
        panel.load(query);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        slowest = std::max(slowest, double(timer.nsecsElapsed()) / 1e6);
        longest = std::max(longest, timedApp()->longestMs());
    }
    state.counters["first_paint_max_ms"] = slowest;
    state.counters["longest_block_ms"] = longest;
    state.counters["rows"] = double(panel.view.listModel()->rowCount());
}

void scrollRow(benchmark::State &state, bool searched)
{
    const QString query = searched ? QStringLiteral("clip") : QString();
    Panel panel;
    panel.load(query);
    QScrollBar *bar = panel.view.verticalScrollBar();
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        bar->setValue(0);
        for (int value = 0; value <= bar->maximum(); value += 300) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(value);
            panel.view.viewport()->repaint();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    bench::reportPercentiles(state, frames);
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["frames"] = double(frames.size());
}

void copyRow(benchmark::State &state)
{
    Panel panel;
    panel.load(QString());
    int resets = 0, inserted = 0, moved = 0;
    QAbstractItemModel *model = panel.view.listModel();
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&] { ++inserted; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, model, [&] { ++moved; });
    std::vector<double> times;
    int copy = 0;
    for (auto _ : state) {
        ++copy;
        // A new entry, or one further down used again; dated after every row shown.
        ClipboardRecord record = copy % 2 ? recordAt(kRows + copy) : results(false).items.at(1000 + copy).record();
        record.date = QDateTime(QDate(2024, 3, 14), QTime(9, 26)).addSecs(copy);
        const ClipboardRowChange change{copy % 2 ? ClipboardRowChange::Kind::inserted
                                                 : ClipboardRowChange::Kind::refreshed,
                                        record.id, ClipboardItemRecord::history(record), std::nullopt, std::nullopt};
        const int paints = panel.counter.paints;
        QElapsedTimer timer;
        timer.start();
        panel.search.applyHistoryRows({change}, false);
        while (panel.search.isQueryInFlight() || panel.counter.paints == paints)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    bench::reportPercentiles(state, times);
    state.counters["model_resets"] = resets;
    state.counters["rows_inserted"] = inserted;
    state.counters["rows_moved"] = moved;
}

QCoro::Task<ClipboardListRows> loadListRows(CancellationToken)
{
    co_return results(false).items;
}

void copyToOneList(benchmark::State &state)
{
    ClipboardHistoryListModel list({loadListRows, {}});
    ClipboardHistoryFilter view(&list);
    list.reload();
    while (!list.isLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    int resets = 0;
    QObject::connect(&view, &QAbstractItemModel::modelReset, &view, [&] { ++resets; });
    std::vector<double> times;
    int copy = 0;
    for (auto _ : state) {
        ++copy;
        ClipboardRecord record = copy % 2 ? recordAt(kRows + copy) : list.item(1000 + copy).record();
        record.date = QDateTime(QDate(2024, 3, 14), QTime(9, 26)).addSecs(copy);
        ClipboardListChange change;
        change.scope = ClipboardResourceScope::history;
        change.revision = {copy, 0};
        change.rows = QList<ClipboardRowChange>{
            {copy % 2 ? ClipboardRowChange::Kind::inserted : ClipboardRowChange::Kind::refreshed, record.id,
             ClipboardItemRecord::history(record), std::nullopt, std::nullopt}};
        QElapsedTimer timer;
        timer.start();
        list.applyChange(change);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (view.item(0).id() != record.id)
            state.SkipWithError("the copy is not the view's first row");
    }
    bench::reportPercentiles(state, times);
    state.counters["model_resets"] = resets;
    state.counters["row_bytes"] = double(list.rows().residentBytes()) / double(list.rowCount());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    for (const bool searched : {false, true}) {
        const char *shape = searched ? "search100k" : "history100k";
        benchmark::RegisterBenchmark((std::string("Reset/") + shape).c_str(),
                                     [searched](benchmark::State &state) { resetRow(state, searched); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark((std::string("Scroll/") + shape).c_str(),
                                     [searched](benchmark::State &state) { scrollRow(state, searched); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("Copy/history100k", copyRow)->Unit(benchmark::kMillisecond)->Iterations(40);
    benchmark::RegisterBenchmark("Copy/onelist100k", copyToOneList)->Unit(benchmark::kMillisecond)->Iterations(40);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
