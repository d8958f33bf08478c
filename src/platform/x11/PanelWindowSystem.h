#pragma once
// What the clipboard panel needs of the window system beyond Qt: windows of the panel kind (on
// every desktop, kept above the others, left out of task bars and pagers), activating such a window
// with the time of the input event that asked for it, the active window and the process behind it,
// the window that was active before a show and handing the focus back to it, and presses anywhere
// on the screen outside our own windows.
//
// Lives on the GUI thread; its signals are emitted there, in the order things happened. The X11
// implementation is `X11PanelWindowSystem`; tests use `tests/support/FakePanelWindowSystem.h`.
#include <QMetaType>
#include <QObject>
#include <cstdint>
#include <optional>

class QWindow;

namespace lumetra {

// A top-level window of any program, with the process behind it as the window names it
// (_NET_WM_PID). A window that names no process has `pid` 0. `window` 0 means no window.
struct PanelWindowInfo {
    std::uint32_t window = 0;
    qint64 pid = 0;

    bool operator==(const PanelWindowInfo &) const = default;
};

class PanelWindowSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Makes `window` (one of our top-level windows) a panel from now on: before each map it is put
    // on every desktop and marked sticky, skip-taskbar, skip-pager and above. Call before its first
    // show. The window must outlive this object or be destroyed before it.
    virtual void preparePanel(QWindow *window) = 0;

    // Makes the shown window the active one. `userTime` is the X time of the input event that asked
    // for it (a hot-key press); without one the current server time is used. The window that was
    // active before becomes `windowBeforeShow`, unless it is a window activated through here
    // itself (a show of a panel already shown, or of one panel after another).
    virtual void activate(QWindow *window, std::optional<std::uint32_t> userTime) = 0;

    // The active window as last reported; none while no window is active (or the window system
    // does not tell).
    virtual std::optional<PanelWindowInfo> activeWindow() const = 0;
    // The window that was active before the last activation; none before any, or when no window
    // was active then.
    virtual std::optional<PanelWindowInfo> windowBeforeShow() const = 0;
    // Makes `windowBeforeShow` the active window again while it still exists; nothing without one.
    virtual void restoreFocus() = 0;

    // Whether `outsidePress` is reported (off at first); `watchingPressesChanged` tells when the
    // change is in effect.
    virtual void setWatchingPresses(bool watching) = 0;

Q_SIGNALS:
    // The active window changed; `window.window` is 0 when none is active now.
    void activeWindowChanged(lumetra::PanelWindowInfo window);
    // `windowBeforeShow` changed (an activation found another window active before it).
    void windowBeforeShowChanged();
    // While watching: a mouse button (not a wheel) went down on a window of another process or on
    // the desktop.
    void outsidePress();
    // A change of `setWatchingPresses` is in effect: presses from now on are reported, or not.
    void watchingPressesChanged(bool watching);
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::PanelWindowInfo)
