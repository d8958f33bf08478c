#pragma once
// The settings window's pictures for the screenshots: its first opening, the window after going
// back, the application picker with several entries chosen, and the picker's alert.
#include <QString>
#include <functional>

namespace lumetra {

struct WorkerPools;
class UserDefaults;

// Writes "settings-window-first", "settings-window-back", "app-picker-chosen" and
// "app-picker-alert" through `file` (view name → path). False when one could not be written.
bool captureSettingsStates(WorkerPools &pools, UserDefaults &defaults,
                           const std::function<QString(const char *)> &file);

} // namespace lumetra
