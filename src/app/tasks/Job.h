#pragma once
// A piece of app work that runs once and whose result any number of coroutines await: a model's
// load that a view and a command both wait for, say. startJob() schedules the coroutine for the
// next turn of the GUI thread's event loop (a QCoro::Task would start at once, inside the caller),
// with a token of the job's own: a child of the given one, also cancelled by cancel().
//
// - A job cancelled before it started never calls its coroutine.
// - Once cancelled before it ended, the job ends in OperationCancelled, whatever its coroutine
//   returned; a job that had ended keeps its result.
// - Waiters that came before the end resume in the order they came; later ones get the result
//   at once. Each waiter gets its own copy of the result, or the job's exception.
// - The job runs to its end whether or not anybody holds its handle or awaits it.
//
//     QCoro::Task<Preview> PreviewModel::render(ItemId id, CancellationToken token);  // a member coroutine
//     m_render = startJob(m_lifetime.token(), &PreviewModel::render, this, id);      // token comes last
//     ...
//     const Preview preview = co_await m_render;
//
// A member coroutine is bound with a token of a source its object owns (`m_lifetime` above), so
// that a job whose object is gone by the time it would start is skipped.
//
// Threading: GUI thread only, like the coroutines it runs; handles are cheap copies of one job.
#include "app/tasks/Cancellation.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumetra {

template <typename T> class Job;

namespace detail {

template <typename Coroutine, typename... Args>
using JobValue = typename std::invoke_result_t<Coroutine &, Args &..., CancellationToken>::value_type;

template <typename T> struct JobState {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    explicit JobState(const CancellationToken &parent) : source(parent) {}

    void finish(std::optional<Value> result, std::exception_ptr error)
    {
        if (source.isCancelled()) {
            result.reset();
            error = std::make_exception_ptr(OperationCancelled());
        }
        value = std::move(result);
        failure = error;
        finished = true;
        const std::vector<std::coroutine_handle<>> waiting = std::exchange(waiters, {});
        for (const std::coroutine_handle<> waiter : waiting)
            waiter.resume();
    }

    CancellationSource source;
    std::function<QCoro::Task<T>(CancellationToken)> launch; // dropped once the coroutine ended
    bool finished = false;
    std::optional<Value> value;
    std::exception_ptr failure;
    std::vector<std::coroutine_handle<>> waiters;
};

// Drives one job: started from the event loop, holds the job (and with it the coroutine's bound
// arguments) until the coroutine ended, then hands the outcome to the waiters.
template <typename T> QCoro::Task<> runJob(std::shared_ptr<JobState<T>> state)
{
    std::optional<typename JobState<T>::Value> value;
    std::exception_ptr failure;
    if (state->source.isCancelled()) {
        failure = std::make_exception_ptr(OperationCancelled());
    } else {
        try {
            QCoro::Task<T> work = state->launch(state->source.token());
            if constexpr (std::is_void_v<T>) {
                co_await work;
                value.emplace();
            } else {
                T result = co_await work;
                value.emplace(std::move(result));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    state->launch = nullptr;
    state->finish(std::move(value), failure);
}

template <typename T> class JobAwaiter {
public:
    explicit JobAwaiter(std::shared_ptr<JobState<T>> state) : m_state(std::move(state)) {}

    bool await_ready() const noexcept { return m_state->finished; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        Q_ASSERT(isGuiThread());
        m_state->waiters.push_back(waiting);
    }
    T await_resume() const
    {
        if (m_state->failure)
            std::rethrow_exception(m_state->failure);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }

private:
    std::shared_ptr<JobState<T>> m_state;
};

} // namespace detail

template <typename T> class Job {
public:
    // No job: awaiting it is a programming error; cancel() does nothing.
    Job() = default;

    // Cancels this job only (its children with it); the parent's other work goes on.
    void cancel() const
    {
        if (m_state)
            m_state->source.cancel();
    }
    bool isFinished() const { return m_state && m_state->finished; }
    // Whether cancel() ran (or the parent was cancelled); false without a job.
    bool isCancelled() const { return m_state && m_state->source.isCancelled(); }

    // The job's result (a copy), or its exception.
    detail::JobAwaiter<T> operator co_await() const
    {
        Q_ASSERT(m_state);
        return detail::JobAwaiter<T>(m_state);
    }

private:
    template <typename Coroutine, typename... Args>
    friend Job<detail::JobValue<Coroutine, Args...>> startJob(const CancellationToken &parent, Coroutine coroutine,
                                                              Args... args);
    explicit Job(std::shared_ptr<detail::JobState<T>> state) : m_state(std::move(state)) {}

    std::shared_ptr<detail::JobState<T>> m_state;
};

// Starts `coroutine(args..., token)` on the next turn of the GUI thread's event loop, as a job whose
// token is a child of `parent`. `coroutine` returns a QCoro::Task<T>: a free function, or a member
// function with the object as the first argument. The arguments are copied into the job and live
// until the coroutine ended, so the coroutine may take them by reference.
template <typename Coroutine, typename... Args>
Job<detail::JobValue<Coroutine, Args...>> startJob(const CancellationToken &parent, Coroutine coroutine, Args... args)
{
    using T = detail::JobValue<Coroutine, Args...>;
    Q_ASSERT(isGuiThread());
    auto state = std::make_shared<detail::JobState<T>>(parent);
    state->launch = std::bind_front(std::move(coroutine), std::move(args)...);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state] { detail::runJob(state); }, Qt::QueuedConnection);
    return Job<T>(std::move(state));
}

} // namespace lumetra
