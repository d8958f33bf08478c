#pragma once
// The tray's pictures for the screenshots: the tray menu beside its pause submenu while recording
// runs, while paused for a time and while paused until restart, and both tray icons.
#include <QString>
#include <functional>

namespace lumetra {

class AppTelemetry;
class AppUpdater;
class GlobalHotKeyRegistry;
class UserDefaults;

// Writes "tray-menu-running", "tray-menu-paused", "tray-menu-paused-until-restart" and "tray-icons"
// through `file` (view name → path). False when one could not be written.
bool captureTrayStates(AppUpdater &updater, AppTelemetry &telemetry, GlobalHotKeyRegistry &hotKeys,
                       UserDefaults &defaults, const std::function<QString(const char *)> &file);

} // namespace lumetra
