/*
 * Ends a task by requesting its stop and joining its thread; a call from that thread aborts.
 */
#include "core/history/AsyncStream.h"

#include <QtGlobal>

namespace lumetra {

void BackgroundTask::stop()
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    if (m_thread.get_id() == std::this_thread::get_id())
        qFatal("A background task cannot wait for itself");
    m_thread.join();
}

} // namespace lumetra
