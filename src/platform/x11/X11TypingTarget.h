#pragma once
// The window typing goes to: the active application when a run begins (`X11ActiveApplication`:
// the window manager's active window, or without one the top-level window with the keyboard
// focus), whether it still runs, a notification whenever the window manager names another active
// window (the root window's _NET_ACTIVE_WINDOW property events, read on a connection of this
// layer), and a request to activate a window with a timestamp. Without a window manager there is no
// notification: a focus change shows in `current()`.
//
// Threading: lives on the GUI thread; its connections are read there, each call costing a few round
// trips to the X server.
#include "platform/x11/RunningApp.h"

#include <QObject>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace lumetra {

class DesktopEntries;
class X11ActiveApplication;
class X11Connection;
class X11WindowActivator;

class X11TypingTarget : public QObject {
    Q_OBJECT
public:
    // Names applications by `entries`; the installed entries when none are given.
    explicit X11TypingTarget(std::shared_ptr<DesktopEntries> entries = {}, QObject *parent = nullptr);
    ~X11TypingTarget() override;

    // False without an X display.
    bool isValid() const;
    std::optional<RunningApp> current();
    bool isRunning(const RunningApp &app);
    // Asks the window manager to activate the application's window (without one, gives it the
    // keyboard focus), with the X time of the person's input event or the server's time now.
    bool activate(const RunningApp &app, std::optional<std::uint32_t> userTime = std::nullopt);

Q_SIGNALS:
    // The window manager named another active window (or none).
    void activeWindowChanged();

private:
    void readEvents();

    std::unique_ptr<X11ActiveApplication> m_active;
    std::unique_ptr<X11Connection> m_events;
    std::unique_ptr<X11WindowActivator> m_activator;
    QSocketNotifier *m_notifier = nullptr;
    std::uint32_t m_activeWindowAtom = 0;
};

} // namespace lumetra
