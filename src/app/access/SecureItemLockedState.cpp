#include "app/access/SecureItemLockedState.h"

#include "app/ui/InterfaceStrings.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QLoggingCategory>
#include <QPointer>

namespace lumetra {

namespace {

using Method = ItemAuthenticationRequest::Method;

// The owner's answer; a cancellation is silent, and so is a failure the owner should have turned
// into its sentence (it is logged).
QCoro::Task<std::optional<QString>> askOwner(SecureItemLockedState::OnUnlock onUnlock,
                                             SecureItemLockedState::Request request)
{
    if (!onUnlock)
        co_return std::nullopt;
    try {
        QCoro::Task<std::optional<QString>> asking = onUnlock(std::move(request));
        std::optional<QString> text = co_await asking;
        co_return text;
    } catch (const OperationCancelled &) {
    } catch (const std::exception &error) {
        qCWarning(appLog()).noquote() << "Could not unlock item: " << errorDescription(error);
    }
    co_return std::nullopt;
}

SecureItemLockedState::MadeRequest made(SecureItemLockedState::Request request)
{
    const bool canAuthenticate = request->canAuthenticate();
    const bool usesFingerprint = request->usesTouchID();
    return {std::move(request), canAuthenticate, usesFingerprint};
}

} // namespace

SecureItemLockedState::SecureItemLockedState(RequestFactory makeRequest, QObject *parent)
    : QObject(parent), m_makeRequest(std::move(makeRequest))
{}

SecureItemLockedState::RequestFactory SecureItemLockedState::requestsWith(AuthenticationSettings settings)
{
    return [settings = std::move(settings)](Method method) {
        return made(
            std::make_shared<ItemAuthenticationRequest>(method, std::make_shared<AuthenticationContext>(settings)));
    };
}

SecureItemLockedState::RequestFactory SecureItemLockedState::defaultRequests()
{
    return [](Method method) { return made(std::make_shared<ItemAuthenticationRequest>(method)); };
}

SecureItemLockedState::~SecureItemLockedState()
{
    // The requests may be evaluated on worker threads; ending them lets those evaluations go.
    if (m_authentication.request)
        m_authentication.request->invalidate();
    if (m_activeRequest)
        m_activeRequest->invalidate();
}

void SecureItemLockedState::setAuthenticating(bool authenticating)
{
    if (m_authenticating == authenticating)
        return;
    m_authenticating = authenticating;
    Q_EMIT changed();
}

bool SecureItemLockedState::showsEmbeddedAuthentication() const
{
    return m_phase == Phase::waitingForView || m_phase == Phase::embedded || m_phase == Phase::switchingToPassword;
}

QString SecureItemLockedState::prompt() const
{
    // No paired watch exists here: a usable cue is always the fingerprint reader's.
    if (m_authentication.request && m_authentication.canAuthenticate && m_authentication.usesFingerprint)
        return strings::text("Use your fingerprint or your login password to view or edit this item.");
    return strings::text("Enter your login password to view or edit this item.");
}

QString SecureItemLockedState::primaryTitle() const
{
    return showsEmbeddedAuthentication() ? strings::text("Use Password…") : strings::interface("Unlock");
}

bool SecureItemLockedState::buttonsEnabled() const
{
    if (m_phase == Phase::switchingToPassword || m_phase == Phase::password)
        return false;
    return !(m_authenticating && !m_activeRequest);
}

SecureItemLockedState::MadeRequest SecureItemLockedState::makeRequest(ItemAuthenticationRequest::Method method) const
{
    return m_makeRequest(method);
}

void SecureItemLockedState::prepareAuthentication()
{
    m_error.reset();
    // The previous request is replaced without being ended: its cue goes with it.
    m_authentication = makeRequest(Method::embedded);
    m_phase = m_authentication.request && m_authentication.canAuthenticate ? Phase::waitingForView : Phase::idle;
}

void SecureItemLockedState::viewShown()
{
    prepareAuthentication();
    Q_EMIT changed();
}

void SecureItemLockedState::embeddedViewDidBecomeReady(const Request &request)
{
    if (!request || request != m_authentication.request || m_phase != Phase::waitingForView || m_authenticating)
        return;
    startUnlock(request);
}

void SecureItemLockedState::performPrimaryAction()
{
    if (showsEmbeddedAuthentication())
        usePassword();
    else
        unlock();
}

void SecureItemLockedState::unlock()
{
    if (m_phase != Phase::idle || m_authenticating)
        return;
    prepareAuthentication();
    if (m_phase == Phase::waitingForView) {
        // The cue is shown and starts the unlock once its window takes input.
        Q_EMIT changed();
        return;
    }
    startUnlock(makeRequest(Method::password).request);
}

void SecureItemLockedState::usePassword()
{
    switch (m_phase) {
    case Phase::embedded:
        // Ends the fingerprint scan; the running unlock then goes on with the password.
        m_phase = Phase::switchingToPassword;
        if (m_activeRequest)
            m_activeRequest->invalidate();
        Q_EMIT changed();
        return;
    case Phase::waitingForView:
        if (m_authenticating)
            return;
        if (m_authentication.request)
            m_authentication.request->invalidate();
        startUnlock(makeRequest(Method::password).request);
        return;
    case Phase::idle:
    case Phase::switchingToPassword:
    case Phase::password:
        return;
    }
}

void SecureItemLockedState::startUnlock(Request request)
{
    if (m_unlockTask || m_authenticating)
        return;
    m_error.reset();
    m_activeRequest = request;
    m_phase = request && request->method() == Method::embedded ? Phase::embedded : Phase::password;
    m_unlockTask = startJob(m_lifetime.token(), &SecureItemLockedState::runUnlock, this, std::move(request));
    Q_EMIT changed();
}

QCoro::Task<> SecureItemLockedState::runUnlock(Request request, CancellationToken token)
{
    // A task cancelled before it ran (the job skips it then) or while it waited leaves the state
    // alone: cancelAuthentication has already reset it.
    if (token.isCancelled())
        co_return;
    const QPointer<SecureItemLockedState> self(this);
    QCoro::Task<std::optional<QString>> asking = askOwner(m_onUnlock, request);
    std::optional<QString> text = co_await asking;
    if (!self || token.isCancelled())
        co_return;
    m_error = text;

    if (m_phase == Phase::switchingToPassword) {
        // Whatever the ended fingerprint scan answered is replaced by the password's answer.
        Request passwordRequest = makeRequest(Method::password).request;
        m_activeRequest = passwordRequest;
        m_phase = Phase::password;
        m_error.reset();
        Q_EMIT changed();
        QCoro::Task<std::optional<QString>> askingAgain = askOwner(m_onUnlock, passwordRequest);
        text = co_await askingAgain;
        if (!self || token.isCancelled())
            co_return;
        m_error = text;
    }

    // After a password prompt that ended without a failure (cancelled, say) the cue is offered again.
    const bool rearm = m_phase == Phase::password && !m_error;
    m_activeRequest.reset();
    m_unlockTask.reset();
    m_phase = Phase::idle;
    if (rearm)
        prepareAuthentication();
    Q_EMIT changed();
}

void SecureItemLockedState::cancelAuthentication()
{
    if (m_authentication.request)
        m_authentication.request->invalidate();
    if (m_activeRequest)
        m_activeRequest->invalidate();
    if (m_unlockTask)
        m_unlockTask->cancel();
    m_unlockTask.reset();
    m_activeRequest.reset();
    m_phase = Phase::idle;
    Q_EMIT changed();
}

} // namespace lumetra
