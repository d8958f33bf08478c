/*
 * Keeps items in a mutex-guarded map keyed by service and account, ignoring their labels, and
 * builds the text that a keyring error reports.
 */
#include "platform/secrets/SecretStore.h"

namespace lumetra {

SecretStoreError::SecretStoreError(std::int32_t code, QString domain, QString message)
    : m_code(code), m_domain(std::move(domain)), m_message(std::move(message))
{
    // Built once here because what() is noexcept and hands out a pointer, so the bytes must live
    // in the object. Code -2, domain "d" and message "m" give "keyring error -2 (d): m".
    m_what = QStringLiteral("keyring error %1 (%2): %3").arg(m_code).arg(m_domain, m_message).toStdString();
}

namespace {
QPair<QString, QString> itemKey(const SecretItemAttributes &attributes)
{
    return {attributes.service, attributes.account};
}
} // namespace

std::optional<crypto::SecureBytes> InMemorySecretStore::lookup(const SecretItemAttributes &attributes)
{
    std::lock_guard lock(m_mutex);
    auto found = m_items.constFind(itemKey(attributes));
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

bool InMemorySecretStore::add(const SecretItemAttributes &attributes, const QString &, const crypto::SecureBytes &value)
{
    std::lock_guard lock(m_mutex);
    // Check and insert share one hold of the mutex, so two threads adding the same item cannot
    // both get true.
    if (m_items.contains(itemKey(attributes)))
        return false;
    m_items.insert(itemKey(attributes), value);
    return true;
}

void InMemorySecretStore::update(const SecretItemAttributes &attributes, const QString &,
                                 const crypto::SecureBytes &value)
{
    std::lock_guard lock(m_mutex);
    m_items.insert(itemKey(attributes), value);
}

bool InMemorySecretStore::remove(const SecretItemAttributes &attributes)
{
    std::lock_guard lock(m_mutex);
    return m_items.remove(itemKey(attributes)) > 0;
}

} // namespace lumetra
