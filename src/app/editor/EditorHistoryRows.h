#pragma once
// The history rows the editor lists for a search text, each with its list metadata, and the
// metadata of the rows loaded before kept for the next load. Typing a search reloads, on every
// keystroke, rows the list held a moment ago; reading each row's metadata from its stored payload
// again cost more than the search itself. An entry's metadata changes only when the entry is saved
// again or deleted: before each load the store's change journal names the entries changed since the
// last one, and only those (or all of them, when the journal cannot tell) are read again.
//
// Threading: thread-safe. load() blocks on the store: run it on a worker, several at once if need be.
#include "app/items/ClipboardListItem.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardHistory;

class EditorHistoryRows {
public:
    // More entries changed than this between two loads: everything kept is read again.
    static constexpr qsizetype kChangedLimit = 4096;

    explicit EditorHistoryRows(std::shared_ptr<ClipboardHistory> history);

    // What ClipboardListItem::loadItems(query, history, ClipboardDataSource::history, stop) answers:
    // the rows for `query`, every one with its metadata. Throws as it does. Blocks.
    QList<ClipboardListItem> load(const QString &query, std::stop_token stop = {});
    // How many entries' metadata is kept.
    qsizetype keptCount() const;

private:
    // Forgets what changed since the kept metadata was current; answers the revision it is now
    // current for. Called with the mutex held.
    std::int64_t forgetChanged();

    const std::shared_ptr<ClipboardHistory> m_history;
    mutable std::mutex m_mutex;
    // The history revision the kept metadata is current for; nothing before the first load.
    std::optional<std::int64_t> m_revision;
    // By entry; nothing for an entry whose metadata could not be read.
    QHash<QUuid, std::optional<ClipboardListMetadata>> m_kept;
};

} // namespace lumetra
