// test-labels: desktop x11
// Typing on a real X server (the test desktop: Xvfb and openbox) into a small Qt program of its
// own (lumetra_typingtarget): texts of every kind arrive exactly on the us, de, ru and "us,ru"
// (second group locked) layouts, with Caps Lock on, after a held Ctrl is let go, and through the
// keycode typing map; every keycode holds its own keysyms again afterwards, also after a cancelled
// run and into a target that stalls. The target follows window switches, and the stop monitor sees a
// click and Escape from another client and no other key.
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyInjector.h"
#include "platform/x11/X11TypingStopMonitor.h"
#include "platform/x11/X11TypingTarget.h"
#include "platform/x11/X11Xkb.h"
#include "support/AwaitTask.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../../tools/typingtarget/TypingTargetClient.h"
#include "platform/x11/XcbXkb.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <xcb/xtest.h>

using namespace lumetra;
using namespace std::chrono_literals;

namespace {
QCoro::Task<> typeAll(X11KeyInjector *injector, QString text)
{
    X11KeyInjector::Run run = co_await injector->begin(text);
    for (qsizetype i = 0; i < injector->unitCount(); ++i)
        co_await injector->postUnit(i);
}

QCoro::Task<> typeUnits(X11KeyInjector *injector, QString text, qsizetype count)
{
    X11KeyInjector::Run run = co_await injector->begin(text);
    for (qsizetype i = 0; i < count; ++i)
        co_await injector->postUnit(i);
}

// Types the units before `breakAt`, runs `between`, then types the rest, in one run.
QCoro::Task<> typeWithBreak(X11KeyInjector *injector, QString text, qsizetype breakAt, std::function<void()> between)
{
    X11KeyInjector::Run run = co_await injector->begin(text);
    for (qsizetype i = 0; i < injector->unitCount(); ++i) {
        if (i == breakAt)
            between();
        co_await injector->postUnit(i);
    }
}

QCoro::Task<> typeKeystrokes(X11KeyInjector *injector, QList<KeycodeTyping::Keystroke> keystrokes)
{
    X11KeyInjector::Run run = co_await injector->begin();
    for (const KeycodeTyping::Keystroke &keystroke : keystrokes)
        co_await injector->postKeystroke(keystroke);
}

// Types the first unit, loses the X server, then goes on: the kind of the failure, none when every
// unit was typed.
QCoro::Task<std::optional<KeyInjectionError::Case>> typeAcrossALoss(X11KeyInjector *injector, QString text,
                                                                    std::function<void()> lose)
{
    try {
        X11KeyInjector::Run run = co_await injector->begin(text);
        co_await injector->postUnit(0);
        lose();
        for (qsizetype i = 1; i < injector->unitCount(); ++i)
            co_await injector->postUnit(i);
    } catch (const KeyInjectionError &error) {
        co_return error.kind();
    }
    co_return std::nullopt;
}

// What a text field holds once the text is typed: line breaks as LF, other control characters
// gone.
QString typedText(const QString &text)
{
    QString result;
    const QList<uint> units = text.toUcs4();
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char32_t c = units[i];
        if (c == U'\n' && i > 0 && units[i - 1] == U'\r')
            continue;
        if (c == U'\r' || c == U'\n')
            result += QLatin1Char('\n');
        else if (c == U'\t' || QChar::category(c) != QChar::Other_Control)
            result += QString::fromUcs4(&c, 1);
    }
    return result;
}

// `count` distinct CJK characters, no layout of the test has any.
QString distinctMissing(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(0x4E00 + i);
    return text;
}
} // namespace

class TestX11Typing : public QObject {
    Q_OBJECT

    X11Connection m_display;
    test::X11Keyboard m_keyboard;
    typingtarget::Client m_target;

    // Every keycode's keysyms in the core mapping.
    QList<xcb_keysym_t> keysyms()
    {
        xcb_connection_t *c = m_display.get();
        const xcb_setup_t *setup = xcb_get_setup(c);
        const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr));
        if (!mapping)
            return {};
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        return QList<xcb_keysym_t>(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }

    uint8_t lockedGroup()
    {
        xcb_connection_t *c = m_display.get();
        const XcbReply<xcb_xkb_get_state_reply_t> state(
            xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
        return state ? state->lockedGroup : 0xff;
    }

    void setLayout(const QString &layout, uint8_t group = 0)
    {
        QVERIFY(test::runTool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}) != "failed");
        xcb_xkb_latch_lock_state(m_display.get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        m_display.roundTrip();
        QTRY_COMPARE(lockedGroup(), group);
    }

    void typeAndCheck(X11KeyInjector &injector, const QString &text)
    {
        QVERIFY(m_target.clear());
        const QList<xcb_keysym_t> before = keysyms();
        test::await(typeAll(&injector, text));
        QVERIFY2(m_target.waitFor(typedText(text)), qPrintable(m_target.text().value_or(QString())));
        QTRY_COMPARE_WITH_TIMEOUT(injector.remappedCount(), 0, 10000);
        QCOMPARE(keysyms(), before);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_display.isValid());
        QVERIFY(xkb::setUpExtension(m_display.get()));
        QVERIFY(m_keyboard.isValid());
        QVERIFY(m_target.start());
    }

    void cleanupTestCase()
    {
        setLayout(QStringLiteral("us"));
        // The desktop is left to the next test as it was found: idle.
        QVERIFY(test::waitForWindowManager());
    }

    void init()
    {
        // The target has the focus for every case (once the window manager has caught up with the
        // keyboard mapping changes of the cases before).
        X11TypingTarget target;
        QVERIFY(test::activateWindow(target, m_target.window()));
    }

    void textsArriveExactly_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("text");
        const QList<std::pair<const char *, QString>> texts = {
            {"ASCII punctuation", QStringLiteral("Hello, World! 0123456789 ~`!@#$%^&*()_+-={}[]|\\:;\"'<>,.?/")},
            {"German", QStringLiteral("Grüße: äöüß €, ÄÖÜ")},
            {"Cyrillic", QStringLiteral("Привет, мир! Ёё Щщ")},
            {"dead-key characters", QStringLiteral("é è ê â ô ñ ´ ` ^ ~")},
            {"CJK", QStringLiteral("漢字 かな カナ 한국어")},
            {"emoji above U+FFFF", QStringLiteral("😀 🎉 👍🏽")},
            {"CR LF and tabs", QStringLiteral("one\r\ntwo\tthree\rfour\nfive")},
        };
        const QList<std::tuple<const char *, QString, int>> layouts = {
            {"us", QStringLiteral("us"), 0},
            {"de", QStringLiteral("de"), 0},
            {"ru", QStringLiteral("ru"), 0},
            {"us,ru group 2", QStringLiteral("us,ru"), 1},
        };
        for (const auto &[layoutName, layout, group] : layouts) {
            for (const auto &[textName, text] : texts)
                QTest::addRow("%s: %s", layoutName, textName) << layout << group << text;
            // More distinct missing characters than spare keycodes: marked by an empty text.
            QTest::addRow("%s: more missing characters than spare keycodes", layoutName)
                << layout << group << QString();
        }
    }

    void textsArriveExactly()
    {
        QFETCH(QString, layout);
        QFETCH(int, group);
        QFETCH(QString, text);
        setLayout(layout, uint8_t(group));
        X11KeyInjector injector;
        QVERIFY(injector.isAvailable());
        if (text.isEmpty()) {
            QVERIFY(injector.sparePoolSize() > 0);
            text = distinctMissing(injector.sparePoolSize() + 20);
        }
        typeAndCheck(injector, text);
    }

    // The reuse of a spare keycode and the restore after the run wait for the target's answer to a
    // ping (a Qt window answers with a mask of its own), not for a delay: with both bounds far
    // beyond the test's wait, the text arrives and the remaps are undone only if the answers are
    // seen.
    void remapsFollowTheTargetsAnswers()
    {
        setLayout(QStringLiteral("us"));
        X11KeyInjector::Options options;
        options.restoreDelay = 1min;
        options.pingBound = 1min;
        X11KeyInjector injector(options);
        QVERIFY(injector.sparePoolSize() > 0);
        typeAndCheck(injector, distinctMissing(injector.sparePoolSize() * 2 + 3));
    }

    // A format character (here a zero-width space and a joiner) is typed: the raw view shows each
    // key's text as it comes.
    void formatCharactersAreTyped()
    {
        setLayout(QStringLiteral("us"));
        typingtarget::Client raw;
        QVERIFY(raw.start(true));
        X11TypingTarget target;
        QVERIFY(test::activateWindow(target, raw.window()));
        X11KeyInjector injector;
        test::await(typeAll(&injector, QStringLiteral("a\u200bb\u200dc")));
        QVERIFY2(raw.waitFor(QStringLiteral("a\u200bb\u200dc")), qPrintable(raw.text().value_or(QString())));
    }

    void capsLockGivesTheExactCase()
    {
        setLayout(QStringLiteral("de"));
        const xcb_keycode_t capsLock = m_keyboard.keycodeOf(XKB_KEY_Caps_Lock);
        QVERIFY(capsLock);
        m_keyboard.tap({}, capsLock);
        QTRY_VERIFY(m_keyboard.lockedModifiers() & XCB_MOD_MASK_LOCK);
        X11KeyInjector injector;
        typeAndCheck(injector, QStringLiteral("Hello World äÄ ωΩ 1!"));
        QVERIFY(m_keyboard.lockedModifiers() & XCB_MOD_MASK_LOCK);
        m_keyboard.tap({}, capsLock);
        QTRY_VERIFY(!(m_keyboard.lockedModifiers() & XCB_MOD_MASK_LOCK));
    }

    // A layout change in the middle of a run is followed: the Cyrillic letter after the change is
    // the key of the new layout, not a remap.
    void followsALayoutChange()
    {
        setLayout(QStringLiteral("us"));
        QVERIFY(m_target.clear());
        X11KeyInjector injector;
        bool changed = false;
        test::await(typeWithBreak(&injector, QStringLiteral("aй"), 1, [&changed] {
            changed = test::runTool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("ru")}) !=
                      QStringLiteral("failed");
        }));
        QVERIFY(changed);
        QVERIFY2(m_target.waitFor(QStringLiteral("aй")), qPrintable(m_target.text().value_or(QString())));
        QCOMPARE(injector.remappedCount(), 0);
    }

    // Keycode mode through the map of the server's layout: the keys and the third-level shift.
    void keycodeModeThroughTheMap_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("text");
        QTest::newRow("us") << QStringLiteral("us") << QStringLiteral("Hello, World!\r\n\tnext: ~|?");
        QTest::newRow("de") << QStringLiteral("de") << QStringLiteral("Grüße @ 10 € {x}");
    }

    void keycodeModeThroughTheMap()
    {
        QFETCH(QString, layout);
        QFETCH(QString, text);
        setLayout(layout);
        QVERIFY(m_target.clear());
        const QList<xcb_keysym_t> before = keysyms();
        X11KeyInjector injector;
        const QList<KeycodeTyping::Keystroke> keystrokes = injector.keycodeTyping().keystrokes(text);
        test::await(typeKeystrokes(&injector, keystrokes));
        QVERIFY2(m_target.waitFor(typedText(text)), qPrintable(m_target.text().value_or(QString())));
        QCOMPARE(injector.remappedCount(), 0);
        QCOMPARE(keysyms(), before);
    }

    // A held Ctrl (a shortcut's) delays the first key until it is let go; held past the bound,
    // nothing is typed and the run fails with "keys held".
    void heldKeysDelayTheFirstKey()
    {
        setLayout(QStringLiteral("us"));
        QVERIFY(m_target.clear());
        const xcb_keycode_t control = m_keyboard.keycodeOf(XKB_KEY_Control_L);
        QVERIFY(control);
        {
            m_keyboard.press(control);
            m_keyboard.connection().roundTrip();
            X11KeyInjector injector;
            QTimer::singleShot(300ms, [&] { m_keyboard.release(control); });
            // With Ctrl held, the letters would be shortcuts of the text field and never arrive.
            test::await(typeAll(&injector, QStringLiteral("abc")));
            QVERIFY(m_target.waitFor(QStringLiteral("abc")));
        }
        {
            QVERIFY(m_target.clear());
            m_keyboard.press(control);
            m_keyboard.connection().roundTrip();
            X11KeyInjector::Options options;
            options.keysHeldBound = 300ms;
            X11KeyInjector injector(options);
            try {
                test::await(typeAll(&injector, QStringLiteral("abc")));
                QFAIL("typed with a key held");
            } catch (const KeyInjectionError &error) {
                QCOMPARE(error.kind(), KeyInjectionError::Case::keysHeld);
            }
            m_keyboard.release(control);
            QCOMPARE(m_target.text(), QString());
        }
    }

    // A run that ends early, and a run into a target that stalls while keys arrive: every remap is
    // undone afterwards.
    void remapsAreUndoneHoweverARunEnds()
    {
        setLayout(QStringLiteral("us"));
        const QList<xcb_keysym_t> before = keysyms();
        X11KeyInjector injector;
        const QString text = distinctMissing(40);

        QVERIFY(m_target.clear());
        test::await(typeUnits(&injector, text, 10));
        QVERIFY(m_target.waitFor(text.left(10)));
        QTRY_COMPARE_WITH_TIMEOUT(injector.remappedCount(), 0, 10000);
        QCOMPARE(keysyms(), before);

        QVERIFY(m_target.clear());
        QVERIFY(m_target.stall(500));
        test::await(typeAll(&injector, text));
        QTRY_COMPARE_WITH_TIMEOUT(injector.remappedCount(), 0, 10000);
        QCOMPARE(keysyms(), before);

        // The injector going away undoes its remaps at once.
        {
            X11KeyInjector quitting;
            test::await(typeUnits(&quitting, text, 5));
            QVERIFY(quitting.remappedCount() > 0);
        }
        QCOMPARE(keysyms(), before);
    }

    // Unpaired surrogates (typed as U+FFFD), NULs and 100,000 characters: typed or skipped, never a
    // remap left behind.
    void badInput()
    {
        setLayout(QStringLiteral("us"));
        const QList<xcb_keysym_t> before = keysyms();
        QString text;
        text += QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00) + QChar(0);
        while (text.size() < 100000)
            text += (text.size() % 1000 == 0) ? QStringLiteral("z") : QString(QChar(0));
        QString expected = QStringLiteral("x\uFFFDy\uFFFD");
        for (qsizetype i = 5; i < 100000; ++i) {
            if (text.at(i) == QLatin1Char('z'))
                expected += QLatin1Char('z');
        }
        QVERIFY(m_target.clear());
        X11KeyInjector injector;
        test::await(typeAll(&injector, text));
        QVERIFY2(m_target.waitFor(expected), qPrintable(m_target.text().value_or(QString())));
        QTRY_COMPARE_WITH_TIMEOUT(injector.remappedCount(), 0, 10000);
        QCOMPARE(keysyms(), before);
    }

    // An X server that goes away during a run (here a private one, killed after the first key)
    // fails the run with "event cannot be made"; the injector then goes without touching it.
    void aLostServerFailsTheRun()
    {
        QProcess server;
        // Xvfb writes its display number on the descriptor given once it accepts clients.
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted());
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        QVERIFY(!number.trimmed().isEmpty());
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":" + number.trimmed());
        auto injector = std::make_unique<X11KeyInjector>();
        qputenv("DISPLAY", display);
        QVERIFY(injector->isAvailable());
        // A character the layout lacks among them, so that a remap is under way when the server goes.
        const std::optional<KeyInjectionError::Case> failure =
            test::await(typeAcrossALoss(injector.get(), QStringLiteral("a\u4e00bc"), [&server] {
                server.kill();
                server.waitForFinished();
            }));
        QCOMPARE(failure, std::optional(KeyInjectionError::Case::eventCannotBeMade));
        injector.reset();
    }

    // The window manager's switches reach the target layer; it activates a window on request.
    void targetFollowsWindowSwitches()
    {
        X11TypingTarget target;
        QVERIFY(target.isValid());
        QTRY_VERIFY(target.current() && target.current()->pid == m_target.pid());
        const RunningApp app = *target.current();
        QCOMPARE(app.window, m_target.window());
        QVERIFY(target.isRunning(app));

        QSignalSpy changed(&target, &X11TypingTarget::activeWindowChanged);
        X11Connection other;
        test::X11HelperWindow helper(other, 600);
        QVERIFY(test::activateWindow(target, helper.id));
        QTRY_VERIFY(changed.count() > 0);

        changed.clear();
        QVERIFY(target.activate(app));
        QTRY_VERIFY(changed.count() > 0);
        QTRY_VERIFY(target.current() && target.current()->window == app.window);
    }

    void stopMonitorSeesClickAndEscape()
    {
        setLayout(QStringLiteral("us"));
        X11TypingStopMonitor monitor;
        QVERIFY(monitor.isValid());
        QSignalSpy watching(&monitor, &X11TypingStopMonitor::watchingChanged);
        QSignalSpy stops(&monitor, &X11TypingStopMonitor::stopPressed);
        // Not watching: nothing is reported.
        m_keyboard.tap({}, m_keyboard.keycode("ESC"));
        monitor.start();
        QVERIFY(watching.wait());
        QCOMPARE(watching.last().at(0).toBool(), true);

        xcb_connection_t *c = m_keyboard.connection().get();
        m_keyboard.tap({}, m_keyboard.keycode("AC01"));
        m_keyboard.tap({m_keyboard.keycodeOf(XKB_KEY_Shift_L)}, m_keyboard.keycode("AB04"));
        m_keyboard.tap({}, m_keyboard.keycode("ESC"));
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        m_keyboard.connection().roundTrip();
        monitor.stop();
        QVERIFY(watching.wait());
        QCOMPARE(watching.last().at(0).toBool(), false);
        // Escape and the click, nothing for the other keys.
        QCOMPARE(stops.count(), 2);

        m_keyboard.tap({}, m_keyboard.keycode("ESC"));
        m_keyboard.connection().roundTrip();
        monitor.start();
        QVERIFY(watching.wait());
        QCOMPARE(stops.count(), 2);
    }
};

QTEST_MAIN(TestX11Typing)
#include "tst_x11typing.moc"
