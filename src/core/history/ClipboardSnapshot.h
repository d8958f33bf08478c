#pragma once
// One captured clipboard change as the capture source hands it to the history: its items, where
// it came from and whether it is to be stored as a secure item. A plain value.
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardRecord.h"

#include <QList>

namespace lumetra {

struct ClipboardSnapshot {
    ClipboardSnapshot() = default;
    // Items without representations are dropped; the others keep their order.
    ClipboardSnapshot(const QList<ClipboardItem> &items, ClipboardContext context, bool requiresAuthentication);

    QList<ClipboardItem> items;
    ClipboardContext context;
    bool requiresAuthentication = false;

    bool operator==(const ClipboardSnapshot &) const = default;
};

} // namespace lumetra
