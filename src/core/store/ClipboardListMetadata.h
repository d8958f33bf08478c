#pragma once
// What a list row shows about an entry's content (item count, what Type Text would enter, whether
// converting to plain text or reverting to rich text applies), read from the stored payload JSON
// without decoding any payload. Plain values and pure functions, safe on any thread.
#include "core/model/ClipboardTypingContent.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <cstdint>
#include <mutex>
#include <optional>

namespace lumetra {

struct ClipboardListMetadata {
    qint64 itemCount = 0;
    std::optional<ClipboardTypingContent> typingContent;
    bool canConvertToPlainText = false;
    bool canRevertToRichText = false;

    bool operator==(const ClipboardListMetadata &) const = default;
};

// The metadata of one stored payload (the JSON array of items), reading only each item's
// "representations" (each with its "typeIdentifier") and "usesPlainText" as the text streams by:
// no document is built, other values are passed over without being kept. The same rules as for
// the loaded entry. Nothing when the JSON is not such an array.
std::optional<ClipboardListMetadata> listMetadataOfPayload(const QByteArray &payload);

// The metadata of the entries read or written last (at most `capacity`), so that the rows a list
// shows again after a save cost no payload read. Writes put in what they stored, deletions take
// out what they removed. A read that ran beside a write could bring back what the write replaced,
// so reads put in their results only when no write came since they began (`generation`).
// Thread-safe.
class ClipboardListMetadataCache {
public:
    static constexpr qsizetype capacity = 2048;

    struct Lookup {
        QHash<QUuid, ClipboardListMetadata> found;
        QSet<QUuid> missing;
        std::uint64_t generation = 0;
    };
    Lookup lookup(const QSet<QUuid> &ids) const;
    // The results of a read that began at `generation`, for the ids it was asked for.
    void insertRead(const QHash<QUuid, ClipboardListMetadata> &read, const QSet<QUuid> &asked,
                    std::uint64_t generation);
    // What a committed write stored for `id` (nothing: unreadable, not kept).
    void written(const QUuid &id, const std::optional<ClipboardListMetadata> &metadata);
    void removeAll();
    qsizetype size() const;

private:
    void insertLocked(const QUuid &id, const ClipboardListMetadata &metadata);

    mutable std::mutex m_mutex;
    QHash<QUuid, ClipboardListMetadata> m_values;
    QList<QUuid> m_order; // oldest first, for eviction
    std::uint64_t m_generation = 0;
};

} // namespace lumetra
