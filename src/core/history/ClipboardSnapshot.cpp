/*
 * Builds a snapshot from a capture, keeping the items that have at least one representation, so a
 * capture of empty items yields an empty list.
 */
#include "core/history/ClipboardSnapshot.h"

namespace lumetra {

ClipboardSnapshot::ClipboardSnapshot(const QList<ClipboardItem> &allItems, ClipboardContext context,
                                     bool requiresAuthentication)
    : context(std::move(context)), requiresAuthentication(requiresAuthentication)
{
    for (const ClipboardItem &item : allItems) {
        if (!item.representations().isEmpty())
            items.append(item);
    }
}

} // namespace lumetra
