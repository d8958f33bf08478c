#pragma once
// The application's two global shortcuts, named in the global hot-key registry. Each is made once,
// on first use, and shared by the whole process.
#include "platform/hotkeys/HotKeyCombination.h"

namespace lumetra::GlobalShortcutNames {

// "toggleClipboard": shows or hides the clipboard panel; Super+Shift+V by default.
const HotKeyName &toggleClipboard();
// "typeClipboard": types the clipboard text into the focused window; Ctrl+Super+V by default.
const HotKeyName &typeClipboard();

} // namespace lumetra::GlobalShortcutNames
