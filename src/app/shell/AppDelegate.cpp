/*
 * Launch, reopen and quit requests arrive here as plain calls or signals and are turned into
 * signals, window raising or the end of the event loop. Launch facts take one queued trip through
 * the event loop before they are stored and emitted. Quitting runs on two paths, the awaited quit
 * action in runQuit and the watchdog timer, which meet in terminateOnce, where a flag lets the
 * first one through. Questions come earlier, in confirmQuit, which sessionEnds turns into a
 * blocking call with a local event loop.
 */
#include "app/shell/AppDelegate.h"

#include "app/settings/LoginItemService.h"
#include "app/shell/AppRelauncher.h"
#include "platform/session/UnixSignalWatcher.h"
#include "platform/support/LogCategories.h"
#include "platform/support/OneShotTimer.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSessionManager>
#include <QWidget>

namespace lumetra {

namespace {

// Qt reports a minimized window as visible, so that state is tested separately: with only
// minimized windows the list is empty and reopen asks for the panel instead.
QList<QWidget *> visibleTopLevelWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        // The tray icon's own window (XEmbed) bypasses the window manager: it is no window of ours
        // the person could bring forward.
        if (widget->isVisible() && !widget->isMinimized() && type != Qt::Popup && type != Qt::ToolTip &&
            type != Qt::Desktop && !widget->windowFlags().testFlag(Qt::BypassWindowManagerHint))
            windows.append(widget);
    }
    return windows;
}

} // namespace

AppDelegate::AppDelegate(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // Options may carry a null clock explicitly; requestQuit dereferences it without a check.
    if (!m_options.clock)
        m_options.clock = Clock::system();
}

AppDelegate::~AppDelegate() = default;

AppDelegate::Launch AppDelegate::launchFacts(const QStringList &arguments)
{
    // Skips the program's name, so {"app", "--relaunch"} gives {false, true}; an empty list gives
    // two false values.
    const QStringList given = arguments.mid(1);
    return {given.contains(LoginItemService::launchArgument()), given.contains(AppRelauncher::relaunchArgument())};
}

void AppDelegate::finishLaunching(const QStringList &arguments)
{
    if (m_launchScheduled)
        return;
    // Set before the call is queued, so a second call is ignored even while m_launch is still
    // empty.
    m_launchScheduled = true;
    const Launch facts = launchFacts(arguments);
    // Reported from the event loop, once it runs.
    QMetaObject::invokeMethod(
        this, [this, facts] { didFinishLaunching(facts); }, Qt::QueuedConnection);
}

void AppDelegate::didFinishLaunching(const Launch &launch)
{
    // Stored before the signal, so a slot that reads launch() already finds the facts.
    m_launch = launch;
    Q_EMIT launched(launch.atLogin, launch.isRestart);
}

void AppDelegate::reopen()
{
    const QList<QWidget *> windows = m_options.visibleWindows ? m_options.visibleWindows() : visibleTopLevelWindows();
    if (windows.isEmpty()) {
        Q_EMIT reopenRequested();
        return;
    }
    for (QWidget *window : windows) {
        if (m_options.raiseWindow)
            m_options.raiseWindow(window);
        else
            m_windowPresenter.present(window);
    }
}

void AppDelegate::requestQuit()
{
    if (m_quitTask)
        return;
    // Never reset, even after the task ends: its presence is what turns later requests away and
    // what isQuitting reports.
    m_quitTask = startJob(m_lifetime.token(), &AppDelegate::runQuit, this);
    m_watchdog = m_options.clock->makeOneShotTimer();
    connect(m_watchdog.get(), &OneShotTimer::timeout, this, &AppDelegate::quitAfterWatchdog);
    m_watchdog->start(quitWatchdog);
}

void AppDelegate::watchQuitRequests(UnixSignalWatcher &signalWatcher)
{
    connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, this, &AppDelegate::requestQuit);
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The desktop session ends: quit cleanly instead of being killed.
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
            // The callbacks hold the manager by reference, which works because sessionEnds uses
            // them only before it returns.
            sessionEnds({[&manager] { return manager.allowsInteraction(); }, [&manager] { manager.release(); },
                         [&manager] { manager.cancel(); }});
        });
    }
}

QCoro::Task<bool> AppDelegate::confirmQuit(std::function<bool()> mayAsk)
{
    if (!m_quitConfirmation || m_quitTask)
        co_return true;
    // The copy keeps the callable, and any captures its coroutine uses, alive across the wait even
    // if setQuitConfirmation replaces the member meanwhile.
    const QuitConfirmation confirmation = m_quitConfirmation;
    try {
        QCoro::Task<bool> asking = confirmation(std::move(mayAsk));
        const bool goesOn = co_await asking;
        co_return goesOn;
    } catch (const std::exception &error) {
        qCWarning(appLog()) << "The question before quitting ended with an error:" << error.what();
    }
    // Reached only after a logged exception: a question that fails counts as consent.
    co_return true;
}

void AppDelegate::sessionEnds(const SessionEnd &session)
{
    bool goesOn = true;
    if (m_quitConfirmation && !m_quitTask) {
        bool asked = false;
        bool answered = false;
        QEventLoop answer;
        const auto mayAsk = [&session, &asked] {
            asked = session.allowsInteraction && session.allowsInteraction();
            return asked;
        };
        // State comes in as parameters, not captures, because parameters are kept in the
        // coroutine's own frame.
        const auto ask = [](AppDelegate *self, std::function<bool()> mayAsk, bool *goesOn, bool *answered,
                            QEventLoop *answer) -> QCoro::Task<> {
            *goesOn = co_await self->confirmQuit(std::move(mayAsk));
            *answered = true;
            answer->quit();
        };
        // Runs at once up to its first wait; the question, when asked, is answered in the local loop.
        QCoro::Task<> asking = ask(this, mayAsk, &goesOn, &answered, &answer);
        // An answer given without waiting has already called quit() on a loop not yet running,
        // which has no effect; exec() would then block for good.
        if (!answered)
            answer.exec();
        // Release is due only if interaction was granted, and comes before a possible cancel.
        if (asked && session.release)
            session.release();
    }
    if (!goesOn) {
        if (session.cancel)
            session.cancel();
        return;
    }
    requestQuit();
}

QCoro::Task<> AppDelegate::runQuit(CancellationToken)
{
    // The delegate may be destroyed while the action is awaited; the pointer then reads null and
    // nothing of it is touched.
    const QPointer<AppDelegate> self(this);
    // The action as it was when the quit began: a later setting does not start a second one.
    const OnQuit onQuit = m_onQuit;
    if (onQuit) {
        try {
            QCoro::Task<> work = onQuit();
            co_await work;
        } catch (const std::exception &error) {
            qCWarning(appLog()) << "The stop ended with an error:" << error.what();
        }
    }
    // Once requested, quitting is never called off, however the quit work ended.
    if (self)
        terminateOnce();
}

void AppDelegate::quitAfterWatchdog()
{
    if (m_terminated)
        return;
    qCWarning(appLog()) << "The stop did not finish within" << quitWatchdog.count() << "seconds; quitting without it";
    terminateOnce();
}

void AppDelegate::terminateOnce()
{
    if (m_terminated)
        return;
    // Set before the callback, so a nested or late call stops at the check above. If the watchdog
    // fires at 5 seconds and the action ends at 7, the second call does nothing.
    m_terminated = true;
    if (m_watchdog)
        m_watchdog->stop();
    if (m_options.terminate)
        m_options.terminate();
    else
        QCoreApplication::quit();
}

} // namespace lumetra
