#pragma once
// What a list row shows about an entry's content (item count, what Type Text would enter, whether
// converting to plain text or reverting to rich text applies), read from the stored payload JSON
// without decoding any payload. Plain values and pure functions, safe on any thread.
#include "core/model/ClipboardTypingContent.h"

#include <QByteArray>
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
// "representations" (each with its "typeIdentifier") and "usesPlainText"; the same rules as for the
// loaded entry. Nothing when the JSON is not such an array.
std::optional<ClipboardListMetadata> listMetadataOfPayload(const QByteArray &payload);

} // namespace lumetra
