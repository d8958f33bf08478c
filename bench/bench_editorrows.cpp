// The editor's list rows: `visibleItems` with a search text over 5,000 snippets of 2 KB (texts of
// plain ASCII words, and texts where accented words make every row take the full Unicode folding),
// and over 10,000 history rows, which the search text never filters. Rows are built afresh on every
// call, as the list reads them. Each row reports the rows shown ("shown").
//
// And how fast the rows follow the store, with p50_ms / p95_ms per change:
// - BM_SnippetRevision: one of 5,000 stored snippets is renamed in the store; timed from the write
//   to the rows published (the library reloaded after the revision, the editor reconciled, the
//   visible rows read). Goal: p95 <= 50 ms.
// - BM_SearchKeystroke/N: over the encrypted disk store of N history entries, a word is typed one
//   character at a time and erased again; each keystroke is timed from the search text changing to
//   the history rows published for it (the editor's own reload). Goal: p95 <= 150 ms at 10k.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryBackend.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchmarkMain.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"
#include "support/SeededStore.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <thread>

namespace lumetra {

// Stands the model where a list load would put it.
class ClipboardEditorModelProbe {
public:
    // Puts the given rows straight into the model and makes history its source, with no reload, so
    // the rows need not exist in any store.
    static void showHistory(ClipboardEditorModel &model, const QList<ClipboardListItem> &rows)
    {
        model.setHistoryItems(rows);
        model.setSource(ClipboardDataSource::history);
    }
};

} // namespace lumetra

using namespace lumetra;

namespace {

using bench::NoTelemetry;
using bench::QuietClipboard;

// Both word lists are indexed modulo wordCount, so each must hold exactly that many entries.
const char *const asciiWords[] = {"meeting", "address",  "signature", "invoice", "greeting", "reply",
                                  "thanks",  "schedule", "report",    "summary", "review",   "deadline"};
// These are UTF-8 bytes, so they have to be read with QString::fromUtf8; a Latin-1 conversion
// would split each accented letter in two.
const char *const accentedWords[] = {"réunion", "adresse", "café",  "straße", "résumé", "naïve",
                                     "façade",  "über",    "señor", "crème",  "déjà",   "fiancée"};
constexpr int wordCount = 12;

// Everything but the id follows from the index: dates lie one second apart and the bundle ID
// repeats every 50 records, so index 57 gets org.example.app7. The id is random, so rows built by
// two calls never share identities.
ClipboardRecord recordOf(int index, const QString &title, bool secure)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    record.context.sourceAppBundleID = QStringLiteral("org.example.app%1").arg(index % 50);
    record.date = QDateTime::fromSecsSinceEpoch(1700000000 + index, Qt::UTC);
    record.capturedAt = record.date;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = secure;
    return record;
}

ClipboardListMetadata textMetadata()
{
    ClipboardListMetadata metadata;
    metadata.itemCount = 1;
    metadata.typingContent = ClipboardTypingContent::text;
    return metadata;
}

// 5,000 snippets of about 2 KB each, one in ten secure, every fifth with a source application.
QList<ClipboardListItem> snippetRows(bool accented)
{
    const char *const *words = accented ? accentedWords : asciiWords;
    QList<ClipboardListItem> rows;
    for (int index = 0; index < 5000; ++index) {
        QString text;
        // The word index steps by 3 modulo 12, so a text cycles through just four words: index 0
        // uses entries 0, 3, 6 and 9, index 1 uses 7, 10, 1 and 4. Each such group of the accented
        // list contains accented words. The length is checked before a word is added, so the last
        // one may run past 2048 characters.
        for (int word = 0; text.size() < 2048; ++word)
            text += QString::fromUtf8(words[(index * 7 + word * 3) % wordCount]) + QLatin1Char(' ');
        // The ticket number stands at the very end, so a search for it has to get through the
        // whole text first. It also makes each text unique.
        text += QStringLiteral("ticket-%1").arg(index);
        SnippetRecord snippet;
        // The first two words are filled in by one arg call and the index by a second. Index 25 of
        // the ASCII list gives "address signature 25": entry 25 % 12 = 1, then entry 25 / 12 = 2.
        snippet.record = recordOf(index,
                                  QStringLiteral("%1 %2 %3")
                                      .arg(QString::fromUtf8(words[index % wordCount]),
                                           QString::fromUtf8(words[(index / wordCount) % wordCount]))
                                      .arg(index),
                                  index % 10 == 0);
        snippet.contentText = text;
        snippet.updatedAt = snippet.record.date;
        // Shortcuts repeat: indexes 0 and 350 are both multiples of 7 and both give 0 for index %
        // 50.
        if (index % 7 == 0)
            snippet.shortcut = SnippetShortcut{index % 50, 256, SnippetShortcut::Action::copy};
        // The bundle ID can be dereferenced because recordOf sets it on every record. Rows without
        // an app here still carry the ID in their record.
        std::optional<SourceApp> app;
        if (index % 5 == 0)
            app = SourceApp{*snippet.record.context.sourceAppBundleID, QStringLiteral("App %1").arg(index % 50)};
        rows.append(ClipboardListItem{ClipboardItemRecord::snippet(snippet), app, textMetadata()});
    }
    return rows;
}

QList<ClipboardListItem> historyRows()
{
    QList<ClipboardListItem> rows;
    for (int index = 0; index < 10000; ++index) {
        const ClipboardRecord record = recordOf(
            index,
            QStringLiteral("history entry %1 %2").arg(QString::fromUtf8(asciiWords[index % wordCount])).arg(index),
            index % 20 == 0);
        rows.append(ClipboardListItem{ClipboardItemRecord::history(record), std::nullopt, textMetadata()});
    }
    return rows;
}

// Member order matters: each member is built from those above it, and destruction runs in reverse,
// so the model goes before the library, session and pools it was given. The callbacks are bound to
// this, so a Rig must stay where it was constructed.
struct Rig {
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults defaults{folder.filePath(QStringLiteral("telemetry.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<NoTelemetry>()};
    std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::inMemory);
    QList<ClipboardListItem> snippets;
    bench::ItemActions handlerItems{history,
                                    std::bind_front(&Rig::loadSnippets, this),
                                    std::bind_front(&Rig::unlock, this),
                                    std::bind_front(&Rig::loadDetails, this),
                                    pools,
                                    telemetry};
    ItemActionHandler &handler = handlerItems.handler;
    ClipboardEditorModel model{handler, history, handlerItems.library, handlerItems.session, pools, telemetry};

    explicit Rig(QList<ClipboardListItem> rows) : snippets(std::move(rows))
    {
        // Waits until the library has loaded the snippets, so the first timed call already finds
        // them.
        QCoro::waitFor(handlerItems.library.reload({}));
    }

    QCoro::Task<QList<ClipboardListItem>> loadSnippets(CancellationToken) { co_return snippets; }
    // Every request ends without access, so no run can wait for an authentication prompt.
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid, ClipboardDataSource,
                                                  std::shared_ptr<ItemAuthenticationRequest>, CancellationToken)
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<ClipboardEntryDetails>> loadDetails(ItemAccess, CancellationToken)
    {
        co_return std::nullopt;
    }
};

// Building the rig and setting the query stay outside the loop. An iteration covers building the
// visible rows and also destroying them, since the list goes out of scope inside it.
void visibleSnippets(benchmark::State &state, bool accented, const QString &query)
{
    Rig rig(snippetRows(accented));
    rig.model.setQuery(query);
    qsizetype shown = 0;
    for (auto _ : state) {
        const QList<ClipboardEditorListItem> rows = rig.model.visibleItems();
        shown = rows.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = double(shown);
}

// Only the text of index 4321 contains this string, and no title does, so the match has to come
// from the content.
void BM_SnippetsAsciiTextOnly(benchmark::State &state)
{
    visibleSnippets(state, false, QStringLiteral("ticket-4321"));
}
// The stored texts spell "ticket" in lower case, so this query matches only if case is ignored.
void BM_SnippetsAccentedTextOnly(benchmark::State &state)
{
    visibleSnippets(state, true, QStringLiteral("TICKET-4321"));
}
// The stored word is "café", so a hit needs the accent ignored. It occurs in titles and also in
// the text of every row whose index % 3 is 2.
void BM_SnippetsAccentedName(benchmark::State &state)
{
    visibleSnippets(state, true, QStringLiteral("cafe"));
}
// The phrase occurs in no title or text, so there is no hit at which the search of a row could end
// early.
void BM_SnippetsNoMatch(benchmark::State &state)
{
    visibleSnippets(state, true, QStringLiteral("no such words"));
}

void BM_HistoryRows(benchmark::State &state)
{
    // The library stays empty; the history rows are handed to the model by the probe and are not
    // in the rig's store.
    Rig rig({});
    ClipboardEditorModelProbe::showHistory(rig.model, historyRows());
    rig.model.setQuery(QStringLiteral("entry"));
    qsizetype shown = 0;
    for (auto _ : state) {
        const QList<ClipboardEditorListItem> rows = rig.model.visibleItems();
        shown = rows.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = double(shown);
}

// 5,000 snippets stored in an in-memory store, the library reading them as the application does.
struct StoredSnippets {
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults defaults{folder.filePath(QStringLiteral("telemetry.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<NoTelemetry>()};
    std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::inMemory);
    // Created only after seeding, hence a pointer: the constructor fills the store first and then
    // builds the library on it.
    std::unique_ptr<bench::ItemActions> actions;
    // The ids the store returned, in seeding order. The ids generated by snippetRows are not
    // passed to the store and would not find these snippets.
    QList<QUuid> ids;

    StoredSnippets()
    {
        // The store refuses the GUI thread. Stored without protection or shortcuts: turning
        // protection on would ask to authenticate, and the rows' shortcuts repeat.
        std::thread seeding([this] {
            history->prepare(std::chrono::seconds(0));
            const QList<ClipboardListItem> rows = snippetRows(false);
            for (const ClipboardListItem &row : rows) {
                const SnippetRecord snippet = *row.itemRecord.snippetRecord();
                ids.append(history
                               ->saveSnippet(std::nullopt, snippet.title(),
                                             {ClipboardItem::fromText(snippet.contentText)}, std::nullopt, false,
                                             SnippetShortcutUpdate::set(std::nullopt))
                               .id());
            }
        });
        // The thread fills ids through this, so it must finish before the constructor goes on.
        seeding.join();
        actions = std::make_unique<bench::ItemActions>(history, pools, telemetry);
    }
};

void BM_SnippetRevision(benchmark::State &state)
{
    StoredSnippets stored;
    ClipboardEditorModel model(stored.actions->handler, stored.history, stored.actions->library,
                               stored.actions->session, stored.pools, stored.telemetry);
    SnippetLibrary *library = &stored.actions->library;
    CancellationSource running;
    // The task runs alongside the benchmark and reloads the library after store changes. It is
    // kept so that it can be cancelled and awaited at the end.
    QCoro::Task<> following = library->observeChanges(running.token());
    // The first snapshot has to be there before timing starts, or the first sample would include
    // the initial load.
    while (!library->snapshot())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    std::vector<double> samples;
    qsizetype shown = 0;
    int round = 0;
    for (auto _ : state) {
        // The stride 977 shares no factor with 5,000, so no snippet is renamed twice within 5,000
        // rounds: the positions run 0, 977, 1954, and round 6 wraps to 5862 - 5000 = 862.
        const QUuid id = stored.ids.at((round * 977) % stored.ids.size());
        const QString name = QStringLiteral("renamed %1").arg(++round);
        QEventLoop published;
        QElapsedTimer clock;
        // What the application's library loop does after every change of the library.
        const QMetaObject::Connection connection = QObject::connect(library, &SnippetLibrary::snapshotChanged, [&] {
            // The model has to take in the new snapshot before its rows are read. Both steps count
            // towards the sample.
            model.reconcile();
            const QList<ClipboardEditorListItem> rows = model.visibleItems();
            shown = rows.size();
            // Only the new name ends the wait, so a snapshot that does not yet hold this rename
            // cannot stop the clock early. Names are numbered by round, so an earlier rename
            // cannot match.
            const bool renamed = std::any_of(rows.begin(), rows.end(),
                                             [&](const ClipboardEditorListItem &row) { return row.name == name; });
            if (renamed)
                published.quit();
        });
        clock.start();
        // The write needs its own thread because the store refuses the GUI thread. The clock is
        // already running, so starting the thread is part of the sample.
        std::thread write(
            [&] { stored.history->renameSnippet(id, name, std::nullopt, SnippetShortcutUpdate::unchanged()); });
        published.exec();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The thread uses id and name by reference, so it must end before they go out of scope.
        // The sample is taken first and leaves this wait out.
        write.join();
        // The handler refers to this round's name and event loop; left connected, it would use
        // them after their end at the next snapshot.
        QObject::disconnect(connection);
        state.SetIterationTime(samples.back() / 1e3);
    }
    // The following task uses the library, so it is cancelled and the event loop turned until it
    // has finished, before stored is destroyed.
    running.cancel();
    while (!following.isReady())
        QCoreApplication::processEvents();
    bench::reportPercentiles(state, samples);
    state.counters["shown"] = double(shown);
}

void BM_SearchKeystroke(benchmark::State &state)
{
    const std::shared_ptr<ClipboardHistory> history = bench::seededDiskHistory(int(state.range(0)));
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults defaults(folder.filePath(QStringLiteral("telemetry.json")));
    AppTelemetry telemetry(defaults, std::make_shared<NoTelemetry>());
    bench::ItemActions handlerItems(history, pools, telemetry);
    ItemActionHandler &handler = handlerItems.handler;
    ClipboardEditorModel model(handler, history, handlerItems.library, handlerItems.session, pools, telemetry);
    // The first load happens before timing, with no search text set.
    QCoro::waitFor(model.reloadItems(true, {}));

    QStringList keys;
    // Each word gives twice as many keys as it has characters. For "abc" they are a, ab, abc, ab,
    // a and the empty text.
    for (const QString &word : {bench::frequentPhrase(), bench::rareMarker()}) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            keys.append(word.left(n));
        for (qsizetype n = word.size() - 1; n >= 0; --n)
            keys.append(word.left(n));
    }
    std::vector<double> samples;
    qsizetype rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (const QString &key : std::as_const(keys)) {
            QElapsedTimer keystroke;
            keystroke.start();
            // The window reloads for every search text.
            model.setQuery(key);
            // Waits for the reload to finish before the next key, so reloads never overlap and
            // each sample belongs to one search text.
            QCoro::waitFor(model.reloadItems(false, {}));
            // Erasing the last character leaves no search text, so that reload stays out of the
            // percentiles, though it still counts in the iteration time.
            if (!key.isEmpty())
                samples.push_back(double(keystroke.nsecsElapsed()) / 1e6);
            // The largest list over all keys, including the reloads for the empty text.
            rows = std::max(rows, model.historyItems().size());
        }
        // The time of the whole typing sequence, in seconds as the library expects; the samples
        // are in milliseconds.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    bench::reportPercentiles(state, samples);
    state.counters["keys"] = double(keys.size());
    state.counters["most_rows"] = double(rows);
}

} // namespace

BENCHMARK(BM_SnippetsAsciiTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsAccentedTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsAccentedName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRows)->Unit(benchmark::kMillisecond);
// The iteration count is also the number of samples behind the percentiles, and it stays far below
// the 5,000 snippets, so each round renames a fresh one.
BENCHMARK(BM_SnippetRevision)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
// One iteration is enough, because it yields a sample for every non-empty key.
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    // The application object must exist before any benchmark runs, since they wait on its event
    // loop.
    QGuiApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
