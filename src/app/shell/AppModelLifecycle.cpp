// The application model's life: launch, completing the welcome, the two long-lived tasks with
// their loops, and the stop the delegate waits for before the process ends.
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/capture/HistoryMaintenance.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/settings/AppUpdater.h"
#include "app/shell/AppModel.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/shell/StatusBarClickHandler.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/GlobalShortcutNames.h"
#include "core/history/ClipboardHistory.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/session/WorkspaceEvents.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"
#include "platform/support/SignalWait.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <optional>
#include <stop_token>

namespace lumetra {

namespace {

// How long a relaunched copy waits for the store the copy before it still holds.
constexpr std::chrono::seconds relaunchStoreTimeout{5};
// Capture polls the clipboard owner this often when XFixes is not there.
constexpr double recordingPollInterval = 0.5;

// Wakes a coroutine on the GUI thread once a token is cancelled, whichever thread cancelled it.
class CancellationWaker : public QObject {
    Q_OBJECT

public:
    explicit CancellationWaker(const CancellationToken &token)
        : m_callback(token.stopToken(), std::bind_front(&CancellationWaker::notify, QPointer(this)))
    {}

Q_SIGNALS:
    void cancelled();

private:
    static void notify(QPointer<CancellationWaker> waker)
    {
        // Queued: the stop callback may run on any thread, and inside cancel().
        QMetaObject::invokeMethod(
            waker.data(),
            [waker] {
                if (waker)
                    Q_EMIT waker->cancelled();
            },
            Qt::QueuedConnection);
    }

    std::stop_callback<std::function<void()>> m_callback;
};

// Ends once `token` is cancelled.
QCoro::Task<> waitForCancellation(CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    CancellationWaker waker(token);
    co_await waitForSignal(&waker, &CancellationWaker::cancelled);
}

// Awaits a child task, whose failures are its own: cancellation and errors end only the wait.
QCoro::Task<> awaitChild(Job<void> child)
{
    try {
        co_await child;
    } catch (...) {
    }
}

QCoro::Task<> startRecording(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, CancellationToken token)
{
    const auto start = [history](std::stop_token stop) { history->startRecording(recordingPollInterval, stop); };
    co_await runBlocking(*pool, token, start);
    if (history->isRecording())
        qCDebug(appLog(), "Ready to record");
}

QCoro::Task<> removeStaleTemporaryFiles(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                        CancellationToken token)
{
    const auto remove = [history] { history->removeStaleTemporaryFiles(); };
    co_await runBlocking(*pool, token, remove);
}

QCoro::Task<> runMaintenance(QPointer<HistoryMaintenance> maintenance, CancellationToken token)
{
    if (!maintenance)
        co_return;
    QCoro::Task<> run = maintenance->run(token);
    co_await run;
}

QCoro::Task<> observeStorageChanges(QPointer<ClipboardModel> model, CancellationToken token)
{
    if (!model)
        co_return;
    QCoro::Task<> loop = model->observeStorageChanges(token);
    co_await loop;
}

} // namespace

void AppModel::launch(bool atLogin, bool isRestart, QSystemTrayIcon *trayIcon, std::function<void()> showTrayMenu)
{
    if (m_lifecycle != Lifecycle::created)
        return;
    m_lifecycle = Lifecycle::running;
    m_updater->start();
    if (trayIcon) {
        // The caller's menu, which it pops itself; the toggle is connected in the wiring.
        if (showTrayMenu)
            connect(m_statusBarClicks, &StatusBarClickHandler::menuRequested, this, std::move(showTrayMenu));
        m_statusBarClicks->startMonitoring(trayIcon);
    }
    if (m_welcome.hasSeenWelcome())
        startLifetimeTask(isRestart ? std::chrono::nanoseconds(relaunchStoreTimeout)
                                    : std::chrono::nanoseconds::zero());
    if (!atLogin)
        showClipboardOrWelcome();
}

void AppModel::completeWelcome()
{
    if (isStopping())
        return;
    if (!m_welcome.hasSeenWelcome()) {
        m_telemetry.record(TelemetryEvent::onboardingCompleted());
        // Nothing copied before the person finished the welcome is recorded: the capture baseline
        // moves to what is on the clipboard now, as a pause does, and the pause stays as it is.
        m_clipboard->setRecordingPaused(m_clipboard->isRecordingPaused());
    }
    m_welcome.setHasSeenWelcome(true);
    startLifetimeTask(std::chrono::nanoseconds::zero());
    if (isStopping())
        return;
    if (m_welcome.hasSeenWelcome()) {
        cancelTyping();
        m_clipboardPanel->show(false);
    } else {
        showWelcome();
    }
}

void AppModel::startLifetimeTask(std::chrono::nanoseconds storeTimeout)
{
    if (!m_welcome.hasSeenWelcome() || isStopping() || m_lifetimeTask)
        return;
    m_lifetimeTask = startJob(m_lifetime.token(), &AppModel::runLifetimeTask, this);
    startHistoryTask(storeTimeout);
}

QCoro::Task<> AppModel::runLifetimeTask(CancellationToken token)
{
    // Both loops are children of this task: cancelling it ends them.
    const Job<void> toggle =
        startJob(token, &AppModel::handleShortcutEvents, this, GlobalShortcutNames::toggleClipboard());
    const Job<void> type = startJob(token, &AppModel::handleShortcutEvents, this, GlobalShortcutNames::typeClipboard());
    co_await awaitChild(toggle);
    co_await awaitChild(type);
}

QCoro::Task<> AppModel::handleShortcutEvents(HotKeyName name, CancellationToken token)
{
    // The stream holds the global grab while it exists; its events come in order on this thread.
    const std::unique_ptr<HotKeyStream> stream = m_hotKeys.events(name);
    const QString shortcut = name.name;
    connect(stream.get(), &HotKeyStream::keyEvent, this,
            [this, shortcut, token](const HotKeyEvent &event) { handleShortcutEvent(shortcut, event, token); });
    co_await waitForCancellation(token);
}

void AppModel::handleShortcutEvent(const QString &name, const HotKeyEvent &event, const CancellationToken &token)
{
    if (event.kind != HotKeyEvent::Kind::keyDown || token.isCancelled())
        return;
    if (name == GlobalShortcutNames::toggleClipboard().name) {
        // A window this opens is activated with the time of the key press.
        m_activationTime = event.timestamp;
        toggleClipboard();
        m_activationTime.reset();
        return;
    }
    // Nobody waits for it: typing runs on its own, and the next key press is handled at once.
    typeCurrentClipboard();
}

void AppModel::startHistoryTask(std::chrono::nanoseconds storeTimeout)
{
    if (!m_welcome.hasSeenWelcome() || isStopping() || m_historyTask)
        return;
    const qint64 serial = ++m_historyTaskSerial;
    m_historyTask = startJob(m_lifetime.token(), &AppModel::runHistoryTask, this, storeTimeout, serial);
}

void AppModel::retryStorage()
{
    startHistoryTask(std::chrono::nanoseconds::zero());
}

QCoro::Task<> AppModel::runHistoryTask(std::chrono::nanoseconds storeTimeout, qint64 serial, CancellationToken token)
{
    const QPointer<AppModel> self(this);
    bool ready = false;
    // Recording starts as soon as the store is open, while the first lists still load: a copy made
    // meanwhile is stored, and the change loop shows it once it runs.
    std::optional<Job<void>> recording;
    const auto record = [&] { recording = startJob(token, &startRecording, m_history, &m_pools.data); };
    try {
        QCoro::Task<bool> open = m_clipboardModel->openStorage(storeTimeout, token, record);
        const bool opened = co_await open;
        ready = opened;
    } catch (...) {
        // Shown by the clipboard model; a cancellation is never shown.
        ready = false;
    }
    if (!self)
        co_return;
    if (ready && !token.isCancelled()) {
        qCDebug(appLog(), "Storage ready");
        // The children, in this order; each reports its own failures and keeps the others going.
        const Job<void> changes = startJob(token, &observeStorageChanges, QPointer(m_clipboardModel));
        const Job<void> snippets = startJob(token, &AppModel::syncSnippetLibrary, this);
        const Job<void> session = startJob(token, &AppModel::cancelTypingOnSessionEnd, this);
        const Job<void> maintenance = startJob(token, &runMaintenance, QPointer(m_maintenance));
        const Job<void> temporaryFiles = startJob(token, &removeStaleTemporaryFiles, m_history, &m_pools.data);
        co_await awaitChild(changes);
        co_await awaitChild(snippets);
        co_await awaitChild(session);
        if (recording)
            co_await awaitChild(*recording);
        co_await awaitChild(maintenance);
        co_await awaitChild(temporaryFiles);
        if (!self)
            co_return;
    } else if (recording) {
        co_await awaitChild(*recording);
        if (!self)
            co_return;
        // The storage failed after the open: nothing is recorded until it is ready (a retry starts
        // recording again). A cancellation is a quit, which stops recording itself.
        if (!token.isCancelled()) {
            const std::shared_ptr<ClipboardHistory> history = m_history;
            try {
                co_await runBlocking(m_pools.data, m_lifetime.token(), [history] { history->stopRecording(); });
            } catch (...) {
                // Cancelled with the application: the history stops recording when it goes.
            }
            if (!self)
                co_return;
        }
    }
    // A later task (after a retry) is not ours to clear.
    if (m_historyTaskSerial == serial)
        m_historyTask.reset();
}

QCoro::Task<> AppModel::cancelTypingOnSessionEnd(CancellationToken token)
{
    if (!m_workspaceEvents) {
        m_workspaceEvents = new WorkspaceEvents(m_workspaceEventsOptions, this);
        // Session resigned and screens slept also hide secure content.
        m_clipboardPanel->followWorkspaceEvents(*m_workspaceEvents);
    }
    const auto cancel = [this, token] {
        if (!token.isCancelled())
            cancelTyping();
    };
    const QMetaObject::Connection resigned =
        connect(m_workspaceEvents, &WorkspaceEvents::sessionDidResignActive, this, cancel);
    const QMetaObject::Connection slept = connect(m_workspaceEvents, &WorkspaceEvents::screensDidSleep, this, cancel);
    const QPointer<AppModel> self(this);
    co_await waitForCancellation(token);
    if (!self)
        co_return;
    disconnect(resigned);
    disconnect(slept);
}

QCoro::Task<> AppModel::stop()
{
    if (isStopping())
        co_return;
    const QPointer<AppModel> self(this);
    m_lifecycle = Lifecycle::stopping;
    // Every secure item is locked again, then nothing types or runs any more.
    m_unlockSession->endAllPresentations();
    m_synthesizedTyping->cancel();
    // The run is cancelled here and awaited below: it ends its presentation and clears itself.
    m_snippetShortcutRunner->cancel();
    const std::optional<Job<void>> snippetRun = m_snippetShortcutRunner->task();
    m_snippetShortcuts->stop();
    m_clipboardPanel->hide(false);
    const std::optional<Job<void>> lifetimeTask = std::exchange(m_lifetimeTask, std::nullopt);
    if (lifetimeTask)
        lifetimeTask->cancel();
    const std::optional<Job<void>> historyTask = std::exchange(m_historyTask, std::nullopt);
    if (historyTask)
        historyTask->cancel();
    m_maintenance->stop();
    m_recordingPause->stop();
    m_statusBarClicks->stopMonitoring();
    if (lifetimeTask)
        co_await awaitChild(*lifetimeTask);
    if (!self)
        co_return;
    if (historyTask)
        co_await awaitChild(*historyTask);
    if (!self)
        co_return;
    if (snippetRun)
        co_await awaitChild(*snippetRun);
    if (!self)
        co_return;
    // A snippet reload still in flight publishes nothing.
    m_snippetLibrary->reset();
    const std::shared_ptr<ClipboardHistory> history = m_history;
    const auto stopRecording = [history] { history->stopRecording(); };
    try {
        co_await runBlocking(m_pools.data, m_lifetime.token(), stopRecording);
    } catch (...) {
        // Cancelled with the application: the history stops recording when it goes.
    }
}

} // namespace lumetra

#include "AppModelLifecycle.moc"
