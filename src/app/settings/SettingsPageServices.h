#pragma once
// What the settings window's pages are built with beyond the settings model and the stored
// settings: the picker's entries and the applications' icons (Recording Rules), launch at login and
// the update checker (General), the telemetry client (the General page's update check, the Advanced
// page's consent), the desktop hand-off and the clipboard (the Support page's draft, web page and
// copy) and the worker pools. Any of them may be missing (tests of the window alone); a page then
// leaves out what needs it. Everything given must outlive the window.
//
// Threading: GUI thread only.
#include <memory>

namespace lumetra {

class AccessibilityPermissionModel;
class AppTelemetry;
class AppUpdater;
class ClipboardProviding;
class ClipboardTypingShortcut;
class DesktopEntries;
class DesktopHandoff;
class GlobalHotKeyRegistry;
class LoginItemModel;
class SourceAppIcons;
struct WorkerPools;

struct SettingsPageServices {
    // The pools: the application picker lists and reads entries on the data pool.
    WorkerPools *pools = nullptr;
    // The installed applications the picker offers.
    std::shared_ptr<DesktopEntries> entries;
    // The icons of the picker's entries and of the rules' applications.
    SourceAppIcons *icons = nullptr;
    LoginItemModel *loginItem = nullptr;
    AppUpdater *updater = nullptr;
    // Records the user's update check; the Advanced page's analytics consent.
    AppTelemetry *telemetry = nullptr;
    // Whether the Advanced page offers the analytics consent: only where usage data can leave the
    // computer (a telemetry endpoint is built in).
    bool offersAnalytics = false;
    std::shared_ptr<DesktopHandoff> desktop;
    std::shared_ptr<ClipboardProviding> clipboard;
    // The Shortcuts page: the recorders' registry and the clipboard-typing switch; the typing
    // permission, which the Shortcuts and Typing pages ask for.
    GlobalHotKeyRegistry *hotKeys = nullptr;
    ClipboardTypingShortcut *clipboardTyping = nullptr;
    AccessibilityPermissionModel *accessibility = nullptr;
};

} // namespace lumetra
