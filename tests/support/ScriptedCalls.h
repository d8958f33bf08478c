#pragma once
// Calls of an asynchronous dependency that end when the test says so, in any order: each call
// waits until the test ends it with a result or a failure. Ending a call resumes its caller at once,
// inside the test's own call. The caller's token is not looked at. GUI thread only.
#include <QCoro/QCoroTask>
#include <QString>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra::test {

template <typename Result> class ScriptedCalls {
public:
    // Waits until the test ends this call; `label` says what was asked.
    QCoro::Task<Result> call(QString label)
    {
        const std::shared_ptr<Call> pending = m_calls.emplace_back(std::make_shared<Call>());
        pending->label = std::move(label);
        Wait wait{pending};
        co_await wait;
        if (pending->failure)
            std::rethrow_exception(pending->failure);
        co_return std::move(*pending->result);
    }

    int count() const { return int(m_calls.size()); }
    const QString &label(int index) const { return m_calls.at(index)->label; }
    bool hasEnded(int index) const { return m_calls.at(index)->ended; }
    void succeed(int index, Result result)
    {
        m_calls.at(index)->result = std::move(result);
        end(index);
    }
    void fail(int index, std::exception_ptr failure)
    {
        m_calls.at(index)->failure = failure;
        end(index);
    }

private:
    struct Call {
        QString label;
        std::optional<Result> result;
        std::exception_ptr failure;
        std::coroutine_handle<> waiting;
        bool ended = false;
    };
    struct Wait {
        std::shared_ptr<Call> call;
        bool await_ready() const { return call->ended; }
        void await_suspend(std::coroutine_handle<> waiting) { call->waiting = waiting; }
        void await_resume() const {}
    };
    void end(int index)
    {
        const std::shared_ptr<Call> pending = m_calls.at(index);
        Q_ASSERT(!pending->ended);
        pending->ended = true;
        if (pending->waiting)
            pending->waiting.resume();
    }

    std::vector<std::shared_ptr<Call>> m_calls;
};

} // namespace lumetra::test
