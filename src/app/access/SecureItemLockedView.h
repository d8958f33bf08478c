#pragma once
// The placeholder shown instead of a secure item's content while it is locked: the lock symbol
// with the inline fingerprint cue at its corner, the title and prompt, the primary button ("Use
// Password…" while the cue is shown, else "Unlock") and the owner's last failure sentence in red.
// The logic is SecureItemLockedState; this widget draws it and turns showing, hiding, clicks,
// shortcuts and the cue's readiness into its events. The view never unlocks anything: the owner's
// unlock callback does, with the request the view hands it.
//
// The primary button answers to the password shortcut (Return) and a hidden unlock to the unlock
// shortcut (Ctrl+U), both anywhere in the view's window while the view is shown.
//
// Threading: GUI thread only.
#include "app/access/SecureItemLockedState.h"

#include <QKeyCombination>
#include <QPointer>
#include <QWidget>

class QLabel;
class QShortcut;
class QVBoxLayout;

namespace lumetra {

class EmbeddedFingerprintCue;

namespace detail {
class LockedViewButton;
}

class SecureItemLockedView : public QWidget {
    Q_OBJECT

public:
    // Requests come from `makeRequest`; the application's are made over the process-wide
    // authentication defaults.
    explicit SecureItemLockedView(QWidget *parent = nullptr);
    explicit SecureItemLockedView(SecureItemLockedState::RequestFactory makeRequest, QWidget *parent = nullptr);
    ~SecureItemLockedView() override;

    // Inputs from the owner.
    void setAuthenticating(bool authenticating) { m_state.setAuthenticating(authenticating); }
    void setOnUnlock(SecureItemLockedState::OnUnlock onUnlock) { m_state.setOnUnlock(std::move(onUnlock)); }
    void setUnlockShortcut(QKeyCombination keys);
    void setPasswordShortcut(QKeyCombination keys);
    QKeyCombination unlockShortcut() const { return m_unlockKeys; }
    // Whether the two shortcuts answer at all (true at first); the owner turns them off while the
    // placeholder stands for an item that is no longer the one selected, so that its keys reach the
    // owner instead.
    void setKeysEnabled(bool enabled);
    bool keysEnabled() const { return m_keysEnabled; }
    QKeyCombination passwordShortcut() const { return m_passwordKeys; }

    SecureItemLockedState &state() { return m_state; }
    const SecureItemLockedState &state() const { return m_state; }

    // What is shown, for tests and the screenshots.
    QString titleText() const;
    QString promptText() const;
    QString primaryButtonTitle() const;
    QString primaryButtonShortcutText() const;
    std::optional<QString> errorText() const;
    QColor errorColor() const;
    bool isPrimaryButtonEnabled() const;
    // The cue shown now, or null.
    EmbeddedFingerprintCue *fingerprintCue() const { return m_cue; }
    void clickPrimaryButton();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void restyle();

    SecureItemLockedState m_state;
    QKeyCombination m_unlockKeys = QKeyCombination(Qt::CTRL, Qt::Key_U);
    QKeyCombination m_passwordKeys = QKeyCombination(Qt::Key_Return);
    bool m_onScreen = false;

    QWidget *m_lockFrame = nullptr;
    QLabel *m_lock = nullptr;
    QPointer<EmbeddedFingerprintCue> m_cue;
    QLabel *m_cueCaption = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_prompt = nullptr;
    detail::LockedViewButton *m_button = nullptr;
    QLabel *m_error = nullptr;
    bool m_keysEnabled = true;
    QShortcut *m_primaryShortcut = nullptr;
    QShortcut *m_unlockShortcut = nullptr;
};

} // namespace lumetra
