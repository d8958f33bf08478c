#include "support/PamServices.h"
#include "support/FakeFprintd.h"
#include "support/TestSupport.h"

namespace lumetra::test {

PamServices::PamServices()
{
    m_valid = m_directory.isValid() &&
              add(QStringLiteral("test-permit"), "auth required pam_permit.so\naccount required pam_permit.so\n") &&
              add(QStringLiteral("test-deny"), "auth required pam_deny.so\naccount required pam_deny.so\n");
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
