#pragma once
// A background-activity scheduler on a test clock that a test can ask to defer, and that logs what
// it was handed: the interval and tolerance of every scheduling, the withdrawals and the reports
// of the performed blocks. Its performances come when the test clock reaches the interval, as the
// real scheduler's do (it is the real scheduler, over the test clock's timers). The log is shared,
// so a test still reads it after the owner of the scheduler went away. GUI thread only.
#include "platform/support/BackgroundActivityScheduler.h"
#include "support/TestClock.h"

#include <QList>
#include <memory>

namespace lumetra::test {

class FakeBackgroundActivityScheduler final : public BackgroundActivityScheduler {
public:
    struct Scheduling {
        double interval = 0;
        double tolerance = 0;
        bool operator==(const Scheduling &) const = default;
    };
    struct Log {
        QList<Scheduling> schedulings;
        int invalidations = 0;
        int performances = 0;
        QList<Result> reports;
        bool shouldDefer = false;
    };

    FakeBackgroundActivityScheduler(QString identifier, std::shared_ptr<TestClock> clock)
        : BackgroundActivityScheduler(std::move(identifier), std::move(clock))
    {}

    const std::shared_ptr<Log> &log() const { return m_log; }

    void scheduleWithBlock(Block block) override
    {
        m_log->schedulings.append({interval(), tolerance()});
        BackgroundActivityScheduler::scheduleWithBlock([log = m_log, block = std::move(block)](CompletionHandler done) {
            ++log->performances;
            block([log, done = std::move(done)](Result result) {
                log->reports.append(result);
                done(result);
            });
        });
    }
    void invalidate() override
    {
        ++m_log->invalidations;
        BackgroundActivityScheduler::invalidate();
    }
    bool shouldDefer() const override { return m_log->shouldDefer; }

private:
    const std::shared_ptr<Log> m_log = std::make_shared<Log>();
};

} // namespace lumetra::test
