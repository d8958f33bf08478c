/*
 * Proves who the user is by login password, by fingerprint, or by whichever of the two the user
 * picks, and reports a refusal as an AuthenticationError. The public evaluate methods choose a
 * way; evaluate() then registers a fresh cancel switch in m_running and runs the matching verify
 * method on the calling thread, which returns on success and throws otherwise. invalidate() sets a
 * permanent flag and fires that switch, whose current handler wakes the waiting thread. m_mutex is
 * never held while an evaluation waits for the user. Process-wide defaults have their own lock and
 * are copied into a context when it is built.
 */
#include "platform/auth/AuthenticationContext.h"

#include "platform/auth/FingerprintReader.h"
#include "platform/auth/PamAuthenticator.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>

namespace lumetra {

namespace {

std::mutex defaultsMutex;

// Hands out a reference without locking, so callers hold defaultsMutex for as long as they use it.
AuthenticationSettings &defaults()
{
    static AuthenticationSettings settings;
    return settings;
}

bool onGuiThread()
{
    // Without an application object there is no GUI thread, and the answer is false.
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// The wait for one prompt's answer, shared with the prompt's reply (which may come late).
struct PromptWait {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by a reply and cleared again before another attempt, so each attempt takes one answer.
    bool answered = false;
    // Set by invalidation and never cleared; it outranks an answer that arrived as well.
    bool closed = false;
    std::optional<crypto::SecureBytes> password;
    PasswordPrompt::Close close;
};

} // namespace

AuthenticationError::AuthenticationError(Code code)
    : m_code(code), m_what("authentication error " + std::to_string(static_cast<int>(code)))
{}

AuthenticationContext::AuthenticationContext() : AuthenticationContext(defaultSettings()) {}

AuthenticationContext::AuthenticationContext(AuthenticationSettings settings) : m_settings(std::move(settings))
{
    // An empty user becomes the account of this process here. Nothing changes the user afterwards,
    // which is why later reads of it take no lock.
    if (m_settings.user.isEmpty())
        m_settings.user = PamAuthenticator::currentUserName();
}

void AuthenticationContext::setDefaultSettings(AuthenticationSettings settings)
{
    std::lock_guard lock(defaultsMutex);
    defaults() = std::move(settings);
}

AuthenticationSettings AuthenticationContext::defaultSettings()
{
    std::lock_guard lock(defaultsMutex);
    // The copy is made before the lock is released, so the caller's settings are independent of
    // later changes.
    return defaults();
}

void AuthenticationContext::setPamService(const QString &service)
{
    std::lock_guard lock(m_mutex);
    m_settings.pamService = service;
}

bool AuthenticationContext::fingerprintAvailable() const
{
    // Asks the daemon afresh on every call; nothing is cached, so two calls in a row may differ.
    return FingerprintReader(m_settings.fingerprintBus, m_settings.user).isAvailable();
}

bool AuthenticationContext::canEvaluatePassword() const
{
    std::lock_guard lock(m_mutex);
    return !m_invalidated && m_settings.passwordPrompt != nullptr && !m_settings.user.isEmpty();
}

bool AuthenticationContext::canEvaluatePolicy(AuthenticationPolicy policy) const
{
    // Checked first so that an invalidated context answers without any D-Bus call.
    if (isInvalidated())
        return false;
    switch (policy) {
    case AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics:
    case AuthenticationPolicy::deviceOwnerAuthenticationWithBiometricsOrWatch:
        return fingerprintAvailable();
    case AuthenticationPolicy::deviceOwnerAuthentication:
        // The password test comes first because it is only a look at the settings; the daemon is
        // asked only when no password can be used.
        return canEvaluatePassword() || fingerprintAvailable();
    case AuthenticationPolicy::deviceOwnerAuthenticationWithWatch:
        return false;
    }
    // Reached only by a number outside the enum, such as 5 cast to a policy.
    return false;
}

BiometryType AuthenticationContext::biometryType() const
{
    // Looks only at the reader, so invalidating the context does not change the answer.
    return fingerprintAvailable() ? BiometryType::fingerprint : BiometryType::none;
}

void AuthenticationContext::evaluatePolicy(AuthenticationPolicy policy, const QString &reason)
{
    switch (policy) {
    case AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics:
    case AuthenticationPolicy::deviceOwnerAuthenticationWithBiometricsOrWatch:
        evaluate(Way::fingerprint, reason);
        return;
    case AuthenticationPolicy::deviceOwnerAuthentication:
        // A set-up reader is the quicker proof; the password is the way everyone has.
        evaluate(fingerprintAvailable() ? Way::fingerprintOrPassword : Way::password, reason);
        return;
    case AuthenticationPolicy::deviceOwnerAuthenticationWithWatch:
        throw AuthenticationError(AuthenticationError::Code::watchNotAvailable);
    }
    throw AuthenticationError(AuthenticationError::Code::invalidContext);
}

void AuthenticationContext::evaluatePassword(const QString &reason)
{
    evaluate(Way::password, reason);
}

void AuthenticationContext::evaluate(Way way, const QString &reason)
{
    Q_ASSERT_X(!onGuiThread(), "AuthenticationContext::evaluate", "blocks until the user answered");
    auto cancel = std::make_shared<EvaluationCancel>();
    {
        std::lock_guard lock(m_mutex);
        // The flag test and the registration share one lock: invalidate() either comes first and
        // is seen here, or comes later and finds the switch in m_running.
        if (m_invalidated)
            throw AuthenticationError(AuthenticationError::Code::invalidContext);
        m_running = cancel;
    }
    // Unregisters the switch on return and on a throw alike, so a later invalidate() does not fire
    // the switch of a finished evaluation.
    struct Finish {
        AuthenticationContext &context;
        ~Finish()
        {
            std::lock_guard lock(context.m_mutex);
            context.m_running.reset();
        }
    } finish{*this};

    switch (way) {
    case Way::fingerprint:
        verifyFingerprint(*cancel);
        break;
    case Way::fingerprintOrPassword:
        verifyFingerprintOrPassword(reason, *cancel);
        break;
    case Way::password:
        verifyPassword(reason, *cancel);
        break;
    }
    // A proof that arrives after invalidation no longer counts.
    if (cancel->isCancelled())
        throw AuthenticationError(AuthenticationError::Code::appCancel);
}

void AuthenticationContext::verifyFingerprint(EvaluationCancel &cancel)
{
    // A finger that does not match and a reader that fails end the same way, as
    // authenticationFailed; there is no second scan.
    switch (FingerprintReader(m_settings.fingerprintBus, m_settings.user).verify(cancel)) {
    case FingerprintReader::Outcome::match:
        return;
    case FingerprintReader::Outcome::cancelled:
        throw AuthenticationError(AuthenticationError::Code::appCancel);
    case FingerprintReader::Outcome::unavailable:
        throw AuthenticationError(AuthenticationError::Code::biometryNotAvailable);
    case FingerprintReader::Outcome::noMatch:
    case FingerprintReader::Outcome::failed:
        break;
    }
    throw AuthenticationError(AuthenticationError::Code::authenticationFailed);
}

void AuthenticationContext::verifyFingerprintOrPassword(const QString &reason, EvaluationCancel &cancel)
{
    std::shared_ptr<FingerprintPrompt> cue;
    {
        std::lock_guard lock(m_mutex);
        cue = m_settings.fingerprintPrompt;
    }
    // With no cue the user has no means to choose the password, so this becomes a plain
    // fingerprint evaluation.
    if (!cue) {
        verifyFingerprint(cancel);
        return;
    }

    // The scan has a switch of its own: the user's choice in the cue ends the scan without ending
    // the evaluation, which may go on with the password.
    struct Choice {
        std::mutex mutex;
        std::optional<FingerprintPrompt::Choice> value;
    };
    auto choice = std::make_shared<Choice>();
    auto scan = std::make_shared<EvaluationCancel>();
    // Invalidation is passed on to the scan's switch. A false result means it already happened, so
    // the cue is never shown.
    if (!cancel.setHandler([scan] { scan->cancel(); }))
        throw AuthenticationError(AuthenticationError::Code::appCancel);
    const FingerprintPrompt::Close close = cue->show(reason, [choice, scan](FingerprintPrompt::Choice chosen) {
        {
            std::lock_guard lock(choice->mutex);
            // The first choice wins. Both lambdas share ownership of the state, so a reply after
            // this method returned still touches live objects.
            if (choice->value)
                return;
            choice->value = chosen;
        }
        scan->cancel();
    });
    const FingerprintReader::Outcome outcome =
        FingerprintReader(m_settings.fingerprintBus, m_settings.user).verify(*scan);
    if (close)
        close();
    // Clearing waits for a handler that is still running. Checking the switch afterwards separates
    // invalidation from the user's choice, since both show up as a cancelled scan.
    cancel.setHandler({});
    if (cancel.isCancelled())
        throw AuthenticationError(AuthenticationError::Code::appCancel);

    std::optional<FingerprintPrompt::Choice> chosen;
    {
        std::lock_guard lock(choice->mutex);
        chosen = choice->value;
    }
    switch (outcome) {
    case FingerprintReader::Outcome::match:
        return;
    case FingerprintReader::Outcome::cancelled:
        // Only the user's choice ends the scan here; invalidation was handled above.
        if (chosen == FingerprintPrompt::Choice::usePassword) {
            verifyPassword(reason, cancel);
            return;
        }
        throw AuthenticationError(AuthenticationError::Code::userCancel);
    case FingerprintReader::Outcome::unavailable:
        throw AuthenticationError(AuthenticationError::Code::biometryNotAvailable);
    case FingerprintReader::Outcome::noMatch:
    case FingerprintReader::Outcome::failed:
        break;
    }
    throw AuthenticationError(AuthenticationError::Code::authenticationFailed);
}

void AuthenticationContext::verifyPassword(const QString &reason, EvaluationCancel &cancel)
{
    std::shared_ptr<PasswordPrompt> prompt;
    QString service;
    QString directory;
    {
        // The service is copied per evaluation, so setPamService() during a prompt takes effect at
        // the next evaluation.
        std::lock_guard lock(m_mutex);
        prompt = m_settings.passwordPrompt;
        service = m_settings.pamService;
        directory = m_settings.pamConfigDirectory;
    }
    if (!prompt || m_settings.user.isEmpty())
        throw AuthenticationError(AuthenticationError::Code::passcodeNotSet);

    auto wait = std::make_shared<PromptWait>();
    // Invalidation closes the prompt and ends the wait; whatever it answers afterwards is dropped.
    const bool installed = cancel.setHandler([wait] {
        PasswordPrompt::Close close;
        {
            std::lock_guard lock(wait->mutex);
            wait->closed = true;
            close = wait->close;
        }
        wait->changed.notify_all();
        if (close)
            close();
    });
    if (!installed)
        throw AuthenticationError(AuthenticationError::Code::appCancel);

    const PasswordPrompt::Asked asked = prompt->ask(reason, [wait](std::optional<crypto::SecureBytes> password) {
        {
            std::lock_guard lock(wait->mutex);
            if (wait->answered)
                return;
            wait->answered = true;
            wait->password = std::move(password);
        }
        wait->changed.notify_all();
    });
    {
        std::lock_guard lock(wait->mutex);
        // Invalidation may have run before this line and found no close function. Then `closed` is
        // already set, the wait below ends at once and CloseAtEnd closes the prompt.
        wait->close = asked.close;
    }
    // Every way out closes the prompt: it stays open while a password is checked.
    struct CloseAtEnd {
        EvaluationCancel &cancel;
        const PasswordPrompt::Close &close;
        ~CloseAtEnd()
        {
            // The handler goes first, so that invalidation no longer acts on this prompt once it
            // is being closed here.
            cancel.setHandler({});
            if (close)
                close();
        }
    } closeAtEnd{cancel, asked.close};

    // With kPasswordAttempts at 3, wrong answers 1 and 2 lead to tryAgain() and the third throws
    // authenticationFailed.
    for (int attempt = 1;; ++attempt) {
        std::optional<crypto::SecureBytes> password;
        bool closed = false;
        {
            std::unique_lock lock(wait->mutex);
            // The predicate covers spurious wakeups and an answer given before the wait began, for
            // instance from within ask().
            wait->changed.wait(lock, [&] { return wait->answered || wait->closed; });
            closed = wait->closed;
            password = std::move(wait->password);
            // Moving from an optional leaves it engaged, so it is emptied explicitly; otherwise a
            // later dismissal could not be told from a password.
            wait->password.reset();
        }
        if (closed)
            throw AuthenticationError(AuthenticationError::Code::appCancel);
        // An answer without a password is the user dismissing the prompt.
        if (!password)
            throw AuthenticationError(AuthenticationError::Code::userCancel);

        const bool verified = PamAuthenticator(service, directory).check(m_settings.user, *password);
        password.reset(); // wiped now, not when the stack unwinds
        if (verified)
            return;
        if (attempt >= kPasswordAttempts || !asked.tryAgain)
            throw AuthenticationError(AuthenticationError::Code::authenticationFailed);
        {
            std::lock_guard lock(wait->mutex);
            if (wait->closed)
                throw AuthenticationError(AuthenticationError::Code::appCancel);
            // Must precede tryAgain(): the reply drops answers while the flag is set, and a quick
            // new answer would be lost.
            wait->answered = false;
        }
        asked.tryAgain();
    }
}

void AuthenticationContext::invalidate()
{
    std::shared_ptr<EvaluationCancel> running;
    {
        std::lock_guard lock(m_mutex);
        m_invalidated = true;
        // The shared pointer keeps the switch alive even if the evaluation finishes meanwhile.
        // cancel() runs a handler that may close a prompt, so it is called after m_mutex is
        // released.
        running = m_running;
    }
    if (running)
        running->cancel();
}

bool AuthenticationContext::isInvalidated() const
{
    std::lock_guard lock(m_mutex);
    return m_invalidated;
}

} // namespace lumetra
