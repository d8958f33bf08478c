#include "platform/support/BackgroundActivityScheduler.h"

#include "platform/support/OneShotTimer.h"

#include <QObject>
#include <optional>

namespace lumetra {

struct BackgroundActivityScheduler::State {
    std::unique_ptr<OneShotTimer> timer;
    Block block;
    // The span of the scheduled window, kept for a deferred performance.
    OneShotTimer::duration interval{};
    // Raised by every scheduling and withdrawal, so a report of a withdrawn performance is ignored.
    std::uint64_t generation = 0;
    // The generation whose block was performed and has not reported yet.
    std::optional<std::uint64_t> performing;

    void perform(const std::weak_ptr<State> &self)
    {
        if (!block)
            return;
        const std::uint64_t performed = generation;
        performing = performed;
        // A copy: the block may schedule anew (and so replace the one held) while it runs.
        const Block current = block;
        current([self, performed](Result result) {
            const std::shared_ptr<State> state = self.lock();
            if (!state || state->performing != performed || state->generation != performed)
                return;
            state->performing.reset();
            if (result == Result::deferred)
                state->timer->start(state->interval);
            else
                state->block = nullptr;
        });
    }
};

BackgroundActivityScheduler::BackgroundActivityScheduler(QString identifier, std::shared_ptr<const Clock> clock)
    : m_identifier(std::move(identifier)), m_state(std::make_shared<State>())
{
    const std::shared_ptr<const Clock> source = clock ? std::move(clock) : Clock::system();
    m_state->timer = source->makeOneShotTimer();
    QObject::connect(m_state->timer.get(), &OneShotTimer::timeout, m_state->timer.get(),
                     [self = std::weak_ptr<State>(m_state)] {
                         if (const std::shared_ptr<State> state = self.lock())
                             state->perform(self);
                     });
}

BackgroundActivityScheduler::~BackgroundActivityScheduler() = default;

void BackgroundActivityScheduler::scheduleWithBlock(Block block)
{
    ++m_state->generation;
    m_state->performing.reset();
    m_state->block = std::move(block);
    // At the end of the window [interval − tolerance, interval]: nothing on Linux would gain from
    // an earlier start, so the work comes as late as the caller allowed and never early.
    m_state->interval = timerSpanFromSeconds(m_interval);
    m_state->timer->start(m_state->interval);
}

void BackgroundActivityScheduler::invalidate()
{
    ++m_state->generation;
    m_state->performing.reset();
    m_state->block = nullptr;
    m_state->timer->stop();
}

} // namespace lumetra
