#pragma once
// The logic of the locked-item placeholder: which unlock runs (the inline fingerprint cue's, or the
// login password's), what the prompt says, whether the buttons take input, and the sentence the
// owner returned last. It never unlocks anything itself: it makes authentication requests and hands
// them to the owner's unlock callback, at most one unlock at a time.
//
// Threading: GUI thread only; the unlock runs as a coroutine on the GUI thread, started on the next
// turn of the event loop. A cancelled unlock changes nothing after its cancellation.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/store/ItemAuthenticationRequest.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class SecureItemLockedState : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        idle,                // no unlock runs and the fingerprint cue is not shown
        waitingForView,      // the cue is shown and waits until its window takes input
        embedded,            // the owner evaluates the cue's (fingerprint) request
        switchingToPassword, // the user asked for the password while the fingerprint scan runs
        password,            // the owner evaluates a password request
    };
    Q_ENUM(Phase)

    using Request = std::shared_ptr<ItemAuthenticationRequest>;
    // A fresh request (with a fresh authentication context) and what it can do, read once when it
    // was made.
    struct MadeRequest {
        Request request;
        bool canAuthenticate = false;
        // It authenticates with the fingerprint reader (the only embedded way here).
        bool usesFingerprint = false;
    };
    using RequestFactory = std::function<MadeRequest(ItemAuthenticationRequest::Method method)>;
    // The owner's unlock: authenticates with exactly this request and unlocks the item; answers
    // the sentence to show, or nothing when the item was unlocked or the user cancelled.
    using OnUnlock = std::function<QCoro::Task<std::optional<QString>>(Request request)>;

    explicit SecureItemLockedState(RequestFactory makeRequest, QObject *parent = nullptr);

    // Requests over fresh authentication contexts made from `settings`: the fingerprint method
    // can authenticate when fprintd has a reader with enrolled fingers of the user (asked when the
    // request is made, a short D-Bus call), the password method when a password prompt is set.
    static RequestFactory requestsWith(AuthenticationSettings settings);
    // The same over the process-wide authentication defaults as they are when each request is made.
    static RequestFactory defaultRequests();
    ~SecureItemLockedState() override;

    // Inputs, set by the owner.
    // The owner already authenticates this item: the view starts nothing of its own.
    void setAuthenticating(bool authenticating);
    bool isAuthenticating() const { return m_authenticating; }
    void setOnUnlock(OnUnlock onUnlock) { m_onUnlock = std::move(onUnlock); }

    // View state.
    Phase phase() const { return m_phase; }
    const std::optional<QString> &error() const { return m_error; }
    // The request the fingerprint cue shows; a new request always gets a new cue.
    const Request &authentication() const { return m_authentication.request; }
    // The request the owner evaluates now.
    const Request &activeRequest() const { return m_activeRequest; }
    bool hasUnlockTask() const { return m_unlockTask.has_value(); }

    // Derived values.
    // The cue is shown while waiting for its window, during its scan and while that scan ends.
    bool showsEmbeddedAuthentication() const;
    QString prompt() const;
    // The primary button's title ("Use Password…" while the cue is shown, else "Unlock").
    QString primaryTitle() const;
    // Both buttons (the primary one and the hidden unlock) take input.
    bool buttonsEnabled() const;

    // Events.
    void viewShown();
    // The cue of `request` reports that its window is visible and active. Only the first report
    // for the current request while waiting starts the unlock.
    void embeddedViewDidBecomeReady(const Request &request);
    void performPrimaryAction();
    // The hidden button and the unlock shortcut.
    void unlock();
    void usePassword();
    // The view leaves the screen: ends both requests and the unlock; the error stays.
    void cancelAuthentication();

Q_SIGNALS:
    // Any of the view state or the derived values may have changed.
    void changed();

private:
    void prepareAuthentication();
    void startUnlock(Request request);
    QCoro::Task<> runUnlock(Request request, CancellationToken token);
    MadeRequest makeRequest(ItemAuthenticationRequest::Method method) const;

    const RequestFactory m_makeRequest;
    OnUnlock m_onUnlock;
    bool m_authenticating = false;
    std::optional<QString> m_error;
    MadeRequest m_authentication;
    Request m_activeRequest;
    std::optional<Job<void>> m_unlockTask;
    Phase m_phase = Phase::idle;
    // Cancels a running unlock when the state goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
