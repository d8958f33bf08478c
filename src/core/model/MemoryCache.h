#pragma once
// A keyed in-memory cache, bounded by a count of entries (Linux gives applications no
// memory-pressure signal, so the bound stands in for eviction under pressure). The least recently
// used entry goes first. Thread-safe: every operation holds one mutex.
#include <QCache>
#include <QHash>
#include <mutex>
#include <optional>

namespace lumetra {

template <typename Key, typename Value> class MemoryCache {
public:
    explicit MemoryCache(qsizetype countLimit = 1000) : m_cache(countLimit) {}

    std::optional<Value> value(const Key &key) const
    {
        std::lock_guard lock(m_mutex);
        if (const Value *found = m_cache.object(key))
            return *found;
        return std::nullopt;
    }

    // A present value replaces the key's entry; an absent one removes it.
    void setValue(const std::optional<Value> &value, const Key &key)
    {
        std::lock_guard lock(m_mutex);
        if (value)
            m_cache.insert(key, new Value(*value), 1);
        else
            m_cache.remove(key);
    }

    void removeAll()
    {
        std::lock_guard lock(m_mutex);
        m_cache.clear();
    }

    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_cache.count();
    }

private:
    mutable std::mutex m_mutex;
    // QCache::object() moves the entry to the front, so it is not const-correct in use.
    mutable QCache<Key, Value> m_cache;
};

} // namespace lumetra
