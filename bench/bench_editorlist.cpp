// The editor window's list column, with p50_ms / p95_ms per measured step:
// - BM_HistoryKeystroke/N: over the encrypted disk store of N history entries, a word is typed into
//   the column's search field one character at a time and erased again; each keystroke is timed
//   from the field's text changing to the list showing the rows loaded for it (the reload, the list
//   model brought in line by difference, the list laid out again). Goal: p95 <= 150 ms at 10k.
// - BM_SnippetKeystroke: the same over 5,000 snippets of 2 KB, which the model filters itself.
//   Goal: p95 <= 16 ms.
//   Both keystroke cases also report the process's CPU time per keystroke (cpu_p50_ms, cpu_p95_ms):
//   on a loaded machine the wall times include waiting for a processor.
// - BM_ScrollFrame: 100,000 history rows; the list is scrolled by most of its height per frame and
//   the viewport painted. Goal: p95 <= 16 ms.
// - BM_DropReorder: 500 stored snippets; two rows are dropped at the end, timed from the drop to
//   the list taking input again with the new order shown. Goal: <= 200 ms.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorListColumn.h"
#include "app/editor/ClipboardEditorListModel.h"
#include "app/editor/ClipboardEditorListView.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchmarkMain.h"
#include "support/HistoryGenerator.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"
#include "support/SeededStore.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <thread>
#include <time.h>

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

using bench::NoTelemetry;
using bench::QuietClipboard;

const char *const listWords[] = {"meeting", "address",  "signature", "invoice", "greeting", "reply",
                                 "thanks",  "schedule", "report",    "summary", "review",   "deadline"};
constexpr int listWordCount = 12;

// The services the editor model is made with, over `history`.
struct EditorListRig {
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults defaults{folder.filePath(QStringLiteral("telemetry.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<NoTelemetry>()};
    std::shared_ptr<ClipboardHistory> history;
    bench::ItemActions actions;
    ClipboardEditorModel model{actions.handler, history, actions.library, actions.session, pools, telemetry};
    ClipboardEditorListColumn column{model};

    explicit EditorListRig(std::shared_ptr<ClipboardHistory> stored)
        : history(std::move(stored)), actions(history, pools, telemetry)
    {
        column.resize(ClipboardEditorListColumn::kDefaultWidth, 700);
        column.show();
        // Laid out and on screen before anything is measured.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCoro::waitFor(model.reloadItems(true, {}));
        column.sync();
    }
};

// An in-memory store of `count` snippets of about `size` characters each.
std::shared_ptr<ClipboardHistory> storedSnippets(int count, int size)
{
    std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::inMemory);
    // The store refuses the GUI thread.
    std::thread seeding([history, count, size] {
        history->prepare(std::chrono::seconds(0));
        for (int index = 0; index < count; ++index) {
            QString text;
            for (int word = 0; text.size() < size; ++word)
                text += QString::fromUtf8(listWords[(index * 7 + word * 3) % listWordCount]) + QLatin1Char(' ');
            text += QStringLiteral("ticket-%1").arg(index);
            const QString name =
                QStringLiteral("%1 %2").arg(QString::fromUtf8(listWords[index % listWordCount])).arg(index);
            history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(text)}, std::nullopt, false,
                                 SnippetShortcutUpdate::set(std::nullopt));
        }
    });
    seeding.join();
    return history;
}

// The CPU time of the whole process (the GUI thread and the workers) in milliseconds: on a loaded
// machine the keystrokes' wall times include waiting for a processor, their CPU times do not.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Sets the counters "cpu_p50_ms" and "cpu_p95_ms" of `state` from CPU samples in milliseconds.
void reportCpuPercentiles(benchmark::State &state, const std::vector<double> &samplesMs)
{
    if (samplesMs.empty())
        return;
    state.counters["cpu_p50_ms"] = bench::percentile(samplesMs, 0.5);
    state.counters["cpu_p95_ms"] = bench::percentile(samplesMs, 0.95);
}

// Every prefix of each word, then the word erased again one character at a time.
QStringList keystrokes(const QStringList &words)
{
    QStringList keys;
    for (const QString &word : words) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            keys.append(word.left(n));
        for (qsizetype n = word.size() - 1; n >= 0; --n)
            keys.append(word.left(n));
    }
    return keys;
}

void BM_HistoryKeystroke(benchmark::State &state)
{
    EditorListRig rig(bench::seededDiskHistory(int(state.range(0))));
    rig.model.selectCollection(ClipboardDataSource::history);
    QCoro::waitFor(rig.model.reloadItems(false, {}));
    rig.column.sync();
    const QStringList keys = keystrokes({bench::frequentPhrase(), bench::rareMarker()});
    std::vector<double> samples;
    std::vector<double> cpuSamples;
    int mostRows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (const QString &key : keys) {
            QElapsedTimer keystroke;
            keystroke.start();
            const double cpuStart = processCpuMs();
            rig.column.searchField()->setText(key);
            // What the window's reload task and the column's next turn do.
            QCoro::waitFor(rig.model.reloadItems(false, {}));
            rig.column.sync();
            // The list lays its rows out again on the next turn.
            QCoreApplication::processEvents();
            if (!key.isEmpty()) {
                samples.push_back(double(keystroke.nsecsElapsed()) / 1e6);
                cpuSamples.push_back(processCpuMs() - cpuStart);
            }
            mostRows = std::max(mostRows, rig.column.listModel()->rowCount());
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    bench::reportPercentiles(state, samples);
    reportCpuPercentiles(state, cpuSamples);
    state.counters["keys"] = double(keys.size());
    state.counters["most_rows"] = double(mostRows);
    state.counters["resets"] = double(rig.column.listModel()->resets());
}

void BM_SnippetKeystroke(benchmark::State &state)
{
    static const std::shared_ptr<ClipboardHistory> snippets = storedSnippets(5000, 2048);
    EditorListRig rig(snippets);
    const QStringList keys = keystrokes({QStringLiteral("ticket-4321"), QStringLiteral("deadline")});
    std::vector<double> samples;
    std::vector<double> cpuSamples;
    int mostRows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (const QString &key : keys) {
            QElapsedTimer keystroke;
            keystroke.start();
            const double cpuStart = processCpuMs();
            rig.column.searchField()->setText(key);
            rig.column.sync();
            QCoreApplication::processEvents();
            samples.push_back(double(keystroke.nsecsElapsed()) / 1e6);
            cpuSamples.push_back(processCpuMs() - cpuStart);
            mostRows = std::max(mostRows, rig.column.listModel()->rowCount());
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    bench::reportPercentiles(state, samples);
    reportCpuPercentiles(state, cpuSamples);
    state.counters["keys"] = double(keys.size());
    state.counters["most_rows"] = double(mostRows);
}

QList<ClipboardListItem> manyHistoryRows(int count)
{
    QList<ClipboardListItem> rows;
    rows.reserve(count);
    for (int index = 0; index < count; ++index) {
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title =
            QStringLiteral("history entry %1 %2").arg(QString::fromUtf8(listWords[index % listWordCount])).arg(index);
        record.date = record.capturedAt = QDateTime::fromSecsSinceEpoch(1700000000 + index, Qt::UTC);
        record.previewKind = ClipboardPreviewKind::plainText;
        record.isSecure = index % 20 == 0;
        rows.append(ClipboardListItem::bare(record));
    }
    return rows;
}

void BM_ScrollFrame(benchmark::State &state)
{
    EditorListRig rig(ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::inMemory));
    QElapsedTimer shown;
    shown.start();
    ClipboardEditorModelProbe::showHistory(rig.model, manyHistoryRows(100000));
    rig.column.sync();
    QCoreApplication::processEvents();
    const double firstShowMs = double(shown.nsecsElapsed()) / 1e6;
    ClipboardEditorListView *list = rig.column.listView();
    QScrollBar *bar = list->verticalScrollBar();
    QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    int position = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        position = (position + list->viewport()->height() * 3 / 4) % std::max(1, bar->maximum());
        bar->setValue(position);
        QPainter painter(&frame);
        list->viewport()->render(&painter);
        painter.end();
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(samples.back() / 1e3);
    }
    bench::reportPercentiles(state, samples);
    state.counters["rows"] = double(rig.column.listModel()->rowCount());
    state.counters["first_show_ms"] = firstShowMs;
    state.counters["viewport_height"] = double(list->viewport()->height());
}

void BM_DropReorder(benchmark::State &state)
{
    EditorListRig rig(storedSnippets(500, 200));
    ClipboardEditorListView *list = rig.column.listView();
    std::vector<double> samples;
    for (auto _ : state) {
        rig.column.sync();
        const QUuid moved = rig.column.listModel()->item(1).id;
        QElapsedTimer clock;
        clock.start();
        Q_EMIT list->moveRequested({1, 3}, 500);
        // The move commits, reloads and reopens; the list takes input again once it ended.
        while (rig.model.commitPhase() != ClipboardEditorModel::CommitPhase::idle ||
               rig.column.listModel()->item(498).id != moved || !list->isEnabled()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            rig.column.sync();
        }
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(samples.back() / 1e3);
    }
    bench::reportPercentiles(state, samples);
}

} // namespace

BENCHMARK(BM_HistoryKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SnippetKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_DropReorder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
