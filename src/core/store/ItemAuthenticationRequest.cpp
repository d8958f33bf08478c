/*
 * Carries one user authentication from the choice of policy to a verdict. The constructor picks
 * the policy for the method and probes whether it can work; authenticate() probes again, runs the
 * blocking evaluation and invalidates the request on its way out. The invalidated flag, guarded by
 * the mutex, is how another thread or a stop request ends the evaluation, and how authenticate()
 * tells a cancellation from a failed check.
 */
#include "core/store/ItemAuthenticationRequest.h"

#include "platform/support/Errors.h"

#include <QCoreApplication>

namespace lumetra {

namespace {

// The data core's own texts live in one translation context.
constexpr const char *textContext = "Core";

// These codes mean the prompt was dismissed, not that the user failed it, so authenticate()
// reports them as a cancellation.
bool isCancellation(AuthenticationError::Code code)
{
    using Code = AuthenticationError::Code;
    return code == Code::userCancel || code == Code::systemCancel || code == Code::appCancel;
}

} // namespace

ItemAuthenticationError::ItemAuthenticationError(Case kind)
    : m_case(kind), m_what(kind == Case::unavailable ? "authentication unavailable" : "authentication failed")
{}

QString ItemAuthenticationError::description() const
{
    switch (m_case) {
    case Case::unavailable:
        return QCoreApplication::translate(
            textContext, "Authentication is unavailable. Check your computer’s security settings, then try again.");
    case Case::failed:
        break;
    }
    return QCoreApplication::translate(textContext, "Your identity couldn’t be verified. Try again.");
}

QString itemAuthenticationReason(ItemAuthenticationPurpose purpose)
{
    if (purpose == ItemAuthenticationPurpose::markSecure)
        return QCoreApplication::translate(textContext, "Mark this item as secure.");
    return QCoreApplication::translate(textContext, "Access your secure item.");
}

ItemAuthenticationRequest::ItemAuthenticationRequest(Method method)
    : ItemAuthenticationRequest(method, std::make_shared<AuthenticationContext>())
{}

ItemAuthenticationRequest::ItemAuthenticationRequest(Method method, std::shared_ptr<AuthenticationContext> context)
    : m_method(method), m_context(std::move(context))
{
    if (!m_context)
        return; // nothing to evaluate with: canAuthenticate stays false
    // Nothing to set for reuse of an earlier match: every evaluation here asks afresh.
    switch (method) {
    case Method::embedded:
        // Each fingerprint probe is a D-Bus round trip on the caller's thread: ask once. A usable
        // reader answers both questions, as a fingerprint is the only biometry here.
        if (m_context->canEvaluatePolicy(AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics)) {
            m_policy = AuthenticationPolicy::deviceOwnerAuthenticationWithBiometricsOrWatch;
            m_usesTouchID = true;
            m_canAuthenticate = true;
        } else {
            // Without a usable reader the request falls back to this policy, and usesTouchID()
            // stays false even if it can authenticate.
            m_policy = AuthenticationPolicy::deviceOwnerAuthenticationWithWatch;
            m_canAuthenticate = m_context->canEvaluatePolicy(m_policy);
        }
        break;
    case Method::system:
        m_policy = AuthenticationPolicy::deviceOwnerAuthentication;
        m_canAuthenticate = m_context->canEvaluatePolicy(m_policy);
        break;
    case Method::password:
        m_policy = AuthenticationPolicy::deviceOwnerAuthentication;
        // This flag sends authenticate() to the password calls of the context, which do not take
        // m_policy.
        m_requiresPassword = true;
        m_canAuthenticate = m_context->canEvaluatePassword();
        break;
    }
}

void ItemAuthenticationRequest::invalidate()
{
    {
        // The flag is set before the context is told, so an evaluation that ends because of this
        // call already finds the request invalidated. The lock is released first, so
        // isInvalidated() never waits for the context.
        std::lock_guard lock(m_mutex);
        m_invalidated = true;
    }
    if (m_context)
        m_context->invalidate();
}

bool ItemAuthenticationRequest::isInvalidated() const
{
    std::lock_guard lock(m_mutex);
    return m_invalidated;
}

void authenticate(ItemAuthenticationRequest &request, std::stop_token stop, ItemAuthenticationPurpose purpose)
{
    if (stop.stop_requested() || request.isInvalidated())
        throw OperationCancelled();

    // Whatever happens from here on, the request has had its one evaluation.
    struct UseUp {
        ItemAuthenticationRequest &request;
        ~UseUp() { request.invalidate(); }
    } useUp{request};
    // useUp invalidates only when the scope is left, so a flag seen here was set by someone else
    // or by the stop callback.
    auto cancelled = [&] { return stop.stop_requested() || request.isInvalidated(); };

    const auto &context = request.m_context;
    // The answer from construction may be out of date, so a request that could work then is probed
    // once more; one that could not is not retried.
    const bool stillPossible =
        context && request.m_canAuthenticate &&
        (request.m_requiresPassword ? context->canEvaluatePassword() : context->canEvaluatePolicy(request.m_policy));
    if (!stillPossible) {
        // An invalidated context may be the reason the probe failed, so cancellation is ruled out
        // before reporting unavailability.
        if (cancelled())
            throw OperationCancelled();
        throw ItemAuthenticationError(ItemAuthenticationError::Case::unavailable);
    }

    try {
        // If the stop was requested since the first check, the callback runs right here. Its
        // destructor waits for a callback running on another thread, so the reference to the
        // request stays valid.
        std::stop_callback onStop(stop, [&request] { request.invalidate(); });
        if (request.m_requiresPassword)
            context->evaluatePassword(itemAuthenticationReason(purpose));
        else
            context->evaluatePolicy(request.m_policy, itemAuthenticationReason(purpose));
    } catch (const AuthenticationError &error) {
        // Cancellation goes first, because an evaluation ended by invalidate() also surfaces as an
        // error and would otherwise read as a failed identity check.
        if (cancelled() || isCancellation(error.code()))
            throw OperationCancelled();
        throw ItemAuthenticationError(ItemAuthenticationError::Case::failed);
    }
    // A stop or invalidation that arrives just as the evaluation succeeds still wins, so the
    // caller does not go on with work already called off.
    if (cancelled())
        throw OperationCancelled();
}

} // namespace lumetra
