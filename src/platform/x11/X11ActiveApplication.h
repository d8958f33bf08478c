#pragma once
// The application whose window is active now (the root window's _NET_ACTIVE_WINDOW, kept by the
// window manager), with the process behind that window and its desktop-file id, and whether such
// an application still runs. The commands that type into another application read it at the very
// moment they are asked, before they wait for anything, so that the target is the window the person
// was in.
//
// Threading: owns an xcb connection of its own, made at the first use; one thread at a time (the
// GUI thread). A read costs a few round trips to the X server and the installed desktop entries,
// which are read at most once a minute.
#include "platform/x11/RunningApp.h"

#include <memory>
#include <optional>

namespace lumetra {

class DesktopEntries;
class X11Connection;
class X11SourceApplication;

class X11ActiveApplication {
public:
    // Names applications by `entries`; the installed entries when none are given.
    explicit X11ActiveApplication(std::shared_ptr<DesktopEntries> entries = {});
    ~X11ActiveApplication();
    X11ActiveApplication(const X11ActiveApplication &) = delete;
    X11ActiveApplication &operator=(const X11ActiveApplication &) = delete;

    // The active window with its process and desktop-file id; without a window manager, the
    // top-level window that holds the keyboard focus. Nothing when no window is active (the desktop
    // itself, the focus following the pointer) or there is no X display.
    std::optional<RunningApp> current();

    // The desktop-file id of the application behind `window` (named as for `current`); empty when
    // no installed entry names it, for no window, and without an X display.
    QString desktopIdOf(std::uint32_t window);

    // False once the application's window is gone or its process has ended (a zombie has ended),
    // and without an X display.
    bool isRunning(const RunningApp &app);

private:
    // Connects at the first use; false without a display.
    bool connect();
    bool windowManagerRuns();
    std::uint32_t focusedTopLevel();

    std::shared_ptr<DesktopEntries> m_entries;
    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<X11SourceApplication> m_source;
};

} // namespace lumetra
