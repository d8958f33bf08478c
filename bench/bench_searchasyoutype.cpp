// Search as you type over the real encrypted disk store at 10k and 100k entries plus 200 snippets:
// a history search (ClipboardSearchModel) with the application's loaders, on this thread's event
// loop as on the GUI thread, while words are typed one character at a time and then backspaced to
// the empty query. Words: frequent ("hello lemo"), rare ("qrstuvwqrs") and absent ("zyxwvutsrq"),
// so every query of 1 to 10 characters of each kind occurs; keys come 0 ms or 60 ms apart.
//
// The typist waits for the results at the end of each word and once it is erased; other keys come
// at the interval, overtaking the fetch before them.
//
// Rows: p50_ms / p95_ms from a keystroke to the applied results for that text (non-empty queries),
// empty_p50_ms / empty_p95_ms the same for the empty query (the whole history), applied = keystrokes
// whose results were applied (the others were overtaken), overtaken_calls = core calls (list or
// details) that ran for a fetch that a newer keystroke overtook, skipped_calls = those that found
// their stop request before they began, cpu_ms_per_key the whole process's CPU time (every thread)
// per keystroke, wall_ms_per_key the wall time per keystroke (under load, CPU time is the steadier
// figure), texts_per_key the texts the store's scans tested per keystroke (a search that extends the
// one before tests only what that one left). Each applied keystroke's time also goes to the error
// output.
//
// BM_ResultsAfterSave: with the whole history on display, a new entry is saved (on a worker) and the
// search answers the change as the panel's change loop does: a reload of the whole list (mode 0, as
// before results followed changes) or an update that reads only the changed entry's row (mode 1).
// p50_ms / p95_ms from the save's return to the applied results that hold the entry; row_bytes the
// bytes the search's rows hold per row with the whole history on display (goal <= 150).
//
// BM_QueryLoad: one whole load of the results for the empty query, "e" and "the", on a worker.
//
// Goals: typing p95 <= 50 ms at 10k and <= 300 ms at 100k for non-empty queries; the empty query,
// "e" and "the" p95 <= 300 ms at 100k.
#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryBackend.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"

#include "support/BenchmarkMain.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/SeededStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace lumetra;

namespace {

constexpr int kSnippets = 200;

// A capture source that never changes and names every application.
class QuietClipboard final : public ClipboardProviding {
public:
    TickStream changes(double) override { return makeStream<Tick>(StreamBuffering::newestOnly).stream; }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &, std::stop_token) override
    {
        return std::nullopt;
    }
    std::optional<SourceApp> appName(const QString &bundleID) override
    {
        return SourceApp{bundleID, QStringLiteral("Bench ") + bundleID.section(QLatin1Char('.'), -1)};
    }
    void write(const QList<ClipboardWriteItem> &, std::stop_token) override {}
};

class NoTelemetry final : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

// How many core calls ran for fetches that were overtaken, and how many found their stop first.
struct CallCounts {
    std::atomic<int> overtaken{0};
    std::atomic<int> skipped{0};
};

// The history's calls, counted by whether their fetch was asked to stop.
ClipboardResultCalls countedCalls(std::shared_ptr<ClipboardHistory> history, std::shared_ptr<CallCounts> counts)
{
    const ClipboardResultCalls real = ClipboardResultCalls::over(std::move(history));
    ClipboardResultCalls calls;
    calls.loadItems = [real, counts](const QString &query, ClipboardDataSource source, std::stop_token stop) {
        if (stop.stop_requested())
            ++counts->skipped;
        try {
            QList<ClipboardListItem> rows = real.loadItems(query, source, stop);
            if (stop.stop_requested())
                ++counts->overtaken;
            return rows;
        } catch (...) {
            if (stop.stop_requested())
                ++counts->overtaken;
            throw;
        }
    };
    calls.appendHistoryRows = [real, counts](const QString &query, ClipboardListRows &rows, std::stop_token stop) {
        if (stop.stop_requested())
            ++counts->skipped;
        try {
            real.appendHistoryRows(query, rows, stop);
            if (stop.stop_requested())
                ++counts->overtaken;
        } catch (...) {
            if (stop.stop_requested())
                ++counts->overtaken;
            throw;
        }
    };
    calls.loadDetails = [real, counts](const ClipboardListItem &row, const QString &query, std::stop_token stop) {
        if (stop.stop_requested())
            ++counts->skipped;
        std::optional<ClipboardEntryDetails> details = real.loadDetails(row, query, stop);
        if (stop.stop_requested())
            ++counts->overtaken;
        return details;
    };
    return calls;
}

struct Fixture {
    bench::SeededStore seeded;
    std::shared_ptr<ClipboardHistory> history;
};

Fixture &fixture(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[count];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    Fixture *made = slot.get();
    // The store refuses the GUI thread: seeding and opening run on a thread of their own.
    const auto prepare = [made, count] {
        bench::seedStore(made->seeded, count);
        ClipboardHistory::Options options;
        options.configuration = made->seeded.configuration;
        options.settings =
            std::make_shared<UserDefaults>(made->seeded.folder.filePath(QStringLiteral("settings.json")));
        made->history = ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::disk, options);
        made->history->prepare(std::chrono::seconds(0));
        bench::HistoryGenerator &generator = made->seeded.generator;
        for (int i = 0; i < kSnippets; ++i)
            made->history->saveSnippet(std::nullopt, generator.text(24).trimmed(),
                                       {ClipboardItem::fromText(generator.text(generator.size() % 400 + 20))},
                                       std::nullopt, std::nullopt, SnippetShortcutUpdate::set(std::nullopt));
    };
    std::thread seeding(prepare);
    seeding.join();
    return *slot;
}

const QStringList &words()
{
    static const QStringList list{bench::frequentPhrase(), bench::rareMarker(), QStringLiteral("zyxwvutsrq")};
    return list;
}

// One keystroke: the text the search field holds after it, and whether the typist waits for its
// results before the next key (at the end of a word, and once it is erased).
struct Keystroke {
    QString text;
    bool waitsForResults = false;
};

// Each word typed, then erased.
QList<Keystroke> keystrokes()
{
    QList<Keystroke> keys;
    for (const QString &word : words()) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            keys.append({word.left(n), n == word.size()});
        for (qsizetype n = word.size() - 1; n >= 0; --n)
            keys.append({word.left(n), n == 0});
    }
    return keys;
}

// The CPU time of the whole process so far, every thread's, in milliseconds.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <typename Work> double timedMs(Work &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_SearchAsYouType(benchmark::State &state)
{
    const int count = int(state.range(0));
    const int intervalMs = int(state.range(1));
    Fixture &f = fixture(count);
    WorkerPools pools;
    UserDefaults defaults(f.seeded.folder.filePath(QStringLiteral("telemetry.json")));
    AppTelemetry telemetry(defaults, std::make_shared<NoTelemetry>());
    bench::ItemActions handlerItems(f.history, pools, telemetry);
    auto counts = std::make_shared<CallCounts>();
    const ClipboardResultCalls calls = countedCalls(f.history, counts);
    ClipboardSearchModel search(
        ClipboardDataSource::history,
        loadResultsAfterLibraryClosure(&handlerItems.library,
                                       loadResultsClosure(ClipboardDataSource::history, calls, &pools.data)),
        loadDetailsClosure(calls, &pools.data), telemetry);
    // Start from the whole history on display, as the panel does after opening; the panel's show
    // also has the texts read ahead, and the first key comes at once, while that read may still run.
    search.setPrepareSearch(prepareSearchClosure(f.history, &pools.data));
    search.reload(false);
    search.prepareSearch();
    QCoro::waitFor(search.waitForResults());

    std::vector<double> typed;
    std::vector<double> empty;
    int applied = 0;
    const QList<Keystroke> texts = keystrokes();
    double cpuMs = 0;
    double wallMs = 0;
    const std::uint64_t textsBefore = f.history->store()->history().textsScanned();
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        QElapsedTimer clock;
        clock.start();
        qint64 keyTime = 0;
        QString keyText;
        bool waiting = false;
        const QMetaObject::Connection connection =
            QObject::connect(&search, &ClipboardSearchModel::queryRequestChanged, [&] {
                if (!waiting || search.isQueryInFlight() || search.snapshot().query != keyText)
                    return;
                waiting = false;
                ++applied;
                const double ms = double(clock.nsecsElapsed() - keyTime) / 1e6;
                (keyText.isEmpty() ? empty : typed).push_back(ms);
                // Each applied keystroke on the error output, for a look at single outliers.
                std::fprintf(stderr, "%d entries, keys %d ms apart: \"%s\" applied after %.1f ms\n", count, intervalMs,
                             qPrintable(keyText), ms);
            });
        QEventLoop loop;
        qsizetype next = 0;
        QTimer keys;
        keys.setSingleShot(true);
        keys.setInterval(intervalMs);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            const Keystroke &key = texts.at(next++);
            keyText = key.text;
            keyTime = clock.nsecsElapsed();
            waiting = true;
            search.setQueryText(keyText);
            // The next key comes after the interval, or once these results are shown.
            if (!key.waitsForResults)
                keys.start();
        });
        QObject::connect(&search, &ClipboardSearchModel::queryRequestChanged, &loop, [&] {
            if (waiting || keys.isActive())
                return;
            if (next == texts.size())
                loop.quit();
            else
                keys.start();
        });
        keys.start();
        loop.exec();
        QObject::disconnect(connection);
        cpuMs += processCpuMs() - cpuBefore;
        wallMs += double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    bench::reportPercentiles(state, typed);
    state.counters["empty_p50_ms"] = bench::percentile(empty, 0.5);
    state.counters["empty_p95_ms"] = bench::percentile(empty, 0.95);
    state.counters["keys"] = double(texts.size()) * double(state.iterations());
    state.counters["applied"] = applied;
    state.counters["overtaken_calls"] = counts->overtaken.load();
    state.counters["skipped_calls"] = counts->skipped.load();
    const double keys = std::max(1.0, double(texts.size()) * double(state.iterations()));
    state.counters["cpu_ms_per_key"] = cpuMs / keys;
    state.counters["wall_ms_per_key"] = wallMs / keys;
    state.counters["texts_per_key"] = double(f.history->store()->history().textsScanned() - textsBefore) / keys;
}

// One whole load of the results as the panel's loader runs it on a worker (snippets, the history's
// rows, the first row's details) for the empty query and for "e" and "the", which nearly every entry
// holds: wall time (p50_ms / p95_ms) and the CPU time of the whole process during it (cpu_p50_ms,
// every thread: the text scan runs on several).
void BM_QueryLoad(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    static const QStringList queries{QString(), QStringLiteral("e"), QStringLiteral("the")};
    const QString query = queries.at(state.range(1));
    state.SetLabel(query.isEmpty() ? "empty query" : query.toStdString());
    const ClipboardResultCalls calls = ClipboardResultCalls::over(f.history);
    std::vector<double> wall, cpu;
    qsizetype rows = 0;
    for (auto _ : state) {
        std::thread worker([&] {
            const double cpuBefore = processCpuMs();
            wall.push_back(
                timedMs([&] { rows = loadClipboardResults(ClipboardDataSource::history, query, calls).items.size(); }));
            cpu.push_back(processCpuMs() - cpuBefore);
        });
        worker.join();
        state.SetIterationTime(wall.back() / 1e3);
    }
    state.counters["rows"] = double(rows);
    state.counters["cpu_p50_ms"] = bench::percentile(cpu, 0.5);
    bench::reportPercentiles(state, wall);
}

void BM_ResultsAfterSave(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool updates = state.range(1) != 0;
    Fixture &f = fixture(count);
    WorkerPools pools;
    UserDefaults defaults(f.seeded.folder.filePath(QStringLiteral("telemetry.json")));
    AppTelemetry telemetry(defaults, std::make_shared<NoTelemetry>());
    bench::ItemActions handlerItems(f.history, pools, telemetry);
    ClipboardSearchModel search(
        ClipboardDataSource::history,
        loadResultsAfterLibraryClosure(&handlerItems.library,
                                       loadResultsClosure(ClipboardDataSource::history, f.history, &pools.data)),
        loadDetailsClosure(f.history, &pools.data), telemetry);
    if (updates)
        search.setLoadChanges(loadChangesClosure(f.history, &pools.data));
    search.reload(false);
    QCoro::waitFor(search.waitForResults());
    state.counters["row_bytes"] =
        double(search.items().residentBytes()) / double(std::max<qsizetype>(1, search.items().size()));
    const std::shared_ptr<ClipboardStore> store = f.history->store();
    const int saves = count >= 100'000 ? 10 : 30;
    std::vector<double> times;
    QSet<QUuid> saved;
    for (auto _ : state) {
        double total = 0;
        for (int n = 0; n < saves; ++n) {
            const std::int64_t before = store->publisher().revision().history;
            const QUuid id = QUuid::createUuid();
            const QString text = f.seeded.generator.text(80);
            std::thread writer(
                [&] { f.history->addHistoryEntry(id, {ClipboardItem::fromText(text)}, std::nullopt, false); });
            writer.join();
            saved.insert(id);
            QElapsedTimer timer;
            timer.start();
            const std::optional<ClipboardHistoryChanges> changed =
                store->publisher().historyChangesSince(before, ClipboardChangePublisher::namedHistoryChangeLimit);
            if (updates && changed)
                search.update(changed->ids, false);
            else
                search.reload(false);
            QCoro::waitFor(search.waitForResults());
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            times.push_back(ms);
            total += ms;
            // Saves of one second are ordered by identifier: the entry need not be the first row.
            if (!search.item(id)) {
                state.SkipWithError("the saved entry is not among the rows");
                break;
            }
        }
        state.SetIterationTime(total / 1e3);
    }
    // The fixture goes back to its seeded entries for the benchmarks after this one.
    std::thread cleaner([&] { store->deletion().deleteEntries(saved, ClipboardDataSource::history); });
    cleaner.join();
    bench::reportPercentiles(state, times);
}

} // namespace

BENCHMARK(BM_QueryLoad)
    ->ArgsProduct({{10'000, 100'000}, {0, 1, 2}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_SearchAsYouType)
    ->ArgsProduct({{10'000, 100'000}, {0, 60}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ResultsAfterSave)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
