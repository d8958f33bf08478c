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
#include "core/store/EncryptedClipboardResource.h"

#include "support/Percentiles.h"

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
#include <random>
#include <string>
#include <thread>

using namespace lumetra;

namespace {

constexpr double kRare = 0.001; // share of entries holding the rare markers
const QString kFrequentPhrase = QStringLiteral("hello lemo");

// Texts of words over the letters a to p, so that markers built from q to z are rare or absent.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : m_random(seed)
    {
        std::uniform_int_distribution<int> length(2, 9);
        std::uniform_int_distribution<int> letter('a', 'p');
        m_words.append(QStringLiteral("the"));
        for (int i = 0; i < 400; ++i) {
            QString word;
            for (int n = length(m_random); n > 0; --n)
                word.append(QChar(letter(m_random)));
            m_words.append(word);
        }
    }

    QString text(qsizetype size)
    {
        std::uniform_int_distribution<qsizetype> pick(0, m_words.size() - 1);
        QString text;
        if (chance(0.3))
            text = kFrequentPhrase + QLatin1Char(' ');
        if (chance(kRare))
            text += QStringLiteral("qrstuvwqrs ");
        while (text.size() < size)
            text += (chance(0.1) ? m_words.first() : m_words[pick(m_random)]) + QLatin1Char(' ');
        text.truncate(size);
        return text;
    }

    // 80 % up to 200 bytes, 19 % of 1 to 4 KiB, 1 % of 50 to 200 KiB.
    qsizetype size()
    {
        const double roll = std::uniform_real_distribution<double>(0, 1)(m_random);
        if (roll < 0.80)
            return std::uniform_int_distribution<qsizetype>(1, 200)(m_random);
        if (roll < 0.99)
            return std::uniform_int_distribution<qsizetype>(1024, 4096)(m_random);
        return std::uniform_int_distribution<qsizetype>(50 * 1024, 200 * 1024)(m_random);
    }

    ClipboardEntry entry(double seconds)
    {
        const QString content = text(size());
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = content.left(64);
        record.context.sourceAppBundleID =
            QStringLiteral("org.bench.app%1").arg(std::uniform_int_distribution<int>(0, 49)(m_random));
        record.date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
        record.capturedAt = record.date;
        record.previewKind = ClipboardPreviewKind::plainText;
        record.isSecure = chance(0.05);
        return {record, {ClipboardItem::fromText(content)}};
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    std::mt19937_64 &random() { return m_random; }

private:
    std::mt19937_64 m_random;
    QStringList m_words;
};

struct Fixture {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/lumetra-bench-store-XXXXXX")};
    std::shared_ptr<InMemoryDatabaseKeyProvider> keys = std::make_shared<InMemoryDatabaseKeyProvider>();
    ClipboardDatabaseConfiguration configuration;
    std::unique_ptr<ClipboardStore> store; // opened after seeding, on the first measurement
    QList<ClipboardEntry> sample;          // a few seeded entries (unprotected) for details and duplicates
    Generator generator{7};
};

// Seeds `count` entries in transactions of 1000 rows, writing the rows as a save does (payloads of
// more than 4096 bytes as encrypted resource files), then closes the seeding store.
std::unique_ptr<Fixture> seed(int count)
{
    auto fixture = std::make_unique<Fixture>();
    const QString root = fixture->folder.path();
    fixture->configuration = {QUrl::fromLocalFile(root + QStringLiteral("/store/clipboard.db")), fixture->keys,
                              QUrl::fromLocalFile(root + QStringLiteral("/tmp"))};
    ClipboardStore store(ClipboardStorage::disk, fixture->configuration);
    store.open(std::chrono::seconds(0));
    const EncryptedClipboardResource resources(store.configuration());
    const crypto::SecureBytes key = resources.databaseKey();

    Generator &generator = fixture->generator;
    for (int done = 0; done < count;) {
        store.withConnection([&](SqlConnection &connection) {
            connection.transaction(SqlTransactionMode::deferred, [&] {
                for (int n = 0; n < 1000 && done < count; ++n, ++done) {
                    const ClipboardEntry entry = generator.entry(1'600'000'000.0 + done);
                    if (!entry.record.isSecure && fixture->sample.size() < 64 && generator.chance(0.01))
                        fixture->sample.append(entry);
                    const QByteArray bytes = *entry.items.first().representations().first().data();
                    QList<ClipboardItem> stored = entry.items;
                    QString resourcePath;
                    if (bytes.size() > 4096) {
                        resourcePath = EncryptedClipboardResource::blobName(key, bytes);
                        resources.writeData(key, bytes, resourcePath, ClipboardResourceScope::history);
                        stored = {ClipboardItem(
                            {ClipboardRepresentation(kPlainTextType, ClipboardRepresentation::Resource{resourcePath},
                                                     ClipboardResourceScope::history)},
                            false)};
                    }
                    const QString uuid = entry.record.id.toString(QUuid::WithoutBraces).toUpper();
                    connection.execute(
                        QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, "
                                       "requiresAuthentication, capturedAt, contentType, accessedCount, "
                                       "sourceAppBundleID, timestamp) VALUES (?1, 'history', ?2, ?3, ?4, ?5, "
                                       "'plainText', 0, ?6, ?5)"),
                        uuid, entry.record.isSecure ? ClipboardStore::secureItemTitle() : entry.record.title,
                        QString::fromUtf8(bytes), entry.record.isSecure,
                        double(entry.record.date.toMSecsSinceEpoch() / 1000), *entry.record.context.sourceAppBundleID);
                    connection.execute(QStringLiteral("INSERT INTO entry_payloads (entryID, collection, formatVersion, "
                                                      "payload, fingerprint) VALUES (?1, 'history', 1, ?2, ?3)"),
                                       uuid, encodeClipboardItems(stored), store.payloadFingerprint(entry.items));
                    if (!resourcePath.isEmpty())
                        connection.execute(QStringLiteral("INSERT INTO entry_resources (entryID, collection, "
                                                          "resourcePath) VALUES (?1, 'history', ?2)"),
                                           uuid, resourcePath);
                }
            });
        });
    }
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
        f.store->open(std::chrono::seconds(0));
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
        QStringLiteral("e"),   QStringLiteral("q"),          QStringLiteral("z"),          // 1: frequent, rare, absent
        QStringLiteral("the"), QStringLiteral("qrs"),        QStringLiteral("zzz"),        // 3
        kFrequentPhrase,       QStringLiteral("qrstuvwqrs"), QStringLiteral("zyxwvutsrq"), // 10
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

    print("open_ms", timedMs([&] { store.open(std::chrono::seconds(0)); }));
    qsizetype listed = 0;
    std::vector<double> lists = {timedMs([&] { listed = store.historyRecords().size(); })};
    print("first_list_ms", lists.front());
    print("listed", double(listed));
    for (int i = 0; i < 9; ++i)
        lists.push_back(timedMs([&] { benchmark::DoNotOptimize(store.historyRecords()); }));
    // The lists of this process, its first one included.
    print("p50_ms", bench::percentile(lists, 0.50));
    print("p95_ms", bench::percentile(lists, 0.95));
    for (const QString &query : queries()) {
        for (int i = 0; i < 3; ++i)
            benchmark::DoNotOptimize(store.searchHistory(query, {}));
    }
    print("rss_work_mb", statusMegabytes("VmRSS"));
    print("rss_peak_mb", statusMegabytes("VmHWM"));
    // Idle: the store gives memory back by itself once no operation ran for its idle delay (shortened
    // here so that the run does not wait the application's delay).
    store.setIdleMemoryReleaseDelay(std::chrono::milliseconds(200));
    QElapsedTimer idle;
    idle.start();
    while (store.idleMemoryReleases() == 0 && idle.elapsed() < 10'000)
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
        const double ms = timedMs([&] { benchmark::DoNotOptimize(store.historyRecords()); });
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
        const double ms = timedMs([&] { benchmark::DoNotOptimize(store.searchHistory(query, sources)); });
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
            f.store->saveHistoryEntry(entry); // drops it from the content cache (not timed)
        const double ms = timedMs([&] { benchmark::DoNotOptimize(f.store->details(entry.record)); });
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
            const auto stored = f.store->duplicateHistoryEntry(captured.items);
            f.store->saveHistoryEntry(stored ? stored->merging(captured) : captured);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
