/*
 * Supplies an editor row's two out-of-line members: a capture date read through the optional
 * stored item, and an equality that covers the open draft's fields as well as the stored item.
 */
#include "app/items/ClipboardEditorListItem.h"

namespace lumetra {

std::optional<QDateTime> ClipboardEditorListItem::capturedAt() const
{
    if (!clipboardItem)
        return std::nullopt;
    return clipboardItem->record().capturedAt;
}

bool ClipboardEditorListItem::operator==(const ClipboardEditorListItem &other) const
{
    // Identifiers are compared first, so rows of different items are told apart before their texts
    // are.
    return id == other.id && textEquals(name, other.name) && textEquals(contentText, other.contentText) &&
           requiresAuthentication == other.requiresAuthentication && isDirty == other.isDirty &&
           canConvertToPlainText == other.canConvertToPlainText && canRevertToRichText == other.canRevertToRichText &&
           clipboardItem == other.clipboardItem && draftSourceApp == other.draftSourceApp &&
           optionalTextEquals(draftContentType, other.draftContentType) && shortcut == other.shortcut;
}

} // namespace lumetra
