#pragma once
// What typing into another application needs of the window system: whether key events can be made
// at all, the active application and whether it still runs, a request to activate it, the keycode
// map of the current layout, a run of key events (which first waits until no key is held), the
// stop keys (a click, Escape) and the switches of the active window. `X11TypingBackend` is the X11
// one; tests hand in a fake.
//
// Threading: GUI thread only; the signals are emitted there.
#include "platform/x11/KeycodeTyping.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <stop_token>

namespace lumetra {

class TypingBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TypingBackend() override = default;

    // Whether key events can be posted to other applications.
    virtual bool canPostEvents() = 0;
    // The application whose top-level window is active now.
    virtual std::optional<RunningApp> activeApplication() = 0;
    virtual bool isRunning(const RunningApp &app) = 0;
    // Asks the window system to activate the application's window.
    virtual void activate(const RunningApp &app) = 0;
    // The keycode map of the current layout; throws KeycodeTypingFailure.
    virtual KeycodeTyping keycodeTyping() = 0;

    // Begins a run over `text` (none in keycode mode) into `window` once no key is held any longer:
    // its keys reach that window (or a window inside it) or none. A later begin ends this run, also
    // while it still waits. Throws KeyInjectionError (`keysHeld` past the bound; `cancelled` when
    // `stop` was requested or a later begin came during the wait; `eventCannotBeMade`).
    virtual QCoro::Task<> begin(QString text, std::uint32_t window, std::stop_token stop) = 0;
    // The units of the run's text: its code points.
    virtual qsizetype unitCount() const = 0;
    // Types unit `index` of the run's text; throws KeyInjectionError (`focusLost` when the focus is
    // no longer inside the run's window: nothing of the unit was posted).
    virtual QCoro::Task<> postUnit(qsizetype index) = 0;
    // Posts one keystroke's events in order; throws KeyInjectionError before posting any of them
    // when one cannot be made or the focus is no longer inside the run's window.
    virtual QCoro::Task<> postKeyEvents(QList<KeycodeTyping::KeyEvent> events) = 0;
    // Ends the run (however it ended): what it changed in the keyboard mapping is undone.
    virtual void end() = 0;

    // Watching for the stop keys while a run lasts.
    virtual void startStopMonitor() = 0;
    virtual void stopStopMonitor() = 0;

Q_SIGNALS:
    // A click or Escape while the stop monitor watches.
    void stopPressed();
    // The window system names another active window (or none).
    void activeWindowChanged();
};

} // namespace lumetra
