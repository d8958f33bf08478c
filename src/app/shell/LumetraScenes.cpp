#include "app/shell/LumetraScenes.h"

#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/editor/ClipboardEditorCloseConfirmation.h"
#include "app/editor/ClipboardEditorWindow.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AboutDialog.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppModel.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/shell/StatusBarScene.h"
#include "app/shell/WelcomeView.h"
#include "app/shell/WindowPresenter.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/BuildSettings.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/AccessibilityPermissionWindow.h"
#include "app/ui/AppCommand.h"
#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/x11/PanelWindowSystem.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>

namespace lumetra {

LumetraScenes::LumetraScenes(AppModel &model, AppDelegate &delegate, SceneServices services, QObject *parent)
    : QObject(parent), m_model(model), m_delegate(delegate), m_services(std::move(services)),
      m_presenter(std::make_unique<WindowPresenter>())
{
    StatusBarScene::Actions actions;
    actions.onToggleClipboard = [this] { m_model.toggleClipboard(); };
    actions.onOpenEditor = [this] { m_model.openEditor(); };
    actions.onOpenWelcome = [this] { m_model.showWelcome(); };
    actions.onOpenSettings = [this] { openSettings(); };
    actions.onAbout = [] { showAboutPanel(); };
    actions.onQuit = [this] { quit(); };
    actions.onConfigureClipboard = [this](const ClipboardPanelAction &action) {
        if (m_model.lifecycle() == AppModel::Lifecycle::stopping)
            return;
        m_model.cancelTyping();
        m_model.clipboardPanel()->configure(action);
    };
    m_statusBar =
        new StatusBarScene(*m_model.updater(), m_services.telemetry, m_services.hotKeys, *m_model.recordingPause(),
                           m_model.clipboardPanel()->layout(), std::move(actions), this);
    // The icon's tooltip says when copies fail for a full disk, as the panel does.
    m_statusBar->setDiskFull(m_model.clipboardModel()->isDiskFull());
    connect(m_model.clipboardModel(), &ClipboardModel::diskFullChanged, m_statusBar, &StatusBarScene::setDiskFull);

    // The panel's window is made at its first show.
    ClipboardPanelController *panel = m_model.clipboardPanel();
    if (panel->window())
        installPanelCommands(panel->window());
    connect(panel, &ClipboardPanelController::windowMade, this, &LumetraScenes::installPanelCommands);

    // The delegate's actions, installed once the scenes exist (a recorded launch is replayed).
    wireDelegate();

    // Windows open on the model's requests only.
    connect(&m_model, &AppModel::editorRequestChanged, this, &LumetraScenes::openEditor);
    connect(&m_model, &AppModel::welcomeRequestChanged, this, [this](qint64 request) {
        if (request > 0)
            openWelcome();
    });
    if (m_model.welcomeRequest() > 0)
        openWelcome();
    AccessibilityPermissionModel *permission = m_model.accessibility();
    connect(permission, &AccessibilityPermissionModel::isPresentedChanged, this, [this, permission] {
        // Hidden, not closed: the window refuses a close while the model requests or restarts.
        if (!permission->isPresented() && m_permission)
            m_permission->hide();
    });
    connect(permission, &AccessibilityPermissionModel::presentationIDChanged, this, &LumetraScenes::openPermission);
}

LumetraScenes::~LumetraScenes()
{
    delete m_welcome.data();
    delete m_settings.data();
    delete m_editor.data();
    delete m_permission.data();
}

WelcomeView *LumetraScenes::welcomeWindow() const
{
    return m_welcome;
}

SettingsWindow *LumetraScenes::settingsWindow() const
{
    return m_settings;
}

ClipboardEditorWindow *LumetraScenes::editorWindow() const
{
    return m_editor;
}

AccessibilityPermissionExplanation *LumetraScenes::permissionWindow() const
{
    return m_permission;
}

void LumetraScenes::wireDelegate()
{
    // The delegate and the model both live for the whole process.
    AppModel *model = &m_model;
    connect(&m_delegate, &AppDelegate::reopenRequested, model, [model] { model->showClipboardOrWelcome(); });
    const QPointer<LumetraScenes> self(this);
    m_delegate.setOnQuit([self, model] {
        // However the quit came (answered, SIGTERM, the end of the session), nothing asks any more:
        // the editor closes and an unsaved draft goes with the process.
        if (self && self->m_editor) {
            if (auto *confirmation = self->m_editor->findChild<ClipboardEditorCloseConfirmation *>())
                confirmation->closeForQuit();
        }
        return model->stop();
    });
    m_delegate.setQuitConfirmation([self](std::function<bool()> mayAsk) -> QCoro::Task<bool> {
        if (!self)
            co_return true;
        const bool goesOn = co_await self->confirmQuit(std::move(mayAsk));
        co_return goesOn;
    });
    connect(&m_delegate, &AppDelegate::launched, this, &LumetraScenes::launch);
    if (const std::optional<AppDelegate::Launch> launched = m_delegate.launch())
        launch(launched->atLogin, launched->isRestart);
}

void LumetraScenes::launch(bool atLogin, bool isRestart)
{
    const QPointer<StatusBarScene> statusBar(m_statusBar);
    m_model.launch(atLogin, isRestart, m_statusBar->icon(), [statusBar] {
        if (statusBar)
            statusBar->popUpMenu();
    });
}

void LumetraScenes::quit()
{
    if (m_delegate.isQuitting()) {
        m_delegate.requestQuit();
        return;
    }
    // Runs at once up to the question, if any; the quit itself (and its watchdog) starts after it.
    quitWhenConfirmed(&m_delegate);
}

QCoro::Task<> LumetraScenes::quitWhenConfirmed(AppDelegate *delegate)
{
    // The delegate lives for the whole process.
    const bool goesOn = co_await delegate->confirmQuit();
    if (goesOn)
        delegate->requestQuit();
}

QCoro::Task<bool> LumetraScenes::confirmQuit(std::function<bool()> mayAsk)
{
    ClipboardEditorCloseConfirmation *confirmation =
        m_editor ? m_editor->findChild<ClipboardEditorCloseConfirmation *>() : nullptr;
    if (!confirmation)
        co_return true;
    const QPointer<LumetraScenes> self(this);
    confirmation->setPresentWindow([self] {
        if (self && self->m_editor)
            self->present(self->m_editor, false);
    });
    const bool goesOn = co_await confirmation->confirmQuit(std::move(mayAsk));
    co_return goesOn;
}

void LumetraScenes::openWelcome()
{
    if (!m_welcome) {
        WelcomeView::Actions actions;
        actions.openSettings = [this] { openSettings(); };
        AppModel *model = &m_model;
        actions.onStart = [model] { model->completeWelcome(); };
        actions.onRecordingSettings = [model] { model->settingsModel()->navigate(SettingsPage::recordingRules); };
        m_welcome =
            new WelcomeView(m_services.defaults, m_services.hotKeys, *m_model.snippetShortcuts(), m_services.loginItem,
                            m_services.telemetry, m_services.lifetime, std::move(actions));
        m_welcome->setWindowTitle(strings::text("Welcome to Lumetra"));
        m_welcome->setWindowIcon(applicationIcon());
        installCommands(m_welcome);
    }
    present(m_welcome, true);
    // Through the panel's window layer as well: the window the person was in becomes the one the
    // panel opened after the welcome types into (the welcome itself, a window activated there,
    // never becomes that window, however soon after its close the panel shows).
    if (PanelWindowSystem *windows = m_model.panelWindows(); windows && m_welcome->windowHandle())
        windows->activate(m_welcome->windowHandle(), m_model.activationTime());
}

void LumetraScenes::openSettings()
{
    // The window it is asked from: one of ours with a frame, not the panel or a menu.
    QWidget *origin = QApplication::activeWindow();
    if (origin && (origin == m_settings || !origin->isVisible() ||
                   (origin->windowType() != Qt::Window && origin->windowType() != Qt::Dialog)))
        origin = nullptr;
    if (!m_settings) {
        SettingsPageServices pages;
        pages.pools = &m_model.pools();
        pages.entries = m_model.systemClipboard()->desktopEntries();
        pages.icons = m_model.sourceAppIcons();
        pages.loginItem = &m_services.loginItem;
        pages.updater = m_model.updater();
        pages.telemetry = &m_services.telemetry;
        pages.offersAnalytics = !build::telemetryEndpoint().isEmpty();
        pages.desktop = std::make_shared<XdgDesktopHandoff>();
        pages.clipboard = m_model.systemClipboard();
        pages.hotKeys = &m_services.hotKeys;
        pages.clipboardTyping = m_model.clipboardTypingShortcut();
        pages.accessibility = m_model.accessibility();
        m_settings = new SettingsWindow(m_model.settingsModel(), m_services.defaults, m_services.lifetime, pages);
        installCommands(m_settings);
    }
    // Over the window it was asked from, else on the screen under the pointer.
    if (!m_settings->isVisible())
        placeCentred(m_settings, origin);
    present(m_settings, false);
}

void LumetraScenes::openEditor()
{
    const bool made = !m_editor;
    if (made) {
        m_editor = new ClipboardEditorWindow(
            *m_model.editor(), {m_model.sourceAppIcons(), m_services.lifetime, m_model.workspaceEvents()});
        installCommands(m_editor);
    }
    present(m_editor, made);
}

void LumetraScenes::openPermission()
{
    if (!m_permission) {
        m_permission = new AccessibilityPermissionExplanation(m_model.accessibility(), {m_services.lifetime});
        installCommands(m_permission);
    }
    present(m_permission, true);
}

void LumetraScenes::placeCentred(QWidget *window, const QWidget *over)
{
    const QPoint pointer = QCursor::pos();
    const QScreen *screen = over ? over->screen() : QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame the window manager adds is known only for a window shown before; its size is close.
    const QSize margins = window->frameGeometry().size() - window->geometry().size();
    QRect frame(QPoint(), window->size() + margins);
    frame.moveCenter(over ? over->frameGeometry().center() : available.center());
    // Kept on the screen, its title bar first.
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    window->move(frame.topLeft());
}

void LumetraScenes::present(QWidget *window, bool centred)
{
    if (centred && !window->isVisible()) {
        // A window sized by its content takes that size before it is placed.
        if (!window->testAttribute(Qt::WA_Resized))
            window->adjustSize();
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    m_presenter->present(window, m_model.activationTime());
}

void LumetraScenes::installCommands(QWidget *window)
{
    QAction *editor = makeAppCommandAction(
        AppCommand::openClipboardEditor, [this] { m_model.openEditor(); }, window);
    editor->setShortcutContext(Qt::WindowShortcut);
    window->addAction(editor);
    installPanelCommands(window);
}

void LumetraScenes::installPanelCommands(QWidget *window)
{
    // The actions belong to the window when the scenes own it too, else to the scenes: the panel's
    // window outlives them.
    QObject *owner = window == m_model.clipboardPanel()->window() ? static_cast<QObject *>(this) : window;
    for (QAction *action : {makeAppCommandAction(
                                AppCommand::settings, [this] { openSettings(); }, owner),
                            makeAppCommandAction(
                                AppCommand::quit, [this] { quit(); }, owner)}) {
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
}

} // namespace lumetra
