/*
 * Recognises the GUI thread by comparing the current thread with the application object's thread,
 * and turns blocking calls made there into exceptions.
 */
#include "platform/support/WorkerThread.h"

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>
#include <string>

namespace lumetra {

bool isGuiThread()
{
    const auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void requireWorkerThread(const char *operation)
{
    if (isGuiThread())
        throw std::logic_error(std::string(operation) + " must not run on the GUI thread");
}

} // namespace lumetra
