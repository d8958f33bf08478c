#pragma once
// Runs submitted jobs one at a time, in submission order, on a worker thread of its own.
// A job's failure (an exception) reaches only its own caller through the returned future and never
// stops the jobs after it. A caller that stops waiting (is cancelled) neither cancels nor skips its
// job. Thread-safe: any thread may enqueue.
#include <QFuture>
#include <QPromise>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

namespace lumetra {

class SerialTaskQueue {
public:
    SerialTaskQueue();
    // Runs the jobs already enqueued, then stops the worker.
    ~SerialTaskQueue();
    SerialTaskQueue(const SerialTaskQueue &) = delete;
    SerialTaskQueue &operator=(const SerialTaskQueue &) = delete;

    // Queues `job` and returns the future of its result.
    template <typename Job> auto enqueue(Job job) -> QFuture<std::invoke_result_t<Job>>
    {
        using Result = std::invoke_result_t<Job>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        push(Job_{[promise, job = std::move(job)]() mutable {
                      try {
                          if constexpr (std::is_void_v<Result>) {
                              job();
                          } else {
                              promise->addResult(job());
                          }
                      } catch (...) {
                          promise->setException(std::current_exception());
                      }
                  },
                  // Reported after the queue's own bookkeeping, so a caller that resumes sees the
                  // queue idle when nothing else was queued.
                  [promise] { promise->finish(); }});
        return future;
    }

    // Queues `job` and waits for its result; rethrows the job's exception.
    template <typename Job> auto run(Job job) -> std::invoke_result_t<Job>
    {
        auto future = enqueue(std::move(job));
        future.waitForFinished(); // rethrows the job's exception
        if constexpr (!std::is_void_v<std::invoke_result_t<Job>>)
            return future.takeResult();
    }

    // Number of jobs enqueued so far.
    qint64 generation() const;
    // True when no job is queued or running.
    bool isIdle() const;

private:
    struct Job_ {
        std::function<void()> run;
        std::function<void()> finish;
    };
    void push(Job_ job);
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job_> m_jobs;
    qint64 m_generation = 0;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace lumetra
