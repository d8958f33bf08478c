#pragma once
// One user authentication for secure items, made for the system prompt, the embedded fingerprint
// view or the login password, and used at most once. Shared by reference (std::shared_ptr); its
// invalidated flag has a lock of its own, so invalidate() may come from any thread, while
// authenticate() blocks and never runs on the GUI thread.
#include "platform/auth/AuthenticationContext.h"

#include <QMetaType>
#include <QString>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace lumetra {

// Why authenticate() did not verify the user; the description is the sentence shown.
class ItemAuthenticationError : public std::exception {
public:
    enum class Case { unavailable, failed };
    explicit ItemAuthenticationError(Case kind);
    Case kind() const noexcept { return m_case; }
    // Translated for the current locale, the English text being the key.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const ItemAuthenticationError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
    std::string m_what;
};

// Why the user is asked: to see or use a secure item, or to mark an item as secure.
enum class ItemAuthenticationPurpose { accessItem, markSecure };

class ItemAuthenticationRequest {
public:
    enum class Method { system, embedded, password };

    // A request over a fresh context made from the process-wide authentication defaults.
    explicit ItemAuthenticationRequest(Method method);
    // Never fails: a request that cannot work has canAuthenticate() false. Probing the fingerprint
    // reader is a short blocking D-Bus call.
    ItemAuthenticationRequest(Method method, std::shared_ptr<AuthenticationContext> context);

    ItemAuthenticationRequest(const ItemAuthenticationRequest &) = delete;
    ItemAuthenticationRequest &operator=(const ItemAuthenticationRequest &) = delete;

    Method method() const { return m_method; }
    const std::shared_ptr<AuthenticationContext> &context() const { return m_context; }
    bool canAuthenticate() const { return m_canAuthenticate; }
    // For the embedded method: the evaluation uses the fingerprint reader, the only
    // biometry on Linux.
    bool usesTouchID() const { return m_usesTouchID; }

    // Marks the request used up and invalidates its context, which ends a running evaluation and
    // closes an open password prompt. Any thread, any number of times.
    void invalidate();
    bool isInvalidated() const;

private:
    friend void authenticate(ItemAuthenticationRequest &request, std::stop_token stop,
                             ItemAuthenticationPurpose purpose);

    mutable std::mutex m_mutex;
    bool m_invalidated = false;
    Method m_method;
    std::shared_ptr<AuthenticationContext> m_context;
    AuthenticationPolicy m_policy = AuthenticationPolicy::deviceOwnerAuthentication;
    // The password method's demand for the login password alone, whatever else is set up.
    bool m_requiresPassword = false;
    bool m_canAuthenticate = false;
    bool m_usesTouchID = false;
};

// Runs the request's one evaluation with the reason of `purpose` ("Access your secure item.", "Mark
// this item as secure."). Returns when the user was verified. Throws OperationCancelled when `stop` was requested, the
// request was invalidated or the user dismissed the prompt; ItemAuthenticationError otherwise. Afterwards the request
// is invalidated, whatever happened. Blocking: never on the GUI thread.
void authenticate(ItemAuthenticationRequest &request, std::stop_token stop = {},
                  ItemAuthenticationPurpose purpose = ItemAuthenticationPurpose::accessItem);

// The reason shown by the password prompt for `purpose`, translated.
QString itemAuthenticationReason(ItemAuthenticationPurpose purpose = ItemAuthenticationPurpose::accessItem);

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ItemAuthenticationRequest::Method)
Q_DECLARE_METATYPE(lumetra::ItemAuthenticationPurpose)
