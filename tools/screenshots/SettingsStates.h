#pragma once
// The settings window's pictures for the screenshots: its pages, the window after going back, the
// application picker with several entries chosen, and the picker's alert.
#include <QString>
#include <functional>

namespace lumetra {

struct WorkerPools;
class AppTelemetry;
class UserDefaults;

// Writes "settings-window-first" (General without an update feed), the General page's clear
// confirmation and failure alert and the page with a loopback feed, "settings-window-back", the
// Recording Rules page with the default applications, a row hovered, many rules, and none, and the
// application picker with entries chosen and its alert, through `file` (view name → path). False
// when one could not be written.
bool captureSettingsStates(WorkerPools &pools, UserDefaults &defaults, AppTelemetry &telemetry,
                           const std::function<QString(const char *)> &file);

} // namespace lumetra
