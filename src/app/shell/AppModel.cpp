#include "app/shell/AppModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/capture/HistoryMaintenance.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/panel/ClipboardView.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/AppUpdater.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsModel.h"
#include "app/shell/AppRelauncher.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/shell/SnippetLibrarySync.h"
#include "app/shell/StatusBarClickHandler.h"
#include "app/shell/WelcomeContent.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/BuildSettings.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/typing/TypingBackend.h"
#include "app/typing/X11TypingBackend.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/desktop/IconTheme.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "platform/x11/PanelWindowSystem.h"
#include "platform/x11/X11ActiveApplication.h"
#include "platform/x11/X11PanelWindowSystem.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>

namespace lumetra {

namespace {

// The source applications' icons from the installed desktop entries and the icon theme; copies
// this application made show its own icon, installed or not.
SourceAppIcons::Loader sourceAppIconLoader(std::shared_ptr<DesktopEntries> entries)
{
    SourceAppIcons::Loader installed = SourceAppIcons::desktopLoader(std::move(entries), QIcon::themeName());
    return [installed = std::move(installed), ownID = QGuiApplication::desktopFileName(),
            ownIcon = strings::resourcePath(QStringLiteral("icons/lumetra.svg"))](
               const QString &bundleID) -> std::optional<QImage> {
        if (!ownID.isEmpty() && bundleID == ownID) {
            QImage image = loadIconImage(ownIcon, SourceAppIcons::iconSize);
            return image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image));
        }
        return installed(bundleID);
    };
}

// Opens the store with one attempt, then offers a new database the welcome content.
QCoro::Task<> prepareStoredHistory(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, CancellationToken token)
{
    const auto open = [history](std::stop_token stop) { history->prepare(std::chrono::nanoseconds::zero(), stop); };
    co_await runBlocking(*pool, token, open);
    QCoro::Task<> seed = seedWelcomeContent(history, *pool, token);
    co_await seed;
}

QCoro::Task<> resetStoredHistory(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, QUrl copyFolder,
                                 CancellationToken token)
{
    const auto reset = [history, copyFolder](std::stop_token stop) { history->resetStorage(copyFolder, stop); };
    co_await runBlocking(*pool, token, reset);
}

// Off X11 (the offscreen platform) Qt alone shows the panel and gives it the focus.
class InertPanelWindowSystem : public PanelWindowSystem {
public:
    void preparePanel(QWindow *) override {}
    void activate(QWindow *, std::optional<std::uint32_t>) override {}
    std::optional<PanelWindowInfo> activeWindow() const override { return std::nullopt; }
    std::optional<PanelWindowInfo> windowBeforeShow() const override { return std::nullopt; }
    void restoreFocus() override {}
    void setWatchingPresses(bool watching) override { Q_EMIT watchingPressesChanged(watching); }
};

std::unique_ptr<PanelWindowSystem> makePanelWindowSystem()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11PanelWindowSystem>();
    return std::make_unique<InertPanelWindowSystem>();
}

// How the typing permission reaches the system on X11: typing is possible with XTest outside a
// native Wayland session; there is no system prompt; "settings" is the typing help page, opened in
// the desktop's browser on the pool of waits; a restart starts a new instance, then quits.
AccessibilityPermissionModel::Functions typingPermissionFunctions(TypingBackend *backend, WorkerPools &pools,
                                                                  CancellationToken lifetime,
                                                                  std::shared_ptr<DesktopHandoff> handoff,
                                                                  std::function<void()> requestQuit)
{
    AccessibilityPermissionModel::Functions functions;
    const QPointer<TypingBackend> typing(backend);
    functions.checkAccess = [typing] {
        return !AccessibilityPermissionModel::isWaylandSession() && typing && typing->canPostEvents();
    };
    functions.needsFirstRequest = []() -> QCoro::Task<bool> { co_return false; };
    functions.promptForAccess = [] {};
    functions.openSettings = [&pools, lifetime, handoff]() -> QCoro::Task<bool> {
        const QString page = build::typingHelpPath();
        if (page.isEmpty())
            co_return false;
        const QUrl url = QUrl::fromLocalFile(page);
        try {
            co_await runBlocking(pools.waits, lifetime,
                                 [handoff, url](std::stop_token stop) { handoff->open(url, stop); });
        } catch (...) {
            co_return false;
        }
        co_return true;
    };
    functions.helpPage = build::typingHelpLocation();
    functions.onRestart = [requestQuit]() -> QCoro::Task<> {
        AppRelauncher relauncher(requestQuit ? requestQuit : std::function<void()>([] { QCoreApplication::quit(); }));
        relauncher.relaunch();
        co_return;
    };
    return functions;
}

} // namespace

// The application model's parts as the snippet-library loop sees them.
class AppModel::LoopFollowers : public SnippetLibrarySync::Followers {
public:
    explicit LoopFollowers(AppModel *model) : Followers(model), m_model(model) {}

    void startShortcuts() override { m_model->m_snippetShortcuts->setStarted(true); }
    void syncShortcuts() override { m_model->m_snippetShortcuts->sync(); }
    void stopShortcuts() override { m_model->m_snippetShortcuts->stop(); }
    void cancelChangedSnippetRun() override
    {
        m_model->m_snippetShortcutRunner->cancelIfShortcutChanged(m_model->m_snippetShortcuts->snippetsWithShortcuts());
    }
    void refreshSearches() override { m_model->m_clipboardModel->refreshSearches(); }
    bool editorObserves() const override { return m_model->m_editor->observationID().has_value(); }
    void reconcileEditor() override { m_model->m_editor->reconcile(); }
    QCoro::Task<> reconcileSnippets(CancellationToken token) override
    {
        return session()->reconcileSnippets(m_model->m_snippetLibrary, token);
    }
    QCoro::Task<> reloadUnlockedDetails(CancellationToken token) override
    {
        return session()->reloadUnlockedDetails(token);
    }

private:
    ItemUnlockSession *session() const { return m_model->m_unlockSession; }

    AppModel *const m_model;
};

AppModel::AppModel(UserDefaults &welcomeDefaults, AppServices services, QObject *parent)
    : QObject(parent), m_welcome(welcomeDefaults), m_pools(services.pools), m_defaults(services.defaults),
      m_hotKeys(services.hotKeys), m_workspaceEventsOptions(std::move(services.workspaceEvents)),
      m_telemetry(services.telemetry), m_activeApplicationSource(std::move(services.activeApplication)),
      m_desktopIdSource(std::move(services.desktopIdOfWindow)), m_lifetime(services.lifetime)
{
    // Updates: the checker, not started; both request counters are 0.
    m_updater = new AppUpdater(AppUpdater::defaultConfiguration(), m_defaults, {}, this);
    // Typing: the permission model, typing (nothing under way), the clipboard-typing setting, and the
    // tray click handler without a monitor.
    std::unique_ptr<TypingBackend> typingBackend =
        services.makeTypingBackend ? services.makeTypingBackend() : std::make_unique<X11TypingBackend>();
    m_accessibility = new AccessibilityPermissionModel(
        typingPermissionFunctions(typingBackend.get(), m_pools, m_lifetime.token(),
                                  services.typingHelpHandoff ? services.typingHelpHandoff
                                                             : std::make_shared<XdgDesktopHandoff>(),
                                  services.requestQuit),
        services.clock, this);
    m_synthesizedTyping = new SynthesizedTyping(SynthesizedTyping::Services{std::move(typingBackend), m_accessibility,
                                                                            &m_telemetry, &m_defaults, services.clock},
                                                this);
    m_clipboardTypingShortcut = new ClipboardTypingShortcut(m_defaults, services.hotKeys, this);
    m_statusBarClicks = new StatusBarClickHandler(m_defaults, &QGuiApplication::queryKeyboardModifiers, this);
    // Welcome: its state over the given settings is made in the initializer list; no task runs yet.

    // Capture: the clipboard; what is on it now is its baseline, never recorded.
    m_clipboard = std::make_shared<SystemClipboard>(m_defaults);
    // Pausing: the recording pause, which moves the clipboard's baseline and pause flag.
    m_recordingPause = new RecordingPauseModel(services.clock, this);
    // History: the store over the clipboard; no file is opened.
    m_history = services.makeHistory ? services.makeHistory(m_clipboard)
                                     : ClipboardHistory::create(m_clipboard, ClipboardStorage::disk);
    // Item actions: the snippet library, the unlock session and the one handler over them.
    m_snippetLibrary = new SnippetLibrary(m_history, m_pools.data, this);
    m_unlockSession = new ItemUnlockSession(m_history, m_pools, this);
    m_itemActions = new ItemActionHandler(m_history, *m_unlockSession, m_pools, m_telemetry, this);
    // Snippets and editing: the shortcut registry, the snippet runner and the editor, over the handler.
    // A released snippet shortcut goes from the registry to the runner, and from the runner to
    // typing, into the application active at the release.
    m_snippetShortcuts = new SnippetShortcuts(m_snippetLibrary, m_history, &services.hotKeys, &m_pools.data, this);
    m_snippetShortcutRunner = new SnippetShortcutRunner(m_itemActions, m_history, m_unlockSession, &m_pools,
                                                        &m_telemetry, m_synthesizedTyping, this);
    m_snippetShortcuts->setRunner(m_snippetShortcutRunner, [this] { return activeApplication(); });
    m_snippetShortcuts->setClipboardTyping(m_clipboardTypingShortcut);
    m_editor = new ClipboardEditorModel(*m_itemActions, m_history, *m_snippetLibrary, *m_unlockSession, m_pools,
                                        m_telemetry, m_snippetShortcuts, this);
    // Maintenance: the pruning scheduler, not stopped.
    m_maintenance = new HistoryMaintenance(
        m_history,
        std::make_unique<BackgroundActivityScheduler>(HistoryMaintenance::activityIdentifier(), services.clock),
        m_pools.data, m_lifetime.token(), this);
    // The panel's model: the clipboard model with its coordinator and the history search.
    auto *search = new ClipboardSearchModel(
        ClipboardDataSource::history,
        loadResultsAfterLibraryClosure(m_snippetLibrary,
                                       loadResultsClosure(ClipboardDataSource::history, m_history, &m_pools.data)),
        loadDetailsClosure(m_history, &m_pools.data), m_telemetry, m_lifetime.token());
    search->setLoadChanges(loadChangesClosure(m_history, &m_pools.data));
    search->setLoadMetadata(loadMetadataClosure(m_history, &m_pools.data));
    search->setPrepareSearch(prepareSearchClosure(m_history, &m_pools.data));
    const std::shared_ptr<ClipboardStore> store = m_history->store();
    ClipboardModel::Storage storage{std::bind_front(&prepareStoredHistory, m_history, &m_pools.data),
                                    std::bind_front(&resetStoredHistory, m_history, &m_pools.data),
                                    [store] { return store->database().isConnected(); }};
    m_clipboardModel =
        new ClipboardModel(std::move(storage), m_history, *m_itemActions, *m_snippetLibrary, *m_unlockSession,
                           new ClipboardStateCoordinator, search, m_pools, m_telemetry, m_lifetime.token(), this);
    // Copies that fail for a full disk are told in the panel and the tray, until one is recorded
    // again. The history says so on its write queue; the model hears it on the GUI thread (the
    // observer goes before the model, see the destructor).
    m_history->setOutOfSpaceObserver([model = m_clipboardModel](bool full) {
        QMetaObject::invokeMethod(
            model, [model, full] { model->setDiskFull(full); }, Qt::QueuedConnection);
    });
    m_clipboardModel->setDiskFull(m_history->isOutOfSpace());
    // Settings: the recording-rules model and the settings model.
    // Applications are named by the capture clipboard itself: a second one would hold a second X
    // connection and baseline.
    auto *recordingRules =
        new AppRecordingRulesModel(m_clipboard, ClipboardPreferences::loadAppRecordingRules(m_defaults), m_defaults,
                                   m_pools.data, m_lifetime.token());
    m_settingsModel =
        new SettingsModel(m_history, recordingRules, new KeycodeTypingAppsModel(m_defaults, m_clipboard, m_pools.data),
                          m_snippetShortcuts, m_pools.data, this);
    // The panel: its controller, which makes its window at the first show.
    auto *sourceAppIcons =
        new SourceAppIcons(m_pools, m_lifetime.token(), sourceAppIconLoader(m_clipboard->desktopEntries()));
    ClipboardView::Services viewServices{
        ClipboardDetailServices::over(ClipboardOutputPreparation(m_history->configuration()), m_pools.data,
                                      m_lifetime.token(), sourceAppIcons),
        sourceAppIcons,
        m_lifetime.token(),
        &m_pools,
        &m_telemetry,
        {m_clipboard, std::make_shared<XdgDesktopHandoff>()},
        m_unlockSession};
    const auto makeContent = [viewServices](ClipboardModel *model, std::function<void(bool)> onHide) -> QWidget * {
        return new ClipboardView(model, viewServices, std::move(onHide));
    };
    std::unique_ptr<PanelWindowSystem> panelWindows =
        services.makePanelWindows ? services.makePanelWindows() : makePanelWindowSystem();
    m_clipboardPanel = new ClipboardPanelController(m_clipboardModel, *m_unlockSession, true, m_defaults, m_telemetry,
                                                    *panelWindows, makeContent, this);
    // Type Text from the panel names its target as the clipboard-typing shortcut does (keycode mode
    // goes by that name).
    m_clipboardPanel->setApplicationNamer([this](const PanelWindowInfo &window) { return desktopIdOf(window.window); });
    m_panelWindows = panelWindows.release();
    m_panelWindows->setParent(this);
    m_sourceAppIcons = sourceAppIcons;
    m_sourceAppIcons->setParent(this);
    m_loopFollowers = new LoopFollowers(this);
    // The callbacks between the parts.
    wireModels();
}

AppModel::~AppModel()
{
    // The history may outlive this model (tasks hold it): from here on it tells nobody.
    m_history->setOutOfSpaceObserver({});
}

void AppModel::wireModels()
{
    // Every connection has a receiver of this model's, so nothing reaches a part that is gone.
    connect(m_settingsModel, &SettingsModel::openSnippetRequested, this, &AppModel::openSnippet);
    // A toggle click on the tray icon.
    connect(m_statusBarClicks, &StatusBarClickHandler::toggleClipboardRequested, this, &AppModel::toggleClipboard);
    // A pause or resume moves the clipboard's baseline and pause flag.
    connect(m_recordingPause, &RecordingPauseModel::pauseApplied, this,
            [clipboard = m_clipboard](bool paused) { clipboard->setRecordingPaused(paused); });
    // Typing, whoever asked for it: the panel hides (clearing its query) when it starts; a failure
    // brings the panel back with its sentence.
    connect(m_synthesizedTyping, &SynthesizedTyping::typingStarts, m_clipboardPanel,
            [this] { m_clipboardPanel->hide(true); });
    connect(m_synthesizedTyping, &SynthesizedTyping::failed, this, &AppModel::typeTextFailure);
    // A snippet copied by its shortcut hides the panel, clearing its query; a run that failed is
    // told as typing's failures are.
    connect(m_snippetShortcutRunner, &SnippetShortcutRunner::copied, m_clipboardPanel,
            [this] { m_clipboardPanel->hide(true); });
    connect(m_snippetShortcutRunner, &SnippetShortcutRunner::failed, this, &AppModel::typeTextFailure);
    // No snippet shortcut runs while another authentication, a protecting save or the typing
    // permission window is on screen.
    const auto blockSnippetRuns = [this] {
        m_snippetShortcutRunner->setBlocked(
            m_clipboardModel->coordinator()->phase().isAuthenticating() ||
            m_editor->selectionPhase() == ClipboardEditorModel::SelectionPhase::authenticating ||
            m_editor->commitPhase() == ClipboardEditorModel::CommitPhase::protecting || m_accessibility->isPresented());
    };
    connect(m_clipboardModel->coordinator(), &ClipboardStateCoordinator::phaseChanged, this, blockSnippetRuns);
    connect(m_editor, &ClipboardEditorModel::selectionPhaseChanged, this, blockSnippetRuns);
    connect(m_editor, &ClipboardEditorModel::commitPhaseChanged, this, blockSnippetRuns);
    connect(m_accessibility, &AccessibilityPermissionModel::isPresentedChanged, this, blockSnippetRuns);
    blockSnippetRuns();
    // The clipboard model's requests reach this model while both exist.
    connect(m_clipboardModel, &ClipboardModel::typeTextRequested, this,
            [this](const QString &text, const std::optional<RunningApp> &target) { typeText(text, target); });
    connect(m_clipboardModel, &ClipboardModel::editorRequested, this,
            [this](const ClipboardEditorDestination &destination) { openEditor(destination); });
    connect(m_editor, &ClipboardEditorModel::presentationRequested, this, [this] { presentEditor(); });
    connect(m_clipboardModel, &ClipboardModel::dismissRequested, this, [this] { dismissClipboard(); });
    connect(m_clipboardModel, &ClipboardModel::retryStorageRequested, this, [this] { retryStorage(); });
}

void AppModel::advanceLifecycle(Lifecycle next)
{
    if (next > m_lifecycle)
        m_lifecycle = next;
}

std::optional<RunningApp> AppModel::activeApplication()
{
    if (m_activeApplicationSource)
        return m_activeApplicationSource();
    if (!m_activeApplication)
        m_activeApplication = std::make_unique<X11ActiveApplication>();
    return m_activeApplication->current();
}

QString AppModel::desktopIdOf(std::uint32_t window)
{
    if (m_desktopIdSource)
        return m_desktopIdSource(window);
    if (!m_activeApplication)
        m_activeApplication = std::make_unique<X11ActiveApplication>();
    return m_activeApplication->desktopIdOf(window);
}

void AppModel::toggleClipboard()
{
    if (isStopping())
        return;
    if (!m_welcome.hasSeenWelcome()) {
        showWelcome();
        return;
    }
    cancelTyping();
    m_clipboardPanel->toggle(m_activationTime);
}

void AppModel::showClipboardOrWelcome()
{
    if (!m_welcome.hasSeenWelcome()) {
        showWelcome();
        return;
    }
    if (isStopping())
        return;
    cancelTyping();
    m_clipboardPanel->show(false);
}

void AppModel::showWelcome()
{
    if (isStopping())
        return;
    cancelTyping();
    m_clipboardPanel->hide(false);
    Q_EMIT welcomeRequestChanged(++m_welcomeRequest);
}

void AppModel::cancelTyping()
{
    m_snippetShortcutRunner->cancel();
    m_synthesizedTyping->cancel();
}

void AppModel::openEditor(const std::optional<ClipboardEditorDestination> &destination)
{
    if (isStopping())
        return;
    if (!m_welcome.hasSeenWelcome()) {
        showWelcome();
        return;
    }
    // Unlocked items stay unlocked while the editor opens.
    m_unlockSession->beginPresentation(ItemUnlockSession::Presentation::openingEditor);
    m_editor->perform(ClipboardEditorAction::open(destination.value_or(ClipboardEditorDestination::library())));
}

void AppModel::openSnippet(const QUuid &snippet)
{
    openEditor(ClipboardEditorDestination::snippetOf(snippet, ClipboardEditorField::shortcut));
}

void AppModel::presentEditor()
{
    if (isStopping())
        return;
    // The editor's presentation begins before the opening one ends, so the set of presentations is
    // never empty in between (which would lock every item).
    ItemUnlockSession *session = m_unlockSession;
    session->beginPresentation(ItemUnlockSession::Presentation::editor);
    session->endPresentation(ItemUnlockSession::Presentation::openingEditor);
    m_telemetry.record(TelemetryEvent::screenViewed(TelemetryEvent::Screen::editor));
    Q_EMIT editorRequestChanged(++m_editorRequest);
}

void AppModel::dismissClipboard()
{
    m_clipboardPanel->hide(true);
}

void AppModel::typeText(const QString &text, const std::optional<RunningApp> &target)
{
    if (isStopping())
        return;
    SynthesizedTyping::Request request;
    request.text = text;
    request.target = target;
    request.intervalMilliseconds = m_synthesizedTyping->configuredInterval();
    m_synthesizedTyping->type(std::move(request));
}

void AppModel::typeTextFailure(const QString &message, const CancellationToken &task)
{
    if (isStopping())
        return;
    m_clipboardPanel->show(true);
    if (!task.isCancelled())
        m_clipboardModel->coordinator()->setPresentation(ClipboardStateCoordinator::Presentation::error(message));
}

QCoro::Task<> AppModel::typeCurrentClipboard()
{
    if (!m_clipboardTypingShortcut->isEnabled() || isStopping())
        co_return;
    if (!m_welcome.hasSeenWelcome()) {
        showWelcome();
        co_return;
    }
    // The application the person was in when asked, before anything is waited for.
    const std::optional<RunningApp> target = activeApplication();
    const QPointer<AppModel> self(this);
    const std::shared_ptr<SystemClipboard> clipboard = m_clipboard;
    const auto read = [clipboard](std::stop_token stop) { return clipboard->currentText(stop); };
    std::optional<QString> text;
    try {
        std::optional<QString> current = co_await runBlocking(m_pools.data, m_lifetime.token(), read);
        text = std::move(current);
    } catch (...) {
        // Cancelled with the model: nothing to type.
        co_return;
    }
    if (!self || !text || text->isEmpty())
        co_return;
    typeText(*text, target);
}

QCoro::Task<> AppModel::syncSnippetLibrary(CancellationToken token)
{
    QCoro::Task<> loop = SnippetLibrarySync::run(m_snippetLibrary, m_history, m_loopFollowers, token);
    co_await loop;
}

} // namespace lumetra
