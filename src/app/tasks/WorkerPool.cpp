#include "app/tasks/WorkerPool.h"

#include <QThread>
#include <pthread.h>

namespace lumetra {

namespace {
// Linux keeps at most 15 bytes of a thread's name.
constexpr qsizetype threadNameLimit = 15;
} // namespace

WorkerPool::WorkerPool(QString name, int maxThreadCount)
    : m_name(std::move(name)), m_threadName(m_name.toUtf8().left(threadNameLimit))
{
    m_threads.setObjectName(m_name);
    m_threads.setMaxThreadCount(maxThreadCount);
}

WorkerPool::~WorkerPool()
{
    m_threads.waitForDone();
}

void WorkerPool::waitForDone()
{
    m_threads.waitForDone();
}

void WorkerPool::start(QRunnable *call)
{
    m_threads.start(call);
}

void WorkerPool::nameCurrentThread() const
{
    // A pooled thread serves one pool for its whole life. The flag starts true so that it lives in
    // the initialised thread-local data: mold 1.10 can put a lone zero-initialised thread-local
    // section in a gap before the segment that is made read-only after relocation, and the loader
    // then refuses to start the program ("cannot apply additional memory protection").
    thread_local bool unnamed = true;
    if (!unnamed)
        return;
    pthread_setname_np(pthread_self(), m_threadName.constData());
    unnamed = false;
}

WorkerPools::WorkerPools()
    : data(QStringLiteral("lumetra-data"), qMax(2, QThread::idealThreadCount())),
      waits(QStringLiteral("lumetra-waits"), 4)
{}

} // namespace lumetra
