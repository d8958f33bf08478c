/*
 * Puts scripted behaviour in front of an in-memory store: a lookup, add, update or remove takes
 * the mutex, throws if a failure code is set, and only then reaches m_items. The service and
 * account pairs in m_stored are kept beside it so that itemCount has something to count, which
 * means a change to one must be matched in the other. The setters take the same mutex, so a new
 * script never lands in the middle of another thread's operation.
 */
#include "support/ScriptedSecretStore.h"

#include <utility>

namespace lumetra::test {

namespace {
QPair<QString, QString> scriptedItemKey(const SecretItemAttributes &attributes)
{
    return {attributes.service, attributes.account};
}
} // namespace

void ScriptedSecretStore::throwIfFailing() const
{
    if (m_failure)
        throw SecretStoreError(*m_failure, QStringLiteral("in-memory"), QStringLiteral("scripted failure"));
}

std::optional<crypto::SecureBytes> ScriptedSecretStore::lookup(const SecretItemAttributes &attributes)
{
    std::lock_guard lock(m_mutex);
    throwIfFailing();
    return m_items.lookup(attributes);
}

bool ScriptedSecretStore::add(const SecretItemAttributes &attributes, const QString &label,
                              const crypto::SecureBytes &value)
{
    std::lock_guard lock(m_mutex);
    throwIfFailing();
    if (m_beforeAdd) {
        // Empties the member before the call, so an add that the hook makes on this same store
        // does not run the hook again.
        auto hook = std::exchange(m_beforeAdd, nullptr);
        hook(*this);
    }
    if (!m_items.add(attributes, label, value))
        return false;
    m_stored.insert(scriptedItemKey(attributes));
    return true;
}

void ScriptedSecretStore::update(const SecretItemAttributes &attributes, const QString &label,
                                 const crypto::SecureBytes &value)
{
    std::lock_guard lock(m_mutex);
    throwIfFailing();
    m_items.update(attributes, label, value);
    // The set holds each pair once, so updating an item already recorded leaves the count as it
    // was.
    m_stored.insert(scriptedItemKey(attributes));
}

bool ScriptedSecretStore::remove(const SecretItemAttributes &attributes)
{
    std::lock_guard lock(m_mutex);
    throwIfFailing();
    m_stored.remove(scriptedItemKey(attributes));
    return m_items.remove(attributes);
}

void ScriptedSecretStore::setFailure(std::optional<std::int32_t> code)
{
    std::lock_guard lock(m_mutex);
    m_failure = code;
}

void ScriptedSecretStore::setBeforeAdd(std::function<void(SecretStore &)> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeAdd = std::move(hook);
}

int ScriptedSecretStore::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_stored.size());
}

} // namespace lumetra::test
