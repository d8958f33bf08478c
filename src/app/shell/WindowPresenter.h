#pragma once
// Brings one of our windows to the front with the keyboard focus. Lumetra runs in the background
// behind its tray icon, so a window it opens must get past the window manager's focus-stealing
// prevention: besides Qt's own activation, on X11 it asks the window manager on the person's behalf
// (a _NET_ACTIVE_WINDOW request with the X time of the person's hot-key press, or, for a tray click
// or a second launch, which carry no time, a pager's request with the current server time).
//
// Threading: GUI thread only. The X connection is made at the first presentation on X11.
#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace lumetra {

class X11WindowActivator;

class WindowPresenter {
public:
    WindowPresenter();
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter &) = delete;
    WindowPresenter &operator=(const WindowPresenter &) = delete;

    // Shows the window (restoring it when minimised), raises it and gives it the focus. `userTime`:
    // the X time of the input event that asked for it, when there was one.
    void present(QWidget *window, std::optional<uint32_t> userTime = std::nullopt);

private:
    std::unique_ptr<X11WindowActivator> m_activator;
};

} // namespace lumetra
