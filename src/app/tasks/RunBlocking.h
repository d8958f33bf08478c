#pragma once
// The one way app-layer work leaves the GUI thread: a coroutine on the GUI thread awaits a blocking
// core call that runs on a worker pool, and resumes on the GUI thread with the call's result.
//
//     const auto work = [history = m_history, id] { return history->details(id, ClipboardDataSource::history); };
//     const std::optional<ClipboardEntryDetails> details = co_await runBlocking(m_pools.data, token, work);
//
// Name the work before the await: GCC 12 destroys the captures of a lambda written inside the
// awaited call twice.
//
// - The call runs on a thread of `pool`, given the token's std::stop_token (or nothing, when it
//   takes no argument). Its exception reaches the awaiting coroutine.
// - Cancelled before the call started (even while queued), the call is skipped. Once the token is
//   cancelled, the await ends in OperationCancelled, whatever the call returned: after cancel()
//   returns on the GUI thread, no await with that token resumes with a result.
// - The await ends only after the call has returned and its captures are destroyed, so nothing of
//   the call outlives the await.
//
// Threading: awaited on the GUI thread only; resumes there through its event loop.
#include "app/tasks/Cancellation.h"
#include "app/tasks/WorkerPool.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QRunnable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>

namespace lumetra {

namespace detail {

// Queues a resumption of `waiting` on the GUI thread's event loop. Thread-safe.
void resumeOnGuiThread(std::coroutine_handle<> waiting);

template <typename Work>
using BlockingResult =
    typename std::conditional_t<std::is_invocable_v<Work &, std::stop_token>,
                                std::invoke_result<Work &, std::stop_token>, std::invoke_result<Work &>>::type;

// What the worker hands back: a value (or nothing for void calls), or the call's exception.
template <typename Result> struct BlockingOutcome {
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
    std::exception_ptr failure;
};

template <typename Work, typename Result> class BlockingRunnable final : public QRunnable {
public:
    BlockingRunnable(const WorkerPool &pool, Work work, std::stop_token stop,
                     std::shared_ptr<BlockingOutcome<Result>> outcome, std::coroutine_handle<> waiting)
        : m_pool(pool), m_work(std::move(work)), m_stop(std::move(stop)), m_outcome(std::move(outcome)),
          m_waiting(waiting)
    {}

    void run() override
    {
        m_pool.nameCurrentThread();
        if (!m_stop.stop_requested()) {
            try {
                if constexpr (std::is_void_v<Result>) {
                    invoke();
                    m_outcome->value.emplace();
                } else {
                    m_outcome->value.emplace(invoke());
                }
            } catch (...) {
                m_outcome->failure = std::current_exception();
            }
        }
        // The call's captures end here, on the worker, before the caller resumes.
        m_work.reset();
        m_outcome.reset();
        resumeOnGuiThread(m_waiting);
    }

private:
    Result invoke()
    {
        if constexpr (std::is_invocable_v<Work &, std::stop_token>)
            return std::invoke(*m_work, m_stop);
        else
            return std::invoke(*m_work);
    }

    const WorkerPool &m_pool;
    std::optional<Work> m_work;
    const std::stop_token m_stop;
    std::shared_ptr<BlockingOutcome<Result>> m_outcome;
    const std::coroutine_handle<> m_waiting;
};

// The awaitable runBlocking returns. Nothing is queued until it is awaited; await it once.
template <typename Work, typename Result> class [[nodiscard]] BlockingCall {
public:
    BlockingCall(WorkerPool &pool, CancellationToken token, Work work)
        : m_pool(pool), m_token(std::move(token)), m_work(std::move(work))
    {}

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        Q_ASSERT(isGuiThread());
        Q_ASSERT(m_work);
        m_pool.start(
            new BlockingRunnable<Work, Result>(m_pool, std::move(*m_work), m_token.stopToken(), m_outcome, waiting));
        m_work.reset();
    }

    Result await_resume()
    {
        if (m_token.isCancelled())
            throw OperationCancelled();
        if (m_outcome->failure)
            std::rethrow_exception(m_outcome->failure);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*m_outcome->value);
    }

private:
    WorkerPool &m_pool;
    const CancellationToken m_token;
    std::optional<Work> m_work;
    const std::shared_ptr<BlockingOutcome<Result>> m_outcome = std::make_shared<BlockingOutcome<Result>>();
};

} // namespace detail

// Runs `work` on `pool` and resumes the awaiting coroutine on the GUI thread with its result.
// `work` takes a std::stop_token, or nothing. It runs on a worker while its owner may go away:
// capture by value what it needs (core services, copied arguments), never `this` or a GUI object.
template <typename Work>
auto runBlocking(WorkerPool &pool, CancellationToken token, Work work)
    -> detail::BlockingCall<Work, detail::BlockingResult<Work>>
{
    return {pool, std::move(token), std::move(work)};
}

} // namespace lumetra
