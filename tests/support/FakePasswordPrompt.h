#pragma once
// A password prompt for tests: answers at once, is dismissed at once, or stays open until the code
// under test closes it. Records what it was asked. An answering prompt asked again (after a wrong
// password) answers with the next of its passwords, the last one repeating. Thread-safe.
#include "platform/auth/PasswordPrompt.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <condition_variable>
#include <mutex>

namespace lumetra::test {

class FakePasswordPrompt : public PasswordPrompt {
public:
    enum class Behaviour { answer, dismiss, stayOpen };
    explicit FakePasswordPrompt(Behaviour behaviour, QByteArray password = QByteArrayLiteral("secret"));
    // Answers each attempt with the next of `passwords`.
    explicit FakePasswordPrompt(QList<QByteArray> passwords);

    Asked ask(const QString &reason, Reply reply) override;

    int askCount() const;
    // Passwords handed over, over every prompt (a prompt asked again counts each attempt).
    int attemptCount() const;
    QString lastReason() const;
    // The code under test closed the open prompt.
    bool wasClosed() const;
    // Blocks until a prompt is open (for a test that asks on a worker thread); false on timeout.
    bool waitUntilOpen(int milliseconds = 5000) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Behaviour m_behaviour;
    QList<QByteArray> m_passwords;
    int m_askCount = 0;
    int m_attemptCount = 0;
    QString m_lastReason;
    bool m_open = false;
    bool m_closed = false;

    crypto::SecureBytes nextPassword();
};

} // namespace lumetra::test

Q_DECLARE_METATYPE(lumetra::test::FakePasswordPrompt::Behaviour)
