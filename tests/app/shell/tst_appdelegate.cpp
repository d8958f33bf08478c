// The application delegate: the launch facts of a command line, reported once the event loop runs;
// a reopen with and without a visible window of ours; one quit path for every request, which runs
// the quit action once and ends the event loop after it, or after five seconds on the clock when the
// action has not finished; the termination signals reaching that path; the question before a quit
// the user asks for, and at the session's end only when the session manager allows it.
#include "app/shell/AppDelegate.h"
#include "platform/session/UnixSignalWatcher.h"
#include "support/AwaitTask.h"
#include "support/CoroutineGate.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <memory>

using namespace lumetra;
using test::TestClock;

namespace {

// Milliseconds of real time, so thirty seconds. It is only an upper bound: the QTRY macros return
// as soon as their condition holds. The delegate's own timing runs on the test clock instead.
constexpr int timeout = 30000;

using Gate = test::CoroutineGate;

// A delegate on a test clock that writes down what it does: "launch <atLogin> <isRestart>",
// "reopen", "raise <window title>", "quit" (the quit action began), "terminate".
struct Fixture {
    // Shared with the delegate through its options, so advance() in a test moves the very clock
    // that the delegate's watchdog is armed on.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    QStringList log;
    // Not owned. The delegate reads the list through a lambda, so a test may fill it after the
    // fixture is built.
    QList<QWidget *> visible;
    // Holds the quit action open until a test calls open(). Like the log, it is declared before
    // the delegate: members are destroyed in reverse order, so the callbacks never outlive what
    // they use.
    Gate stopped;
    std::unique_ptr<AppDelegate> delegate;
    QMetaObject::Connection launchConnection;

    // The callbacks capture `this`, so a fixture has to stay where it was built.
    Fixture()
    {
        AppDelegate::Options options;
        options.clock = clock;
        // Only writes a line, so the test's own event loop survives a quit and can be checked
        // afterwards.
        options.terminate = [this] { log << QStringLiteral("terminate"); };
        options.visibleWindows = [this] { return visible; };
        options.raiseWindow = [this](QWidget *window) { log << QStringLiteral("raise ") + window->windowTitle(); };
        delegate = std::make_unique<AppDelegate>(options);
        // The connection is kept so that a test can cut it and launch with nobody listening.
        launchConnection = QObject::connect(
            delegate.get(), &AppDelegate::launched, delegate.get(), [this](bool atLogin, bool isRestart) {
                log << QStringLiteral("launch %1 %2").arg(atLogin ? "true" : "false", isRestart ? "true" : "false");
            });
        QObject::connect(delegate.get(), &AppDelegate::reopenRequested, delegate.get(),
                         [this] { log << QStringLiteral("reopen"); });
        // The line is written before the gate is reached, so "quit" in the log says nothing about
        // the action having finished.
        delegate->setOnQuit([this] {
            log << QStringLiteral("quit");
            return test::passGate(&stopped);
        });
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for its
// namesake. Each test builds its own delegate, so no state passes from one to the next.
class TestAppDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void launchFactsFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("atLogin");
        QTest::addColumn<bool>("isRestart");
        const QString program = QStringLiteral("/usr/bin/lumetra");
        QTest::newRow("plain") << QStringList{program} << false << false;
        QTest::newRow("at login") << QStringList{program, QStringLiteral("--login-item")} << true << false;
        QTest::newRow("relaunch") << QStringList{program, QStringLiteral("--relaunch")} << false << true;
        QTest::newRow("both") << QStringList{program, QStringLiteral("--relaunch"), QStringLiteral("--login-item")}
                              << true << true;
        // The first argument is the program's name, so a flag spelled there must not count.
        QTest::newRow("program named like a flag") << QStringList{QStringLiteral("--relaunch")} << false << false;
        // Near misses: "--login" is only the start of "--login-item", and "relaunch" lacks its
        // dashes. Matching by prefix or by substring would fail here.
        QTest::newRow("other arguments") << QStringList{program, QStringLiteral("--login"), QStringLiteral("relaunch")}
                                         << false << false;
    }

    // Checks the parsing alone through the static function, then the same facts as the delegate
    // reports them.
    void launchFactsFromTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, atLogin);
        QFETCH(bool, isRestart);
        const AppDelegate::Launch expected{atLogin, isRestart};
        QCOMPARE(AppDelegate::launchFacts(arguments), expected);

        // Reported once the event loop runs, once however often launching is finished.
        Fixture fixture;
        fixture.delegate->finishLaunching(arguments);
        // The second call brings different facts on purpose. In the "plain" row, a delegate that
        // let the last call win would log "launch true false" instead of "launch false false".
        fixture.delegate->finishLaunching({QStringLiteral("lumetra"), QStringLiteral("--login-item")});
        QVERIFY(!fixture.delegate->launch());
        QVERIFY(fixture.log.isEmpty());
        // Delivers what was queued without running a loop, so the report arrives at exactly this
        // point and the two checks above cannot race with it.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fixture.delegate->launch(), std::optional<AppDelegate::Launch>(expected));
        QCOMPARE(
            fixture.log,
            QStringList{QStringLiteral("launch %1 %2").arg(atLogin ? "true" : "false", isRestart ? "true" : "false")});
    }

    void aLaunchBeforeTheActionIsInstalledIsKept()
    {
        Fixture fixture;
        // Has to come before the posted events are delivered, or the fixture would log the launch.
        QObject::disconnect(fixture.launchConnection);
        fixture.delegate->finishLaunching({QStringLiteral("lumetra"), QStringLiteral("--relaunch")});
        QCoreApplication::sendPostedEvents();
        // Nobody was told, but the facts stay for whoever installs the action later.
        QVERIFY(fixture.log.isEmpty());
        QCOMPARE(fixture.delegate->launch(), std::optional<AppDelegate::Launch>(AppDelegate::Launch{false, true}));
    }

    void reopen_data()
    {
        QTest::addColumn<QStringList>("visibleWindows");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("only the tray icon") << QStringList() << QStringList{QStringLiteral("reopen")};
        QTest::newRow("settings open") << QStringList{QStringLiteral("Settings")}
                                       << QStringList{QStringLiteral("raise Settings")};
        // Every visible window is raised, in the order of the list, and no reopen is requested
        // besides.
        QTest::newRow("two windows") << QStringList{QStringLiteral("Settings"), QStringLiteral("Editor")}
                                     << QStringList{QStringLiteral("raise Settings"), QStringLiteral("raise Editor")};
    }

    void reopen()
    {
        QFETCH(QStringList, visibleWindows);
        QFETCH(QStringList, expected);
        Fixture fixture;
        // Owns the widgets; the fixture only gets bare pointers to them.
        std::vector<std::unique_ptr<QWidget>> windows;
        for (const QString &title : visibleWindows) {
            windows.push_back(std::make_unique<QWidget>());
            windows.back()->setWindowTitle(title);
            fixture.visible.append(windows.back().get());
        }
        // Works synchronously: the log is compared right after the call, with no events processed
        // in between.
        fixture.delegate->reopen();
        QCOMPARE(fixture.log, expected);
    }

    void reopenLooksAtOurVisibleWindows()
    {
        // Without a list given, the delegate looks at our top-level windows itself.
        QStringList log;
        // No window list is set here, unlike in the fixture, so the delegate's own lookup is what
        // gets tested.
        AppDelegate::Options options;
        options.raiseWindow = [&log](QWidget *window) { log << window->windowTitle(); };
        AppDelegate delegate(options);
        QObject::connect(&delegate, &AppDelegate::reopenRequested, &delegate,
                         [&log] { log << QStringLiteral("reopen"); });
        // Exists as a top-level widget but is never shown, so it must not stop the reopen request.
        QWidget hidden;
        hidden.setWindowTitle(QStringLiteral("hidden"));
        delegate.reopen();
        QCOMPARE(log, QStringList{QStringLiteral("reopen")});

        QWidget shown;
        shown.setWindowTitle(QStringLiteral("shown"));
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        log.clear();
        delegate.reopen();
        QCOMPARE(log, QStringList{QStringLiteral("shown")});
    }

    void twoQuitRequestsRunOneStop()
    {
        Fixture fixture;
        fixture.delegate->requestQuit();
        fixture.delegate->requestQuit();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.log, QStringList{QStringLiteral("quit")}, timeout);
        // This request comes while the action is waiting at the gate, whereas the first two came
        // before it was seen to begin.
        fixture.delegate->requestQuit();
        // Gives a wrongly queued second action the chance to run before the log is compared.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fixture.log, QStringList{QStringLiteral("quit")});

        // The event loop ends once, after the stop.
        fixture.stopped.open();
        const QStringList quitThenTerminate = {QStringLiteral("quit"), QStringLiteral("terminate")};
        QTRY_COMPARE_WITH_TIMEOUT(fixture.log, quitThenTerminate, timeout);
        // The "terminate" line alone does not show that the task has ended, so that is awaited
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.delegate->quitTask()->isFinished(), timeout);
        // The watchdog was withdrawn: moving the clock past it ends nothing a second time.
        fixture.clock->advance(std::chrono::seconds(10));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fixture.log, quitThenTerminate);
    }

    void theWatchdogQuitsWhenTheStopHangs()
    {
        Fixture fixture;
        fixture.delegate->requestQuit();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.log, QStringList{QStringLiteral("quit")}, timeout);
        // The watchdog must be armed before the clock moves; time advanced earlier would not count
        // towards it.
        QCOMPARE(fixture.clock->armedTimers(), 1);

        // One millisecond short of the limit: 5000 - 1 = 4999 ms, and still nothing may end. The
        // single millisecond added below reaches 5000.
        fixture.clock->advance(AppDelegate::quitWatchdog - std::chrono::milliseconds(1));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fixture.log, QStringList{QStringLiteral("quit")});

        // Must be set before the clock moves. The text has to match exactly, and the test also
        // fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "The stop did not finish within 5 seconds; quitting without it");
        fixture.clock->advance(std::chrono::milliseconds(1));
        const QStringList quitThenTerminate = {QStringLiteral("quit"), QStringLiteral("terminate")};
        QTRY_COMPARE_WITH_TIMEOUT(fixture.log, quitThenTerminate, timeout);

        // A stop that ends late ends nothing a second time.
        fixture.stopped.open();
        // Once the task has run to its end, a second "terminate" would already be in the log.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.delegate->quitTask()->isFinished(), timeout);
        QCOMPARE(fixture.log, quitThenTerminate);
    }

    void terminationSignalsQuit_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void terminationSignalsQuit()
    {
        QFETCH(int, signalNumber);
        UnixSignalWatcher watcher;
        Fixture fixture;
        // Must precede the signals: by default each of the three would end the test process.
        fixture.delegate->watchQuitRequests(watcher);
        // Opened in advance, so the quit action passes straight through. Two signals must still
        // give one "quit" and one "terminate".
        fixture.stopped.open();
        ::raise(signalNumber);
        ::raise(signalNumber);
        const QStringList quitThenTerminate = {QStringLiteral("quit"), QStringLiteral("terminate")};
        QTRY_COMPARE_WITH_TIMEOUT(fixture.log, quitThenTerminate, timeout);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.delegate->quitTask()->isFinished(), timeout);
    }

    void aQuitTheUserAsksForIsConfirmedFirst()
    {
        Fixture fixture;
        // Without a confirmation: go on.
        QVERIFY(test::await(fixture.delegate->confirmQuit()));
        Gate answer;
        bool goesOn = false;
        // An empty `mayAsk` marks a question for the user's own quit; at the session's end it
        // holds a function to call first. The log line tells the two apart.
        fixture.delegate->setQuitConfirmation([&](std::function<bool()> mayAsk) -> QCoro::Task<bool> {
            fixture.log << QStringLiteral("ask %1").arg(mayAsk ? "session" : "user");
            co_await test::passGate(&answer);
            co_return goesOn;
        });
        std::optional<bool> answered;
        // Takes parameters instead of captures: parameters are copied into the coroutine's frame,
        // while captures would live in the lambda object.
        const auto ask = [](AppDelegate *delegate, std::optional<bool> *answered) -> QCoro::Task<> {
            *answered = co_await delegate->confirmQuit();
        };
        // A QCoro task starts running at once, so the question is already open on the next line.
        QCoro::Task<> asking = ask(fixture.delegate.get(), &answered);
        QCOMPARE(fixture.log, QStringList{QStringLiteral("ask user")});
        // Nothing quits, and no watchdog runs, while the question is open.
        QCOMPARE(fixture.clock->armedTimers(), 0);
        QVERIFY(!fixture.delegate->isQuitting());
        answer.open();
        QTRY_VERIFY(answered);
        QCOMPARE(*answered, false);
        // Once quitting, nothing is asked.
        fixture.delegate->requestQuit();
        fixture.log.clear();
        // True although `goesOn` is still false, which shows that the confirmation was not
        // consulted.
        QVERIFY(test::await(fixture.delegate->confirmQuit()));
        QCOMPARE(fixture.log, QStringList{});
    }

    void theSessionsEnd_data()
    {
        QTest::addColumn<bool>("confirmation");
        QTest::addColumn<bool>("allowsInteraction");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("log");
        // With no confirmation installed, the session manager is not even asked whether
        // interaction is allowed.
        QTest::newRow("nothing to ask") << false << true << true << QStringList{"quit"};
        QTest::newRow("asked, go on") << true << true << true
                                      << QStringList{"allowsInteraction", "asked", "release", "quit"};
        // The interaction is released before the cancel, so the order of these entries matters.
        QTest::newRow("asked, cancelled")
            << true << true << false << QStringList{"allowsInteraction", "asked", "release", "cancel"};
        // The answer is false here, so consulting it would log "cancel" instead of "quit". Nothing
        // is released either, since no interaction was granted.
        QTest::newRow("no interaction: quits as before")
            << true << false << false << QStringList{"allowsInteraction", "quit"};
    }
    void theSessionsEnd()
    {
        QFETCH(bool, confirmation);
        QFETCH(bool, allowsInteraction);
        QFETCH(bool, answer);
        QFETCH(QStringList, log);
        Fixture fixture;
        Gate answered;
        if (confirmation) {
            fixture.delegate->setQuitConfirmation([&](std::function<bool()> mayAsk) -> QCoro::Task<bool> {
                // Permission comes before the question; when it is refused, the quit goes on
                // unasked.
                if (!mayAsk())
                    co_return true;
                fixture.log << QStringLiteral("asked");
                // Answered from the event loop, which runs meanwhile.
                QTimer::singleShot(0, &answered, &Gate::open);
                co_await test::passGate(&answered);
                co_return answer;
            });
        }
        AppDelegate::SessionEnd session;
        session.allowsInteraction = [&] {
            fixture.log << QStringLiteral("allowsInteraction");
            return allowsInteraction;
        };
        session.release = [&] { fixture.log << QStringLiteral("release"); };
        session.cancel = [&] { fixture.log << QStringLiteral("cancel"); };
        fixture.delegate->sessionEnds(session);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.log, log, timeout);
        // Quitting is already true while the action waits at the gate, and stays false after a
        // cancel.
        QCOMPARE(fixture.delegate->isQuitting(), log.endsWith(QStringLiteral("quit")));
        // Lets a quit action still waiting at the gate go on; in the cancelled row there is none.
        fixture.stopped.open();
    }
};

// The Q_OBJECT class is defined in this .cpp file, so its moc output has to be included below,
// after the class.
QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
