#pragma once
// A capture source for tests: ticks and read results are scripted, every call is counted and every
// write is kept.
#include "core/history/ClipboardProviding.h"
#include "platform/support/Errors.h"

#include <QList>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace lumetra::test {

class FakeClipboardProvider : public ClipboardProviding {
public:
    // Each tick reads the next scripted result (nothing once they are used up).
    void queueRead(std::optional<ClipboardSnapshot> result)
    {
        std::lock_guard lock(m_mutex);
        m_reads.push_back(std::move(result));
    }
    // Markers of a scripted copy: the fake combines them with the content rules it is given, as the
    // system clipboard does (ignore consumes the copy, secure asks for a secure entry).
    struct Markers {
        bool remote = false;
        bool concealed = false;
        bool generated = false;
    };
    void queueMarkedRead(ClipboardSnapshot snapshot, Markers markers)
    {
        std::lock_guard lock(m_mutex);
        m_reads.push_back(std::move(snapshot));
        m_markers[m_reads.size() - 1 + m_consumed] = markers;
    }
    // Queues a copy and ticks once.
    void copy(ClipboardSnapshot snapshot, std::optional<Markers> markers = std::nullopt)
    {
        if (markers)
            queueMarkedRead(std::move(snapshot), *markers);
        else
            queueRead(std::move(snapshot));
        tick();
    }
    // What appName answers for an identifier (nothing for any other).
    void setAppName(const QString &bundleID, std::optional<SourceApp> app)
    {
        std::lock_guard lock(m_mutex);
        m_appNames[bundleID] = std::move(app);
    }
    // True while some tick stream handed out is still live.
    bool isWatching()
    {
        std::lock_guard lock(m_mutex);
        for (const StreamProducer<Tick> &ticks : m_ticks) {
            if (!ticks.isFinished())
                return true;
        }
        return false;
    }
    // How many tick streams handed out are live, and how many were ever handed out.
    int liveTickStreams()
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_ticks.cbegin(), m_ticks.cend(), [](const auto &t) { return !t.isFinished(); }));
    }
    int tickStreamsMade()
    {
        std::lock_guard lock(m_mutex);
        return int(m_ticks.size());
    }
    // Ticks every live tick stream (a replaced consumer's stream may still be handed out late).
    void tick()
    {
        std::lock_guard lock(m_mutex);
        for (const StreamProducer<Tick> &ticks : m_ticks)
            ticks.yield(Tick{});
    }

    // Ends every tick stream handed out from the producing side, as a source whose display went away.
    void endTickStreams()
    {
        std::lock_guard lock(m_mutex);
        for (const StreamProducer<Tick> &ticks : m_ticks)
            ticks.finish();
    }

    TickStream changes(double) override
    {
        auto pair = makeStream<Tick>(StreamBuffering::newestOnly);
        pair.stream.setOnTermination([this] { tickStreamEnded = true; });
        std::lock_guard lock(m_mutex);
        m_ticks.push_back(pair.producer);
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
        const auto markers = m_markers.find(m_consumed++);
        if (result && markers != m_markers.end()) {
            const RecordingMode mode =
                rules.mode(markers->second.remote, markers->second.concealed, markers->second.generated);
            if (mode == RecordingMode::ignore)
                return std::nullopt;
            result->requiresAuthentication = mode == RecordingMode::secure;
        }
        return result;
    }

    std::optional<SourceApp> appName(const QString &bundleID) override
    {
        if (onAppName)
            onAppName(bundleID);
        std::lock_guard lock(m_mutex);
        ++appNameCount;
        const auto found = m_appNames.find(bundleID);
        return found == m_appNames.end() ? std::nullopt : found->second;
    }
    std::atomic<int> appNameCount{0};
    // Called (on the asking thread) before every appName; set it before the provider is in use.
    std::function<void(const QString &)> onAppName;

    // Records every write, in order; while `failWrites` is set a write throws and records nothing.
    void write(const QList<ClipboardWriteItem> &items, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        if (failWrites)
            throw FileError(FileErrorCode::fileWriteUnknown);
        written.append(items);
    }
    QList<QList<ClipboardWriteItem>> written; // under the mutex while writes may run
    std::atomic<bool> failWrites{false};
    // The writes so far, taken under the mutex.
    QList<QList<ClipboardWriteItem>> writes()
    {
        std::lock_guard lock(m_mutex);
        return written;
    }

    std::atomic<int> readCount{0};
    std::atomic<bool> tickStreamEnded{false};
    QList<ClipboardRules> rulesSeen; // under the mutex while reads may run

private:
    std::mutex m_mutex;
    std::vector<StreamProducer<Tick>> m_ticks;
    std::deque<std::optional<ClipboardSnapshot>> m_reads;
    std::size_t m_consumed = 0; // reads taken so far; the key of m_markers
    std::map<std::size_t, Markers> m_markers;
    std::map<QString, std::optional<SourceApp>> m_appNames;
};

} // namespace lumetra::test
