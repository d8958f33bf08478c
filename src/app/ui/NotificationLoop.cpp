#include "app/ui/NotificationLoop.h"

namespace lumetra {

NotificationLoop::NotificationLoop() : m_context(new QObject)
{
    if (QCoreApplication *app = QCoreApplication::instance(); app && m_context->thread() != app->thread())
        m_context->moveToThread(app->thread());
}

void NotificationLoop::cancel()
{
    if (m_state->cancelled.exchange(true))
        return;
    // Deleting the context drops the emissions still queued for it. It is deleted at once on its
    // own thread (a later deletion would never happen once the event loop has ended), but not from
    // inside the handler, which runs as one of its events.
    if (!m_context)
        return;
    if (QThread::currentThread() == m_context->thread() && !m_state->inHandler)
        delete m_context;
    else
        m_context->deleteLater();
    m_context = nullptr;
}

} // namespace lumetra
