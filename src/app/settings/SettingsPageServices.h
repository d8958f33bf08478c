#pragma once
// What the settings window's pages are built with beyond the settings model and the stored
// settings: the picker's entries and the applications' icons (Recording Rules), launch at login and
// the update checker (General). Everything must outlive the window.
//
// Threading: GUI thread only.
#include <memory>

namespace lumetra {

class AppTelemetry;
class AppUpdater;
class DesktopEntries;
class LoginItemModel;
class SourceAppIcons;
class WorkerPool;

struct SettingsPageServices {
    // The pool the application picker lists and reads entries on (the data pool).
    WorkerPool *pool = nullptr;
    // The installed applications the picker offers.
    std::shared_ptr<DesktopEntries> entries;
    // The icons of the picker's entries and of the rules' applications.
    SourceAppIcons *icons = nullptr;
    LoginItemModel *loginItem = nullptr;
    AppUpdater *updater = nullptr;
    // Records the user's update check.
    AppTelemetry *telemetry = nullptr;
};

} // namespace lumetra
