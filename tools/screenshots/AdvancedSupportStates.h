#pragma once
// The settings window's Advanced and Support pages for the screenshots: Advanced with its
// defaults, with the tray clicks swapped, and with a stored text limit that is none of the options;
// Support with both contact addresses, with only the e-mail address, with none (the build's own,
// in the window), with long system details, and the message shown when no mail program is set up.
#include <QString>
#include <functional>

namespace lumetra {

struct WorkerPools;
class AppTelemetry;
class UserDefaults;

// Writes "settings-advanced-defaults", "settings-advanced-swapped", "settings-advanced-other-limit",
// "settings-support-both", "settings-support-email", "settings-support-none",
// "settings-support-long" and "settings-support-no-mail" through `file` (view name → path). False
// when one could not be written. Leaves the settings it changed as it found them absent.
bool captureAdvancedSupportStates(WorkerPools &pools, AppTelemetry &telemetry, UserDefaults &defaults,
                                  const std::function<QString(const char *)> &file);

} // namespace lumetra
