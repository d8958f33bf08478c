#include "app/shell/RecordingPauseModel.h"

#include "platform/support/OneShotTimer.h"

#include <chrono>

namespace lumetra {

RecordingPauseModel::RecordingPauseModel(std::shared_ptr<const Clock> clock, QObject *parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock::system())
{}

RecordingPauseModel::~RecordingPauseModel() = default;

void RecordingPauseModel::pause(std::optional<double> seconds)
{
    if (m_isStopped)
        return;
    cancelTimer();
    std::optional<QDateTime> until;
    std::optional<OneShotTimer::duration> span;
    if (seconds) {
        span = timerSpanFromSeconds(*seconds);
        until =
            m_clock->currentDateTime().addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(*span).count());
    }
    setState(RecordingPauseState::paused(until));
    Q_EMIT pauseApplied(true);
    if (span && !m_isStopped) {
        if (!m_resumeTimer) {
            m_resumeTimer = m_clock->makeOneShotTimer();
            // The timer belongs to this model and goes with it, so the connection never outlives it.
            connect(m_resumeTimer.get(), &OneShotTimer::timeout, this, &RecordingPauseModel::resume);
        }
        m_resumeTimer->start(*span);
    }
}

void RecordingPauseModel::resume()
{
    if (m_isStopped || !m_state.isPaused())
        return;
    cancelTimer();
    setState(RecordingPauseState::running());
    Q_EMIT pauseApplied(false);
}

void RecordingPauseModel::stop()
{
    m_isStopped = true;
    cancelTimer();
}

void RecordingPauseModel::setState(RecordingPauseState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

void RecordingPauseModel::cancelTimer()
{
    // A stopped timer never signals again, even when its time had come and the signal still waited
    // for the event loop: a timer cancelled by a newer pause or a resume never ends a later pause.
    if (m_resumeTimer)
        m_resumeTimer->stop();
}

} // namespace lumetra
