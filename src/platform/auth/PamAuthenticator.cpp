#include "platform/auth/PamAuthenticator.h"

#include "platform/support/LogCategories.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>
#include <vector>

namespace lumetra {

namespace {

// Frees a response array, wiping every answer first: answers hold the password.
void freeResponses(pam_response *responses, int count)
{
    if (!responses)
        return;
    for (int i = 0; i < count; ++i) {
        if (char *text = responses[i].resp) {
            explicit_bzero(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(responses);
}

// PAM's conversation: answers every hidden prompt with the password we were given, and nothing
// else. There is no second chance: a wrong password ends the check (no retry loop of ours).
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !responses)
        return PAM_CONV_ERR;
    const auto *password = static_cast<const crypto::SecureBytes *>(data);
    auto *answers = static_cast<pam_response *>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF: {
            const auto size = static_cast<size_t>(password->size());
            auto *copy = static_cast<char *>(std::malloc(size + 1));
            if (!copy) {
                freeResponses(answers, count);
                return PAM_BUF_ERR;
            }
            if (size > 0)
                std::memcpy(copy, password->bytes().constData(), size);
            copy[size] = '\0';
            answers[i].resp = copy;
            break;
        }
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            // Module chatter ("password will expire…") has nowhere to go; the outcome speaks.
            break;
        default:
            // A visible question (a user name, a one-time code) is not something we can answer.
            freeResponses(answers, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

} // namespace

PamAuthenticator::PamAuthenticator(QString service, QString configDirectory)
    : m_service(std::move(service)), m_configDirectory(std::move(configDirectory))
{}

bool PamAuthenticator::check(const QString &user, const crypto::SecureBytes &password) const
{
    if (user.isEmpty() || m_service.isEmpty())
        return false;
    // A NUL inside the password would silently cut it short in PAM's C strings.
    if (password.bytes().contains('\0'))
        return false;

    const QByteArray service = m_service.toUtf8();
    const QByteArray userName = user.toUtf8();
    const QByteArray directory = m_configDirectory.toUtf8();
    pam_conv conversation{&converse, const_cast<crypto::SecureBytes *>(&password)};
    pam_handle_t *handle = nullptr;
    int status = m_configDirectory.isEmpty()
                     ? pam_start(service.constData(), userName.constData(), &conversation, &handle)
                     : pam_start_confdir(service.constData(), userName.constData(), &conversation,
                                         directory.constData(), &handle);
    if (status != PAM_SUCCESS) {
        qCWarning(appLog(), "PAM could not start the service \"%s\" (%d)", service.constData(), status);
        if (handle)
            pam_end(handle, status);
        return false;
    }

    status = pam_authenticate(handle, PAM_SILENT);
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle, PAM_SILENT);
    if (status != PAM_SUCCESS && status != PAM_AUTH_ERR)
        qCWarning(appLog(), "PAM refused the authentication: %s", pam_strerror(handle, status));
    // pam_end wipes the password copy that modules stored as the authentication token.
    pam_end(handle, status);
    return status == PAM_SUCCESS;
}

QString PamAuthenticator::currentUserName()
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(bufferSize > 0 ? bufferSize : 16384));
    passwd entry{};
    passwd *result = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!result || !result->pw_name)
        return {};
    return QString::fromLocal8Bit(result->pw_name);
}

} // namespace lumetra
