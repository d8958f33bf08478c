/*
 * Answers key loads from an optional copy in memory, filled by hold and emptied by release, and
 * otherwise passes them to the wrapped source.
 */
#include "core/store/HeldDatabaseKey.h"

#include <stdexcept>

namespace lumetra {

HeldDatabaseKey::HeldDatabaseKey(std::shared_ptr<ClipboardDatabaseKeyProviding> source) : m_source(std::move(source))
{
    if (!m_source)
        throw std::invalid_argument("a held database key needs a source");
}

crypto::SecureBytes HeldDatabaseKey::loadKey(bool creatingIfMissing) const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_held)
            return *m_held;
    }
    // Called after the lock is released, so a slow source does not block hold or release. The
    // answer is not kept here.
    return m_source->loadKey(creatingIfMissing);
}

crypto::SecureBytes HeldDatabaseKey::loadKeyReplacingInvalid() const
{
    return m_source->loadKeyReplacingInvalid();
}

void HeldDatabaseKey::hold(crypto::SecureBytes key)
{
    // Declared before the guard and so destroyed after it: the old key is wiped once the mutex is
    // free.
    std::optional<crypto::SecureBytes> previous;
    std::lock_guard lock(m_mutex);
    previous = std::exchange(m_held, std::move(key));
}

void HeldDatabaseKey::release()
{
    std::optional<crypto::SecureBytes> previous;
    std::lock_guard lock(m_mutex);
    previous = std::exchange(m_held, std::nullopt);
}

bool HeldDatabaseKey::isHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_held.has_value();
}

} // namespace lumetra
