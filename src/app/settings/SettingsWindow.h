#pragma once
// The settings window: a sidebar of the six pages ("Settings"), the current page in a scroll area,
// and a toolbar with Back and Forward (Ctrl+[ and Ctrl+]). Everything it shows is drawn from the
// settings model's navigation, so the window reopens on the page (and with the back and forward
// history) it showed when it was closed. The page view is made anew at every page change, so a
// page's own state (an open alert, a pending error) does not survive leaving it. The window's title
// names the current page and the application ("General — Lumetra Settings"). Escape (when no
// control of the page takes it) and Ctrl+W close the window. The sidebar's current row is filled
// with the accent colour while the sidebar has the keyboard focus and with a neutral grey otherwise.
// Each time the window is shown, the per-application rules refresh their names and then the
// snippet shortcuts reload.
//
// Threading: GUI thread only.
#include "app/settings/SettingsPage.h"
#include "app/settings/SettingsPageInputs.h"
#include "app/settings/SettingsPageServices.h"
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QKeyEvent;
class QListWidget;
class QScrollArea;
class QSplitter;
class QToolBar;

namespace lumetra {

class SettingsModel;
class UserDefaults;

class SettingsWindow : public QMainWindow {
    Q_OBJECT
public:
    // `model` and `defaults` (the stored settings the pages show) must outlive the window, and so
    // must `services`; the window's work is cancelled with `lifetime`.
    SettingsWindow(SettingsModel *model, UserDefaults &defaults, const CancellationToken &lifetime,
                   SettingsPageServices services = {}, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    static constexpr int minimumWidth = 700;
    static constexpr int minimumHeight = 500;
    static constexpr int sidebarMinimumWidth = 190;
    static constexpr int sidebarMaximumWidth = 220;
    static constexpr int detailMinimumWidth = 480;

    SettingsModel *model() const { return m_model; }
    QListWidget *sidebar() const { return m_sidebar; }
    QWidget *sidebarColumn() const { return m_sidebarColumn; }
    QToolBar *toolBar() const { return m_toolBar; }
    QAction *backAction() const { return m_back; }
    QAction *forwardAction() const { return m_forward; }
    // Ctrl+W (and the desktop's other close keys).
    QAction *closeAction() const { return m_close; }
    QScrollArea *pageHost() const { return m_pageHost; }
    // The view of the page shown, and which page it is.
    QWidget *pageView() const { return m_pageView; }
    SettingsPage shownPage() const { return m_shownPage; }
    // The stored settings as read for the page shown.
    const SettingsPageInputs &pageInputs() const { return m_pageInputs; }

Q_SIGNALS:
    // The work that runs when the window is shown ended (or was cancelled by a hide).
    void appearanceFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Brings the sidebar, the page, the title and the toolbar in line with the navigation.
    void follow();
    void updateSidebarIcons();
    // The sidebar's selection colours for its focus.
    void updateSidebarPalette();
    void showPage(SettingsPage page);
    QWidget *makePageView(SettingsPage page);
    QWidget *makeShortcutsPage();
    QCoro::Task<> appear(CancellationToken token);

    SettingsModel *const m_model;
    UserDefaults &m_defaults;
    SettingsPageInputs m_pageInputs;
    const CancellationToken m_lifetime;
    const SettingsPageServices m_services;
    QWidget *m_sidebarColumn = nullptr;
    QListWidget *m_sidebar = nullptr;
    QScrollArea *m_pageHost = nullptr;
    QSplitter *m_splitter = nullptr;
    QToolBar *m_toolBar = nullptr;
    QAction *m_back = nullptr;
    QAction *m_forward = nullptr;
    QAction *m_close = nullptr;
    QPointer<QWidget> m_pageView;
    SettingsPage m_shownPage = SettingsPage::general;
    bool m_following = false;
    CancellationSource m_appearance;
};

} // namespace lumetra
