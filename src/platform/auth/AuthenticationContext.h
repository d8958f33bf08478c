#pragma once
// One context for proving who the user is: the login password (asked by a PasswordPrompt, checked
// through PAM), a fingerprint (fprintd), or a paired watch (which Linux does not have). Thread-safe;
// evaluations block until the user answered and never run on the GUI thread, while invalidate()
// may come from any thread and ends a running evaluation.
#include "platform/auth/EvaluationCancel.h"
#include "platform/auth/FingerprintPrompt.h"
#include "platform/auth/PasswordPrompt.h"

#include <QDBusConnection>
#include <QString>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

// What an evaluation accepts. The numbers are the ones the request's callers know.
enum class AuthenticationPolicy {
    deviceOwnerAuthenticationWithBiometrics = 1, // a fingerprint
    deviceOwnerAuthentication = 2,               // a fingerprint when a reader is set up, else the password
    deviceOwnerAuthenticationWithWatch = 3,      // a paired watch: never available here
    deviceOwnerAuthenticationWithBiometricsOrWatch = 4,
};

enum class BiometryType { none, fingerprint };

// Why an evaluation did not verify the user. Codes follow the usual authentication error numbers.
class AuthenticationError : public std::exception {
public:
    enum class Code {
        authenticationFailed = -1, // wrong password, finger not matched, reader or PAM failure
        userCancel = -2,           // the user dismissed the prompt
        systemCancel = -4,
        passcodeNotSet = -5,       // no way to ask for the password (no prompt installed)
        biometryNotAvailable = -6, // no fingerprint reader
        biometryNotEnrolled = -7,  // a reader without fingers of this user
        appCancel = -9,            // the context was invalidated during the evaluation
        invalidContext = -10,      // the context was invalidated before the evaluation
        watchNotAvailable = -11,
    };
    explicit AuthenticationError(Code code);
    Code code() const noexcept { return m_code; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    std::string m_what;
};

// Where a context finds its pieces. The application installs its own defaults at start-up.
struct AuthenticationSettings {
    // The PAM service whose configuration checks the login password.
    QString pamService = defaultPamService();
    // A folder searched for `pamService` instead of the system's; tests use a private one.
    QString pamConfigDirectory;
    // Asks for the password; without one the password cannot be used.
    std::shared_ptr<PasswordPrompt> passwordPrompt;
    // Shown while the fingerprint-or-password policy waits for a finger: it tells the user to touch
    // the reader and lets them take the password instead, or cancel. Without one nothing is shown.
    std::shared_ptr<FingerprintPrompt> fingerprintPrompt;
    // Where fprintd is reached: the system bus, or a private session bus in tests.
    QDBusConnection::BusType fingerprintBus = QDBusConnection::SystemBus;
    // The account that authenticates; empty means the user running this process.
    QString user;

    // "login": present on every distribution and checks exactly the password the user logs in with.
    static QString defaultPamService() { return QStringLiteral("login"); }
};

class AuthenticationContext {
public:
    // How many passwords one evaluation takes before it fails: the prompt stays open in between.
    static constexpr int kPasswordAttempts = 3;

    // A context over the process-wide defaults (setDefaultSettings).
    AuthenticationContext();
    explicit AuthenticationContext(AuthenticationSettings settings);

    AuthenticationContext(const AuthenticationContext &) = delete;
    AuthenticationContext &operator=(const AuthenticationContext &) = delete;

    static void setDefaultSettings(AuthenticationSettings settings);
    static AuthenticationSettings defaultSettings();

    // The PAM service may change (a setting) while the context lives; the next password check uses it.
    void setPamService(const QString &service);

    // Whether `policy` can be evaluated now. Asks fprintd (a short blocking D-Bus call) for the
    // fingerprint policies. False once the context was invalidated.
    bool canEvaluatePolicy(AuthenticationPolicy policy) const;
    // Whether the login password can be asked for and checked (a prompt is installed).
    bool canEvaluatePassword() const;
    // `fingerprint` when a reader with enrolled fingers of the user exists.
    BiometryType biometryType() const;

    // Evaluates `policy`, showing `reason` where something is shown. Returns when the user was
    // verified; throws AuthenticationError otherwise. Blocking; never on the GUI thread. With a
    // reader set up, deviceOwnerAuthentication shows the fingerprint cue, whose "use password"
    // ends the scan and asks for the password within the same evaluation, and whose cancel is the
    // user's (userCancel).
    void evaluatePolicy(AuthenticationPolicy policy, const QString &reason);
    // Evaluates the login password alone, even where a fingerprint reader is set up.
    void evaluatePassword(const QString &reason);

    // Ends a running evaluation (it throws appCancel) and refuses every later one. Any thread, any
    // number of times.
    void invalidate();
    bool isInvalidated() const;

private:
    enum class Way { fingerprint, fingerprintOrPassword, password };
    void evaluate(Way way, const QString &reason);
    void verifyFingerprint(EvaluationCancel &cancel);
    void verifyFingerprintOrPassword(const QString &reason, EvaluationCancel &cancel);
    void verifyPassword(const QString &reason, EvaluationCancel &cancel);
    bool fingerprintAvailable() const;

    mutable std::mutex m_mutex;
    AuthenticationSettings m_settings;
    bool m_invalidated = false;
    std::shared_ptr<EvaluationCancel> m_running; // the evaluation invalidate() must end
};

} // namespace lumetra
