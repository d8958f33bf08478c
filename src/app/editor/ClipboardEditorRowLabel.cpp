/*
 * Picks the type text of an editor row from the first source that applies, so a draft's own type
 * wins over that of the stored item.
 */
#include "app/editor/ClipboardEditorRowLabel.h"

#include "app/detail/ClipboardMetadata.h"
#include "app/ui/InterfaceStrings.h"

namespace lumetra {

QString typeLabel(const ClipboardEditorListItem &row)
{
    if (row.draftContentType)
        return *row.draftContentType;
    if (!row.clipboardItem)
        return strings::text("Text");
    const ClipboardListItem &item = *row.clipboardItem;
    return ClipboardMetadata::kindLabel(item.record().previewKind, item.metadata ? item.metadata->itemCount : 1);
}

} // namespace lumetra
