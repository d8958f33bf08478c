#include "platform/support/SignalWait.h"

namespace lumetra {

SignalWaitState::SignalWaitState(std::coroutine_handle<> waiting) : m_waiting(waiting) {}

SignalWaitState::~SignalWaitState()
{
    disconnect();
}

void SignalWaitState::watch(QObject *sender, QMetaObject::Connection emitted)
{
    m_emitted = std::move(emitted);
    const std::weak_ptr<SignalWaitState> weak = weak_from_this();
    // `destroyed` comes from the sender's destructor, before its connections are cut: the wait ends
    // there (unless the signal came first) and resumes on a later turn, with the sender gone.
    m_destroyed = QObject::connect(sender, &QObject::destroyed, &m_context, [weak] {
        if (const std::shared_ptr<SignalWaitState> state = weak.lock())
            state->end();
    });
}

void SignalWaitState::end()
{
    if (m_ended)
        return;
    m_ended = true;
    disconnect();
    // Queued on the context, which lives on the awaiting thread: the resumption runs from its event
    // loop, after the emitting call has returned. It is dropped with the context if the wait is.
    QMetaObject::invokeMethod(
        &m_context, [weak = weak_from_this()] { resume(weak); }, Qt::QueuedConnection);
}

void SignalWaitState::abandon()
{
    m_ended = true;
    m_waiting = {};
    disconnect();
}

void SignalWaitState::resume(const std::weak_ptr<SignalWaitState> &weak)
{
    // Held while the coroutine runs, which may destroy its frame and with it the awaiter's share.
    const std::shared_ptr<SignalWaitState> state = weak.lock();
    if (!state)
        return;
    if (const std::coroutine_handle<> waiting = std::exchange(state->m_waiting, {}))
        waiting.resume();
}

void SignalWaitState::disconnect()
{
    QObject::disconnect(m_emitted);
    QObject::disconnect(m_destroyed);
}

} // namespace lumetra
