#pragma once
// A capture source for tests: ticks and read results are scripted, and every call is counted.
#include "core/history/ClipboardProviding.h"

#include <QList>
#include <atomic>
#include <deque>
#include <mutex>

namespace lumetra::test {

class FakeClipboardProvider : public ClipboardProviding {
public:
    // Each tick reads the next scripted result (nothing once they are used up).
    void queueRead(std::optional<ClipboardSnapshot> result)
    {
        std::lock_guard lock(m_mutex);
        m_reads.push_back(std::move(result));
    }
    bool isWatching()
    {
        std::lock_guard lock(m_mutex);
        return m_ticks.has_value() && !tickStreamEnded;
    }
    void tick()
    {
        std::lock_guard lock(m_mutex);
        if (m_ticks)
            m_ticks->yield(Tick{});
    }

    TickStream changes(double) override
    {
        auto pair = makeStream<Tick>(StreamBuffering::newestOnly);
        pair.stream.setOnTermination([this] { tickStreamEnded = true; });
        std::lock_guard lock(m_mutex);
        m_ticks = pair.producer;
        return std::move(pair.stream);
    }

    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &rules, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        ++readCount;
        rulesSeen.append(rules);
        if (m_reads.empty())
            return std::nullopt;
        auto result = std::move(m_reads.front());
        m_reads.pop_front();
        return result;
    }

    std::optional<SourceApp> appName(const QString &) override { return std::nullopt; }

    void write(const QList<ClipboardWriteItem> &items, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        written.append(items);
    }
    QList<QList<ClipboardWriteItem>> written; // under the mutex while writes may run

    std::atomic<int> readCount{0};
    std::atomic<bool> tickStreamEnded{false};
    QList<ClipboardRules> rulesSeen; // under the mutex while reads may run

private:
    std::mutex m_mutex;
    std::optional<StreamProducer<Tick>> m_ticks;
    std::deque<std::optional<ClipboardSnapshot>> m_reads;
};

} // namespace lumetra::test
