#pragma once
// Runs blocking work on a short-lived thread of its own and waits for it, as the store's callers
// do. (QFuture's result() may run a queued task inline on the waiting thread, so QtConcurrent would
// not leave the GUI thread.) The work's exception is rethrown on the caller's thread.
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

namespace lumetra::test {

template <typename Work> auto offGuiThread(Work work) -> decltype(work())
{
    using Result = decltype(work());
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        std::thread([&] {
            try {
                result.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace lumetra::test
