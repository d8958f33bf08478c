// Opening items into editor drafts over a seeded 10k store: a plain 2 KB snippet, and a 1 MB
// rich-text history entry (its text model loads the document off the GUI thread, then fills the
// editable document on it). Each row reports the wall time of the whole open ("total_ms", also the
// row's time), the GUI thread's own CPU time during it ("gui_cpu_ms") and the longest stretch in
// which the GUI thread's event loop did not turn ("longest_block_ms"), medians over the runs.
// The same for plain history entries of the long shapes a history records: a 180,000-character word
// (the default text limit), a 1 Mi word and 1 MB of short lines. Goal: the GUI thread is never
// blocked over 100 ms ("longest_block_ms"); bench_editorform measures the form that shows them.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryBackend.h"
#include "core/history/ClipboardHistory.h"
#include "platform/richtext/RichText.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/BenchmarkMain.h"
#include "support/HistoryGenerator.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"
#include "support/SeededStore.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <thread>

namespace lumetra {

// Runs the model's opening as its selection task would.
class ClipboardEditorModelProbe {
public:
    static QCoro::Task<> openDraft(ClipboardEditorModel &model, ClipboardEditorDestination destination)
    {
        return model.openDraft(std::move(destination), {});
    }
};

} // namespace lumetra

using namespace lumetra;

namespace {

using bench::NoTelemetry;
using bench::QuietClipboard;

// About 1 MB of RTF: paragraphs of words, every third one bold.
struct Fixture {
    bench::SeededStore seeded;
    std::shared_ptr<ClipboardHistory> history;
    QUuid snippet;
    ClipboardRecord rich;
    ClipboardRecord word180k;
    ClipboardRecord word1Mi;
    ClipboardRecord lines1MB;
};

Fixture &fixture()
{
    static std::unique_ptr<Fixture> made;
    if (made)
        return *made;
    made = std::make_unique<Fixture>();
    Fixture *f = made.get();
    const QByteArray rtf =
        bench::megabyteRtf(QStringLiteral("The quick brown fox jumps over the lazy dog while the editor opens. "));
    // The store refuses the GUI thread.
    std::thread seeding([f, rtf] {
        bench::seedStore(f->seeded, 10000);
        ClipboardHistory::Options options;
        options.configuration = f->seeded.configuration;
        options.settings = std::make_shared<UserDefaults>(f->seeded.folder.filePath(QStringLiteral("settings.json")));
        f->history = ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::disk, options);
        f->history->prepare(std::chrono::seconds(0));
        QString text;
        for (int word = 0; text.size() < 2048; ++word)
            text += QStringLiteral("snippet%1 ").arg(word);
        f->snippet = f->history
                         ->saveSnippet(std::nullopt, QStringLiteral("Two kilobytes"), {ClipboardItem::fromText(text)},
                                       std::nullopt, std::nullopt, SnippetShortcutUpdate::set(std::nullopt))
                         .id();
        f->rich = f->history->addHistoryEntry(
            QUuid::createUuid(),
            {ClipboardItem({ClipboardRepresentation(QStringLiteral("public.rtf"), rtf),
                            ClipboardRepresentation(kPlainTextType, QByteArrayLiteral("rich"))},
                           false)},
            std::nullopt, false);
        const auto plain = [f](const QString &text) {
            return f->history->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText(text)}, std::nullopt,
                                               false);
        };
        f->word180k = plain(QString(180000, QLatin1Char('x')));
        f->word1Mi = plain(QString(1 << 20, QLatin1Char('x')));
        QString lines;
        while (lines.size() < 1000000)
            lines += QStringLiteral("The quick brown fox jumps over the lazy dog, line of a long text.\n");
        f->lines1MB = plain(lines);
    });
    seeding.join();
    return *made;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QCoro::Task<> openAndMark(ClipboardEditorModel *model, ClipboardEditorDestination destination, bool *done)
{
    co_await ClipboardEditorModelProbe::openDraft(*model, std::move(destination));
    *done = true;
}

enum class Opened { snippet, rich, word180k, word1Mi, lines1MB };

void open(benchmark::State &state, Opened opened)
{
    Fixture &f = fixture();
    WorkerPools pools;
    UserDefaults defaults(f.seeded.folder.filePath(QStringLiteral("telemetry.json")));
    AppTelemetry telemetry(defaults, std::make_shared<NoTelemetry>());
    bench::ItemActions handlerItems(f.history, pools, telemetry);
    ItemActionHandler &handler = handlerItems.handler;
    ClipboardEditorModel model(handler, f.history, handlerItems.library, handlerItems.session, pools, telemetry);
    QCoro::waitFor(handlerItems.library.reload({}));
    const auto record = [&f, opened]() -> const ClipboardRecord & {
        switch (opened) {
        case Opened::word180k:
            return f.word180k;
        case Opened::word1Mi:
            return f.word1Mi;
        case Opened::lines1MB:
            return f.lines1MB;
        default:
            return f.rich;
        }
    };
    const ClipboardEditorDestination destination =
        opened == Opened::snippet ? ClipboardEditorDestination::snippetOf(f.snippet, ClipboardEditorField::content)
                                  : ClipboardEditorDestination::historyRecord(record());

    std::vector<double> totals;
    std::vector<double> cpu;
    std::vector<double> blocks;
    for (auto _ : state) {
        double longest = 0;
        QElapsedTimer sinceTurn;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        bool done = false;
        QElapsedTimer clock;
        const double cpuStart = threadCpuMs();
        clock.start();
        sinceTurn.start();
        turns.start();
        QCoro::Task<> task = openAndMark(&model, destination, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double total = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        turns.stop();
        cpu.push_back(threadCpuMs() - cpuStart);
        totals.push_back(total);
        blocks.push_back(longest);
        state.SetIterationTime(total / 1e3);
        if (!model.draft() || model.operationError())
            state.SkipWithError("the draft did not open");
    }
    state.counters["total_ms"] = bench::percentile(totals, 0.5);
    state.counters["gui_cpu_ms"] = bench::percentile(cpu, 0.5);
    state.counters["longest_block_ms"] = bench::percentile(blocks, 0.5);
}

void BM_OpenPlainSnippet(benchmark::State &state)
{
    open(state, Opened::snippet);
}
void BM_OpenRichHistoryEntry(benchmark::State &state)
{
    open(state, Opened::rich);
}
void BM_OpenWord180k(benchmark::State &state)
{
    open(state, Opened::word180k);
}
void BM_OpenWord1Mi(benchmark::State &state)
{
    open(state, Opened::word1Mi);
}
void BM_OpenLines1MB(benchmark::State &state)
{
    open(state, Opened::lines1MB);
}

} // namespace

BENCHMARK(BM_OpenPlainSnippet)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRichHistoryEntry)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWord180k)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWord1Mi)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLines1MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
