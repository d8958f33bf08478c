#pragma once
// The application's scene description: the tray icon with its menu, and the windows opened on
// request, each made at its first request and reused ("welcome", "accessibility-permission",
// "clipboard-editor" and the settings window). It turns the application model's requests into
// windows: every change of the editor request counter opens (or brings forward) the editor, every
// welcome request the welcome window (also one made before the scenes existed), every new
// presentation of the permission model its window, which closes when the model stops presenting
// it. It installs the delegate's actions (reopen, quit, launch) and replays a launch the delegate
// recorded before. Each window of ours answers the application's commands as shortcuts (Clipboard
// Editor Ctrl+Shift+L, Settings Ctrl+comma, Quit Ctrl+Q); the editor window alone has a menu bar of
// its own. No window opens by itself and closing the last one never quits. A quit the user asks for
// (the tray's Quit, Ctrl+Q) first lets the open editor ask about unsaved changes; a Cancel there, or
// a failed save, calls the quit off. The settings window opens centred over the window of ours it
// was asked from, or else on the screen under the pointer.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace lumetra {

class AccessibilityPermissionExplanation;
class AppDelegate;
class AppModel;
class AppTelemetry;
class ClipboardEditorWindow;
class GlobalHotKeyRegistry;
class LoginItemModel;
class SettingsWindow;
class StatusBarScene;
class UserDefaults;
class WelcomeView;
class WindowPresenter;

// What the scenes' windows are built with; everything must outlive the scenes.
struct SceneServices {
    // The standard settings (the history period the welcome window offers).
    UserDefaults &defaults;
    GlobalHotKeyRegistry &hotKeys;
    AppTelemetry &telemetry;
    LoginItemModel &loginItem;
    // The windows' work is cancelled with it.
    CancellationToken lifetime;
};

class LumetraScenes : public QObject {
    Q_OBJECT

public:
    // Makes the tray icon and its menu, installs the delegate's actions and the observers, and
    // opens the welcome window when it was asked for before. Makes no other window.
    LumetraScenes(AppModel &model, AppDelegate &delegate, SceneServices services, QObject *parent = nullptr);
    ~LumetraScenes() override;

    // Installs the delegate's reopen, quit and launch actions, and replays a launch it recorded.
    void wireDelegate();
    // The model's launch, with the tray icon's clicks.
    void launch(bool atLogin, bool isRestart);

    StatusBarScene *statusBar() const { return m_statusBar; }
    // The windows; none before their first request.
    WelcomeView *welcomeWindow() const;
    SettingsWindow *settingsWindow() const;
    ClipboardEditorWindow *editorWindow() const;
    AccessibilityPermissionExplanation *permissionWindow() const;

    // Bring the window up (made when needed) and give it the focus.
    void openWelcome();
    void openSettings();
    void openEditor();
    void openPermission();

    // Whether quitting may go on as far as the editor window is concerned (its close confirmation
    // asks when the window is shown with unsaved changes).
    QCoro::Task<bool> confirmQuit(std::function<bool()> mayAsk);

private:
    // Moves the hidden `window` so that it is centred over `over` or, without it, on the screen
    // under the pointer; kept inside that screen's free area.
    static void placeCentred(QWidget *window, const QWidget *over);
    // Shows a window of ours in front, with the time of the key press that asked for it if any.
    void present(QWidget *window, bool centred);
    // The application's command shortcuts in one of our windows: the editor, the settings and quit.
    void installCommands(QWidget *window);
    // The settings and quit in the clipboard panel's window, whose own bindings carry the editor.
    void installPanelCommands(QWidget *window);
    void quit();
    static QCoro::Task<> quitWhenConfirmed(AppDelegate *delegate);

    AppModel &m_model;
    AppDelegate &m_delegate;
    SceneServices m_services;
    StatusBarScene *m_statusBar = nullptr;
    QPointer<WelcomeView> m_welcome;
    QPointer<SettingsWindow> m_settings;
    QPointer<ClipboardEditorWindow> m_editor;
    QPointer<AccessibilityPermissionExplanation> m_permission;
    std::unique_ptr<WindowPresenter> m_presenter;
};

} // namespace lumetra
