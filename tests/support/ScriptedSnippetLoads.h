#pragma once
// A snippet-list loader for SnippetLibrary whose loads end when the test says so, in any order:
// each call waits until the test ends it with rows or a failure (LoadFailure unless another is
// given). Ending a call resumes its caller at once, inside the test's own call. The token is not
// looked at: a load ends only when the test ends it.
#include "app/access/SnippetLibrary.h"

#include <QList>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace lumetra::test {

struct LoadFailure : std::exception {
    const char *what() const noexcept override { return "load failed"; }
};

class ScriptedSnippetLoads {
public:
    struct Call {
        QList<ClipboardListItem> rows;
        std::exception_ptr failure;
        std::coroutine_handle<> waiting;
        bool ended = false;
    };

    SnippetLibrary::LoadItems loader() { return std::bind_front(&ScriptedSnippetLoads::load, this); }
    int count() const { return int(m_calls.size()); }
    bool hasEnded(int index) const { return m_calls.at(index)->ended; }
    void succeed(int index, QList<ClipboardListItem> rows)
    {
        m_calls.at(index)->rows = std::move(rows);
        end(index);
    }
    // Rows of the snippets, without source application or metadata.
    void succeed(int index, const QList<SnippetRecord> &snippets)
    {
        QList<ClipboardListItem> rows;
        for (const SnippetRecord &snippet : snippets)
            rows.append({ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt});
        succeed(index, std::move(rows));
    }
    void fail(int index, std::exception_ptr failure = std::make_exception_ptr(LoadFailure()))
    {
        m_calls.at(index)->failure = failure;
        end(index);
    }

private:
    struct Wait {
        std::shared_ptr<Call> call;
        bool await_ready() const { return call->ended; }
        void await_suspend(std::coroutine_handle<> waiting) { call->waiting = waiting; }
        void await_resume() const {}
    };

    QCoro::Task<QList<ClipboardListItem>> load(CancellationToken)
    {
        const std::shared_ptr<Call> call = newCall();
        Wait wait{call};
        co_await wait;
        if (call->failure)
            std::rethrow_exception(call->failure);
        co_return call->rows;
    }
    std::shared_ptr<Call> newCall() { return m_calls.emplace_back(std::make_shared<Call>()); }
    void end(int index)
    {
        const std::shared_ptr<Call> call = m_calls.at(index);
        call->ended = true;
        if (call->waiting)
            call->waiting.resume();
    }

    std::vector<std::shared_ptr<Call>> m_calls;
};

} // namespace lumetra::test
