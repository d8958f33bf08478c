// Typing over a fake window system and a clock moved by hand: pauses, yields and the choice of mode
// as one table; every way a request or run ends (sentence, telemetry, what was typed; the target
// losing the focus fails) as another; a new request stops the run under way; units are code points;
// a keystroke's event order.
#include "app/telemetry/AppTelemetry.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/KeycodeTypingApps.h"
#include "app/typing/SynthesizedTyping.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"
#include "support/FakeTypingBackend.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <xkbcommon/xkbcommon.h>

using namespace lumetra;
using namespace std::chrono_literals;
using test::FakeTypingBackend;

namespace {

// Drives SynthesizedTyping from request to end without a real window system or real waiting. Each
// case builds a Rig, sets the fake backend's state, calls type() and, where a run is expected,
// lets runToEnd() turn the event loop until runEnded has been emitted. The checks then read what
// the fakes recorded: the backend's log and typed text, the telemetry events, the clock's timers
// and the signals kept by the Rig. State must be set before type(), since the request is judged
// then; changes in mid-run go through the backend's afterPost hook.
const RunningApp editor{0x400010, 4242, QStringLiteral("org.gnome.TextEditor")};
// The application typed into by keys when the setting was never written, so rows needing keycode
// mode can use it without touching the settings.
const RunningApp viewer{0x400020, 4343, QStringLiteral("org.remmina.Remmina")};
// Never a target here: it stands for the window that has or takes the focus in place of the
// target.
const RunningApp other{0x400030, 4444, QStringLiteral("org.example.Other")};

// A keycode map of the us layout, compiled from its name.
std::optional<KeycodeTyping> usMap()
{
    // The result is empty if the keymap does not compile, which is the same state the "no layout"
    // case makes by resetting the backend's map.
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::optional<KeycodeTyping> map;
    if (keymap)
        map.emplace(keymap, 0);
    // Unref accepts null, so a failed compilation needs no branch of its own. The map is built
    // before this reference is given back.
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return map;
}

// Members are built in the order written and destroyed in reverse: the folder must exist before
// the settings file's path is taken from it, and the settings, telemetry and clock outlive the
// typing object that is handed them. The lambdas set up in the constructor keep this object's
// address, so a Rig must stay where it was built.
struct Rig {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry{defaults, backend};
    std::shared_ptr<test::TestClock> clock = std::make_shared<test::TestClock>();
    // Not owned: the fake itself moves into the services and then into `typing`, so this pointer
    // is good only while `typing` lives.
    FakeTypingBackend *system = nullptr;
    AccessibilityPermissionModel *permission = nullptr;
    std::unique_ptr<SynthesizedTyping> typing;
    // How many units had been posted at each yield.
    QList<int> yields;
    QStringList failures;
    int typingStarts = 0;
    // Empty until runEnded is emitted and not reset afterwards, so one Rig serves one awaited run:
    // a second runToEnd() would return at once.
    std::optional<SynthesizedTyping::Ending> ending;

    Rig()
    {
        telemetry.start();
        // Drops whatever starting the telemetry recorded, so that the list holds only events from
        // the case itself.
        backend->events.clear();
        auto fake = std::make_unique<FakeTypingBackend>();
        system = fake.get();
        system->active = editor;
        system->keycodeMap = usMap();
        AccessibilityPermissionModel::Functions functions;
        // Reads the flag at each call, which lets a case withdraw access after the Rig is built.
        functions.checkAccess = [this] { return system->postEvents; };
        permission = new AccessibilityPermissionModel(functions, clock);
        SynthesizedTyping::Services services{std::move(fake), permission, &telemetry, &defaults, clock};
        // The count is taken from the log at the moment of the yield, so an entry of 32 means the
        // yield came after the 32nd unit and before the 33rd. The body awaits nothing, so a yield
        // costs no turn of the event loop here.
        services.yield = [this]() -> QCoro::Task<> {
            yields << int(system->log.filter(QRegularExpression(QStringLiteral("^(unit|keys) "))).size());
            co_return;
        };
        typing = std::make_unique<SynthesizedTyping>(std::move(services));
        // The model has to exist before the typing object, which takes it as a service, so it can
        // be given its parent only afterwards. From here on the typing object deletes it.
        permission->setParent(typing.get());
        QObject::connect(typing.get(), &SynthesizedTyping::runEnded,
                         [this](SynthesizedTyping::Ending how) { ending = how; });
        QObject::connect(typing.get(), &SynthesizedTyping::typingStarts, [this] { ++typingStarts; });
        QObject::connect(typing.get(), &SynthesizedTyping::failed,
                         [this](const QString &message, const CancellationToken &) { failures << message; });
    }

    SynthesizedTyping::Request request(const QString &text, std::optional<RunningApp> target = editor,
                                       qint64 interval = 0)
    {
        SynthesizedTyping::Request request;
        request.text = text;
        request.target = std::move(target);
        request.intervalMilliseconds = interval;
        return request;
    }

    // Serves events, moving the clock to every pause's end, until the run ended (or a bound).
    bool runToEnd()
    {
        // Real time, unlike the test clock: a run that hangs makes this return false after 20
        // seconds instead of blocking the test program.
        const QDeadlineTimer bound(20000);
        while (!ending && !bound.hasExpired()) {
            // The clock moves only when something waits on it. One step of 1000 ms covers the
            // longest pause the tables expect, so a pause of 10 ms and one of 1000 ms both end in
            // a single step.
            if (clock->armedTimers() > 0)
                clock->advance(1000ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return ending.has_value();
    }

    QStringList typingEvents() const
    {
        QStringList outcomes;
        // Keeps the text after "outcome=", so an event ending in "outcome=succeeded" gives
        // "succeeded". Events of other operations are passed over, and the order of recording is
        // kept.
        for (const QString &event : backend->events)
            if (event.startsWith(QLatin1String("operation_result operation=typing")))
                outcomes << event.section(QLatin1String("outcome="), 1);
        return outcomes;
    }

    // Leaves out the log's other entries, such as "activate" and "end", so the size is the number
    // of units or keystrokes posted.
    QStringList posted() const { return system->log.filter(QRegularExpression(QStringLiteral("^(unit|keys) "))); }
};

// Letters a to z, starting over after 26: units(4) is "abcd", and the 27th character is "a" again.
// Being plain ASCII, the text has as many units as its size() tells, which the count in
// pacingAndMode() relies on.
QString units(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QLatin1Char('a' + i % 26);
    return text;
}

} // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// "_data". Every run of the loop starts from a Rig of its own, so no settings, log or clock time
// pass from one case to the next.
class TestSynthesizedTyping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pauses between units (none before the first or after the last), yields after every 32nd unit,
    // and the mode read from "keycodeTypingApps" at each request.
    void pacingAndMode_data()
    {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<QString>("text");
        QTest::addColumn<RunningApp>("target");
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QList<int>>("pauses");
        QTest::addColumn<QList<int>>("yields");
        QTest::addColumn<QString>("mode");
        // An invalid variant stands for a setting never written. It differs from a variant holding
        // an empty list, which is valid and is written.
        const QVariant absent;
        const QList<int> none;
        QTest::newRow("interval 0") << qint64(0) << units(4) << editor << absent << none << none << "unit";
        QTest::newRow("negative interval") << qint64(-20) << units(4) << editor << absent << none << none << "unit";
        // The interval is cut to 1000 ms, and three units have two gaps between them, hence two
        // pauses.
        QTest::newRow("5000 pauses 1000 ms")
            << qint64(5000) << units(3) << editor << absent << QList<int>{1000, 1000} << none << "unit";
        QTest::newRow("10 pauses 10 ms") << qint64(10) << units(4) << editor << absent << QList<int>{10, 10, 10} << none
                                         << "unit";
        // The next yield would come after unit 128, so the last four units pass without one.
        QTest::newRow("100 units yield after 32, 64, 96")
            << qint64(0) << units(100) << editor << absent << none << QList<int>{32, 64, 96} << "unit";
        QTest::newRow("never written: the viewer by keys")
            << qint64(0) << units(3) << viewer << absent << none << none << "keys";
        // Ids are compared exactly: the list differs from the viewer's id only in the case of two
        // letters. A valid list also replaces the default one, or the viewer would still be typed
        // into by keys.
        QTest::newRow("listed with other letter case: characters")
            << qint64(0) << units(3) << viewer << QVariant(QVariantList{QStringLiteral("org.Remmina.remmina")}) << none
            << none << "unit";
        // An empty list is a choice, not a missing value: it turns keycode mode off even for the
        // default applications.
        QTest::newRow("an empty list: characters")
            << qint64(0) << units(3) << viewer << QVariant(QVariantList{}) << none << none << "unit";
        QTest::newRow("a listed editor by keys")
            << qint64(0) << units(3) << editor << QVariant(QVariantList{QStringLiteral("org.gnome.TextEditor")}) << none
            << none << "keys";
        // The text names the editor while the target is the viewer, so typing by keys can come
        // only from the default list and not from the text being read as a single id.
        QTest::newRow("a text setting reads as the default")
            << qint64(0) << units(3) << viewer << QVariant(QStringLiteral("org.gnome.TextEditor")) << none << none
            << "keys";
        QTest::newRow("an array of numbers reads as the default")
            << qint64(0) << units(3) << viewer << QVariant(QVariantList{1, 2}) << none << none << "keys";
    }

    void pacingAndMode()
    {
        QFETCH(qint64, interval);
        QFETCH(QString, text);
        QFETCH(RunningApp, target);
        QFETCH(QVariant, setting);
        QFETCH(QList<int>, pauses);
        QFETCH(QList<int>, yields);
        QFETCH(QString, mode);
        Rig rig;
        if (setting.isValid())
            QVERIFY(rig.defaults.setValue(KeycodeTypingApps::settingsKey(), setting));
        // The target already has the focus, so no row depends on bringing it forward.
        rig.system->active = target;
        rig.typing->type(rig.request(text, target, interval));
        QVERIFY(rig.runToEnd());
        QCOMPARE(*rig.ending, SynthesizedTyping::Ending::succeeded);
        QList<int> slept;
        // Every timer started on the clock counts, not just the pauses between units. The
        // comparison therefore also shows that a run with interval 0 starts no timer at all.
        for (const Clock::duration span : rig.clock->timerStarts())
            slept << int(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
        QCOMPARE(slept, pauses);
        QCOMPARE(rig.yields, yields);
        const QStringList posted = rig.posted();
        QCOMPARE(posted.size(), text.size());
        // With the size checked above, this proves that all entries are of the expected mode and
        // that none of the other was mixed in.
        QVERIFY(posted.filter(QRegularExpression(QStringLiteral("^") + mode + QStringLiteral(" "))).size() ==
                posted.size());
        QCOMPARE(rig.typingEvents(), (QStringList{QStringLiteral("started"), QStringLiteral("succeeded")}));
        QVERIFY(!rig.system->monitoring);
        QCOMPARE(rig.system->log.last(), QStringLiteral("end"));
        // The keys are bound to the target's window.
        QCOMPARE(rig.system->beganWindow, target.window);
    }

    // Every way a request or a run ends: the sentence shown, the telemetry, what was typed, and
    // whether the panel was hidden (`typingStarts`).
    void endings_data()
    {
        // The step is the key shared with endings(), which turns it into backend state. A name
        // that endings() does not know changes nothing, and the case runs as plain typing.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("telemetry");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("panelHidden");
        const QStringList none;
        const QStringList succeeded{QStringLiteral("started"), QStringLiteral("succeeded")};
        const QStringList failed{QStringLiteral("started"), QStringLiteral("failed")};
        const QStringList cancelled{QStringLiteral("started"), QStringLiteral("cancelled")};
        const QString focus = SynthesizedTyping::focusTextFieldText();
        QTest::newRow("typed") << ""
                               << "" << succeeded << "abcdef" << true;
        // From here to the keycode rows the request is refused before a run starts: no "started"
        // event, nothing typed and the panel left open, with or without a sentence.
        QTest::newRow("empty text") << "empty"
                                    << "" << none << "" << false;
        QTest::newRow("no access") << "no access"
                                   << "" << none << "" << false;
        QTest::newRow("no target") << "no target" << focus << none << "" << false;
        QTest::newRow("target gone") << "target gone" << focus << none << "" << false;
        QTest::newRow("our own window") << "own window" << focus << none << "" << false;
        QTest::newRow("keycode mode without a layout")
            << "no layout" << KeycodeTypingFailure(KeycodeTypingFailure::Case::unavailableLayout).description() << none
            << "" << false;
        // The text is checked as a whole before the run, so even the "abc" in front of the odd
        // character is not typed.
        QTest::newRow("keycode mode, a character without a key")
            << "no key" << KeycodeTypingFailure(KeycodeTypingFailure::Case::unsupportedText).description() << none << ""
            << false;
        // The first failure that comes after the start: telemetry has "started" and the panel is
        // already hidden, though no unit was posted.
        QTest::newRow("keys held past the bound")
            << "keys held" << SynthesizedTyping::releaseKeysText() << failed << "" << true;
        QTest::newRow("the target never becomes active") << "never active" << focus << failed << "" << true;
        QTest::newRow("the target comes forward when asked") << "inactive"
                                                             << "" << succeeded << "abcdef" << true;
        QTest::newRow("an event cannot be made")
            << "event fails" << SynthesizedTyping::typingFailedText() << failed << "abc" << true;
        // The target losing the focus fails the run, however it shows.
        const QString focusLost = SynthesizedTyping::focusLostText();
        QTest::newRow("the target quits") << "target quits" << focusLost << failed << "abc" << true;
        QTest::newRow("another window, seen before a unit") << "other window" << focusLost << failed << "abc" << true;
        QTest::newRow("another window's activation") << "activation" << focusLost << failed << "abc" << true;
        QTest::newRow("the focus elsewhere at a key") << "focus moved" << focusLost << failed << "abc" << true;
        QTest::newRow("a click or Escape") << "stop"
                                           << "" << cancelled << "abc" << true;
        // The first cause decides. The stop has already cancelled the run, so the loss of focus
        // after it must not turn the ending into a failure or show a sentence.
        QTest::newRow("a click, then another window's activation") << "stop, then activation"
                                                                   << "" << cancelled << "abc" << true;
        // The row expects "started" with no outcome after it, so endings() does not wait for an
        // ending here.
        QTest::newRow("cancelled before it began") << "cancel at once"
                                                   << "" << QStringList{QStringLiteral("started")} << "" << true;
    }

    void endings()
    {
        QFETCH(QString, step);
        QFETCH(QString, sentence);
        QFETCH(QStringList, telemetry);
        QFETCH(QString, typed);
        QFETCH(bool, panelHidden);
        Rig rig;
        QString text = QStringLiteral("abcdef");
        std::optional<RunningApp> target = editor;
        if (step == QLatin1String("empty"))
            text.clear();
        else if (step == QLatin1String("no access"))
            rig.system->postEvents = false;
        else if (step == QLatin1String("no target"))
            target.reset();
        else if (step == QLatin1String("target gone"))
            rig.system->gone.insert(editor.window);
        else if (step == QLatin1String("own window"))
            target = RunningApp{0x400099, QCoreApplication::applicationPid(), QString()};
        else if (step == QLatin1String("no layout") || step == QLatin1String("no key")) {
            // The viewer gets keycode mode by default, and it is made active as well so that the
            // refusal cannot come from the focus.
            target = viewer;
            rig.system->active = viewer;
            if (step == QLatin1String("no layout"))
                rig.system->keycodeMap.reset();
            else
                text = QStringLiteral("abc\u00e9");
        } else if (step == QLatin1String("keys held"))
            rig.system->beginFailure = KeyInjectionError::Case::keysHeld;
        else if (step == QLatin1String("never active") || step == QLatin1String("inactive")) {
            // Both cases start with the focus elsewhere; only the flag below decides whether
            // asking for activation brings the target forward.
            rig.system->active = other;
            rig.system->activationWorks = step == QLatin1String("inactive");
        } else if (step == QLatin1String("event fails")) {
            // Units are counted from 0, so unit 3 is "d" and "abc" has been typed before the
            // failure.
            rig.system->failingUnit = 3;
        } else if (step == QLatin1String("focus moved")) {
            // Fails at the same unit as the case above, but with the kind that says the focus was
            // lost, so the sentence must be the one about focus.
            rig.system->failingUnit = 3;
            rig.system->unitFailure = KeyInjectionError::Case::focusLost;
        }
        // Runs after each posted unit and acts once, after index 2, the "c". All its cases
        // therefore expect "abc": a "d" in the typed text would mean that the run went on past the
        // event.
        const auto afterThird = [&rig, step](qsizetype index) {
            if (index != 2)
                return;
            if (step == QLatin1String("target quits"))
                rig.system->gone.insert(editor.window);
            else if (step == QLatin1String("other window"))
                rig.system->active = other;
            else if (step == QLatin1String("activation"))
                rig.system->switchTo(other);
            else if (step == QLatin1String("stop"))
                rig.system->pressStop();
            else if (step == QLatin1String("stop, then activation")) {
                // The order is the point of this case: reversed, the activation would come first
                // and the run would end as failed.
                rig.system->pressStop();
                rig.system->switchTo(other);
            }
        };
        rig.system->afterPost = afterThird;
        // A request while another is under way cancels it before anything else.
        const bool presentedBefore = rig.permission->isPresented();
        rig.typing->type(rig.request(text, target));
        // Called before the event loop gets a turn, so the run is cancelled before it has posted
        // anything.
        if (step == QLatin1String("cancel at once"))
            rig.typing->cancel();
        // A refused request has no run and would keep runToEnd() waiting for its full bound, so
        // those cases only serve the events already pending.
        const bool starts = !telemetry.isEmpty() && step != QLatin1String("cancel at once");
        if (starts)
            QVERIFY(rig.runToEnd());
        else
            QCoreApplication::processEvents();
        // An empty sentence means that failed() is not emitted at all; otherwise it must come
        // exactly once, with this text.
        QCOMPARE(rig.failures, sentence.isEmpty() ? QStringList() : QStringList{sentence});
        QCOMPARE(rig.typingEvents(), telemetry);
        QCOMPARE(rig.system->typed, typed);
        QCOMPARE(rig.typingStarts > 0, panelHidden);
        // Only missing access brings up the permission prompt; no other refusal or failure may do
        // so.
        QCOMPARE(rig.permission->isPresented(), !presentedBefore && step == QLatin1String("no access"));
        QVERIFY(!rig.system->monitoring);
        QVERIFY(!rig.typing->isTyping());
        // The target is asked to come forward once, without repeats, even when it never does.
        if (step == QLatin1String("inactive") || step == QLatin1String("never active"))
            QCOMPARE(rig.system->log.count(QStringLiteral("activate")), 1);
    }

    // A new request, even with an empty text, stops the run under way; the old one types nothing
    // more and is recorded as cancelled.
    void aNewRequestCancelsTheRunning()
    {
        Rig rig;
        // The new request is made from inside the posting of "b", while the first run is still in
        // the middle of its work. It has no text and so starts no run of its own: the one pair of
        // telemetry events and the ending both belong to the first.
        rig.system->afterPost = [&rig](qsizetype index) {
            if (index == 1)
                rig.typing->type(rig.request(QString()));
        };
        rig.typing->type(rig.request(units(40)));
        QVERIFY(rig.runToEnd());
        QCOMPARE(*rig.ending, SynthesizedTyping::Ending::cancelled);
        QCOMPARE(rig.system->typed, QStringLiteral("ab"));
        QCOMPARE(rig.typingEvents(), (QStringList{QStringLiteral("started"), QStringLiteral("cancelled")}));
        QVERIFY(!rig.typing->isTyping());
    }

    // Characters are code points: e with a combining accent is two units, an emoji one; keycode mode
    // types one keystroke per user-perceived character, each with its modifiers around the key.
    void unitsAndKeystrokes()
    {
        {
            Rig rig;
            // Four UTF-16 code units but three code points, since the emoji is a surrogate pair:
            // it must be posted as one unit and arrive unbroken.
            rig.typing->type(rig.request(QStringLiteral("e\u0301\U0001F600")));
            QVERIFY(rig.runToEnd());
            QCOMPARE(rig.posted(),
                     (QStringList{QStringLiteral("unit 0"), QStringLiteral("unit 1"), QStringLiteral("unit 2")}));
            QCOMPARE(rig.system->typed, QStringLiteral("e\u0301\U0001F600"));
        }
        {
            Rig rig;
            rig.system->active = viewer;
            rig.typing->type(rig.request(QStringLiteral("aA!"), viewer));
            QVERIFY(rig.runToEnd());
            // a: key 0; A: Shift and key 0; !: Shift and key 18.
            QCOMPARE(rig.posted(), (QStringList{
                                       QStringLiteral("keys down 0 0x0, up 0 0x0"),
                                       QStringLiteral("keys flags 56 0x20000, down 0 0x20000, up 0 0x20000, "
                                                      "flags 56 0x0"),
                                       QStringLiteral("keys flags 56 0x20000, down 18 0x20000, up 18 0x20000, "
                                                      "flags 56 0x0"),
                                   }));
        }
        // Shift and Option: both pressed in that order, released in reverse.
        const QList<KeycodeTyping::KeyEvent> events =
            KeycodeTyping::events({7, KeycodeTyping::shiftFlag | KeycodeTyping::optionFlag});
        using Kind = KeycodeTyping::KeyEvent::Kind;
        // The flags add up as modifiers go down: 0x20000 for Shift, then 0xA0000 once Option adds
        // 0x80000. The releases take them off again, leaving 0x20000 and then 0. Each modifier
        // event carries the flags as they stand after that change.
        QCOMPARE(events, (QList<KeycodeTyping::KeyEvent>{
                             {Kind::flagsChanged, 56, 0x20000},
                             {Kind::flagsChanged, 58, 0xA0000},
                             {Kind::keyDown, 7, 0xA0000},
                             {Kind::keyUp, 7, 0xA0000},
                             {Kind::flagsChanged, 58, 0x20000},
                             {Kind::flagsChanged, 56, 0},
                         }));
    }
};

// Supplies the application object that the event loop and applicationPid() need. The class is
// declared in a source file, so its moc output has to be included here, after the declaration.
QTEST_MAIN(TestSynthesizedTyping)
#include "tst_synthesizedtyping.moc"
