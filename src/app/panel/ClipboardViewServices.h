#pragma once
// What the clipboard view's ready screen works with: the detail pane's loads, the source
// applications' icons, the lifetime of its work, what its presentations need, and the unlock
// session whose changes it shows.
//
// Threading: a plain value, made and used on the GUI thread.
#include "app/clipboard/ClipboardSharePicker.h"
#include "app/detail/ClipboardDetailServices.h"
#include "app/tasks/Cancellation.h"

#include <QMenu> // the share picker hands out its menu through a QPointer

namespace lumetra {

class AppTelemetry;
class ItemUnlockSession;
class SourceAppIcons;
struct WorkerPools;

struct ClipboardViewServices {
    ClipboardDetailServices detail;
    // The source applications' icons; none: the generic symbol.
    SourceAppIcons *icons = nullptr;
    CancellationToken lifetime;
    // The presentations (share menu, Quick Look, save dialog, alert) need both; without them the
    // ready screen shows none.
    WorkerPools *pools = nullptr;
    AppTelemetry *telemetry = nullptr;
    ClipboardSharePicker::Services share;
    // The unlocks of the listed items; the shown item's unlocked content follows it. Must outlive
    // the view.
    ItemUnlockSession *unlockSession = nullptr;
};

} // namespace lumetra
