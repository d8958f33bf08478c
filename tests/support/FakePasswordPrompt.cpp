#include "support/FakePasswordPrompt.h"

#include <chrono>
#include <memory>

namespace lumetra::test {

FakePasswordPrompt::FakePasswordPrompt(Behaviour behaviour, QByteArray password)
    : m_behaviour(behaviour), m_password(std::move(password))
{}

PasswordPrompt::Close FakePasswordPrompt::ask(const QString &reason, Reply reply)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_askCount;
        m_lastReason = reason;
    }
    switch (m_behaviour) {
    case Behaviour::answer:
        reply(crypto::SecureBytes(m_password));
        return {};
    case Behaviour::dismiss:
        reply(std::nullopt);
        return {};
    case Behaviour::stayOpen:
        break;
    }
    auto shared = std::make_shared<Reply>(std::move(reply));
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
    return [this, shared] {
        {
            std::lock_guard lock(m_mutex);
            if (!m_open)
                return;
            m_open = false;
            m_closed = true;
        }
        (*shared)(std::nullopt);
    };
}

int FakePasswordPrompt::askCount() const
{
    std::lock_guard lock(m_mutex);
    return m_askCount;
}

QString FakePasswordPrompt::lastReason() const
{
    std::lock_guard lock(m_mutex);
    return m_lastReason;
}

bool FakePasswordPrompt::wasClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool FakePasswordPrompt::waitUntilOpen(int milliseconds) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_open; });
}

} // namespace lumetra::test
