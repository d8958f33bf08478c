#pragma once
// The tray icon and its menu: the application's permanent place on screen. The icon tells whether
// recording is paused (our own drawing while it runs; the theme's media-playback-pause, else our
// own, while paused) and its tooltip is its label, which also says when copies fail for a full disk. The menu offers
// the panel (with the global toggle combination shown after a tab, following its changes), the editor, the recording
// pause, the panel's size and place, the settings, a Help submenu and Quit. The icon's clicks are decided by the
// StatusBarClickHandler; popUpMenu() is what a menu click does. With no tray host the icon stays hidden and the
// application runs on: the global shortcut and a second launch still reach the panel.
//
// Threading: GUI thread only.
#include "app/panel/ClipboardPanelLayout.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace lumetra {

class AppTelemetry;
class AppUpdater;
class GlobalHotKeyRegistry;
class RecordingPauseModel;

class StatusBarScene : public QObject {
    Q_OBJECT

public:
    // What the menu's entries do; each may be empty (the entry then does nothing).
    struct Actions {
        std::function<void()> onToggleClipboard;
        std::function<void()> onOpenEditor;
        std::function<void()> onOpenWelcome;
        std::function<void()> onOpenSettings;
        std::function<void()> onAbout;
        std::function<void()> onQuit;
        std::function<void(const ClipboardPanelAction &)> onConfigureClipboard;
    };

    // The pause intervals the menu offers, in minutes.
    static const QList<int> &pauseIntervalsInMinutes();

    // Makes the icon and the menu and shows the icon. Every reference must outlive the scene.
    StatusBarScene(AppUpdater &updater, AppTelemetry &telemetry, GlobalHotKeyRegistry &hotKeys,
                   RecordingPauseModel &recordingPause, ClipboardPanelLayout *clipboardLayout, Actions actions,
                   QObject *parent = nullptr);
    ~StatusBarScene() override;

    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu.get(); }
    QMenu *pauseMenu() const { return m_pauseMenu; }
    QAction *toggleAction() const { return m_toggle; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    // The icon's label: "Lumetra", or "Lumetra, recording paused"; while copies fail for a full
    // disk, the sentence that says so (after the pause's label when paused).
    QString label() const;
    // Whether copies fail to be recorded because the disk is full (ClipboardModel::isDiskFull).
    void setDiskFull(bool full);
    // Opens the menu at the pointer.
    void popUpMenu();

    // The two icons, drawn at the usual tray sizes.
    static QIcon runningIcon();
    static QIcon pausedIcon();

private:
    void refreshIcon();
    void refreshToggleTitle();
    void rebuildPauseMenu();
    void reportEmbedding();

    GlobalHotKeyRegistry &m_hotKeys;
    RecordingPauseModel &m_recordingPause;
    const Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_pauseMenu = nullptr;
    QAction *m_toggle = nullptr;
    QAction *m_checkForUpdates = nullptr;
    QTimer *m_embeddingTimer = nullptr;
    bool m_diskFull = false;
};

} // namespace lumetra
