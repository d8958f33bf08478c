// The clipboard store's history on the real encrypted disk store at 10k and 100k entries. Each
// database is seeded once per run from a seeded generator; the seeding connection is closed before
// anything is measured, so every case runs on a store opened afterwards, as the application opens it.
//
// - FreshProcess: a new process opens the store and times the open and the first list, lists nine
//   times more (p50/p95 over its ten lists), runs every search query three times and reports its
//   resident memory (and its peak), then again after the store gave back what it holds while idle.
// - HistoryRecords, SearchHistory (1, 3 and 10 characters; frequent, rare, absent): the list and the
//   searches in this process, on a store opened just before the first list.
// - Details with and without the content cache; SaveHistoryEntry of new and duplicate content.
// Rows report milliseconds per operation with p50 and p95 over the measured calls.
//
// Goals: list p95 10k <= 50 ms, 100k <= 500 ms (the first list after opening included); search p95
// 10k <= 30 ms, 100k <= 300 ms; save p50 <= 3 ms; resident memory of the process after the 100k
// work <= 120 MB, idle <= 40 MB.
#include "core/store/ClipboardStore.h"

#include "support/BenchmarkMain.h"
#include "support/HistoryGenerator.h"
#include "support/Percentiles.h"
#include "support/SeededStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace lumetra;

namespace {

// The seeded store, and the store this process opens over it on the first measurement.
struct Fixture : bench::SeededStore {
    std::unique_ptr<ClipboardStore> store;
};

std::unique_ptr<Fixture> seed(int count)
{
    auto fixture = std::make_unique<Fixture>();
    bench::seedStore(*fixture, count);
    return fixture;
}

Fixture &seeded(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[count];
    if (!slot)
        slot = seed(count);
    return *slot;
}

// The seeded store of `count` entries, opened in this process on its first use.
Fixture &fixture(int count)
{
    Fixture &f = seeded(count);
    if (!f.store) {
        f.store = std::make_unique<ClipboardStore>(ClipboardStorage::disk, f.configuration);
        f.store->database().open(std::chrono::seconds(0));
    }
    return f;
}

template <typename Work> double timedMs(Work &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

const QStringList &queries()
{
    static const QStringList list = {
        QStringLiteral("e"),     QStringLiteral("q"),   QStringLiteral("z"),          // 1: frequent, rare, absent
        QStringLiteral("the"),   QStringLiteral("qrs"), QStringLiteral("zzz"),        // 3
        bench::frequentPhrase(), bench::rareMarker(),   QStringLiteral("zyxwvutsrq"), // 10
    };
    return list;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB; 0 when it cannot be read.
double statusMegabytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

const char *const kFreshProcessArgument = "--fresh-process";

// The fresh process: opens the store at `databasePath` with the key read (hexadecimal) from its
// standard input, does the work and prints "name=value" lines.
int freshProcess(const QString &databasePath, const QString &temporaryFiles)
{
    std::string hexKey;
    std::getline(std::cin, hexKey);
    auto keys = std::make_shared<InMemoryDatabaseKeyProvider>();
    keys->setStoredKey(crypto::SecureBytes(QByteArray::fromHex(QByteArray::fromStdString(hexKey))));
    ClipboardStore store(ClipboardStorage::disk,
                         {QUrl::fromLocalFile(databasePath), keys, QUrl::fromLocalFile(temporaryFiles)});
    const auto print = [](const char *name, double value) { std::printf("%s=%.3f\n", name, value); };

    print("open_ms", timedMs([&] { store.database().open(std::chrono::seconds(0)); }));
    qsizetype listed = 0;
    std::vector<double> lists = {timedMs([&] { listed = store.history().historyRecords().size(); })};
    print("first_list_ms", lists.front());
    print("listed", double(listed));
    for (int i = 0; i < 9; ++i)
        lists.push_back(timedMs([&] { benchmark::DoNotOptimize(store.history().historyRecords()); }));
    // The lists of this process, its first one included.
    print("p50_ms", bench::percentile(lists, 0.50));
    print("p95_ms", bench::percentile(lists, 0.95));
    for (const QString &query : queries()) {
        for (int i = 0; i < 3; ++i)
            benchmark::DoNotOptimize(store.history().searchHistory(query, {}));
    }
    print("rss_work_mb", statusMegabytes("VmRSS"));
    print("rss_peak_mb", statusMegabytes("VmHWM"));
    // Idle: the store gives memory back by itself once no operation ran for its idle delay (shortened
    // here so that the run does not wait the application's delay).
    store.database().setIdleMemoryReleaseDelay(std::chrono::milliseconds(200));
    QElapsedTimer idle;
    idle.start();
    while (store.database().idleMemoryReleases() == 0 && idle.elapsed() < 10'000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    print("rss_idle_mb", statusMegabytes("VmRSS"));
    std::fflush(stdout);
    return listed > 0 ? 0 : 1;
}

void BM_FreshProcess(benchmark::State &state)
{
    Fixture &f = seeded(int(state.range(0)));
    std::map<QString, double> values;
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/proc/self/exe"),
                      {QString::fromLatin1(kFreshProcessArgument), f.configuration.databasePath(),
                       f.configuration.temporaryFiles.toLocalFile()});
        process.write(f.keys->storedKey()->bytes().toHex() + '\n');
        process.closeWriteChannel();
        if (!process.waitForFinished(600'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            state.SkipWithError("the fresh process failed");
            break;
        }
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values[QString::fromLatin1(line.left(equals))] = line.mid(equals + 1).toDouble();
        }
        state.SetIterationTime((values["open_ms"] + values["first_list_ms"]) / 1000);
    }
    // This row comes first: its counters (a superset of every later row's) head the CSV output.
    for (const auto &[name, value] : values)
        state.counters[name.toStdString()] = value;
    state.SetLabel("p50/p95: its 10 lists");
}

void BM_HistoryRecords(benchmark::State &state)
{
    ClipboardStore &store = *fixture(int(state.range(0))).store;
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = timedMs([&] { benchmark::DoNotOptimize(store.history().historyRecords()); });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    bench::reportPercentiles(state, samples);
}

void BM_SearchHistory(benchmark::State &state)
{
    ClipboardStore &store = *fixture(int(state.range(0))).store;
    const QString query = queries().at(state.range(1));
    state.SetLabel(query.toStdString());
    // The sources whose names would contain the text: none of the bench's application names do.
    const QSet<QString> sources;
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = timedMs([&] { benchmark::DoNotOptimize(store.history().searchHistory(query, sources)); });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    bench::reportPercentiles(state, samples);
}

// Cold: an entry whose content is not in the content cache; warm: the same entry again.
void BM_Details(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    const bool warm = state.range(1) != 0;
    std::size_t next = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const ClipboardEntry &entry = f.sample[warm ? 0 : next++ % f.sample.size()];
        if (!warm)
            f.store->history().saveHistoryEntry(entry); // drops it from the content cache (not timed)
        const double ms = timedMs([&] { benchmark::DoNotOptimize(f.store->history().details(entry.record)); });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.SetLabel(warm ? "warm" : "cold");
    bench::reportPercentiles(state, samples);
}

// New content: the duplicate lookup finds nothing and a new entry is saved. Duplicate: the lookup
// finds a stored entry and the merged entry replaces it.
void BM_SaveHistoryEntry(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    const bool duplicate = state.range(1) != 0;
    std::size_t next = 0;
    double seconds = 1'700'000'000;
    std::vector<double> samples;
    for (auto _ : state) {
        ClipboardEntry captured = duplicate ? f.sample[next++ % f.sample.size()] : f.generator.entry(seconds);
        captured.record.id = QUuid::createUuid();
        captured.record.date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
        seconds += 1;
        const double ms = timedMs([&] {
            const auto stored = f.store->history().duplicateHistoryEntry(captured.items);
            f.store->history().saveHistoryEntry(stored ? stored->merging(captured) : captured);
        });
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.SetLabel(duplicate ? "duplicate" : "new");
    bench::reportPercentiles(state, samples);
}

} // namespace

BENCHMARK(BM_FreshProcess)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistoryRecords)->Arg(10'000)->Arg(100'000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SearchHistory)
    ->ArgsProduct({{10'000, 100'000}, {0, 1, 2, 3, 4, 5, 6, 7, 8}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Details)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_SaveHistoryEntry)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], kFreshProcessArgument) == 0)
        return freshProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return bench::runBenchmarks(argc, argv);
}
