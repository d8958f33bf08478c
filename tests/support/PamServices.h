#pragma once
// A private PAM configuration folder for tests that check real passwords: the service
// "test-permit" lets every password in, "test-deny" refuses every one, and "test-secret" lets in
// the password "secret" alone (pam_exec hands the typed password to a small script). Authentication settings
// made here name one of them and the folder, reach fprintd where the fake daemon answers, and
// ask for the password through the given prompt.
#include "platform/auth/AuthenticationContext.h"

#include <QTemporaryDir>

namespace lumetra::test {

class PamServices {
public:
    // Writes both services; isValid() tells whether that worked.
    PamServices();

    bool isValid() const { return m_valid; }
    QString directory() const { return m_directory.path(); }
    // A further service of the folder, written as `configuration` ("auth required pam_permit.so\n…").
    bool add(const QString &service, const QByteArray &configuration);
    AuthenticationSettings settings(const QString &service, std::shared_ptr<PasswordPrompt> prompt = {}) const;

private:
    bool addSecretService();

    QTemporaryDir m_directory;
    bool m_valid = false;
};

} // namespace lumetra::test
