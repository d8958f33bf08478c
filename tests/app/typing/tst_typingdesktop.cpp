// test-labels: desktop x11
// Typing over the X11 window system on the test desktop (Xvfb, openbox) into a small Qt program of
// its own (lumetra_typingtarget): a text arrives exactly; Escape or a click from another client, or
// another window's activation, stops a paced run part way; a target that never becomes active
// fails with the sentence and gets nothing.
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
    std::unique_ptr<SynthesizedTyping> m_typing;
    QStringList m_failures;

    RunningApp target() const { return RunningApp{m_target.window(), m_target.pid(), QString()}; }

    void type(const QString &text, const RunningApp &into, qint64 interval = 0)
    {
        SynthesizedTyping::Request request;
        request.text = text;
        request.target = into;
        request.intervalMilliseconds = interval;
        request.onFailure = [this](const QString &message, const CancellationToken &) { m_failures << message; };
        m_typing->type(std::move(request));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyboard.isValid());
        QVERIFY(m_target.start());
    }

    void init()
    {
        m_failures.clear();
        m_typing =
            std::make_unique<SynthesizedTyping>(SynthesizedTyping::Services{std::make_unique<X11TypingBackend>()});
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

    // A paced run is stopped part way by Escape or a click from another client, or by another
    // window becoming active; what was typed before stays.
    void stops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("a click") << "click";
        QTest::newRow("another window") << "window";
    }

    void stops()
    {
        QFETCH(QString, how);
        QSignalSpy ended(m_typing.get(), &SynthesizedTyping::runEnded);
        const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        type(text, target(), 100);
        // Once a few letters arrived, the person steps in.
        QTRY_VERIFY_WITH_TIMEOUT(m_target.text().value_or(QString()).size() >= 3, 10000);
        X11Connection other;
        std::unique_ptr<test::X11HelperWindow> helper;
        xcb_connection_t *c = m_keyboard.connection().get();
        if (how == QLatin1String("escape")) {
            m_keyboard.tap({}, m_keyboard.keycode("ESC"));
        } else if (how == QLatin1String("click")) {
            xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            m_keyboard.connection().roundTrip();
        } else {
            helper = std::make_unique<test::X11HelperWindow>(other, 600);
            QVERIFY(test::activateWindow(helper->id));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
        const auto ending = ended.first().first().value<SynthesizedTyping::Ending>();
        // Another window seen before a unit ends the run quietly; its activation notice cancels it.
        if (how == QLatin1String("window"))
            QVERIFY(ending != SynthesizedTyping::Ending::failed);
        else
            QCOMPARE(ending, SynthesizedTyping::Ending::cancelled);
        QVERIFY(test::activateWindow(target().window));
        const QString typed = m_target.text().value_or(QString());
        QVERIFY2(typed.size() >= 3 && typed.size() < text.size() && text.startsWith(typed), qPrintable(typed));
        QVERIFY(m_failures.isEmpty());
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
