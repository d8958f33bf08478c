/*
 * Handles password requests by a fixed behaviour: hand over passwords, refuse, or leave the prompt
 * open until its close function is called. ask() counts the request, then either replies before it
 * returns or keeps the reply for the functions in the Asked it returns. One mutex guards the
 * counters, the last reason and the open flags, and it is released whenever a reply is called.
 */
#include "support/FakePasswordPrompt.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace lumetra::test {

FakePasswordPrompt::FakePasswordPrompt(Behaviour behaviour, QByteArray password)
    : m_behaviour(behaviour), m_passwords{std::move(password)}
{}

FakePasswordPrompt::FakePasswordPrompt(QList<QByteArray> passwords)
    : m_behaviour(Behaviour::answer), m_passwords(std::move(passwords))
{}

crypto::SecureBytes FakePasswordPrompt::nextPassword()
{
    std::lock_guard lock(m_mutex);
    // The index stops at the last entry: with two passwords, attempts 0, 1 and 2 give the first,
    // the second and the second again. An empty list makes the index -1, for which value() returns
    // an empty array.
    const QByteArray password = m_passwords.value(std::min<qsizetype>(m_attemptCount, m_passwords.size() - 1));
    ++m_attemptCount;
    return crypto::SecureBytes(password);
}

PasswordPrompt::Asked FakePasswordPrompt::ask(const QString &reason, Reply reply)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_askCount;
        m_lastReason = reason;
    }
    switch (m_behaviour) {
    case Behaviour::answer: {
        // Shared because the returned function calls the same reply again after ask() has ended.
        auto shared = std::make_shared<Reply>(std::move(reply));
        (*shared)(nextPassword());
        return {{}, [this, shared] { (*shared)(nextPassword()); }};
    }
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
    Asked asked;
    asked.close = [this, shared] {
        {
            std::lock_guard lock(m_mutex);
            if (!m_open)
                return;
            m_open = false;
            m_closed = true;
        }
        (*shared)(std::nullopt);
    };
    return asked;
}

int FakePasswordPrompt::attemptCount() const
{
    std::lock_guard lock(m_mutex);
    return m_attemptCount;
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
    // The condition is tested before waiting, so a prompt that opened earlier is not missed.
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_open; });
}

} // namespace lumetra::test
