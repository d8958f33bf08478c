#pragma once
// What the settings pages work with beyond the stored settings and the settings model: the
// telemetry client (the Advanced page's consent), the desktop hand-off and the clipboard (the
// Support page's draft, web page and copy) and the worker pools. Any of them may be missing (tests
// of the window alone); a page then leaves out what needs it.
#include <memory>

namespace lumetra {

class AppTelemetry;
class ClipboardProviding;
class DesktopHandoff;
struct WorkerPools;

struct SettingsPageServices {
    AppTelemetry *telemetry = nullptr;
    // Whether the Advanced page offers the analytics consent: only where usage data can leave the
    // computer (a telemetry endpoint is built in).
    bool offersAnalytics = false;
    std::shared_ptr<DesktopHandoff> desktop;
    std::shared_ptr<ClipboardProviding> clipboard;
    WorkerPools *pools = nullptr;
};

} // namespace lumetra
