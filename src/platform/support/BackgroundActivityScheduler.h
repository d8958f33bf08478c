#pragma once
// Deferrable background work performed once, some time after it was scheduled: the scheduler sets
// an interval and a tolerance, is handed a block, and performs the block once at the end of its
// window [interval − tolerance, interval] after scheduling, on the continuous clock (time asleep
// counts). The block reports through its completion handler whether the work finished or was put
// off; deferred work is performed again one interval later. Linux gives no reason to put work off
// (no power or thermal state is consulted), so `shouldDefer` is false.
//
// Threading: made, used and destroyed on one thread with an event loop, which performs the block.
// The completion handler is called on that thread too, at any later time, also after the
// scheduler is gone (it then does nothing).
#include "platform/support/Clock.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace lumetra {

class BackgroundActivityScheduler {
public:
    enum class Result { finished, deferred };
    using CompletionHandler = std::function<void(Result)>;
    using Block = std::function<void(CompletionHandler)>;

    // `identifier` names the activity (reverse-DNS, as "com.lumetra.mac.cleanup"). Its timers come
    // from `clock`.
    explicit BackgroundActivityScheduler(QString identifier, std::shared_ptr<const Clock> clock = Clock::system());
    virtual ~BackgroundActivityScheduler();
    BackgroundActivityScheduler(const BackgroundActivityScheduler &) = delete;
    BackgroundActivityScheduler &operator=(const BackgroundActivityScheduler &) = delete;

    const QString &identifier() const { return m_identifier; }
    // Seconds from scheduling to the end of the window; 0 until set.
    double interval() const { return m_interval; }
    void setInterval(double seconds) { m_interval = seconds; }
    // Seconds before the end of the window at which the work may start; 0 until set.
    double tolerance() const { return m_tolerance; }
    void setTolerance(double seconds) { m_tolerance = seconds; }

    // Performs `block` once, at the end of the window that starts now, with the interval and
    // tolerance set at this moment. Withdraws a performance scheduled earlier.
    virtual void scheduleWithBlock(Block block);
    // Withdraws the pending performance. A block already performed may still report; its report
    // then schedules nothing.
    virtual void invalidate();
    // Whether the system wants deferrable work put off now.
    virtual bool shouldDefer() const { return false; }

private:
    struct State;

    const QString m_identifier;
    double m_interval = 0;
    double m_tolerance = 0;
    // Shared with the completion handlers, which hold it weakly.
    std::shared_ptr<State> m_state;
};

} // namespace lumetra
