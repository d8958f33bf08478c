/*
 * Keeps the latest cue's reply under a mutex so that the test can fire it later through choose(),
 * while the function show() returns marks that cue closed.
 */
#include "support/FakeFingerprintPrompt.h"

#include <memory>

namespace lumetra::test {

FingerprintPrompt::Close FakeFingerprintPrompt::show(const QString &reason, Reply reply)
{
    std::lock_guard lock(m_mutex);
    const int shown = ++m_shown;
    m_open = true;
    m_reason = reason;
    m_reply = std::move(reply);
    // The captured number ties this function to its own cue: after a second show() the count is 2,
    // so closing cue 1 leaves the newer one open.
    return [this, shown] {
        std::lock_guard lock(m_mutex);
        if (m_shown == shown)
            m_open = false;
    };
}

bool FakeFingerprintPrompt::choose(Choice choice)
{
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open)
            return false;
        reply = m_reply;
    }
    // Called with the lock released, because std::mutex is not recursive and the reply may call
    // back into this object.
    reply(choice);
    return true;
}

int FakeFingerprintPrompt::showCount() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

QString FakeFingerprintPrompt::lastReason() const
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

bool FakeFingerprintPrompt::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

} // namespace lumetra::test
