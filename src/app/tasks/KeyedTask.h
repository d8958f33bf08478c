#pragma once
// A view's task that belongs to a value: the work runs once for each key it is given, and giving it
// another key cancels the work under way and starts it afresh. The clipboard panel refreshes the
// selected secure entry's cached details this way, keyed by the model's secure-preview request.
//
//     KeyedTask<SecurePreviewRequest> refresh(lifetime, [model](CancellationToken token) {
//         return model->refreshSecurePreview(token);
//     });
//     refresh.setKey(model->securePreviewRequest()); // when shown and whenever the request may change
//     refresh.stop();                                 // when hidden
//
// - The work starts as a job (next turn of the GUI thread's event loop), so keys given several
//   times within one turn start it once, for the last of them.
// - Giving the key it runs for (or ran for) again changes nothing: work that ended is not repeated
//   until the key changes or the task was stopped.
// - stop() and destroying the task cancel the work; the next key starts it again.
// - The work's token is a child of the parent token given at creation. A cancelled piece of work may
//   still be finishing its last wait when the next one starts; it must store nothing once cancelled.
//
// Threading: GUI thread only. Key must be copyable and comparable with ==.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <utility>

namespace lumetra {

template <typename Key> class KeyedTask {
public:
    using Work = std::function<QCoro::Task<>(CancellationToken)>;

    KeyedTask(const CancellationToken &parent, Work work) : m_parent(parent), m_work(std::move(work)) {}
    ~KeyedTask() { stop(); }
    KeyedTask(const KeyedTask &) = delete;
    KeyedTask &operator=(const KeyedTask &) = delete;

    // Starts the work for `key` unless it already runs (or ran) for an equal key.
    void setKey(const Key &key)
    {
        if (m_key && *m_key == key)
            return;
        m_job.cancel();
        m_key = key;
        ++m_starts;
        m_job = startJob(m_parent, &KeyedTask::run, m_work);
    }

    // Cancels the work and forgets the key.
    void stop()
    {
        m_job.cancel();
        m_job = {};
        m_key.reset();
    }

    // The key of the latest start; nothing before the first and after stop().
    const std::optional<Key> &key() const { return m_key; }
    // Whether the latest start has not ended yet.
    bool isRunning() const { return m_key.has_value() && !m_job.isFinished(); }
    // How many times the work was started.
    int starts() const { return m_starts; }

private:
    // The job's coroutine holds its own copy of the work, so a task destroyed meanwhile leaves it whole.
    static QCoro::Task<> run(Work work, CancellationToken token)
    {
        QCoro::Task<> running = work(token);
        co_await running;
    }

    CancellationToken m_parent;
    Work m_work;
    std::optional<Key> m_key;
    Job<void> m_job;
    int m_starts = 0;
};

} // namespace lumetra
