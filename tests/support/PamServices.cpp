/*
 * Writes one PAM file per service into a temporary folder and hands out settings that point there.
 * The constructor stops at the first file it cannot write, which leaves isValid() false. The
 * folder is removed with the object, so its settings work only while the object lives.
 */
#include "support/PamServices.h"
#include "support/FakeFprintd.h"
#include "support/TestSupport.h"

#include <QFile>

namespace lumetra::test {

PamServices::PamServices()
{
    m_valid = m_directory.isValid() &&
              add(QStringLiteral("test-permit"), "auth required pam_permit.so\naccount required pam_permit.so\n") &&
              add(QStringLiteral("test-deny"), "auth required pam_deny.so\naccount required pam_deny.so\n") &&
              addSecretService();
}

bool PamServices::addSecretService()
{
    // pam_exec writes the password to the script's input, ended by a NUL byte.
    const QString script = m_directory.filePath(QStringLiteral("check-secret"));
    // With the NUL removed, "secret" makes the script exit with 0, while "wrong" gives 1, which
    // pam_exec turns into a refusal. It needs the execute permission because pam_exec runs it
    // directly.
    if (!writeFile(script, "#!/bin/sh\n[ \"$(/usr/bin/tr -d '\\000')\" = secret ]\n") ||
        !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    return add(QStringLiteral("test-secret"), "auth required pam_exec.so quiet expose_authtok " + script.toLocal8Bit() +
                                                  "\naccount required pam_permit.so\n");
}

bool PamServices::add(const QString &service, const QByteArray &configuration)
{
    return writeFile(m_directory.filePath(service), configuration);
}

AuthenticationSettings PamServices::settings(const QString &service, std::shared_ptr<PasswordPrompt> prompt) const
{
    AuthenticationSettings settings;
    settings.pamService = service;
    settings.pamConfigDirectory = m_directory.path();
    settings.passwordPrompt = std::move(prompt);
    settings.fingerprintBus = FakeFprintd::clientBus();
    return settings;
}

} // namespace lumetra::test
