// The global hot-key registry over a fake grabber: stored combinations (recorded, cleared, reset,
// unreadable), when combinations are held and released, which streams get which events, and the
// report of a combination another program holds. Also the application's two names.
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/KeyboardShortcut.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeHotKeyGrabber.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using Kind = HotKeyEvent::Kind;

namespace {
const HotKeyCombination superShiftV = HotKeyCombination::make(9, HotKeyCombination::command | HotKeyCombination::shift);
const HotKeyCombination ctrlAltK = HotKeyCombination::make(40, HotKeyCombination::control | HotKeyCombination::option);
// The two names stand for the two ways a missing or unreadable setting can end: toggle falls back
// to its default, and noDefault is left with no combination.
const HotKeyName toggle{QStringLiteral("toggle"), superShiftV};
const HotKeyName noDefault{QStringLiteral("noDefault"), std::nullopt};

// Turns a combination into text so that a failed comparison prints something readable: key 40 with
// modifiers 6144 gives "40/6144", and an empty value gives "none".
QString text(std::optional<HotKeyCombination> combination)
{
    return combination ? QStringLiteral("%1/%2").arg(combination->keyCode).arg(combination->modifiers)
                       : QStringLiteral("none");
}

// What one stream received.
struct Received {
    // The connection ends with the stream. The slot writes through this, so the object has to stay
    // in place for as long as events can arrive.
    explicit Received(HotKeyStream &stream)
    {
        QObject::connect(&stream, &HotKeyStream::keyEvent, &stream, [this](const HotKeyEvent &e) { events << e; });
    }
    QList<HotKeyEvent> events;
};
} // namespace

class TestHotKeyRegistry : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the registry goes before the settings it refers
    // to, and the folder with the settings file goes last.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // Points into the registry, which owns the grabber. It is valid only until m_registry is
    // reset, and makeRegistry() renews it.
    test::FakeHotKeyGrabber *m_grabber = nullptr;
    std::unique_ptr<GlobalHotKeyRegistry> m_registry;

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("settings.json")); }
    void makeRegistry()
    {
        auto grabber = std::make_unique<test::FakeHotKeyGrabber>();
        // The plain pointer has to be taken before the move below, which leaves the local one
        // empty.
        m_grabber = grabber.get();
        m_registry = std::make_unique<GlobalHotKeyRegistry>(*m_defaults, std::move(grabber));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so every row starts with a
    // new registry and a new fake.
    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(settingsPath());
        makeRegistry();
    }
    void cleanup()
    {
        // The registry works on a reference to the settings, so it has to be gone before they are.
        // Removing the file then keeps stored values from reaching the next row.
        m_registry.reset();
        m_defaults.reset();
        QFile::remove(settingsPath());
    }

    // Three outcomes are told apart: nothing stored or something unreadable gives the default,
    // false means that the user cleared the combination, and a readable map gives what was
    // recorded.
    void storedValues_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<bool>("hasCombination");
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        const qint64 superShift = HotKeyCombination::command | HotKeyCombination::shift;
        QTest::newRow("never set: the default") << QVariant() << true << qint64(9) << superShift;
        QTest::newRow("recorded") << QVariant(QVariantMap{{"keyCode", 40LL}, {"modifiers", 6144LL}}) << true
                                  << qint64(40) << qint64(6144);
        // 6144 | 1024 is stored as 7168 and comes back as 6144, so a lock that was on while
        // recording does not become part of the combination.
        QTest::newRow("recorded with caps lock: the lock is dropped")
            << QVariant(QVariantMap{{"keyCode", 40LL}, {"modifiers", 6144LL | 1024}}) << true << qint64(40)
            << qint64(6144);
        QTest::newRow("cleared") << QVariant(false) << false << qint64(0) << qint64(0);
        // Only false has a meaning as a plain value. True is treated like any unreadable setting
        // and must not be taken for cleared.
        QTest::newRow("true: unreadable") << QVariant(true) << true << qint64(9) << superShift;
        QTest::newRow("text: unreadable") << QVariant(QStringLiteral("Super+V")) << true << qint64(9) << superShift;
        QTest::newRow("no modifiers: unreadable")
            << QVariant(QVariantMap{{"keyCode", 40LL}}) << true << qint64(9) << superShift;
        // The text "40" is not converted to a number; a value of the wrong type makes the whole
        // setting unreadable.
        QTest::newRow("key code as text: unreadable")
            << QVariant(QVariantMap{{"keyCode", QStringLiteral("40")}, {"modifiers", 0LL}}) << true << qint64(9)
            << superShift;
    }
    void storedValues()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, hasCombination);
        // An invalid QVariant stands for never set, so nothing may be written for that row.
        if (stored.isValid())
            QVERIFY(m_defaults->setValue(GlobalHotKeyRegistry::settingsKey(toggle.name), stored));
        const auto combination = m_registry->combination(toggle);
        QCOMPARE(combination.has_value(), hasCombination);
        if (hasCombination) {
            // QTEST compares with the column of the given name. It has to stay under the
            // condition, because a cleared name has no combination to look into.
            QTEST(combination->keyCode, "keyCode");
            QTEST(combination->modifiers, "modifiers");
        }
        // What is stored for one name must not affect another, so this holds in every row.
        QCOMPARE(text(m_registry->combination(noDefault)), QStringLiteral("none"));
    }

    // A stored combination is held only when the recorder would have taken it (a key with Ctrl, Alt
    // or Super, or a function key): any other falls back to the default, is logged once per name
    // (without the combination), and the default is what a stream of the name grabs.
    void storedCombinationsFollowTheRecordersRule_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<bool>("allowed");
        const qint64 shift = HotKeyCombination::shift;
        const qint64 function = HotKeyCombination::function;
        QTest::newRow("A alone") << qint64(0) << qint64(0) << false;
        QTest::newRow("Shift+A") << qint64(0) << shift << false;
        QTest::newRow("Fn+A") << qint64(0) << function << false;
        // Two modifiers that do not count on their own do not count together either.
        QTest::newRow("Shift+Fn+Space") << qint64(49) << (shift | function) << false;
        QTest::newRow("caps lock only") << qint64(0) << qint64(1024) << false;
        QTest::newRow("Ctrl, negative key code") << qint64(-1) << qint64(HotKeyCombination::control) << false;
        // Key codes end at 127, so 128 is the first one too large, as -1 is the first one too
        // small.
        QTest::newRow("Ctrl, key code 128") << qint64(128) << qint64(HotKeyCombination::control) << false;
        // The low 32 bits of this value are zero, so narrowing it before the range check would
        // turn it into key 0 and let Ctrl+A through.
        QTest::newRow("Ctrl, huge key code") << (qint64(1) << 40) << qint64(HotKeyCombination::control) << false;
        QTest::newRow("Ctrl+A") << qint64(0) << qint64(HotKeyCombination::control) << true;
        QTest::newRow("Alt+A") << qint64(0) << qint64(HotKeyCombination::option) << true;
        QTest::newRow("Super+A") << qint64(0) << qint64(HotKeyCombination::command) << true;
        // Function keys are allowed without a modifier, because they do not type text.
        QTest::newRow("F5 alone") << qint64(96) << qint64(0) << true;
        QTest::newRow("Shift+F20") << qint64(90) << shift << true;
    }
    void storedCombinationsFollowTheRecordersRule()
    {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(bool, allowed);
        const HotKeyCombination stored = HotKeyCombination::make(keyCode, modifiers);
        // The rule itself is checked first; the rest of the test then shows that the registry
        // follows it.
        QCOMPARE(stored.isAllowedGlobalShortcut(), allowed);

        const QRegularExpression logged(QStringLiteral("^The stored global shortcut \"toggle\" is not a valid key "
                                                       "combination; its default is used\\.$"));
        // ignoreMessage accounts for one warning, and failOnWarning makes any further one with the
        // same text a failure. Together they require exactly one warning for a refused combination
        // and none for an allowed one.
        if (!allowed)
            QTest::ignoreMessage(QtWarningMsg, logged);
        QTest::failOnWarning(logged);
        // The value goes straight into the settings and past setCombination(), as a file edited by
        // hand would bring it in.
        QVERIFY(m_defaults->setDictionary(GlobalHotKeyRegistry::settingsKey(toggle.name),
                                          {{"keyCode", keyCode}, {"modifiers", modifiers}}));
        auto stream = m_registry->events(toggle);
        // This reads the setting again after the stream has done so, and it must not log a second
        // time.
        QCOMPARE(text(m_registry->combination(toggle)), text(allowed ? stored : superShiftV));
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{allowed ? stored : superShiftV});
        // Without a default, a refused combination leaves the name without one: nothing is held.
        QVERIFY(m_defaults->setDictionary(GlobalHotKeyRegistry::settingsKey(noDefault.name),
                                          {{"keyCode", keyCode}, {"modifiers", modifiers}}));
        // The earlier pattern names "toggle", so the warning for this name does not run into it
        // and needs its own expectation.
        if (!allowed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\"noDefault\" is not a valid")));
        auto other = m_registry->events(noDefault);
        QCOMPARE(m_registry->combination(noDefault).has_value(), allowed);
        // In an allowed row both names now use the same combination, which is one element of the
        // set. In a refused row the only grab is the default of toggle.
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{allowed ? stored : superShiftV});
    }

    // Recording, clearing and resetting survive a new registry over the same settings file, and
    // "cleared" stays apart from "never set".
    void recordClearAndReset()
    {
        QSignalSpy changed(m_registry.get(), &GlobalHotKeyRegistry::combinationChanged);
        m_registry->setCombination(toggle, ctrlAltK);
        m_registry->setCombination(noDefault, std::nullopt);
        // The second call counts as a change although noDefault had no combination before: it went
        // from never set to cleared.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), toggle.name);
        // The settings have to be on disk before a second object reads the same file.
        QVERIFY(m_defaults->synchronize());

        // The registry has to go first, since it refers to the settings object that the next line
        // replaces.
        m_registry.reset();
        m_defaults = std::make_unique<UserDefaults>(settingsPath());
        makeRegistry();
        QCOMPARE(text(m_registry->combination(toggle)), text(ctrlAltK));
        QCOMPARE(text(m_registry->combination(noDefault)), QStringLiteral("none"));
        // Cleared is itself a stored value; the key is present although the name gives no
        // combination.
        QVERIFY(m_defaults->contains(GlobalHotKeyRegistry::settingsKey(noDefault.name)));

        m_registry->setCombination(toggle, std::nullopt);
        QCOMPARE(text(m_registry->combination(toggle)), QStringLiteral("none"));
        m_registry->reset(QList<HotKeyName>{toggle, noDefault});
        QCOMPARE(text(m_registry->combination(toggle)), text(superShiftV));
        // A reset removes the key and does not write the default into it, so the name is back to
        // never set.
        QVERIFY(!m_defaults->contains(GlobalHotKeyRegistry::settingsKey(toggle.name)));
        QVERIFY(!m_defaults->contains(GlobalHotKeyRegistry::settingsKey(noDefault.name)));
    }

    // A combination is held while an enabled name's stream or a combination's stream needs it.
    void grabsFollowConsumers()
    {
        // With no stream there is nothing to hold or release, so the grabber must not be called at
        // all.
        m_registry->disable(noDefault);
        QVERIFY(m_grabber->grabs.isEmpty());
        QCOMPARE(m_grabber->setGrabsCalls, 0);

        // Two streams of one name share one grab. It stays until the last of them ends, as the end
        // of this test shows.
        auto first = m_registry->events(toggle);
        auto second = m_registry->events(toggle);
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{superShiftV});
        auto byCombination = m_registry->events(superShiftV);
        auto other = m_registry->events(ctrlAltK);
        QCOMPARE(m_grabber->grabs, (QSet<HotKeyCombination>{superShiftV, ctrlAltK}));

        // Disabling releases nothing another stream still holds; enabling needs no new grab.
        m_registry->disable(toggle);
        QVERIFY(!m_registry->isEnabled(toggle));
        // The name's streams no longer count, but byCombination still needs the same keys.
        QCOMPARE(m_grabber->grabs, (QSet<HotKeyCombination>{superShiftV, ctrlAltK}));
        byCombination.reset();
        // Now the disabled name is the only one left with this combination, and its streams hold
        // nothing.
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{ctrlAltK});
        m_registry->enable(toggle);
        // The streams made before the name was disabled still exist, so enabling grabs for them
        // without a call to events().
        QCOMPARE(m_grabber->grabs, (QSet<HotKeyCombination>{superShiftV, ctrlAltK}));

        // The name's streams follow what is recorded for it.
        const HotKeyCombination recorded = HotKeyCombination::make(0, HotKeyCombination::control);
        m_registry->setCombination(toggle, recorded);
        // The old combination is let go and the new one held; no stream has to be made again.
        QCOMPARE(m_grabber->grabs, (QSet<HotKeyCombination>{recorded, ctrlAltK}));
        m_registry->setCombination(toggle, std::nullopt);
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{ctrlAltK});
        m_registry->reset(toggle);
        QCOMPARE(m_grabber->grabs, (QSet<HotKeyCombination>{superShiftV, ctrlAltK}));

        first.reset();
        // The second stream of the same name still needs the combination.
        QCOMPARE(m_grabber->grabs, (QSet<HotKeyCombination>{superShiftV, ctrlAltK}));
        second.reset();
        other.reset();
        QVERIFY(m_grabber->grabs.isEmpty());
    }

    void eventsReachTheirStreams()
    {
        auto byName = m_registry->events(toggle);
        auto byCombination = m_registry->events(superShiftV);
        auto unrelated = m_registry->events(ctrlAltK);
        Received name(*byName), combination(*byCombination), other(*unrelated);

        m_grabber->press(superShiftV, 100);
        m_grabber->press(superShiftV, 130, true);
        m_grabber->press(superShiftV, 160, true);
        m_grabber->release(superShiftV, 200);
        // The two presses in between are sent with true as the last argument, and no stream sees
        // them. What arrives is one key down at 100 and one key up at 200.
        const QList<HotKeyEvent> expected{{Kind::keyDown, superShiftV, 100}, {Kind::keyUp, superShiftV, 200}};
        QCOMPARE(name.events, expected);
        QCOMPARE(combination.events, expected);
        QVERIFY(other.events.isEmpty());

        // A disabled name's streams get nothing; a stream of the same combination still does.
        m_registry->disable(toggle);
        m_grabber->press(superShiftV, 300);
        // The disabled name stays at its two events, while the other stream gets the press at 300
        // as its third.
        QCOMPARE(name.events.size(), 2);
        QCOMPARE(combination.events.size(), 3);

        // A stream ended from its own slot is not called again.
        connect(unrelated.get(), &HotKeyStream::keyEvent, this, [&] { unrelated.reset(); });
        m_grabber->press(ctrlAltK, 400);
        QVERIFY(!unrelated);
        QVERIFY(!m_grabber->grabs.contains(ctrlAltK));

        // Streams outliving their registry are inert.
        m_registry.reset();
        byName.reset();
    }

    void takenIsReportedPerName()
    {
        // A second name with the same keys separates what is reported for each name from what is
        // logged for each combination.
        const HotKeyName alias{QStringLiteral("alias"), superShiftV};
        // The fake has to know this before the first stream is made, because the grab happens
        // inside events().
        m_grabber->taken = {superShiftV};
        QSignalSpy taken(m_registry.get(), &GlobalHotKeyRegistry::takenChanged);
        const QRegularExpression logged(QStringLiteral("another program holds"));
        // One warning is expected for the two names together; a second one fails the test.
        QTest::ignoreMessage(QtWarningMsg, logged);
        QTest::failOnWarning(logged);
        auto stream = m_registry->events(toggle);
        auto aliasStream = m_registry->events(alias);
        QVERIFY(m_registry->isTaken(toggle));
        QVERIFY(m_registry->isTaken(alias));
        // The signal comes once for each name, in the order in which their streams were made.
        QCOMPARE(taken.count(), 2);
        QCOMPARE(taken.at(0), (QVariantList{toggle.name, true}));

        // Moving the name away ends the report; the failure was logged once.
        m_registry->setCombination(toggle, ctrlAltK);
        // The new combination is not among the taken ones, so the report turns false at once.
        QVERIFY(!m_registry->isTaken(toggle));
        QCOMPARE(taken.last(), (QVariantList{toggle.name, false}));
        m_registry->reset(toggle);
        QVERIFY(m_registry->isTaken(toggle));
        stream.reset();
        // A name without a stream asks for no grab, so it is not reported as taken, while alias
        // still has its stream and keeps its report.
        QVERIFY(!m_registry->isTaken(toggle));
        QVERIFY(m_registry->isTaken(alias));

        // Released and consumed again: reported again, not logged again.
        aliasStream.reset();
        QVERIFY(m_grabber->grabs.isEmpty());
        stream = m_registry->events(toggle);
        QVERIFY(m_registry->isTaken(toggle));
    }

    // A combination's own stream is reported taken per combination; a retry asks the grabber again
    // (let go, then grab) and reports the new answer only; inside a batch, streams made and ended
    // and retries reach the grabber as one request (two for a retry).
    void takenCombinationsRetriesAndBatches()
    {
        m_grabber->taken = {ctrlAltK};
        QSignalSpy taken(m_registry.get(), &GlobalHotKeyRegistry::combinationTakenChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program holds")));
        auto stream = m_registry->events(ctrlAltK);
        QVERIFY(m_registry->isTaken(ctrlAltK));
        QCOMPARE(taken.count(), 1);
        // A name's stream of the same keys is reported per name, not here.
        m_grabber->taken.insert(superShiftV);
        // A second warning is expected because this is another combination; each is logged on its
        // own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program holds")));
        auto named = m_registry->events(toggle);
        // isTaken() with a combination answers only for streams made from that combination, and
        // here the keys are used through a name.
        QVERIFY(!m_registry->isTaken(superShiftV));
        QVERIFY(m_registry->isTaken(toggle));
        named.reset();

        // Still held elsewhere: asked again, no change reported in between.
        int requests = m_grabber->setGrabsCalls;
        m_registry->retry(ctrlAltK);
        // One request drops the combination and the next asks for it again. The answer is the same
        // as before, so the signal count below stays at 1 and the brief release is not reported.
        QCOMPARE(m_grabber->setGrabsCalls, requests + 2);
        QVERIFY(m_registry->isTaken(ctrlAltK));
        QCOMPARE(taken.count(), 1);
        // Let go by the other program: the retry holds it.
        m_grabber->taken.clear();
        m_registry->retry(ctrlAltK);
        QVERIFY(!m_registry->isTaken(ctrlAltK));
        // The first signal reported it as taken, and this second one reports it as held.
        QCOMPARE(taken.count(), 2);
        QCOMPARE(taken.last(), (QVariantList{QVariant::fromValue(ctrlAltK), false}));
        // A held combination is not asked again.
        requests = m_grabber->setGrabsCalls;
        m_registry->retry(ctrlAltK);
        // A retry would let go of a combination that works, so for a held one the grabber is not
        // called.
        QCOMPARE(m_grabber->setGrabsCalls, requests);

        // One request for a stream ended and another made.
        {
            // The requests are put off for as long as this object lives; its end at the closing
            // brace sends the outcome as a single request.
            const auto batch = m_registry->batch();
            stream.reset();
            stream = m_registry->events(superShiftV);
            // One stream has ended and another begun, yet the grabber has heard of neither.
            QCOMPARE(m_grabber->setGrabsCalls, requests);
        }
        QCOMPARE(m_grabber->setGrabsCalls, requests + 1);
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{superShiftV});
        // A stream made inside the batch has to receive events like any other once the batch has
        // ended.
        Received received(*stream);
        m_grabber->press(superShiftV, 1);
        QCOMPARE(received.events.size(), 1);
    }

    // While suspended nothing is held and taken reports stand; what the streams need meanwhile is
    // held once the last suspension ends. Test grabs and key translation go to the grabber.
    void suspensionReleasesEveryGrab()
    {
        m_grabber->taken = {ctrlAltK};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program holds")));
        // This name shares no keys with toggle and is refused by the fake, so the test has one
        // held and one taken name to follow through the suspension.
        const HotKeyName other{QStringLiteral("other"), ctrlAltK};
        auto stream = m_registry->events(toggle);
        auto otherStream = m_registry->events(other);
        Received received(*stream);
        QVERIFY(m_registry->isTaken(other));

        // Suspensions are counted by these objects, so two at once show that ending one is not
        // enough.
        auto first = m_registry->suspend();
        auto second = m_registry->suspend();
        QVERIFY(m_registry->isSuspended());
        QVERIFY(m_grabber->grabs.isEmpty());
        // The registry asks for nothing now, but that is no news about the other program, so the
        // last report stands.
        QVERIFY(m_registry->isTaken(other));
        m_grabber->press(superShiftV, 100);
        QVERIFY(received.events.isEmpty());

        const HotKeyCombination recorded = HotKeyCombination::make(0, HotKeyCombination::control);
        // The change is recorded during the suspension but must not cause a grab until it ends.
        m_registry->setCombination(toggle, recorded);
        first.reset();
        QVERIFY(m_grabber->grabs.isEmpty());
        second.reset();
        QVERIFY(!m_registry->isSuspended());
        // Nothing is held for the old default any more. The taken combination is in the set as
        // well, because the set holds what was asked for, whether or not the fake granted it.
        QCOMPARE(m_grabber->grabs, (QSet<HotKeyCombination>{recorded, ctrlAltK}));
        QVERIFY(m_registry->isTaken(other));
        m_grabber->press(recorded, 200);
        QCOMPARE(received.events.size(), 1);

        // A suspension outliving its registry is inert.
        auto late = m_registry->suspend();
        stream.reset();
        otherStream.reset();
        // Both streams are ended first, so the suspension is the only object left that could still
        // reach the registry.
        m_registry.reset();
        late.reset();

        // The reset left m_grabber pointing at a destroyed fake, so a new pair is needed before
        // the test grabs.
        makeRegistry();
        QSignalSpy tested(m_registry.get(), &GlobalHotKeyRegistry::grabTested);
        m_grabber->taken = {ctrlAltK};
        m_grabber->unavailable = {superShiftV};
        // The answers come back through the signal, in the order of the calls, one for each of the
        // three states.
        m_registry->testGrab(ctrlAltK);
        m_registry->testGrab(superShiftV);
        m_registry->testGrab(recorded);
        QCOMPARE(tested.count(), 3);
        QCOMPARE(tested.at(0).at(1).value<HotKeyGrabber::GrabState>(), HotKeyGrabber::GrabState::taken);
        QCOMPARE(tested.at(1).at(1).value<HotKeyGrabber::GrabState>(), HotKeyGrabber::GrabState::unavailable);
        QCOMPARE(tested.at(2).at(1).value<HotKeyGrabber::GrabState>(), HotKeyGrabber::GrabState::held);
        QVERIFY(m_grabber->grabs.isEmpty()); // a test grab holds nothing
        // The fake translates key 53 to key code 7, and the modifier bits are translated as well:
        // superBit becomes command and 0x01 becomes shift.
        m_grabber->keys = {{53, 7}};
        QCOMPARE(text(m_registry->combinationOfKey(53, test::FakeHotKeyGrabber::superBit | 0x01)),
                 text(HotKeyCombination::make(7, HotKeyCombination::command | HotKeyCombination::shift)));
        // Key 54 is not in the table, so there is no combination, which is different from one with
        // an odd key code.
        QCOMPARE(text(m_registry->combinationOfKey(54, 0)), QStringLiteral("none"));
    }

    void applicationNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("displayText");
        QTest::newRow("toggle") << QStringLiteral("toggleClipboard") << QStringLiteral("Shift+Super+V");
        QTest::newRow("type") << QStringLiteral("typeClipboard") << QStringLiteral("Ctrl+Super+V");
    }
    void applicationNames()
    {
        QFETCH(QString, name);
        const HotKeyName &shortcut = name == QLatin1String("toggleClipboard") ? GlobalShortcutNames::toggleClipboard()
                                                                              : GlobalShortcutNames::typeClipboard();
        QCOMPARE(shortcut.name, name);
        // The addresses are compared, so each call has to return the same object and not an equal
        // copy.
        QCOMPARE(&shortcut, name == QLatin1String("toggleClipboard") ? &GlobalShortcutNames::toggleClipboard()
                                                                     : &GlobalShortcutNames::typeClipboard());
        // The settings are empty at this point, so the combination is the name's built-in default,
        // and the last check shows how it is displayed.
        const auto combination = m_registry->combination(shortcut);
        QVERIFY(combination);
        QTEST(shortcutDisplayText(combination->keyCode, combination->modifiers), "displayText");
    }
};

QTEST_GUILESS_MAIN(TestHotKeyRegistry)
#include "tst_hotkeyregistry.moc"
