#pragma once
#include "app/capture/SystemClipboard.h"
#include "platform/x11/X11ClipboardWatcher.h"

#include <atomic>
#include <memory>

namespace lumetra::test {

// The system clipboard as the history sees it, remembering how far its reads have looked: the
// change count at the start of the last read that has ended. Once that count reaches a change, the
// recorder has read (and recorded or consumed) the clipboard as that change left it.
class ObservedClipboard : public ClipboardProviding {
public:
    explicit ObservedClipboard(std::shared_ptr<SystemClipboard> inner) : m_inner(std::move(inner)) {}

    TickStream changes(double interval) override { return m_inner->changes(interval); }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &rules, std::stop_token stop) override
    {
        const quint64 start = m_inner->watcher()->changeCount();
        std::optional<ClipboardSnapshot> snapshot = m_inner->readChange(rules, std::move(stop));
        quint64 seen = m_readThrough.load();
        while (seen < start && !m_readThrough.compare_exchange_weak(seen, start)) {
        }
        return snapshot;
    }
    std::optional<SourceApp> appName(const QString &id) override { return m_inner->appName(id); }
    void write(const QList<ClipboardWriteItem> &items, std::stop_token stop) override
    {
        m_inner->write(items, std::move(stop));
    }

    quint64 readThrough() const { return m_readThrough.load(); }

private:
    std::shared_ptr<SystemClipboard> m_inner;
    std::atomic<quint64> m_readThrough{0};
};

} // namespace lumetra::test
