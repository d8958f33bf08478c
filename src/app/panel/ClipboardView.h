#pragma once
// The whole content of the clipboard panel, drawn from the panel's view model: one of three screens
// after the storage's state (opening; unavailable with Retry and the save-copy-and-reset recovery;
// ready, see ClipboardReadyScreen), and the two confirmations, resetting the storage and deleting a
// snippet, as window-modal message boxes on the panel. The view keeps no state of its own: every
// intent goes back to the model as a call, and whatever the model changes is shown again.
//
// Keys: Escape on every screen (the panel's exit), Return on the unavailable screen (it presses
// Retry, the default button); everything else belongs to the ready screen. Return and Type Text's
// shortcut pressed while the storage opens are kept (the last one) and act on the selection once
// the ready screen shows; a hide, or storage that cannot be opened, drops them.
//
// Threading: GUI thread only.
#include "app/clipboard/ClipboardModel.h"
#include "app/detail/ClipboardDetailServices.h"
#include "app/panel/ClipboardReadyScreen.h"
#include "app/panel/ClipboardViewServices.h"
#include "app/tasks/Cancellation.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace lumetra {

class ClipboardModel;

namespace panel {
class EmptyStateWidget;
}

class ClipboardView : public QWidget {
    Q_OBJECT

public:
    // Asks the host to hide the panel; true also clears the query.
    using OnHide = std::function<void(bool clearQuery)>;

    using Services = ClipboardViewServices;

    enum class Screen { opening, unavailable, ready };

    // `model` must outlive the view. The folder chooser of the reset becomes a window-modal dialog on
    // the view's window.
    ClipboardView(ClipboardModel *model, Services services, OnHide onHide, QWidget *parent = nullptr);
    ~ClipboardView() override;

    ClipboardModel *model() const { return m_model; }
    Screen screen() const { return m_screen; }
    // The ready screen; none on the other screens.
    ClipboardReadyScreen *readyScreen() const { return m_ready; }
    // The unavailable screen's parts: its text, its two buttons (hidden while the recovery works)
    // and its progress line.
    panel::EmptyStateWidget *unavailableState() const { return m_unavailableState; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *resetButton() const { return m_reset; }
    QWidget *resettingProgress() const { return m_resetting; }
    // The confirmations while shown; none otherwise.
    QMessageBox *resetConfirmation() const { return m_resetConfirmation; }
    QMessageBox *deleteConfirmation() const { return m_deleteConfirmation; }

    // The panel's Escape (its exit command).
    void handleEscape();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followLifecycle();
    void followPresentation();
    void showResetConfirmation();
    void showDeleteConfirmation();

    ClipboardModel *const m_model;
    const QPointer<ClipboardModel> m_modelGuard;
    const Services m_services;
    const OnHide m_onHide;
    Screen m_screen = Screen::opening;
    QStackedWidget *m_screens;
    QWidget *m_opening;
    QWidget *m_unavailable;
    panel::EmptyStateWidget *m_unavailableState;
    QPushButton *m_retry;
    QPushButton *m_reset;
    QWidget *m_resetting;
    QPointer<ClipboardReadyScreen> m_ready;
    QPointer<QMessageBox> m_resetConfirmation;
    QPointer<QMessageBox> m_deleteConfirmation;
    // The action of a key pressed on the opening screen, run once the ready screen shows.
    std::optional<ClipboardItemAction> m_keyBeforeReady;
};

} // namespace lumetra
