#include "platform/auth/EvaluationCancel.h"

namespace lumetra {

void EvaluationCancel::cancel()
{
    std::lock_guard running(m_handlerMutex);
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        handler = std::move(m_handler);
        m_handler = nullptr;
    }
    if (handler)
        handler();
}

bool EvaluationCancel::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool EvaluationCancel::setHandler(std::function<void()> handler)
{
    // Taking the running lock first means a handler that cancel() already took has finished.
    std::lock_guard running(m_handlerMutex);
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return !handler;
    m_handler = std::move(handler);
    return true;
}

} // namespace lumetra
