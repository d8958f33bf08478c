/*
 * Runs queued jobs on one worker thread. push and the destructor change the shared state under the
 * mutex and then wake the worker, which takes jobs from the front.
 */
#include "core/model/SerialTaskQueue.h"

namespace lumetra {

SerialTaskQueue::SerialTaskQueue() : m_worker([this] { work(); }) {}

SerialTaskQueue::~SerialTaskQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void SerialTaskQueue::push(Job_ job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_generation;
    }
    m_wake.notify_one();
}

void SerialTaskQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and everything queued has run
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set under the same lock as the pop, so isIdle() cannot see a gap between queued and
        // running.
        m_running = true;
        // Released so that a job can itself enqueue or query the queue without deadlock.
        lock.unlock();
        job.run(); // never throws: the wrapper hands exceptions to the job's own future
        lock.lock();
        m_running = false;
        lock.unlock();
        job.finish();
        lock.lock();
    }
}

qint64 SerialTaskQueue::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool SerialTaskQueue::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && !m_running;
}

} // namespace lumetra
