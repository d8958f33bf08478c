#include "app/tasks/RunBlocking.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace lumetra::detail {

void resumeOnGuiThread(std::coroutine_handle<> waiting)
{
    // The application object lives on the GUI thread; a queued call to it runs in the GUI thread's
    // event loop. Once the application is gone the coroutine is never resumed (quitting).
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

} // namespace lumetra::detail
