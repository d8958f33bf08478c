#pragma once
// The proof that the user unlocked one item of one collection of one store: a plain value, freely
// copied and safe to hand between threads. Only the history service makes one, after a successful
// authentication; it never expires, and it is worth nothing for another item, the other collection
// or another store. It keeps its store alive.
#include <QUuid>
#include <memory>

namespace lumetra {

class ClipboardStore;

struct ItemAccess {
    std::shared_ptr<ClipboardStore> store;
    QUuid id;
    bool forSnippets = false;

    // Whether this access proves an unlock of item `id` of that collection in `owner`.
    bool grants(const ClipboardStore *owner, const QUuid &itemID, bool snippets) const
    {
        return store.get() == owner && id == itemID && forSnippets == snippets;
    }
};

} // namespace lumetra
