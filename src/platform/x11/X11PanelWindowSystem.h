#pragma once
// The X11 panel window layer (EWMH). A panel window gets _NET_WM_DESKTOP 0xFFFFFFFF (every desktop)
// and _NET_WM_STATE sticky, skip-taskbar, skip-pager and above, written on Qt's own connection when
// the window is about to map (its show event), so that they reach the server before the map and Qt
// merges its own states into them. Activation is a _NET_ACTIVE_WINDOW request once the window is
// mapped, or, when no window manager runs, SetInputFocus. The active window is the root window's
// _NET_ACTIVE_WINDOW, followed through property events, with the window's _NET_WM_PID. Presses are
// XI2 raw button events selected on the root window; for each, the window under the pointer is
// looked up, and a press on a window of this process (a panel, a menu, a dialog) is not reported.
// Without a window manager the active window is not reported, and the window before a show is the
// window that had the input focus.
//
// Threading: lives on the GUI thread. Everything that waits for the X server runs on a thread of
// its own with its own connection, fed by a command queue; results come back as queued calls, in
// order. Only the constructor waits for the server (interning the atoms, one round trip).
#include "platform/x11/PanelWindowSystem.h"

#include <QList>
#include <QPointer>
#include <memory>

namespace lumetra {

class X11PanelWindowSystem : public PanelWindowSystem {
    Q_OBJECT
public:
    // Connects to the display named by $DISPLAY; without one, nothing is done or reported.
    explicit X11PanelWindowSystem(QObject *parent = nullptr);
    ~X11PanelWindowSystem() override;

    // False without an X display.
    bool isValid() const;

    void preparePanel(QWindow *window) override;
    void activate(QWindow *window, std::optional<std::uint32_t> userTime) override;
    std::optional<PanelWindowInfo> activeWindow() const override { return m_active; }
    std::optional<PanelWindowInfo> windowBeforeShow() const override { return m_before; }
    void restoreFocus() override;
    void setWatchingPresses(bool watching) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Listener;
    void writePanelProperties(QWindow *window);

    std::unique_ptr<Listener> m_listener;
    QList<QPointer<QWindow>> m_panels;
    std::optional<PanelWindowInfo> m_active;
    std::optional<PanelWindowInfo> m_before;
};

} // namespace lumetra
