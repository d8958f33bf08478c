#pragma once
// Where a clipboard store keeps its data: the encrypted database on disk with its resource folders
// and lease, or a plain database in memory that keeps no file of any kind. A plain value.
#include <QMetaType>

namespace lumetra {

enum class ClipboardStorage { disk, inMemory };

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardStorage)
