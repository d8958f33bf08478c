#pragma once
// What the clipboard panel's secure-preview refresh is keyed by: the settled selection (any entry,
// secure or not), its collection, and the unlock session's revision when it was read. The
// refresh runs again whenever one of the three changes. A plain value, safe on any thread.
#include "core/model/ClipboardDataSource.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QUuid>
#include <optional>

namespace lumetra {

struct SecurePreviewRequest {
    // The selected entry's record while the panel shows its previews and the selection has settled.
    std::optional<QUuid> id;
    // The selected entry's collection (whether or not `id` is present).
    ClipboardDataSource source = ClipboardDataSource::history;
    qint64 revision = 0;

    bool operator==(const SecurePreviewRequest &) const = default;
};

// The three fields in order; an absent id hashes apart from every present one.
inline size_t qHash(const SecurePreviewRequest &request, size_t seed = 0) noexcept
{
    return qHashMulti(seed, request.id.has_value(), request.id.value_or(QUuid()), int(request.source),
                      request.revision);
}

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::SecurePreviewRequest)
