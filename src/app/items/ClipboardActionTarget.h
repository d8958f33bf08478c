#pragma once
// The resolved entry an item action runs on. A plain value.
#include "core/model/ClipboardEntry.h"

namespace lumetra {

struct ClipboardActionTarget {
    ClipboardEntryDetails detail;

    bool operator==(const ClipboardActionTarget &) const = default;
};

} // namespace lumetra
