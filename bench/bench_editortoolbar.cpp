// The editor window's toolbar and delete confirmation while 500 of 1,000 snippets are selected and
// the selection changes (the window of selected rows moves down by one row each time). Each change
// is timed on the GUI thread from the new selection reaching the model to the toolbar brought in
// line with it; with "alert", the user then asks to delete the selection while the delete
// confirmation is open, and the timing ends once the box shows the new rows. The model's own work
// for the change is included. p50_ms / p95_ms per change; goal p95 <= 16 ms (one frame at 60 Hz).
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorAlerts.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorToolbar.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/BenchmarkMain.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"
#include "support/TimedApplication.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <benchmark/benchmark.h>

using namespace lumetra;

namespace {

constexpr int snippetCount = 1000;
constexpr int selectedCount = 500;

QList<ClipboardListItem> toolbarSnippetRows()
{
    QList<ClipboardListItem> rows;
    for (int index = 0; index < snippetCount; ++index) {
        SnippetRecord snippet;
        snippet.record.id = QUuid::createUuid();
        snippet.record.title = QStringLiteral("Snippet %1").arg(index);
        snippet.record.date = QDateTime::fromSecsSinceEpoch(1700000000 + index, Qt::UTC);
        snippet.record.capturedAt = snippet.record.date;
        snippet.record.previewKind = ClipboardPreviewKind::plainText;
        snippet.record.isSecure = index % 10 == 0;
        snippet.contentText = QStringLiteral("The text of snippet %1, long enough to be searched.").arg(index);
        snippet.updatedAt = snippet.record.date;
        ClipboardListMetadata metadata;
        metadata.itemCount = 1;
        metadata.typingContent = ClipboardTypingContent::text;
        rows.append(ClipboardListItem{ClipboardItemRecord::snippet(snippet), std::nullopt, metadata});
    }
    return rows;
}

struct ToolbarBenchRig {
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults defaults{folder.filePath(QStringLiteral("telemetry.json"))};
    AppTelemetry telemetry{defaults, std::make_shared<bench::NoTelemetry>()};
    std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(std::make_shared<bench::QuietClipboard>(), ClipboardStorage::inMemory);
    QList<ClipboardListItem> snippets = toolbarSnippetRows();
    bench::ItemActions handlerItems{history,
                                    std::bind_front(&ToolbarBenchRig::loadSnippets, this),
                                    std::bind_front(&ToolbarBenchRig::unlock, this),
                                    std::bind_front(&ToolbarBenchRig::loadDetails, this),
                                    pools,
                                    telemetry};
    ItemActionHandler &handler = handlerItems.handler;
    ClipboardEditorModel model{handler, history, handlerItems.library, handlerItems.session, pools, telemetry};
    QMainWindow window;
    ClipboardEditorToolbar *toolbar = new ClipboardEditorToolbar(&model);
    ClipboardEditorAlerts alerts{&model, &window};

    ToolbarBenchRig()
    {
        QCoro::waitFor(handlerItems.library.reload({}));
        window.addToolBar(toolbar);
        window.resize(960, 700);
        window.show();
    }

    // The selection of `selectedCount` rows from `first` on.
    QSet<QUuid> selection(int first) const
    {
        QSet<QUuid> ids;
        for (int index = first; index < first + selectedCount; ++index)
            ids.insert(snippets.at(index % snippetCount).id());
        return ids;
    }

    QCoro::Task<QList<ClipboardListItem>> loadSnippets(CancellationToken)
    {
        // A copy: the task's result is moved out of what it returns.
        QList<ClipboardListItem> rows = snippets;
        co_return rows;
    }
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

void selectionChanges(benchmark::State &state, bool withAlert)
{
    ToolbarBenchRig rig;
    rig.model.updateSelection(rig.selection(0));
    QCoreApplication::processEvents();
    if (withAlert)
        rig.model.perform(ClipboardEditorAction::remove(rig.model.selectedIDs()));
    std::vector<double> samples;
    int first = 0;
    for (auto _ : state) {
        ++first;
        QElapsedTimer timer;
        timer.start();
        rig.model.updateSelection(rig.selection(first));
        QCoreApplication::sendPostedEvents(rig.toolbar, QEvent::MetaCall);
        if (withAlert)
            rig.model.perform(ClipboardEditorAction::remove(rig.model.selectedIDs()));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        if (rig.model.selectedIDs().size() != selectedCount || !rig.toolbar->deleteButton()->isEnabled() ||
            (withAlert && (!rig.alerts.box() || rig.model.pendingDeletion().size() != selectedCount))) {
            state.SkipWithError("the selection did not reach the toolbar and the confirmation");
            break;
        }
        // Deliver whatever else the change posted, untimed.
        QCoreApplication::processEvents();
    }
    bench::reportPercentiles(state, samples);
    state.counters["selected"] = double(rig.model.selectedIDs().size());
}

void BM_ToolbarSelectionChange(benchmark::State &state)
{
    selectionChanges(state, false);
}
void BM_ToolbarAndAlertSelectionChange(benchmark::State &state)
{
    selectionChanges(state, true);
}

} // namespace

BENCHMARK(BM_ToolbarSelectionChange)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_ToolbarAndAlertSelectionChange)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TimedApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
