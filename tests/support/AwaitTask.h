#pragma once
// Waits on the GUI thread for a task, serving events meanwhile, and rethrows its exception. For
// tasks that can throw (QCoro::waitFor then never returns) and results without a default value
// (which QCoro::waitFor needs). GUI thread only.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>

namespace lumetra::test {

namespace detail {

template <typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *failure, bool *done)
{
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<> settleVoid(QCoro::Task<> task, std::exception_ptr *failure, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

} // namespace detail

inline void await(QCoro::Task<> task)
{
    std::exception_ptr failure;
    bool done = false;
    QCoro::Task<> settling = detail::settleVoid(std::move(task), &failure, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
}

template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    QCoro::Task<> settling = detail::settleInto(std::move(task), &value, &failure, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

} // namespace lumetra::test
