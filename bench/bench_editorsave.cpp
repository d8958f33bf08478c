// The editor's Save over a real encrypted disk store: a 2 KB snippet with a shortcut among 1,000
// snippets with shortcuts (the shortcut checks against freshly reloaded snippets, the write, the
// list reload and the reopening of the stored snippet), and a 1 MB rich-text history entry (the
// text serialised off the GUI thread, the content update, the reopening and the list reload). Each
// run saves one edit made beforehand. Each row reports the wall time of the whole save
// ("total_ms", also the row's time), the GUI thread's own CPU time during it ("gui_cpu_ms", which
// includes the turns of the event loop that measure it), the CPU time of every other thread of the
// process during it ("worker_cpu_ms", less dependent than the wall time on what else the machine
// runs) and the longest stretch in which the GUI thread's event loop did not turn
// ("longest_block_ms"), medians over the runs.
// Goal: the GUI thread is never blocked over 100 ms ("longest_block_ms"), the goal bench_editoropen
// and bench_editorform hold the editor to.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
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

// Opens a draft as the model's selection task would.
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

constexpr int kSnippetsWithShortcuts = 1000;

// About 1 MB of RTF: paragraphs of words, every third one bold.
struct Fixture {
    bench::SeededStore seeded;
    std::shared_ptr<ClipboardHistory> history;
    QUuid snippet;
    ClipboardRecord rich;
};

Fixture &fixture()
{
    static std::unique_ptr<Fixture> made;
    if (made)
        return *made;
    made = std::make_unique<Fixture>();
    Fixture *f = made.get();
    const QByteArray rtf =
        bench::megabyteRtf(QStringLiteral("The quick brown fox jumps over the lazy dog while the editor saves. "));
    // The store refuses the GUI thread.
    std::thread seeding([f, rtf] {
        bench::seedStore(f->seeded, 1000);
        ClipboardHistory::Options options;
        options.configuration = f->seeded.configuration;
        options.settings = std::make_shared<UserDefaults>(f->seeded.folder.filePath(QStringLiteral("settings.json")));
        f->history = ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::disk, options);
        f->history->prepare(std::chrono::seconds(0));
        // Ctrl+Alt with one key code each (0 … 99), under ten modifier masks that all carry Ctrl.
        const qint64 masks[] = {4096,
                                4096 | 2048,
                                4096 | 512,
                                4096 | 256,
                                4096 | 2048 | 512,
                                4096 | 2048 | 256,
                                4096 | 512 | 256,
                                4096 | 2048 | 512 | 256,
                                4096 | 131072,
                                4096 | 2048 | 131072};
        for (int index = 0; index < kSnippetsWithShortcuts; ++index) {
            const SnippetShortcut shortcut{index % 100, masks[index / 100], SnippetShortcut::Action::copy};
            f->history->saveSnippet(std::nullopt, QStringLiteral("Snippet %1").arg(index),
                                    {ClipboardItem::fromText(QStringLiteral("snippet text %1").arg(index))},
                                    std::nullopt, std::nullopt, SnippetShortcutUpdate::set(shortcut));
        }
        QString text;
        for (int word = 0; text.size() < 2048; ++word)
            text += QStringLiteral("snippet%1 ").arg(word);
        // A combination none of the others holds: Super+Shift+F5.
        f->snippet =
            f->history
                ->saveSnippet(std::nullopt, QStringLiteral("Two kilobytes"), {ClipboardItem::fromText(text)},
                              std::nullopt, std::nullopt, SnippetShortcutUpdate::set(SnippetShortcut{96, 256 | 512}))
                .id();
        f->rich = f->history->addHistoryEntry(
            QUuid::createUuid(),
            {ClipboardItem({ClipboardRepresentation(QStringLiteral("public.rtf"), rtf),
                            ClipboardRepresentation(kPlainTextType, QByteArrayLiteral("rich"))},
                           false)},
            std::nullopt, false);
    });
    seeding.join();
    return *made;
}

double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QCoro::Task<> openAndMark(ClipboardEditorModel *model, ClipboardEditorDestination destination, bool *done)
{
    co_await ClipboardEditorModelProbe::openDraft(*model, std::move(destination));
    *done = true;
}

QCoro::Task<> saveAndMark(ClipboardEditorModel *model, bool *saved, bool *done)
{
    *saved = co_await model->save({});
    *done = true;
}

void waitUntil(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void save(benchmark::State &state, bool snippet)
{
    Fixture &f = fixture();
    WorkerPools pools;
    UserDefaults defaults(f.seeded.folder.filePath(QStringLiteral("telemetry.json")));
    AppTelemetry telemetry(defaults, std::make_shared<NoTelemetry>());
    bench::ItemActions handlerItems(f.history, pools, telemetry);
    ItemActionHandler &handler = handlerItems.handler;
    ClipboardEditorModel model(handler, f.history, handlerItems.library, handlerItems.session, pools, telemetry);
    QCoro::waitFor(handlerItems.library.reload({}));
    const ClipboardEditorDestination destination =
        snippet ? ClipboardEditorDestination::snippetOf(f.snippet, ClipboardEditorField::content)
                : ClipboardEditorDestination::historyRecord(f.rich);

    std::vector<double> totals;
    std::vector<double> cpu;
    std::vector<double> workerCpu;
    std::vector<double> blocks;
    for (auto _ : state) {
        // Not measured: the draft opened, one character added to its text.
        bool opened = false;
        QCoro::Task<> opening = openAndMark(&model, destination, &opened);
        waitUntil(opened);
        if (!model.draft() || !model.draft()->textModel()) {
            state.SkipWithError("the draft did not open");
            break;
        }
        QTextCursor cursor(model.draft()->textModel()->buffers().front()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("x"));

        double longest = 0;
        QElapsedTimer sinceTurn;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        bool saved = false;
        bool done = false;
        QElapsedTimer clock;
        const double cpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double processCpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        clock.start();
        sinceTurn.start();
        turns.start();
        QCoro::Task<> task = saveAndMark(&model, &saved, &done);
        waitUntil(done);
        const double total = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        turns.stop();
        const double guiCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        cpu.push_back(guiCpu);
        workerCpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart - guiCpu);
        totals.push_back(total);
        blocks.push_back(longest);
        state.SetIterationTime(total / 1e3);
        if (!saved || model.operationError()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.counters["total_ms"] = bench::percentile(totals, 0.5);
    state.counters["gui_cpu_ms"] = bench::percentile(cpu, 0.5);
    state.counters["worker_cpu_ms"] = bench::percentile(workerCpu, 0.5);
    state.counters["longest_block_ms"] = bench::percentile(blocks, 0.5);
}

void BM_SaveSnippetWithShortcut(benchmark::State &state)
{
    save(state, true);
}
void BM_SaveRichHistoryEntry(benchmark::State &state)
{
    save(state, false);
}

} // namespace

BENCHMARK(BM_SaveSnippetWithShortcut)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRichHistoryEntry)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
