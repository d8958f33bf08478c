#pragma once
// The Shortcuts settings page's pictures for the screenshots.
#include <QString>
#include <functional>

namespace lumetra {

// Writes the Shortcuts page loading, empty, with rows (a secure snippet, a long title, a combination
// another program holds, a row hovered, a removal running), with the load error, with a restore
// refusal in its bottom bar, and the removal confirmation, through `file` (view name → path). False
// when one could not be written.
bool captureShortcutsPageStates(const std::function<QString(const char *)> &file);

} // namespace lumetra
