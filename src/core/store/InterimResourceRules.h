#pragma once
// The resource-store rules the history operations need until ClipboardResourceStore carries them:
// payloads of more than 4096 bytes become encrypted ".blob" files of the scope, the paths of a
// scope that items reference, removal of the files nothing references, and the scope check of
// items read back. Stateless; runs inside the store's operations.
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardStorage.h"

#include <QSet>

namespace lumetra::interimresources {

// Payloads larger than this leave the payload row for a resource file.
inline constexpr qsizetype kInlineLimit = 4096;

// The items as they are to be stored; writes the ".blob" files that this needs.
QList<ClipboardItem> storeItems(const QList<ClipboardItem> &items, ClipboardResourceScope scope,
                                ClipboardStorage storage, const ClipboardDatabaseConfiguration &configuration);
// The resource paths of `scope` that the items reference.
QSet<QString> resourcePaths(const QList<ClipboardItem> &items, ClipboardResourceScope scope);
// Deletes the files of the candidates that are not referenced; the first error passes on.
void removeUnused(const QSet<QString> &candidates, const QSet<QString> &referenced, ClipboardResourceScope scope,
                  ClipboardStorage storage, const ClipboardDatabaseConfiguration &configuration);
// Throws FileError(coderInvalidValue) for a resource or stored copy without scope or of another one.
void validateResourceScopes(const QList<ClipboardItem> &items, ClipboardResourceScope scope);

} // namespace lumetra::interimresources
