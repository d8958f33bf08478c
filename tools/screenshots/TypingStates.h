#pragma once
// The typing pictures for the screenshots: the permission window in each state and the settings
// window's Typing page.
#include <QString>
#include <functional>

namespace lumetra {

struct WorkerPools;
class UserDefaults;

// Writes "typing-permission-" + "not-enabled", "setup-started", "enabled", "requesting",
// "restarting", "error" and "help", and "settings-typing-" + "enabled", "not-enabled-error",
// "empty", "rows" and "unresolved", through `file` (view name → path). False when one could not be
// written.
bool captureTypingStates(WorkerPools &pools, UserDefaults &defaults, const std::function<QString(const char *)> &file);

} // namespace lumetra
