// Snippet search over an encrypted store of 1,000 and 10,000 snippets: a query that ranks by name,
// one that only the texts contain, one that only the applications match, and the empty query that
// lists everything in the user's order. Each row reports the snippets found ("found").
// Goal: p95 <= 50 ms at 10,000 snippets, within the editor's goal for its rows over snippets.
#include "core/store/ClipboardStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace lumetra;

namespace {

// Times snippet searches against an on-disk store in a temporary folder, filled with generated
// rows. Each benchmark passes a query and a set of bundle IDs to search, which gets its store from
// storeWith and times only the lookups. A store is built on the first request for its size and
// shared by later benchmarks, so none of them may change it. Apart from the random ids, the rows
// follow from their index alone, which keeps the matches the same from run to run.
const char *const words[] = {"meeting",  "address", "signature", "invoice", "greeting", "reply",  "thanks",
                             "schedule", "café",    "straße",    "report",  "summary",  "review", "deadline"};
constexpr int wordCount = int(sizeof(words) / sizeof(words[0]));

// Members are destroyed in reverse order, so the store goes before the folder that holds its files
// is removed.
struct BenchStore {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/lumetra-bench-XXXXXX")};
    std::unique_ptr<ClipboardStore> store;
};

// One store per size, filled once with snippets written as a save writes them.
ClipboardStore &storeWith(int snippets)
{
    // Static because Google Benchmark may call a function several times to settle its iteration
    // count; only the first call for a size pays for the fill.
    static std::map<int, std::unique_ptr<BenchStore>> stores;
    auto &slot = stores[snippets];
    if (slot)
        return *slot->store;
    slot = std::make_unique<BenchStore>();
    slot->store = std::make_unique<ClipboardStore>(
        ClipboardStorage::disk,
        ClipboardDatabaseConfiguration{QUrl::fromLocalFile(slot->folder.filePath(QStringLiteral("clipboard.db"))),
                                       std::make_shared<InMemoryDatabaseKeyProvider>(),
                                       QUrl::fromLocalFile(slot->folder.filePath(QStringLiteral("tmp")))});
    slot->store->database().withConnection([&](SqlConnection &connection) {
        // One transaction around the loop spares a commit for each insert.
        connection.transaction(SqlTransactionMode::deferred, [&] {
            SqlStatement entry = connection.prepare(
                QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, contentType, accessedCount, "
                               "sourceAppBundleID, timestamp, requiresAuthentication, capturedAt) "
                               "VALUES (?, 'snippets', NULL, ?, 'plainText', 0, ?, 1700000000.0, ?, 1700000000.0)"));
            SqlStatement details = connection.prepare(QStringLiteral(
                "INSERT INTO snippet_details (entryID, collection, name, normalizedName, normalizedText, updatedAt, "
                "sortOrder) VALUES (?, 'snippets', ?, ?, ?, 1700000000.0, ?)"));
            for (int index = 0; index < snippets; ++index) {
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                // The two words repeat after 14 * 14 = 196 snippets, so the index keeps names
                // distinct: 23 gives "straße address 23".
                const QString name = QStringLiteral("%1 %2 %3")
                                         .arg(QString::fromUtf8(words[index % wordCount]))
                                         .arg(QString::fromUtf8(words[(index / wordCount) % wordCount]))
                                         .arg(index);
                QString text;
                // Steps of 3 through 14 words reach them all, so each text holds every word at
                // least twice and only the ticket number sets it apart.
                for (int word = 0; word < 40; ++word)
                    text += QString::fromUtf8(words[(index * 7 + word * 3) % wordCount]) + QLatin1Char(' ');
                text += QStringLiteral("ticket-%1").arg(index);
                // Indexes 0, 10, 20 and so on require authentication; their text goes into
                // contentText but not into normalizedText.
                const bool secure = index % 10 == 0;
                entry.bindAll(id, text, QStringLiteral("org.example.app%1").arg(index % 50), secure);
                entry.run();
                entry.reset();
                details.bindAll(id, name, ClipboardSnippetTable::normalizedSnippetText(name),
                                secure ? QString() : ClipboardSnippetTable::normalizedSnippetText(text),
                                std::int64_t(index + 1) * 1024);
                details.run();
                details.reset();
            }
        });
    });
    return *slot->store;
}

void search(benchmark::State &state, const QString &query, const QSet<QString> &bundleIDs)
{
    // Fetched before the loop, so filling the store is not timed.
    ClipboardStore &store = storeWith(int(state.range(0)));
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<SnippetRecord> snippets = store.snippets().searchSnippets(query, bundleIDs);
        found = snippets.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}

void BM_SearchByName(benchmark::State &state)
{
    // No row holds this spelling; it can match "café" only when case and accent are folded.
    search(state, QStringLiteral("CAFE"), {});
}
void BM_SearchTextOnly(benchmark::State &state)
{
    search(state, QStringLiteral("ticket-77"), {});
}
void BM_SearchApplications(benchmark::State &state)
{
    // Bundle IDs cycle through 50 values, so app3 owns 20 of 1,000 snippets or 200 of 10,000;
    // org.other owns none.
    search(state, QStringLiteral("no such words"), {QStringLiteral("org.example.app3"), QStringLiteral("org.other")});
}
void BM_ListAll(benchmark::State &state)
{
    search(state, QString(), {});
}

} // namespace

BENCHMARK(BM_SearchByName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTextOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchApplications)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
