#pragma once
// Checks a user's login password through PAM: pam_authenticate, then pam_acct_mgmt. Blocking (PAM
// modules may sleep on failure), so it never runs on the GUI thread; safe from any other thread.
#include "platform/crypto/Crypto.h"

#include <QString>

namespace lumetra {

class PamAuthenticator {
public:
    // `service` names the PAM configuration; `configDirectory`, when not empty, is searched for it
    // instead of the system's (tests use a private folder).
    explicit PamAuthenticator(QString service, QString configDirectory = {});

    // True only when PAM accepted the password and the account may be used now. Every password
    // prompt of the service's modules is answered with `password`; other questions fail the check.
    // Failures are logged with PAM's description of the error, never with the password.
    bool check(const QString &user, const crypto::SecureBytes &password) const;

    // The name of the current process's user from the password database (not from the
    // environment, which the caller could have changed); empty when it has none.
    static QString currentUserName();

private:
    QString m_service;
    QString m_configDirectory;
};

} // namespace lumetra
