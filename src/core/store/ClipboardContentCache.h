#pragma once
// The store's cache of decoded history content: bounded by a count and a total cost, least recently
// used first out, and refusing any single value dearer than 4 MiB. Generic over the cached value;
// values are shared immutably with readers. Thread-safe: every operation holds one mutex.
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreview.h"
#include "core/store/ClipboardDatabaseConfiguration.h"

#include <QHash>
#include <QUuid>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>

namespace lumetra {

// What the cost of content is measured in; content that cannot be measured costs the most.
inline constexpr std::int64_t unmeasurableContentCost = std::numeric_limits<std::int64_t>::max();

// The memory that decoded content is taken to hold: 4 × the sum over every representation of every
// item of (payload size + 1024). The payload size is the byte count of inline data, the length of a
// file reference's bookmark (0 without one), or the size of a resource's encrypted file on disk.
// A resource without scope, with a path that cannot name a file of its scope, or whose file is
// missing or no regular file makes the content unmeasurable.
std::int64_t clipboardContentCost(const QList<ClipboardItem> &items,
                                  const ClipboardDatabaseConfiguration &configuration);

// The decoded content of one unprotected history entry: its items as stored (resources and file
// references unresolved), their preview, and the configuration that locates their resource files.
// Never changed once made; the cache and its readers share the one value, so the preview is held
// by value (its bytes are not counted by the cost rule, which measures the payloads alone).
struct ClipboardCachedContent {
    QList<ClipboardItem> items;
    ClipboardPreview preview;
    ClipboardDatabaseConfiguration configuration;

    std::int64_t cost() const { return clipboardContentCost(items, configuration); }
};

template <typename Value> class ClipboardContentCache {
public:
    static constexpr qsizetype defaultCountLimit = 32;
    static constexpr std::int64_t defaultTotalCostLimit = 33'554'432; // 32 MiB
    // The dearest single value that is kept (equal is allowed).
    static constexpr std::int64_t objectCostLimit = 4'194'304; // 4 MiB

    explicit ClipboardContentCache(qsizetype countLimit = defaultCountLimit,
                                   std::int64_t totalCostLimit = defaultTotalCostLimit)
        : m_countLimit(countLimit), m_totalCostLimit(totalCostLimit)
    {}
    ClipboardContentCache(const ClipboardContentCache &) = delete;
    ClipboardContentCache &operator=(const ClipboardContentCache &) = delete;

    // The cached value, now the most recently used; nothing on a miss.
    std::shared_ptr<const Value> value(const QUuid &key)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_index.constFind(key);
        if (found == m_index.cend())
            return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, *found);
        return (*found)->value;
    }

    // Keeps `value` under `key` with `cost` when the cost is at most objectCostLimit, replacing what
    // the key held, then evicts the least recently used values until both limits hold. A refused
    // value changes nothing. Returns whether the value is in the cache afterwards.
    bool insert(const QUuid &key, std::shared_ptr<const Value> value, std::int64_t cost)
    {
        if (!value || cost < 0 || cost > objectCostLimit)
            return false;
        std::lock_guard lock(m_mutex);
        removeLocked(key);
        m_entries.push_front({key, std::move(value), cost});
        m_index.insert(key, m_entries.begin());
        m_totalCost += cost;
        while (!m_entries.empty() && (qsizetype(m_entries.size()) > m_countLimit || m_totalCost > m_totalCostLimit))
            removeLocked(m_entries.back().key);
        return m_index.contains(key);
    }

    void remove(const QUuid &key)
    {
        std::lock_guard lock(m_mutex);
        removeLocked(key);
    }

    void removeAll()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_index.clear();
        m_totalCost = 0;
    }

    bool contains(const QUuid &key) const
    {
        std::lock_guard lock(m_mutex);
        return m_index.contains(key);
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return qsizetype(m_entries.size());
    }
    std::int64_t totalCost() const
    {
        std::lock_guard lock(m_mutex);
        return m_totalCost;
    }
    qsizetype countLimit() const { return m_countLimit; }
    std::int64_t totalCostLimit() const { return m_totalCostLimit; }

private:
    struct Entry {
        QUuid key;
        std::shared_ptr<const Value> value;
        std::int64_t cost;
    };

    void removeLocked(const QUuid &key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return;
        m_totalCost -= (*found)->cost;
        m_entries.erase(*found);
        m_index.erase(found);
    }

    const qsizetype m_countLimit;
    const std::int64_t m_totalCostLimit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries; // most recently used first
    QHash<QUuid, typename std::list<Entry>::iterator> m_index;
    std::int64_t m_totalCost = 0;
};

} // namespace lumetra
