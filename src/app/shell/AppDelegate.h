#pragma once
// The application's delegate: turns the process's launch and a second launch into signals
// (`launched`, `reopenRequested`) and every request to quit into the quit action the scenes install.
// The launch facts come from the command line ("--login-item": opened at login; "--relaunch":
// opened by our own relaunch) and are reported once the event loop runs. A reopen (a second launch)
// asks for the panel when none of our windows is visible, and raises our windows otherwise. Every quit request (the
// tray's Quit, Ctrl+Q, SIGTERM, SIGINT, SIGHUP, the end of the session) goes one way: the first starts the quit task,
// which waits for the quit action and then ends the event loop; later requests join it. Should the
// quit action not have finished after five seconds on the clock, the event loop ends anyway (logged).
// It knows nothing of the application model. The quit action and the quit confirmation are
// operations the delegate awaits, so they stay functions.
//
// A quit the user asks for (the tray's Quit, Ctrl+Q: the scenes call confirmQuit first) or the end
// of the desktop session may first have to ask about unsaved work: the quit confirmation, when set,
// answers whether quitting goes on. At the session's end it asks only when the session manager
// allows interaction, and a refusal cancels the session's end; the termination signals never ask.
// The watchdog starts with requestQuit, after any question was answered.
//
// Threading: GUI thread only.
#include "app/shell/WindowPresenter.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "platform/support/Clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumetra {

class OneShotTimer;
class UnixSignalWatcher;

// What the delegate works with; the defaults serve the application.
struct AppDelegateOptions {
    // The watchdog's clock.
    std::shared_ptr<const Clock> clock = Clock::system();
    // Ends the event loop; QCoreApplication::quit when none.
    std::function<void()> terminate;
    // Our windows that count as visible for a reopen; the visible top-level windows when none.
    std::function<QList<QWidget *>()> visibleWindows;
    // Brings one of them forward; shown, raised and focused past focus-stealing prevention when
    // none.
    std::function<void(QWidget *)> raiseWindow;
};

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // The facts of this launch.
    struct Launch {
        // Opened at login.
        bool atLogin = false;
        // Opened by our own relaunch.
        bool isRestart = false;
        bool operator==(const Launch &) const = default;
    };

    using OnQuit = std::function<QCoro::Task<>()>;
    // Answers whether the quit goes on; calls `mayAsk` (when given) before it asks the user, and
    // goes on without asking when that refuses.
    using QuitConfirmation = std::function<QCoro::Task<bool>(std::function<bool()> mayAsk)>;
    // The session manager's side of the session's end.
    struct SessionEnd {
        // Whether we may ask the user now (the session manager may make us wait for our turn).
        std::function<bool()> allowsInteraction;
        // Our questions are over.
        std::function<void()> release;
        // Calls off the end of the session.
        std::function<void()> cancel;
    };

    // How long the quit action may take before the event loop ends without it.
    static constexpr std::chrono::seconds quitWatchdog{5};

    using Options = AppDelegateOptions;

    explicit AppDelegate(Options options = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch facts of a command line (the program's name first, as QCoreApplication::arguments
    // gives it): "--login-item" anywhere after it means atLogin, "--relaunch" isRestart.
    static Launch launchFacts(const QStringList &arguments);

    // The quit action, which does nothing until set; each setting replaces the action before.
    void setOnQuit(OnQuit action) { m_onQuit = std::move(action); }
    void setQuitConfirmation(QuitConfirmation confirmation) { m_quitConfirmation = std::move(confirmation); }
    // The launch facts, once launching finished; never cleared. The scenes replay them when they
    // connect after `launched`.
    const std::optional<Launch> &launch() const { return m_launch; }

    // Records the launch facts of `arguments` and emits `launched` with them, on the first turn of
    // the event loop. Once per process.
    void finishLaunching(const QStringList &arguments);
    // A second launch asked the running instance to show itself.
    void reopen();
    // Quits: the first request starts the quit task; later ones join it.
    void requestQuit();
    // Whether a quit the user asked for may go on: the quit confirmation's answer, true without
    // one or once quitting.
    QCoro::Task<bool> confirmQuit(std::function<bool()> mayAsk = {});
    // The desktop session ends: asks the quit confirmation when the session manager allows it
    // (waiting for the answer in a local event loop, as the session manager requires an answer
    // before this returns), then quits, or calls off the session's end when the answer is no.
    void sessionEnds(const SessionEnd &session);
    bool isQuitting() const { return m_quitTask.has_value(); }
    // The quit task, once a quit was requested; it ends after the event loop was asked to end.
    const std::optional<Job<void>> &quitTask() const { return m_quitTask; }
    // Sends the termination signals and the end of the desktop session to requestQuit.
    void watchQuitRequests(UnixSignalWatcher &signalWatcher);

Q_SIGNALS:
    // Launching finished, with the launch facts; once per process.
    void launched(bool atLogin, bool isRestart);
    // A second launch while none of our windows is visible: the panel (or the welcome) should show.
    void reopenRequested();

private:
    QCoro::Task<> runQuit(CancellationToken token);
    void didFinishLaunching(const Launch &launch);
    void quitAfterWatchdog();
    void terminateOnce();

    OnQuit m_onQuit;
    QuitConfirmation m_quitConfirmation;
    std::optional<Launch> m_launch;
    std::optional<Job<void>> m_quitTask;

    Options m_options;
    std::unique_ptr<OneShotTimer> m_watchdog;
    WindowPresenter m_windowPresenter;
    bool m_launchScheduled = false;
    bool m_terminated = false;
    // Last: destroyed first, so a quit task that has not started yet never starts without us.
    CancellationSource m_lifetime;
};

} // namespace lumetra
