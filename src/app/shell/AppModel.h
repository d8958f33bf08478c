#pragma once
// The application's composition root. Made once, it makes every long-lived model and service in a
// fixed order, hands each the collaborators it needs (one history, one item-action handler shared by
// the clipboard model, the editor and the snippet runner, one snippet-shortcut registry over that
// handler's library, which hands a released shortcut to the runner, which types through the one
// typing), and connects in one place the signals through which they ask it for something. It holds
// the state that decides what the application may do (its lifecycle) and answers the person's
// commands: showing and hiding the panel, the welcome window and the editor, and typing into other
// applications. Nothing here runs before it is asked: making the model opens no file, starts no
// task, holds no global shortcut and makes no window.
//
// Threading: GUI thread only; blocking work goes through runBlocking on the application's pools.
#include "app/editor/ClipboardEditorModel.h"
#include "app/shell/WelcomeState.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "app/typing/SynthesizedTyping.h"
#include "core/model/SnippetRecord.h"
#include "platform/session/WorkspaceEvents.h"
#include "platform/support/Clock.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace lumetra {

class AccessibilityPermissionModel;
class AppTelemetry;
class AppUpdater;
class ClipboardHistory;
class ClipboardModel;
class ClipboardPanelController;
class ClipboardTypingShortcut;
class DesktopHandoff;
class PanelWindowSystem;
class SourceAppIcons;
class GlobalHotKeyRegistry;
class HistoryMaintenance;
struct HotKeyEvent;
struct HotKeyName;
class ItemActionHandler;
class ItemUnlockSession;
class RecordingPauseModel;
class SettingsModel;
class SnippetLibrary;
class SnippetShortcutRunner;
class SnippetShortcuts;
class StatusBarClickHandler;
class SystemClipboard;
class TypingBackend;
class UserDefaults;
class X11ActiveApplication;
struct WorkerPools;

// What the application hands its composition root. Everything must outlive the model.
struct AppServices {
    // The worker pools every blocking call goes through.
    WorkerPools &pools;
    // The application's root: the model's work is cancelled with it.
    CancellationToken lifetime;
    // The standard settings: every setting but the welcome flag.
    UserDefaults &defaults;
    GlobalHotKeyRegistry &hotKeys;
    AppTelemetry &telemetry;
    // Dates, waits and timers of the models that need them.
    std::shared_ptr<const Clock> clock = Clock::system();
    // Makes the history over the capture clipboard; none: the disk store of the configuration in
    // effect.
    std::function<std::shared_ptr<ClipboardHistory>(std::shared_ptr<SystemClipboard>)> makeHistory = {};
    // The application whose window is active now; none: the X11 window manager's active window.
    std::function<std::optional<RunningApp>()> activeApplication = {};
    // The desktop-file id of the application behind an X window (the panel's typing target); none:
    // read from the X server and the installed desktop entries.
    std::function<QString(std::uint32_t window)> desktopIdOfWindow = {};
    // Where the session's lock and sleep announcements come from (tests: a private bus).
    WorkspaceEventsOptions workspaceEvents = {};
    // Makes the panel's window layer; none: the X11 one on an X11 display, else one that leaves
    // showing and focus to Qt alone.
    std::function<std::unique_ptr<PanelWindowSystem>()> makePanelWindows = {};
    // Makes typing's window-system side; none: the X11 one.
    std::function<std::unique_ptr<TypingBackend>()> makeTypingBackend = {};
    // Opens the typing help; none: the desktop's.
    std::shared_ptr<DesktopHandoff> typingHelpHandoff = {};
    // The application's normal quit (after a restart was started); none: QCoreApplication::quit.
    std::function<void()> requestQuit = {};
};

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 editorRequest READ editorRequest NOTIFY editorRequestChanged)
    Q_PROPERTY(qint64 welcomeRequest READ welcomeRequest NOTIFY welcomeRequestChanged)

public:
    // Only moves forward: created, then running once launched, then stopping for good.
    enum class Lifecycle { created, running, stopping };

    // Makes every model in order and wires them. The welcome flag lives in `welcomeDefaults`; every
    // other setting in the services' standard settings.
    AppModel(UserDefaults &welcomeDefaults, AppServices services, QObject *parent = nullptr);
    ~AppModel() override;

    AppUpdater *updater() const { return m_updater; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    ClipboardModel *clipboardModel() const { return m_clipboardModel; }
    ClipboardEditorModel *editor() const { return m_editor; }
    // Increases by one each time the editor window is to open (or come forward).
    qint64 editorRequest() const { return m_editorRequest; }
    const WelcomeState &welcome() const { return m_welcome; }
    // Increases by one each time the welcome window is to open.
    qint64 welcomeRequest() const { return m_welcomeRequest; }
    SnippetShortcuts *snippetShortcuts() const { return m_snippetShortcuts; }
    SnippetShortcutRunner *snippetShortcutRunner() const { return m_snippetShortcutRunner; }
    SettingsModel *settingsModel() const { return m_settingsModel; }
    RecordingPauseModel *recordingPause() const { return m_recordingPause; }
    AccessibilityPermissionModel *accessibility() const { return m_accessibility; }
    HistoryMaintenance *maintenance() const { return m_maintenance; }
    ClipboardPanelController *clipboardPanel() const { return m_clipboardPanel; }
    // The panel's window layer.
    PanelWindowSystem *panelWindows() const { return m_panelWindows; }
    SynthesizedTyping &synthesizedTyping() { return *m_synthesizedTyping; }
    ClipboardTypingShortcut *clipboardTypingShortcut() const { return m_clipboardTypingShortcut; }
    StatusBarClickHandler *statusBarClicks() const { return m_statusBarClicks; }
    // The handler shared by the clipboard model, the editor and the snippet runner, and the snippet
    // library and unlock session they share with it.
    ItemActionHandler *itemActions() const { return m_itemActions; }
    SnippetLibrary *snippetLibrary() const { return m_snippetLibrary; }
    ItemUnlockSession *unlockSession() const { return m_unlockSession; }
    // The clipboard the application records through (our own writes go through it, so they are not
    // recorded), the icons of applications, and the pools (what the settings pages list and name
    // applications with).
    const std::shared_ptr<SystemClipboard> &systemClipboard() const { return m_clipboard; }
    SourceAppIcons *sourceAppIcons() const { return m_sourceAppIcons; }
    WorkerPools &pools() const { return m_pools; }

    Lifecycle lifecycle() const { return m_lifecycle; }
    // Moves the lifecycle forward (launching, stopping); a move backwards or in place is ignored.
    void advanceLifecycle(Lifecycle next);
    // The long-lived tasks; none until launch starts them.
    bool hasLifetimeTask() const { return m_lifetimeTask.has_value(); }
    bool hasHistoryTask() const { return m_historyTask.has_value(); }
    // The long-lived tasks' handles (none while no task of that kind exists).
    const std::optional<Job<void>> &lifetimeTask() const { return m_lifetimeTask; }
    const std::optional<Job<void>> &historyTask() const { return m_historyTask; }
    // The session's lock and sleep announcements; none until the session loop first ran.
    WorkspaceEvents *workspaceEvents() const { return m_workspaceEvents; }
    // While a global shortcut's key press is handled: its X time, for activating the window it opens.
    std::optional<quint32> activationTime() const { return m_activationTime; }

    // ---- Launch, the long-lived tasks and the stop.

    // Once, while created: running from now on; the update checker starts, the tray icon's clicks
    // are handled (`trayIcon` may be none: no tray), and with the welcome complete both tasks
    // start, giving a store another copy still holds 5 seconds after a relaunch. Unless launched
    // at login, the panel or the welcome window shows. Any later call does nothing.
    void launch(bool atLogin, bool isRestart, QSystemTrayIcon *trayIcon = nullptr,
                std::function<void()> showTrayMenu = {});
    // The welcome window closed through its start button: the flag is stored, recording starts
    // (nothing copied before this moment is recorded) and the panel shows.
    void completeWelcome();
    // Starts the lifetime task (both global shortcuts) and then the history task, unless the
    // welcome is incomplete, the model stops, or a lifetime task exists.
    void startLifetimeTask(std::chrono::nanoseconds storeTimeout);
    // Starts the history task (storage, then recording and its companion loops), unless the
    // welcome is incomplete, the model stops, or a history task exists.
    void startHistoryTask(std::chrono::nanoseconds storeTimeout);
    // The panel's Retry: a new history task with no wait for the store.
    void retryStorage();
    // One loop of the lifetime task: acts on each key-down of the named global shortcut until the
    // token is cancelled.
    QCoro::Task<> handleShortcutEvents(HotKeyName name, CancellationToken token);
    // Cancels typing whenever the session is locked or left, or the screens sleep, until the token
    // is cancelled.
    QCoro::Task<> cancelTypingOnSessionEnd(CancellationToken token);
    // Locks, cancels and stops everything in a fixed order, waits for both tasks, then for the end
    // of recording. Once: a second call returns at once.
    QCoro::Task<> stop();

    // ---- The person's commands and the child models' requests. Each decides from the lifecycle
    // and the welcome flag whether it may act.

    // The welcome window until the welcome is complete; otherwise typing stops, and the panel hides
    // (keeping its query) when it is visible or a Reveal is up, else it shows.
    void toggleClipboard();
    // A reopen or a launch: the panel comes up (or forward), or the welcome window until the
    // welcome is complete.
    void showClipboardOrWelcome();
    // Typing stops, the panel hides (keeping its query) and the welcome window is asked for.
    void showWelcome();
    // Cancels the snippet run and the typing under way. Works while stopping too.
    void cancelTyping();
    // Opens the editor at `destination` (the library when none), keeping unlocked items unlocked
    // while it opens; the welcome window until the welcome is complete.
    void openEditor(const std::optional<ClipboardEditorDestination> &destination = std::nullopt);
    // The editor on a snippet, its shortcut field focused.
    void openSnippet(const QUuid &snippet);
    // The editor is ready to appear: it keeps unlocked items unlocked from now on, its screen view
    // is recorded and its window is asked for.
    void presentEditor();
    // Hides the panel, clearing its query. Works while stopping too.
    void dismissClipboard();
    // Types `text` into `target`, waiting "typingIntervalMilliseconds" between characters (0 when
    // absent or not an integer); the panel hides (clearing its query) when typing starts, and a
    // failure comes back through typeTextFailure. A snippet shortcut's typing goes from the runner
    // to typing without this model, and ends the same way.
    void typeText(const QString &text, const std::optional<RunningApp> &target);
    // Shows the panel with its search focused and, unless `task` (the typing or snippet run that
    // failed) was cancelled, the sentence as its error.
    void typeTextFailure(const QString &message, const CancellationToken &task = {});
    // While clipboard typing is on: types the clipboard's text into the application that was active
    // when asked (taken before anything is waited for); nothing for an empty clipboard or one
    // without text. The task ends when the text has been handed to typing, or nothing was typed.
    QCoro::Task<> typeCurrentClipboard();

    // The loop that keeps the snippet shortcuts, the snippet run, the searches, the editor and the
    // unlocked items in step with the stored snippets and history, until the token is cancelled.
    QCoro::Task<> syncSnippetLibrary(CancellationToken token);

Q_SIGNALS:
    void editorRequestChanged(qint64 editorRequest);
    void welcomeRequestChanged(qint64 welcomeRequest);

private:
    class LoopFollowers;

    bool isStopping() const { return m_lifecycle == Lifecycle::stopping; }
    std::optional<RunningApp> activeApplication();
    // The desktop-file id of the application behind `window`, as `activeApplication` names it.
    QString desktopIdOf(std::uint32_t window);
    void wireModels();
    void handleShortcutEvent(const QString &name, const HotKeyEvent &event, const CancellationToken &token);
    QCoro::Task<> runLifetimeTask(CancellationToken token);
    QCoro::Task<> runHistoryTask(std::chrono::nanoseconds storeTimeout, qint64 serial, CancellationToken token);

    // Fields in the order of their creation.
    AppUpdater *m_updater = nullptr;
    qint64 m_editorRequest = 0;
    qint64 m_welcomeRequest = 0;
    AccessibilityPermissionModel *m_accessibility = nullptr;
    SynthesizedTyping *m_synthesizedTyping = nullptr;
    ClipboardTypingShortcut *m_clipboardTypingShortcut = nullptr;
    StatusBarClickHandler *m_statusBarClicks = nullptr;
    std::optional<Job<void>> m_lifetimeTask;
    std::optional<Job<void>> m_historyTask;
    // Tells a history task that ends apart from a later one.
    qint64 m_historyTaskSerial = 0;
    Lifecycle m_lifecycle = Lifecycle::created;
    WelcomeState m_welcome;
    std::shared_ptr<SystemClipboard> m_clipboard;
    RecordingPauseModel *m_recordingPause = nullptr;
    std::shared_ptr<ClipboardHistory> m_history;
    SnippetLibrary *m_snippetLibrary = nullptr;
    ItemUnlockSession *m_unlockSession = nullptr;
    ItemActionHandler *m_itemActions = nullptr;
    SnippetShortcuts *m_snippetShortcuts = nullptr;
    SnippetShortcutRunner *m_snippetShortcutRunner = nullptr;
    ClipboardEditorModel *m_editor = nullptr;
    HistoryMaintenance *m_maintenance = nullptr;
    ClipboardModel *m_clipboardModel = nullptr;
    SettingsModel *m_settingsModel = nullptr;
    ClipboardPanelController *m_clipboardPanel = nullptr;
    // Made before the panel controller, adopted after it: children are deleted in the order they
    // were added, so the layer outlives the controller.
    PanelWindowSystem *m_panelWindows = nullptr;
    // The one cache of source applications' icons that the panel's views share; adopted after the
    // panel controller like the layer, so it outlives the views that draw from it.
    SourceAppIcons *m_sourceAppIcons = nullptr;
    LoopFollowers *m_loopFollowers = nullptr;

    WorkerPools &m_pools;
    UserDefaults &m_defaults;
    GlobalHotKeyRegistry &m_hotKeys;
    const WorkspaceEventsOptions m_workspaceEventsOptions;
    WorkspaceEvents *m_workspaceEvents = nullptr;
    // The X time of the hot-key press being handled: the window it opens is activated with it.
    std::optional<quint32> m_activationTime;
    AppTelemetry &m_telemetry;
    const std::function<std::optional<RunningApp>()> m_activeApplicationSource;
    const std::function<QString(std::uint32_t)> m_desktopIdSource;
    std::unique_ptr<X11ActiveApplication> m_activeApplication;
    // Last: destroyed first, so the model's work is cancelled before its parts go.
    CancellationSource m_lifetime;
};

} // namespace lumetra
