#pragma once
// The type label of an editor row: the open draft's, else "Text" for a row with no stored item,
// else the stored record's kind for the item count of its list metadata (one without metadata).
// Beside the editor because the kind labels belong to the detail pane.
//
// Threading: pure; GUI thread (the labels are localized).
#include "app/items/ClipboardEditorListItem.h"

#include <QString>

namespace lumetra {

QString typeLabel(const ClipboardEditorListItem &row);

} // namespace lumetra
