#pragma once
// The right to read one secure item's full content, proved by an authentication: a store, an
// identifier and the collection. Only ClipboardHistory makes one; it never expires, and dropping
// every copy locks the item again.
// Threading: an immutable value, freely copied between threads; `details` blocks on the store
// (never on the GUI thread).
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardEntry.h"

#include <QUuid>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardStore;

class ItemAccess {
public:
    const std::shared_ptr<ClipboardStore> &store() const { return m_store; }
    const QUuid &id() const { return m_id; }
    ClipboardDataSource source() const { return m_source; }

    // The item's details with its protected content, read from the access's store; nothing when
    // the item no longer exists. Still answers after the item's protection was removed. Throws
    // OperationCancelled when `stop` is requested, and the store's errors.
    std::optional<ClipboardEntryDetails> details(std::stop_token stop = {}) const;

    // Whether this access proves an unlock of item `itemID` of that collection in `owner`.
    bool grants(const ClipboardStore *owner, const QUuid &itemID, ClipboardDataSource source) const
    {
        return m_store.get() == owner && m_id == itemID && m_source == source;
    }

    bool operator==(const ItemAccess &) const = default;

    // Made by ClipboardHistory after a successful authentication (and by tests). It is an
    // in-process proof, not a security boundary: code in this process can read the store anyway.
    ItemAccess(std::shared_ptr<ClipboardStore> store, QUuid id, ClipboardDataSource source)
        : m_store(std::move(store)), m_id(id), m_source(source)
    {}

private:
    std::shared_ptr<ClipboardStore> m_store;
    QUuid m_id;
    ClipboardDataSource m_source = ClipboardDataSource::history;
};

} // namespace lumetra
