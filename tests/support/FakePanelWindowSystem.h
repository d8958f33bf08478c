#pragma once
// A panel window layer without a window system: it records what it is asked to do, and the test
// moves the active window and presses the mouse by hand.
#include "platform/x11/PanelWindowSystem.h"

#include <QList>
#include <QWindow>

namespace lumetra::test {

class FakePanelWindowSystem : public PanelWindowSystem {
public:
    using PanelWindowSystem::PanelWindowSystem;

    struct Activation {
        QWindow *window = nullptr;
        std::optional<std::uint32_t> userTime;
    };

    void preparePanel(QWindow *window) override { prepared.append(window); }
    // The window before the show becomes the active window, unless that is a window activated here.
    void activate(QWindow *window, std::optional<std::uint32_t> userTime) override
    {
        activations.append({window, userTime});
        if (active && !presented.contains(active->window)) {
            before = active;
            Q_EMIT windowBeforeShowChanged();
        }
        presented.append(window ? std::uint32_t(window->winId()) : 0);
    }
    std::optional<PanelWindowInfo> activeWindow() const override { return active; }
    std::optional<PanelWindowInfo> windowBeforeShow() const override { return before; }
    void restoreFocus() override { ++restoreFocusCalls; }
    void setWatchingPresses(bool on) override
    {
        watching = on;
        Q_EMIT watchingPressesChanged(on);
    }

    // The window system reports another active window (none for a window of 0).
    void setActive(PanelWindowInfo window)
    {
        active = window.window ? std::optional(window) : std::nullopt;
        Q_EMIT activeWindowChanged(window);
    }
    // A press outside our windows reaches the application only while watched, as on a real server.
    void pressOutside()
    {
        if (watching)
            Q_EMIT outsidePress();
    }

    QList<QWindow *> prepared;
    QList<Activation> activations;
    QList<std::uint32_t> presented;
    std::optional<PanelWindowInfo> active;
    std::optional<PanelWindowInfo> before;
    int restoreFocusCalls = 0;
    bool watching = false;
};

} // namespace lumetra::test
