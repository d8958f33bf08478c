// test-labels: desktop x11
// Typing over the X11 window system on the test desktop (Xvfb, openbox) into a small Qt program of
// its own (lumetra_typingtarget): a text arrives exactly; Escape or a click from another client
// stops a paced run part way; the focus taken mid-run (another window activated, a new window, the
// target closing) fails the run with its sentence and no key reaches the other window; of two
// requests made while keys are held the second types its text exactly once; a target that never
// becomes active fails with the sentence and gets nothing.
#include "app/typing/SynthesizedTyping.h"
#include "app/typing/X11TypingBackend.h"
#include "platform/x11/X11Connection.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../../tools/typingtarget/TypingTargetClient.h"

#include <QSignalSpy>
#include <QTest>
#include <xcb/xtest.h>

using namespace lumetra;
using namespace std::chrono_literals;

class TestTypingDesktop : public QObject {
    Q_OBJECT

    test::X11Keyboard m_keyboard;
    typingtarget::Client m_target;
    // Another program's text field, which must never get our keys.
    typingtarget::Client m_other;
    std::unique_ptr<SynthesizedTyping> m_typing;
    QStringList m_failures;

    RunningApp target() const { return RunningApp{m_target.window(), m_target.pid(), QString()}; }

    // Whether `client`, the active window now, holds exactly `expected`: a marker key is typed into
    // it after everything else, so that any key sent before has arrived once the marker has.
    bool holdsExactly(typingtarget::Client &client, const QString &expected)
    {
        m_keyboard.tap({}, m_keyboard.keycodeOf(XKB_KEY_5));
        if (client.waitFor(expected + QLatin1Char('5'), 10000))
            return true;
        qWarning() << "the window holds" << client.text().value_or(QStringLiteral("(no answer)"));
        return false;
    }

    void type(const QString &text, const RunningApp &into, qint64 interval = 0)
    {
        SynthesizedTyping::Request request;
        request.text = text;
        request.target = into;
        request.intervalMilliseconds = interval;
        m_typing->type(std::move(request));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyboard.isValid());
        QVERIFY(m_other.start());
        QVERIFY(m_target.start());
    }

    void init()
    {
        m_failures.clear();
        m_typing =
            std::make_unique<SynthesizedTyping>(SynthesizedTyping::Services{std::make_unique<X11TypingBackend>()});
        connect(m_typing.get(), &SynthesizedTyping::failed, this,
                [this](const QString &message, const CancellationToken &) { m_failures << message; });
        QVERIFY(test::activateWindow(target().window));
        QVERIFY(m_target.clear());
    }

    void cleanup() { m_typing.reset(); }

    void typesExactly()
    {
        QSignalSpy ended(m_typing.get(), &SynthesizedTyping::runEnded);
        const QString text = QStringLiteral("Hello, World! Grüße, Привет 漢字 😀\ttab");
        type(text, target());
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::succeeded);
        QVERIFY2(m_target.waitFor(text), qPrintable(m_target.text().value_or(QString())));
        QVERIFY(m_failures.isEmpty());
    }

    // A paced run is stopped part way by Escape or a click from another client; what was typed
    // before stays.
    void stops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("a click") << "click";
    }

    void stops()
    {
        QFETCH(QString, how);
        QSignalSpy ended(m_typing.get(), &SynthesizedTyping::runEnded);
        const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        type(text, target(), 100);
        // Once a few letters arrived, the person steps in.
        QTRY_VERIFY_WITH_TIMEOUT(m_target.text().value_or(QString()).size() >= 3, 10000);
        xcb_connection_t *c = m_keyboard.connection().get();
        if (how == QLatin1String("escape")) {
            m_keyboard.tap({}, m_keyboard.keycode("ESC"));
        } else {
            xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            m_keyboard.connection().roundTrip();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::cancelled);
        QVERIFY(test::activateWindow(target().window));
        const QString typed = m_target.text().value_or(QString());
        QVERIFY2(typed.size() >= 3 && typed.size() < text.size() && text.startsWith(typed), qPrintable(typed));
        QVERIFY(m_failures.isEmpty());
    }

    // The focus taken while a run types at full speed: another program's window activated, a new
    // window coming up, the target closing. The run fails with its sentence, and not one key
    // reaches the window that took the focus.
    void focusTaken_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("another window activated") << "activation";
        QTest::newRow("a new window") << "new window";
        QTest::newRow("the target closes") << "close";
    }

    void focusTaken()
    {
        QFETCH(QString, how);
        QVERIFY(test::activateWindow(m_other.window()));
        QVERIFY(m_other.clear());
        // The target of this run; its own program when it is to close, above the other window so
        // that the window manager gives the focus back to that one.
        std::unique_ptr<typingtarget::Client> closing;
        RunningApp into = target();
        if (how == QLatin1String("close")) {
            closing = std::make_unique<typingtarget::Client>();
            QVERIFY(closing->start());
            into = RunningApp{closing->window(), closing->pid(), QString()};
        }
        QVERIFY(test::activateWindow(into.window));
        QSignalSpy ended(m_typing.get(), &SynthesizedTyping::runEnded);
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QLatin1Char('a' + i % 26);
        type(text, into);
        typingtarget::Client &typedInto = closing ? *closing : m_target;
        QTRY_VERIFY_WITH_TIMEOUT(typedInto.text().value_or(QString()).size() >= 3 || !ended.isEmpty(), 20000);
        QVERIFY2(ended.isEmpty(), "the run ended before the focus was taken");
        // The focus moves while the run goes on: nothing here waits for the window manager.
        X11TypingTarget windows;
        std::unique_ptr<typingtarget::Client> newcomer;
        typingtarget::Client *thief = &m_other;
        if (how == QLatin1String("activation")) {
            windows.activate(RunningApp{m_other.window(), 0, QString()});
        } else if (how == QLatin1String("new window")) {
            newcomer = std::make_unique<typingtarget::Client>();
            QVERIFY(newcomer->launch());
            thief = newcomer.get();
        } else {
            closing->quit();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::failed);
        QCOMPARE(m_failures, QStringList{SynthesizedTyping::focusLostText()});
        if (newcomer)
            QVERIFY(newcomer->waitUntilReady());
        if (closing)
            QVERIFY(closing->waitForEnd());
        // The window that took the focus got nothing of the text.
        QVERIFY(test::waitForWindowManager());
        QVERIFY(test::activateWindow(thief->window()));
        QVERIFY(holdsExactly(*thief, QString()));
        if (!closing) {
            const QString typed = m_target.text().value_or(QString());
            QVERIFY2(typed.size() >= 3 && typed.size() < text.size() && text.startsWith(typed), qPrintable(typed));
        }
    }

    // Two requests while the shortcut's keys are still held: both runs wait for the keys; the first
    // gives way to the second, which types its own text exactly once when the keys are let go.
    void twoRequestsWhileKeysHeld()
    {
        const xcb_keycode_t control = m_keyboard.keycodeOf(XKB_KEY_Control_L);
        QVERIFY(control != 0);
        for (int round = 0; round < 5; ++round) {
            QVERIFY(m_target.clear());
            QSignalSpy ended(m_typing.get(), &SynthesizedTyping::runEnded);
            m_keyboard.press(control);
            type(QStringLiteral("first text"), target());
            // The first run is waiting for the keys when the second request comes.
            QTest::qWait(100);
            type(QStringLiteral("second text"), target());
            QTest::qWait(100);
            m_keyboard.release(control);
            QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 2, 20000);
            QCOMPARE(ended.at(0).first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::cancelled);
            QCOMPARE(ended.at(1).first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::succeeded);
            QVERIFY2(holdsExactly(m_target, QStringLiteral("second text")), qPrintable(QString::number(round)));
            QVERIFY(m_failures.isEmpty());
        }
    }

    // A window that never becomes active (here one never mapped, as if of the target's process):
    // the run fails with the sentence, and nothing is typed anywhere.
    void aTargetNeverActiveFails()
    {
        X11Connection other;
        xcb_connection_t *c = other.get();
        const xcb_window_t hidden = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, hidden, other.root(), 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        other.roundTrip();
        QSignalSpy ended(m_typing.get(), &SynthesizedTyping::runEnded);
        type(QStringLiteral("never"), RunningApp{hidden, m_target.pid(), QString()});
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::failed);
        QCOMPARE(m_failures, QStringList{SynthesizedTyping::focusTextFieldText()});
        QCOMPARE(m_target.text(), QString());
    }
};

QTEST_MAIN(TestTypingDesktop)
#include "tst_typingdesktop.moc"
