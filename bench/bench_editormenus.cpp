// The editor's row menu and its close, with p50_ms / p95_ms per call:
// - BM_RowMenuOpen: with 10,000 history rows listed, the context menu of one row is built from the
//   row and popped up; timed until its window is exposed. Goal: p95 <= 16 ms.
// - BM_CloseWithoutChanges: the window, 10,000 history rows listed and a stored item open without
//   changes, is closed; timed from the close request until the window is hidden, the will-close
//   steps included. Goal: p95 <= 50 ms.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorCloseConfirmation.h"
#include "app/editor/ClipboardEditorContextMenu.h"
#include "app/editor/ClipboardEditorMenuBar.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchmarkMain.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <thread>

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

QList<ClipboardListItem> menuBenchHistoryRows()
{
    QList<ClipboardListItem> rows;
    for (int index = 0; index < 10000; ++index) {
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("history entry %1").arg(index);
        record.date = QDateTime::fromSecsSinceEpoch(1700000000 + index, Qt::UTC);
        record.capturedAt = record.date;
        record.previewKind = index % 3 == 0 ? ClipboardPreviewKind::rtf : ClipboardPreviewKind::plainText;
        ClipboardListMetadata metadata;
        metadata.itemCount = 1;
        metadata.typingContent = ClipboardTypingContent::text;
        rows.append(ClipboardListItem{ClipboardItemRecord::history(record), std::nullopt, metadata});
    }
    return rows;
}

// The window's menu bar and close over a placeholder content.
class MenuBenchWindow : public QMainWindow {
public:
    explicit MenuBenchWindow(ClipboardEditorModel *model)
    {
        setMenuBar(new ClipboardEditorMenuBar(model, &undoStack, this));
        confirmation = new ClipboardEditorCloseConfirmation(this, model, &undoStack);
        setCentralWidget(new QLabel(QStringLiteral("Clipboard Editor"), this));
        resize(960, 700);
    }
    QUndoStack undoStack;
    ClipboardEditorCloseConfirmation *confirmation = nullptr;
};

struct MenuBenchRig {
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults defaults{folder.filePath(QStringLiteral("telemetry.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<NoTelemetry>()};
    std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::inMemory);
    bench::ItemActions handlerItems{history, pools, telemetry};
    ItemActionHandler &handler = handlerItems.handler;
    ClipboardEditorModel model{handler, history, handlerItems.library, handlerItems.session, pools, telemetry};

    // The rows, the first of them a stored entry.
    MenuBenchRig()
    {
        std::optional<ClipboardRecord> stored;
        // The store refuses the GUI thread.
        std::thread seeding([this, &stored] {
            history->prepare(std::chrono::seconds(0));
            stored = history->addHistoryEntry(
                QUuid::createUuid(), {ClipboardItem::fromText(QStringLiteral("a stored entry"))}, std::nullopt, false);
        });
        seeding.join();
        QList<ClipboardListItem> rows = menuBenchHistoryRows();
        rows.prepend(ClipboardListItem::bare(*stored));
        ClipboardEditorModelProbe::showHistory(model, rows);
    }
};

void waitExposed(QWidget *widget)
{
    while (!widget->windowHandle() || !widget->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_RowMenuOpen(benchmark::State &state)
{
    MenuBenchRig rig;
    const QList<ClipboardEditorListItem> rows = rig.model.visibleItems();
    QWidget host;
    host.resize(400, 300);
    host.show();
    waitExposed(&host);
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state) {
        const ClipboardEditorListItem &row = rows.at((round++ * 997) % rows.size());
        QElapsedTimer clock;
        clock.start();
        auto *menu = new ClipboardEditorContextMenu(&rig.model, row, &host);
        menu->popup(QPoint(100, 100));
        waitExposed(menu);
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        menu->hide();
        delete menu;
        QCoreApplication::processEvents();
    }
    bench::reportPercentiles(state, samples);
    state.counters["rows"] = double(rows.size());
}

void BM_CloseWithoutChanges(benchmark::State &state)
{
    MenuBenchRig rig;
    MenuBenchWindow window(&rig.model);
    const ClipboardEditorListItem row = rig.model.visibleItems().front();
    std::vector<double> samples;
    for (auto _ : state) {
        // Shown with the row selected and its content open, untouched (not timed).
        rig.handlerItems.session.beginPresentation(ItemUnlockSession::Presentation::editor);
        rig.model.apply(rig.model.destinationForRow(row));
        while (rig.model.selectionPhase() != ClipboardEditorModel::SelectionPhase::idle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window.show();
        waitExposed(&window);
        if (!rig.model.draft()) {
            state.SkipWithError("the stored entry did not open");
            break;
        }

        QElapsedTimer clock;
        clock.start();
        window.close();
        while (window.isVisible())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    bench::reportPercentiles(state, samples);
}

} // namespace

BENCHMARK(BM_RowMenuOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_CloseWithoutChanges)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
