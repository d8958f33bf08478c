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
    // A pooled thread serves one pool for its whole life.
    thread_local bool named = false;
    if (named)
        return;
    pthread_setname_np(pthread_self(), m_threadName.constData());
    named = true;
}

WorkerPools::WorkerPools()
    : data(QStringLiteral("lumetra-data"), qMax(2, QThread::idealThreadCount())),
      waits(QStringLiteral("lumetra-waits"), 4)
{}

} // namespace lumetra
