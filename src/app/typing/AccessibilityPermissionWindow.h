#pragma once
// The window "accessibility-permission" ("Typing into Other Apps"): whether Lumetra can type into
// other applications in this session, and when it cannot, why and what to do, drawn from the shared
// permission model.
//
// 460 px wide, as tall as its content: the application's icon, a heading ("Typing Is Available" or
// "Typing Isn't Available Here"), the explanation (a native Wayland session, whose applications do
// not receive our keys, or an X server without XTest; log in to an X11 session), the status, the
// model's error, and the row of "Not Now" and the primary element, the one way to the typing help:
// "Restarting…" with a busy bar while the model restarts, else "Restart Lumetra" once the help was
// opened, else "Opening…" while it requests, else "Open Typing Help…". Return presses the primary
// button.
//
// While the model requests or restarts the row is disabled, and neither Escape nor closing the
// window does anything. Otherwise Escape and "Not Now" stop the presentation (the scenes then close
// the window), and the window going away stops it too, so the next presentation opens it again.
// Each time it is shown, the access is checked again. The window starts the model's operations and
// keeps no handle to them: they run to their end with the application, not the window.
//
// Threading: GUI thread.
#include "app/tasks/Cancellation.h"

#include <QPushButton>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace lumetra {

class AccessibilityPermissionModel;
class TypingErrorLine;
class TypingStatusLabel;

class AccessibilityPermissionExplanation : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 460;

    struct Services {
        // The model's operations run under it.
        CancellationToken lifetime;
    };

    // `permission` must outlive the window.
    AccessibilityPermissionExplanation(AccessibilityPermissionModel *permission, Services services,
                                       QWidget *parent = nullptr);

    // While the model requests or restarts.
    bool isBusy() const;

    QLabel *titleLabel() const { return m_title; }
    QLabel *explanationLabel() const { return m_explanation; }
    TypingStatusLabel *statusLabel() const { return m_status; }
    // The error line; null while the model has no error.
    TypingErrorLine *errorLine() const;
    QWidget *buttonRow() const { return m_row; }
    QPushButton *notNowButton() const { return m_notNow; }
    // The primary button; null while the model restarts (the busy bar and "Restarting…" show).
    QPushButton *primaryButton() const;
    QLabel *restartingLabel() const { return m_restartingLabel; }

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
    void primaryClicked();

    AccessibilityPermissionModel *const m_permission;
    const Services m_services;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_explanation = nullptr;
    TypingStatusLabel *m_status = nullptr;
    TypingErrorLine *m_error = nullptr;
    QWidget *m_row = nullptr;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_primary = nullptr;
    QWidget *m_restarting = nullptr;
    QProgressBar *m_restartingBar = nullptr;
    QLabel *m_restartingLabel = nullptr;
};

} // namespace lumetra
