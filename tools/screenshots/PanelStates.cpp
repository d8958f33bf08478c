#include "PanelStates.h"

#include "ScreenshotFixtures.h"
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardPanelLayout.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/panel/ClipboardView.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/OneShotTimer.h"
#include "support/ItemActions.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <thread>

namespace lumetra {

namespace {

using screenshots::historyOptions;
using screenshots::SteppingClock;

enum class Opening { succeeds, heldByAnotherCopy };

QCoro::Task<> prepare(Opening opening, CancellationToken)
{
    if (opening == Opening::heldByAnotherCopy)
        throw ClipboardStorageError::inUse();
    co_return;
}

QCoro::Task<> noReset(QUrl, CancellationToken)
{
    co_return;
}

const QStringList &sampleTitles()
{
    // Oldest first.
    static const QStringList titles = {
        QStringLiteral("Quarterly report – final numbers"),
        QStringLiteral("https://www.debian.org/releases/bookworm/"),
        QStringLiteral("ssh deploy@build-01.example.net"),
        QStringLiteral("Thanks for the quick reply! I'll send the draft tomorrow."),
        QStringLiteral("#3a7bd5"),
        QStringLiteral("git rebase --interactive origin/main"),
        QStringLiteral("Meeting moved to Thursday, 10:30 in room B"),
        QStringLiteral("SELECT title, date FROM entries ORDER BY date DESC LIMIT 20;"),
        QStringLiteral("+49 30 1234567"),
        QStringLiteral("/home/alex/Pictures/holiday/IMG_2041.jpg"),
        QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit"),
    };
    return titles;
}

} // namespace

struct PanelStates::Models {
    QTemporaryDir folder;
    UserDefaults defaults;
    std::shared_ptr<ClipboardHistory> history;
    CancellationSource lifetime;
    std::unique_ptr<test::ItemActions> actions;
    std::unique_ptr<ClipboardModel> preparing;
    std::unique_ptr<ClipboardModel> unavailable;
    std::unique_ptr<ClipboardModel> ready;
    std::optional<ClipboardView::Services> services;

    Models(WorkerPools &pools, AppTelemetry &telemetry, const QString &settingsPath) : defaults(settingsPath)
    {
        ClipboardHistory::Options options = historyOptions(folder);
        options.clock = std::make_shared<SteppingClock>();
        history =
            ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory, options);
        // The store refuses the GUI thread.
        std::thread filler([history = history] {
            history->prepare(std::chrono::nanoseconds::zero());
            int added = 0;
            for (const QString &title : sampleTitles())
                history->addHistoryEntry(screenshots::sampleID(++added), {ClipboardItem::fromText(title)}, std::nullopt,
                                         false);
        });
        filler.join();
        actions = std::make_unique<test::ItemActions>(history, pools, telemetry);
        services =
            ClipboardView::Services{ClipboardDetailServices::over(ClipboardOutputPreparation(history->configuration()),
                                                                  pools.data, lifetime.token(), nullptr),
                                    nullptr,
                                    lifetime.token(),
                                    &pools,
                                    &telemetry,
                                    {},
                                    &actions->session};
        preparing = make(Opening::succeeds, pools, telemetry);
        unavailable = make(Opening::heldByAnotherCopy, pools, telemetry);
        ready = make(Opening::succeeds, pools, telemetry);
        QCoro::waitFor(unavailable->openStorage(std::chrono::nanoseconds::zero(), lifetime.token()));
        QCoro::waitFor(ready->openStorage(std::chrono::nanoseconds::zero(), lifetime.token()));
    }

    std::unique_ptr<ClipboardModel> make(Opening opening, WorkerPools &pools, AppTelemetry &telemetry)
    {
        auto *search = new ClipboardSearchModel(
            ClipboardDataSource::history,
            loadResultsAfterLibraryClosure(&actions->library,
                                           loadResultsClosure(ClipboardDataSource::history, history, &pools.data)),
            loadDetailsClosure(history, &pools.data), telemetry, lifetime.token());
        ClipboardModel::Storage storage{std::bind_front(&prepare, opening), &noReset, [] { return false; }};
        return std::make_unique<ClipboardModel>(std::move(storage), history, actions->handler, actions->library,
                                                actions->session, new ClipboardStateCoordinator, search, pools,
                                                telemetry, lifetime.token());
    }
};

PanelStates::PanelStates(WorkerPools &pools, AppTelemetry &telemetry, const QString &settingsPath)
    : m_models(std::make_unique<Models>(pools, telemetry, settingsPath))
{}

PanelStates::~PanelStates() = default;

namespace {

QWidget *window(ClipboardModel *model, const ClipboardView::Services &services)
{
    auto *panel = new ClipboardPanelWindow(new ClipboardView(model, services, {}));
    panel->setFixedSize(panelSize(ClipboardPanelSize::compact).toSize());
    return panel;
}

} // namespace

QWidget *PanelStates::preparing() const
{
    return window(m_models->preparing.get(), *m_models->services);
}

QWidget *PanelStates::unavailable() const
{
    return window(m_models->unavailable.get(), *m_models->services);
}

QWidget *PanelStates::ready() const
{
    return window(m_models->ready.get(), *m_models->services);
}

} // namespace lumetra
