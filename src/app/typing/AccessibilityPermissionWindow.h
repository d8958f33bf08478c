#pragma once
// The window "accessibility-permission" ("Accessibility Access"): why Lumetra cannot type into other
// applications in this session and what to do about it, drawn from the shared permission model.
//
// 460 px wide, as tall as its content: the application's icon, a title, the explanation (a native
// Wayland session, whose applications do not receive our keys, or an X server without XTest; log in
// to an X11 session), the status, the link "Typing help", the model's error, and the row of the help
// button, "Not Now" and the primary element: "Restarting…" with a busy bar while the model restarts,
// else "Restart Lumetra" once setup started, else "Opening…" while it requests, else "Open Typing
// Help…". Return presses the primary button. The help is a popup below its button with the steps and
// "Show Lumetra in File Manager" (our executable, through the desktop hand-off).
//
// While the model requests or restarts the row and the link are disabled, the help cannot open,
// and neither Escape nor closing the window does anything. Otherwise Escape and "Not Now" stop the
// presentation (the scenes then close the window), and the window going away stops it too, so the
// next presentation opens it again. Each time it is shown, the permission is checked again. The
// window starts the model's operations and keeps no handle to them: they run to their end with the
// application, not the window.
//
// Threading: GUI thread; the file manager is asked on the pool given.
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QToolButton;

namespace lumetra {

class AccessibilityPermissionModel;
class DesktopHandoff;
class TypingErrorLine;
class TypingStatusLabel;
class WorkerPool;

class AccessibilityPermissionExplanation : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 460;
    static constexpr int helpWidth = 320;

    struct Services {
        // Shows our executable in the file manager; on `pool`, under `lifetime`.
        std::shared_ptr<DesktopHandoff> desktop;
        WorkerPool *pool = nullptr;
        CancellationToken lifetime;
    };

    // `permission` must outlive the window.
    AccessibilityPermissionExplanation(AccessibilityPermissionModel *permission, Services services,
                                       QWidget *parent = nullptr);
    ~AccessibilityPermissionExplanation() override;

    // While the model requests or restarts.
    bool isBusy() const;
    bool showsHelp() const;
    // Opens or closes the help (opening does nothing while busy).
    void setShowsHelp(bool shows);

    QLabel *titleLabel() const { return m_title; }
    QLabel *explanationLabel() const { return m_explanation; }
    TypingStatusLabel *statusLabel() const { return m_status; }
    QPushButton *linkButton() const { return m_link; }
    // The error line; null while the model has no error.
    TypingErrorLine *errorLine() const;
    QWidget *buttonRow() const { return m_row; }
    QToolButton *helpButton() const { return m_help; }
    QPushButton *notNowButton() const { return m_notNow; }
    // The primary button; null while the model restarts (the busy bar and "Restarting…" show).
    QPushButton *primaryButton() const;
    QLabel *restartingLabel() const { return m_restartingLabel; }
    // The help popup while it is open.
    QFrame *helpPopup() const { return m_popup; }
    QPushButton *showInFileManagerButton() const { return m_showInFileManager; }

    // "Show Lumetra in File Manager": closes the help and asks the file manager.
    void showInFileManager();

Q_SIGNALS:
    // The file manager was asked (or the asking failed, which is logged).
    void fileManagerAsked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();
    void restyle();
    void fitHeight();
    void linkClicked();
    void primaryClicked();
    QCoro::Task<> askFileManager(CancellationToken token);

    AccessibilityPermissionModel *const m_permission;
    const Services m_services;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_explanation = nullptr;
    TypingStatusLabel *m_status = nullptr;
    QPushButton *m_link = nullptr;
    TypingErrorLine *m_error = nullptr;
    QWidget *m_row = nullptr;
    QToolButton *m_help = nullptr;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_primary = nullptr;
    QWidget *m_restarting = nullptr;
    QProgressBar *m_restartingBar = nullptr;
    QLabel *m_restartingLabel = nullptr;
    QPointer<QFrame> m_popup;
    QPointer<QPushButton> m_showInFileManager;
};

} // namespace lumetra
