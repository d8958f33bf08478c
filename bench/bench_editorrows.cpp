// The editor's list rows: `visibleItems` with a search text over 5,000 snippets of 2 KB (texts of
// plain ASCII words, and texts where accented words make every row take the full Unicode folding),
// and over 10,000 history rows, which the search text never filters. Rows are built afresh on every
// call, as the list reads them. Each row reports the rows shown ("shown").
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryBackend.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchmarkMain.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace lumetra {

// Stands the model where a list load would put it.
class ClipboardEditorModelProbe {
public:
    static void showHistory(ClipboardEditorModel &model, const QList<ClipboardListItem> &rows)
    {
        model.setHistoryItems(rows);
        model.setSource(ClipboardDataSource::history);
    }
};

} // namespace lumetra

using namespace lumetra;

namespace {

class QuietClipboard final : public ClipboardProviding {
public:
    TickStream changes(double) override { return makeStream<Tick>(StreamBuffering::newestOnly).stream; }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &, std::stop_token) override
    {
        return std::nullopt;
    }
    std::optional<SourceApp> appName(const QString &) override { return std::nullopt; }
    void write(const QList<ClipboardWriteItem> &, std::stop_token) override {}
};

class NoTelemetry final : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

const char *const asciiWords[] = {"meeting", "address",  "signature", "invoice", "greeting", "reply",
                                  "thanks",  "schedule", "report",    "summary", "review",   "deadline"};
const char *const accentedWords[] = {"réunion", "adresse", "café",  "straße", "résumé", "naïve",
                                     "façade",  "über",    "señor", "crème",  "déjà",   "fiancée"};
constexpr int wordCount = 12;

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
        for (int word = 0; text.size() < 2048; ++word)
            text += QString::fromUtf8(words[(index * 7 + word * 3) % wordCount]) + QLatin1Char(' ');
        text += QStringLiteral("ticket-%1").arg(index);
        SnippetRecord snippet;
        snippet.record = recordOf(index,
                                  QStringLiteral("%1 %2 %3")
                                      .arg(QString::fromUtf8(words[index % wordCount]),
                                           QString::fromUtf8(words[(index / wordCount) % wordCount]))
                                      .arg(index),
                                  index % 10 == 0);
        snippet.contentText = text;
        snippet.updatedAt = snippet.record.date;
        if (index % 7 == 0)
            snippet.shortcut = SnippetShortcut{index % 50, 256, SnippetShortcut::Action::copy};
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

struct Rig {
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults defaults{folder.filePath(QStringLiteral("telemetry.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<NoTelemetry>()};
    std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::inMemory);
    QList<ClipboardListItem> snippets;
    ItemActionHandler handler{history,
                              std::bind_front(&Rig::loadSnippets, this),
                              std::bind_front(&Rig::unlock, this),
                              std::bind_front(&Rig::loadDetails, this),
                              pools,
                              telemetry};
    ClipboardEditorModel model{&handler};

    explicit Rig(QList<ClipboardListItem> rows) : snippets(std::move(rows))
    {
        QCoro::waitFor(handler.library()->reload({}));
    }

    QCoro::Task<QList<ClipboardListItem>> loadSnippets(CancellationToken) { co_return snippets; }
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid, bool, std::shared_ptr<ItemAuthenticationRequest>,
                                                  CancellationToken)
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<ClipboardEntryDetails>> loadDetails(ItemAccess, CancellationToken)
    {
        co_return std::nullopt;
    }
};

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

void BM_SnippetsAsciiTextOnly(benchmark::State &state)
{
    visibleSnippets(state, false, QStringLiteral("ticket-4321"));
}
void BM_SnippetsAccentedTextOnly(benchmark::State &state)
{
    visibleSnippets(state, true, QStringLiteral("TICKET-4321"));
}
void BM_SnippetsAccentedName(benchmark::State &state)
{
    visibleSnippets(state, true, QStringLiteral("cafe"));
}
void BM_SnippetsNoMatch(benchmark::State &state)
{
    visibleSnippets(state, true, QStringLiteral("no such words"));
}

void BM_HistoryRows(benchmark::State &state)
{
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

} // namespace

BENCHMARK(BM_SnippetsAsciiTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsAccentedTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsAccentedName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRows)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
