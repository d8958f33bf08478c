#pragma once
// A fingerprint cue for tests: records that it was shown and closed, and replies with the choice the
// test makes, at the moment the test makes it. Thread-safe.
#include "platform/auth/FingerprintPrompt.h"

#include <QString>
#include <mutex>

namespace lumetra::test {

class FakeFingerprintPrompt : public FingerprintPrompt {
public:
    Close show(const QString &reason, Reply reply) override;

    // The user picks `choice` in the cue that is open now; false when none is.
    bool choose(Choice choice);
    int showCount() const;
    QString lastReason() const;
    // Whether the cue shown last is open (shown and not closed by the caller).
    bool isOpen() const;

private:
    mutable std::mutex m_mutex;
    int m_shown = 0;
    bool m_open = false;
    QString m_reason;
    Reply m_reply;
};

} // namespace lumetra::test
