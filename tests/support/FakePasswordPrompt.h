#pragma once
// A password prompt for tests: answers at once, is dismissed at once, or stays open until the code
// under test closes it. Records what it was asked. Thread-safe.
#include "platform/auth/PasswordPrompt.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <condition_variable>
#include <mutex>

namespace lumetra::test {

class FakePasswordPrompt : public PasswordPrompt {
public:
    enum class Behaviour { answer, dismiss, stayOpen };
    explicit FakePasswordPrompt(Behaviour behaviour, QByteArray password = QByteArrayLiteral("secret"));

    Close ask(const QString &reason, Reply reply) override;

    int askCount() const;
    QString lastReason() const;
    // The code under test closed the open prompt.
    bool wasClosed() const;
    // Blocks until a prompt is open (for a test that asks on a worker thread); false on timeout.
    bool waitUntilOpen(int milliseconds = 5000) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Behaviour m_behaviour;
    QByteArray m_password;
    int m_askCount = 0;
    QString m_lastReason;
    bool m_open = false;
    bool m_closed = false;
};

} // namespace lumetra::test

Q_DECLARE_METATYPE(lumetra::test::FakePasswordPrompt::Behaviour)
