#pragma once
// The two loaders of a ClipboardSearchModel, scripted: every call of either is written down with
// its query, row and token, and waits until the test answers it, in any order. Answering resumes
// the caller at once, inside the test's own call. The token is not looked at (a test reads
// `stopped` to see whether the search asked the load to stop while it ran): a call ends only when
// the test answers it.
// GUI thread only.
#include "app/clipboard/ClipboardSearchModel.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra::test {

class ScriptedSearchLoads {
public:
    struct ResultsCall {
        QString query;
        CancellationToken token;
        // Whether a stop was requested before the call was answered.
        bool stopped() const { return ended ? stoppedWhenAnswered : token.isCancelled(); }
        bool stoppedWhenAnswered = false;
        ClipboardSearchResults answer;
        std::coroutine_handle<> waiting;
        bool ended = false;
    };
    struct DetailsCall {
        std::optional<ClipboardListItem> row;
        QString query;
        CancellationToken token;
        bool stopped() const { return ended ? stoppedWhenAnswered : token.isCancelled(); }
        bool stoppedWhenAnswered = false;
        std::optional<ClipboardEntryDetails> answer;
        std::coroutine_handle<> waiting;
        bool ended = false;
    };

    ClipboardSearchModel::LoadResults resultsLoader()
    {
        return std::bind_front(&ScriptedSearchLoads::loadResults, this);
    }
    ClipboardSearchModel::LoadDetails detailsLoader()
    {
        return std::bind_front(&ScriptedSearchLoads::loadDetails, this);
    }

    int resultsCount() const { return int(m_results.size()); }
    int detailsCount() const { return int(m_details.size()); }
    const ResultsCall &results(int index) const { return *m_results.at(index); }
    const DetailsCall &details(int index) const { return *m_details.at(index); }
    // The calls not answered yet.
    int pendingResults() const { return pending(m_results); }
    int pendingDetails() const { return pending(m_details); }

    void answerResults(int index, ClipboardSearchResults answer)
    {
        m_results.at(index)->answer = std::move(answer);
        end(m_results.at(index));
    }
    void answerDetails(int index, std::optional<ClipboardEntryDetails> answer)
    {
        m_details.at(index)->answer = std::move(answer);
        end(m_details.at(index));
    }

private:
    template <typename Call> struct Wait {
        std::shared_ptr<Call> call;
        bool await_ready() const { return call->ended; }
        void await_suspend(std::coroutine_handle<> waiting) const { call->waiting = waiting; }
        void await_resume() const {}
    };

    QCoro::Task<ClipboardSearchResults> loadResults(QString query, CancellationToken token)
    {
        const std::shared_ptr<ResultsCall> call = m_results.emplace_back(std::make_shared<ResultsCall>());
        call->query = query;
        call->token = token;
        Wait<ResultsCall> wait = waitFor(call);
        co_await wait;
        co_return call->answer;
    }
    QCoro::Task<std::optional<ClipboardEntryDetails>> loadDetails(ClipboardListItem row, QString query,
                                                                  CancellationToken token)
    {
        const std::shared_ptr<DetailsCall> call = m_details.emplace_back(std::make_shared<DetailsCall>());
        call->row = row;
        call->query = query;
        call->token = token;
        Wait<DetailsCall> wait = waitFor(call);
        co_await wait;
        co_return call->answer;
    }
    template <typename Call> static Wait<Call> waitFor(std::shared_ptr<Call> call) { return Wait<Call>{call}; }
    template <typename Call> static int pending(const std::vector<std::shared_ptr<Call>> &calls)
    {
        int count = 0;
        for (const std::shared_ptr<Call> &call : calls)
            count += call->ended ? 0 : 1;
        return count;
    }
    template <typename Call> static void end(const std::shared_ptr<Call> &call)
    {
        call->stoppedWhenAnswered = call->token.isCancelled();
        call->ended = true;
        if (call->waiting)
            call->waiting.resume();
    }

    std::vector<std::shared_ptr<ResultsCall>> m_results;
    std::vector<std::shared_ptr<DetailsCall>> m_details;
};

} // namespace lumetra::test
