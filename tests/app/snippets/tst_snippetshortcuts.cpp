// The snippet-shortcut registry over a fake grabber and a scripted snippet library: what it holds
// and which snippet a release runs, the snippets whose combination another program holds, the reload and error line,
// the conflict check, the removal of a shortcut and the restoring of the application shortcuts' defaults.
#include "app/access/SnippetLibrary.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/ScriptedCalls.h"
#include "support/ScriptedSnippetLoads.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumetra;

namespace {

using ScriptedLoads = test::ScriptedSnippetLoads;
using Action = SnippetShortcut::Action;

// Checks how stored snippet shortcuts become held key combinations and how a key release becomes a
// run. Through the rig, publish answers a library load with a list, sync brings the registrations
// in step with it, and press and release play the keyboard; the runs end up in a recording runner.
// The other tests use the same scripted loads for errors, conflicts, removal and defaults. The
// fakes answer within the call, so results can be checked straight away, but a new listener works
// only after sync has let the posted events through.
constexpr qint64 snippetShortcutsCommand = 256, snippetShortcutsShift = 512, snippetShortcutsOption = 2048,
                 snippetShortcutsControl = 4096;

// Each call makes a new random id, so two records with the same name are different snippets. A
// test that means the same snippet with another shortcut has to copy the record and alter the
// copy.
SnippetRecord snippetShortcutsSnippet(const QString &name, std::optional<SnippetShortcut> shortcut = std::nullopt)
{
    SnippetRecord record;
    record.record.id = QUuid::createUuid();
    record.record.title = name;
    record.shortcut = shortcut;
    return record;
}

SnippetShortcut keys(qint64 keyCode, qint64 modifiers, Action action = Action::copy)
{
    return {keyCode, modifiers, action};
}

// Goes through make rather than filling in the fields, because make reduces a stored mask to the
// modifiers a combination can have: key 11 with 256 and 1024 becomes key 11 with 256. The fake
// grabber is thus addressed by the combination that is really held.
HotKeyCombination combinationOf(const SnippetShortcut &shortcut)
{
    return HotKeyCombination::make(shortcut.keyCode, shortcut.modifiers);
}

// Keeps the order of the list, so comparing names also checks the order.
QStringList snippetShortcutsNames(const QList<SnippetRecord> &snippets)
{
    QStringList result;
    for (const SnippetRecord &s : snippets)
        result.append(s.title());
    return result;
}

// Callers drop the returned task. That works because a QCoro task starts running at once, up to
// its first suspension, so the load has been asked for when the call returns. A failed load is
// swallowed here and seen through the library's state instead.
QCoro::Task<> reloadLibrary(SnippetLibrary *library)
{
    try {
        co_await library->reload({});
    } catch (...) {
    }
}

// The shared pointers are passed by value, so the coroutine's frame keeps them alive while it is
// suspended and the test can look at them at any time.
QCoro::Task<> snippetShortcutsReloadInto(SnippetShortcuts *shortcuts,
                                         std::shared_ptr<std::optional<QStringList>> result, std::shared_ptr<bool> done)
{
    const std::optional<QList<SnippetRecord>> rows = co_await shortcuts->reload({});
    // A reload without an answer leaves the result as it was. The caller tells a finished reload
    // from a waiting one by the separate flag.
    if (rows)
        *result = snippetShortcutsNames(*rows);
    *done = true;
}

// The flag turns true when the removal has ended, not when it has begun, which lets a test look at
// the state in between.
QCoro::Task<> removeInto(SnippetShortcuts *shortcuts, QUuid id, std::shared_ptr<bool> done)
{
    co_await shortcuts->removeShortcut(id);
    *done = true;
}

// The two optionals mean different things: the outer one is empty until the call has finished, the
// inner one is empty when there was no refusal. A single optional could not tell "still waiting"
// from "defaults restored".
QCoro::Task<> restoreInto(SnippetShortcuts *shortcuts, std::function<void()> reset,
                          std::shared_ptr<std::optional<std::optional<QString>>> result)
{
    const std::optional<QString> refusal = co_await shortcuts->restoreAppShortcutDefaults(std::move(reset));
    *result = refusal;
}

// Stands in for the runner: every run the registry starts is written down.
class RecordingRunner : public SnippetShortcutRunner {
public:
    // The base gets null for all six collaborators; the run below replaces the base's and uses
    // none of them.
    RecordingRunner() : SnippetShortcutRunner(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}
    void run(const QUuid &snippet, const SnippetShortcut &shortcut, const std::optional<RunningApp> &target) override
    {
        // Both lists grow together, so the entries at one index belong to the same run.
        fired.append({snippet, shortcut});
        targets.append(target);
    }
    QList<std::pair<QUuid, SnippetShortcut>> fired;
    QList<std::optional<RunningApp>> targets;
};

// The registry over a fake grabber, settings of its own and a scripted library; every run it
// starts is written down, into the application the rig names active.
struct SnippetShortcutsRig {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    // Owned by the hot key registry in the next member, which takes it as a unique_ptr. The plain
    // pointer stays so the tests can press keys and look at the grabs.
    test::FakeHotKeyGrabber *grabber = new test::FakeHotKeyGrabber;
    GlobalHotKeyRegistry hotKeys{defaults, std::unique_ptr<HotKeyGrabber>(grabber)};
    ScriptedLoads loads;
    SnippetLibrary library{nullptr, loads.loader()};
    SnippetShortcuts shortcuts{&library, nullptr, &hotKeys};
    RecordingRunner runner;
    // Another name for the runner's list, not a copy.
    QList<std::pair<QUuid, SnippetShortcut>> &fired = runner.fired;
    std::optional<RunningApp> active;
    // Counted up before each press and release, so the events of a test carry rising times.
    quint32 time = 0;

    SnippetShortcutsRig()
    {
        // The application is asked for through a function, so a test can change active between a
        // press and its release and see at which moment it is read.
        shortcuts.setRunner(&runner, [this] { return active; });
    }

    // The library's list becomes `snippets`.
    void publish(const QList<SnippetRecord> &snippets)
    {
        // Taken before the reload, because the reload adds its own load to the count. With no
        // loads so far the index is 0, and the answer below goes to exactly the load just started.
        const int index = loads.count();
        reloadLibrary(&library);
        loads.succeed(index, snippets);
    }
    // Brings the listeners in step; those started begin on the next turn, which this lets pass.
    void sync()
    {
        shortcuts.sync();
        // Delivers what is posted without running an event loop. Without it a click right after
        // sync could come before the new listeners have begun.
        QCoreApplication::sendPostedEvents();
    }
    void press(const SnippetShortcut &shortcut, bool repeat = false)
    {
        // The repeat flag marks a key-down produced by holding the key, which must not count as a
        // new press.
        grabber->press(combinationOf(shortcut), ++time, repeat);
    }
    void release(const SnippetShortcut &shortcut) { grabber->release(combinationOf(shortcut), ++time); }
    void click(const SnippetShortcut &shortcut)
    {
        press(shortcut);
        release(shortcut);
    }
};

} // namespace

// Each test sets up its own objects, and each row of a data table runs with fresh ones, so
// registrations and scripted load numbers start from nothing.
class TestSnippetShortcuts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Until setStarted(true) a sync does nothing visible, even with a shortcut in the library:
    // there is neither a registration nor a grab.
    void madeItHoldsNothing()
    {
        SnippetShortcutsRig rig;
        rig.publish({snippetShortcutsSnippet("Sign", keys(1, snippetShortcutsCommand))});
        rig.sync();
        QVERIFY(!rig.shortcuts.isStarted());
        QVERIFY(rig.shortcuts.registrations().isEmpty());
        QVERIFY(rig.grabber->grabs.isEmpty());
    }

    void aReleaseFiresOnce()
    {
        SnippetShortcutsRig rig;
        const SnippetShortcut sign = keys(1, snippetShortcutsCommand | snippetShortcutsShift);
        const SnippetRecord signature = snippetShortcutsSnippet("Sign", sign);
        // The list includes a snippet without a shortcut, and two grabs are expected from three
        // snippets.
        rig.publish({snippetShortcutsSnippet("Plain"), signature,
                     snippetShortcutsSnippet("Greet", keys(5, snippetShortcutsControl, Action::typeText))});
        rig.shortcuts.setStarted(true);
        rig.sync();
        QCOMPARE(rig.grabber->grabs, (QSet<HotKeyCombination>{{1, snippetShortcutsCommand | snippetShortcutsShift},
                                                              {5, snippetShortcutsControl}}));

        // Held: the key-down and its repeats fire nothing; the release fires once, into the
        // application active at the release.
        rig.press(sign);
        rig.press(sign, true);
        rig.press(sign, true);
        QVERIFY(rig.fired.isEmpty());
        const RunningApp editor{0x400010, 4242, QStringLiteral("org.example.Editor")};
        // Set after the key-down and before the release, so the expected target can only have been
        // read at the release.
        rig.active = editor;
        rig.release(sign);
        QCOMPARE(rig.fired, (QList<std::pair<QUuid, SnippetShortcut>>{{signature.id(), sign}}));
        QCOMPARE(rig.runner.targets, QList<std::optional<RunningApp>>{editor});

        // A key-up after the stop fires nothing, and nothing is held any more.
        rig.press(sign);
        // Stopped while the key is still down. The release that follows belongs to a press from
        // before the stop and must not start a run.
        rig.shortcuts.stop();
        rig.release(sign);
        QCOMPARE(rig.fired.size(), 1);
        QVERIFY(rig.grabber->grabs.isEmpty());
        QVERIFY(rig.shortcuts.registrations().isEmpty());

        // Started again, every shortcut is registered anew.
        rig.shortcuts.setStarted(true);
        rig.sync();
        rig.click(sign);
        // One run from before the stop and one from after the restart; the release in between
        // added nothing.
        QCOMPARE(rig.fired.size(), 2);
    }

    void syncFollowsTheLibrary()
    {
        SnippetShortcutsRig rig;
        const SnippetRecord sign = snippetShortcutsSnippet("Sign", keys(1, snippetShortcutsCommand));
        const SnippetRecord greet = snippetShortcutsSnippet("Greet", keys(5, snippetShortcutsControl));
        rig.publish({sign, greet});
        rig.shortcuts.setStarted(true);
        rig.sync();
        // The baseline for the later comparisons. Counting requests, and not just looking at the
        // grabs, shows whether the registry asked again for what it already held.
        const int requests = rig.grabber->setGrabsCalls;

        // Unchanged: every listener stays, nothing is asked of the grabber.
        rig.publish({sign, greet});
        rig.sync();
        QCOMPARE(rig.grabber->setGrabsCalls, requests);
        QCOMPARE(rig.shortcuts.registrations().size(), 2);

        // Only the action changed: a new listener fires with the new shortcut, the old one never.
        SnippetRecord typed = sign;
        // The combination stays the same here, so the grabs alone could not show whether the
        // listener was replaced. The fired shortcut does, as it carries the action.
        typed.shortcut = keys(1, snippetShortcutsCommand, Action::typeText);
        // One snippet moved to other keys: one grab request for both changes.
        SnippetRecord moved = greet;
        moved.shortcut = keys(6, snippetShortcutsControl | snippetShortcutsOption);
        rig.publish({typed, moved});
        rig.sync();
        // Two snippets changed and one of them has new keys, yet the sync makes a single request
        // with the whole set.
        QCOMPARE(rig.grabber->setGrabsCalls, requests + 1);
        QCOMPARE(rig.grabber->grabs, (QSet<HotKeyCombination>{{1, snippetShortcutsCommand},
                                                              {6, snippetShortcutsControl | snippetShortcutsOption}}));
        rig.click(*typed.shortcut);
        // The old keys of the moved snippet. They are no longer held, so three clicks give two
        // runs.
        rig.click(*greet.shortcut);
        rig.click(*moved.shortcut);
        QCOMPARE(rig.fired, (QList<std::pair<QUuid, SnippetShortcut>>{{sign.id(), *typed.shortcut},
                                                                      {greet.id(), *moved.shortcut}}));

        // A shortcut removed: its registration goes with its grab.
        SnippetRecord bare = greet;
        bare.shortcut.reset();
        rig.publish({typed, bare});
        rig.sync();
        QCOMPARE(rig.grabber->grabs, (QSet<HotKeyCombination>{{1, snippetShortcutsCommand}}));
        // The registrations are keyed by snippet id, and the one without a shortcut must be gone
        // from there as well as from the grabs.
        QCOMPARE(rig.shortcuts.registrations().keys(), QList<QUuid>{sign.id()});
    }

    // Two snippets that carry one combination (an edited or older database): it is held once and its
    // release runs the first of them in library order; once that one lets go, the other.
    void aCombinationCarriedTwiceRunsTheFirstSnippet()
    {
        SnippetShortcutsRig rig;
        const SnippetRecord first = snippetShortcutsSnippet("First", keys(1, snippetShortcutsCommand));
        // The same keys with another action, so the run that is recorded shows which of the two
        // snippets was chosen.
        const SnippetRecord second =
            snippetShortcutsSnippet("Second", keys(1, snippetShortcutsCommand, Action::typeText));
        rig.publish({first, second});
        rig.shortcuts.setStarted(true);
        rig.sync();
        QCOMPARE(rig.grabber->grabs, (QSet<HotKeyCombination>{{1, snippetShortcutsCommand}}));
        // Both snippets keep a registration although there is one grab, which is what lets the
        // second take over later.
        QCOMPARE(rig.shortcuts.registrations().size(), 2);
        rig.click(*first.shortcut);
        QCOMPARE(rig.fired, (QList<std::pair<QUuid, SnippetShortcut>>{{first.id(), *first.shortcut}}));

        SnippetRecord bare = first;
        bare.shortcut.reset();
        const int requests = rig.grabber->setGrabsCalls;
        rig.publish({bare, second});
        rig.sync();
        // The combination stays held throughout, because the second snippet still needs it. Only
        // the snippet that answers changes, so the grabber is not asked again.
        QCOMPARE(rig.grabber->setGrabsCalls, requests);
        rig.click(*second.shortcut);
        QCOMPARE(rig.fired.size(), 2);
        QCOMPARE(rig.fired.last(), (std::pair<QUuid, SnippetShortcut>{second.id(), *second.shortcut}));
    }

    // A stored mask with bits beyond the five modifiers is held as the keys it names; the listener
    // reports the shortcut as stored.
    void extraMaskBitsAreHeldAsTheirKeys()
    {
        SnippetShortcutsRig rig;
        // The mask is 256 with 1024 added, 1280 in all. The grab has to be for 256 alone, while
        // the run reports 1280, so the shortcut it passes on still equals the stored one.
        const SnippetShortcut caps = keys(11, snippetShortcutsCommand | 1024);
        const SnippetRecord stored = snippetShortcutsSnippet("Caps", caps);
        rig.publish({stored});
        rig.shortcuts.setStarted(true);
        rig.sync();
        QCOMPARE(rig.grabber->grabs, (QSet<HotKeyCombination>{{11, snippetShortcutsCommand}}));
        rig.click(caps);
        QCOMPARE(rig.fired, (QList<std::pair<QUuid, SnippetShortcut>>{{stored.id(), caps}}));
    }

    // A stored shortcut the recorder would have refused (an edited or older database) is never held:
    // it gets no listener, is logged once (not again at later syncs) and its keys reach every
    // application; the valid ones beside it are held as usual. Corrected, it is held.
    void storedShortcutsTheRecorderRefusesAreNotHeld_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        // Each row breaks the rule in another way: no modifier at all, Shift alone, Shift with a
        // bit that is no modifier of a combination, and a key code that does not exist.
        QTest::newRow("A alone") << qint64(0) << qint64(0);
        QTest::newRow("Shift+B") << qint64(11) << snippetShortcutsShift;
        QTest::newRow("Shift+Fn+Space") << qint64(49) << (snippetShortcutsShift | 131072);
        QTest::newRow("Ctrl, key code beyond the table") << qint64(300) << snippetShortcutsControl;
    }
    void storedShortcutsTheRecorderRefusesAreNotHeld()
    {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        const SnippetShortcut refused = keys(keyCode, modifiers, Action::typeText);
        SnippetShortcutsRig rig;
        const SnippetRecord bad = snippetShortcutsSnippet("Bad", refused);
        const SnippetRecord good = snippetShortcutsSnippet("Good", keys(5, snippetShortcutsControl));
        // A function key is valid without any modifier, so the check cannot simply demand one. It
        // stands beside the refused shortcut to show that the bad entry does not stop the others.
        const SnippetRecord function = snippetShortcutsSnippet("F5", keys(96, 0));
        const QRegularExpression logged(
            QStringLiteral("^A snippet's stored shortcut is not a valid key combination; it is not registered\\.$"));
        // The two calls together demand exactly one message: the first takes up one occurrence and
        // fails the test if none comes, the second makes a further matching one a failure.
        QTest::ignoreMessage(QtWarningMsg, logged);
        QTest::failOnWarning(logged);
        rig.publish({bad, good, function});
        rig.shortcuts.setStarted(true);
        rig.sync();
        QCOMPARE(rig.grabber->grabs, (QSet<HotKeyCombination>{{5, snippetShortcutsControl}, {96, 0}}));
        QCOMPARE(rig.shortcuts.registrations().size(), 2);
        QVERIFY(!rig.shortcuts.registrations().contains(bad.id()));
        // The same list once more. The stored shortcut is still refused, but a second warning
        // would now fail the test.
        rig.publish({bad, good, function});
        rig.sync();
        rig.click(refused);
        QVERIFY(rig.fired.isEmpty());

        SnippetRecord corrected = bad;
        // Masking brings the key code into the table's range: 300 becomes 44, while 0, 11 and 49
        // stay as they are. With the Command modifier all four rows give a valid combination, and
        // none meets the keys of the other two snippets.
        corrected.shortcut = keys(refused.keyCode & 0x7f, snippetShortcutsCommand);
        rig.publish({corrected, good, function});
        rig.sync();
        QCOMPARE(rig.shortcuts.registrations().value(bad.id()), *corrected.shortcut);
        rig.click(*corrected.shortcut);
        QCOMPARE(rig.fired, (QList<std::pair<QUuid, SnippetShortcut>>{{bad.id(), *corrected.shortcut}}));
    }

    // A combination another program holds is reported for its snippet and asked for again at the
    // next sync; once free it is held and fires.
    void takenCombinations()
    {
        SnippetShortcutsRig rig;
        const SnippetShortcut sign = keys(1, snippetShortcutsCommand);
        const SnippetRecord signature = snippetShortcutsSnippet("Sign", sign);
        // Marked as taken before the first sync, so the first grab request already fails for this
        // combination.
        rig.grabber->taken.insert(combinationOf(sign));
        rig.publish({signature, snippetShortcutsSnippet("Greet", keys(5, snippetShortcutsControl))});
        rig.shortcuts.setStarted(true);
        // Created after the library was filled and the registry started, so it counts the changes
        // that the syncs below cause.
        QSignalSpy changes(&rig.shortcuts, &SnippetShortcuts::takenSnippetsChanged);
        rig.sync();
        QCOMPARE(rig.shortcuts.takenSnippets(), QSet<QUuid>{signature.id()});
        QCOMPARE(changes.count(), 1);
        QVERIFY(rig.hotKeys.isTaken(combinationOf(sign)));

        // Still held elsewhere: asked again, still taken, no change reported.
        rig.sync();
        QCOMPARE(rig.shortcuts.takenSnippets(), QSet<QUuid>{signature.id()});
        QCOMPARE(changes.count(), 1);

        rig.grabber->taken.clear();
        rig.sync();
        QVERIFY(rig.shortcuts.takenSnippets().isEmpty());
        // The first signal came when the snippet was added to the taken ones and the second when
        // it left them; the sync without a change sent none.
        QCOMPARE(changes.count(), 2);
        rig.click(sign);
        QCOMPARE(rig.fired.size(), 1);
    }

    // The reload answers the snippets with shortcuts; the error line follows the library's load
    // error.
    void reloadAndErrorLine()
    {
        ScriptedLoads loads;
        SnippetLibrary library(nullptr, loads.loader());
        // Built without a hot key registry: reloading, listing and the error line have to work
        // where nothing can be held.
        SnippetShortcuts shortcuts(&library, nullptr);
        QSignalSpy errorLine(&shortcuts, &SnippetShortcuts::errorMessageChanged);
        QCOMPARE(shortcuts.errorMessage(), std::nullopt);

        auto result = std::make_shared<std::optional<QStringList>>();
        auto done = std::make_shared<bool>(false);
        snippetShortcutsReloadInto(&shortcuts, result, done);
        loads.fail(0);
        // Already true, since the scripted failure resumes the waiting coroutine within the call
        // to fail.
        QVERIFY(*done);
        QCOMPARE(*result, std::nullopt);
        QCOMPARE(shortcuts.errorMessage(), QStringLiteral("Snippet shortcuts couldn’t be loaded. Try again."));
        QCOMPARE(errorLine.count(), 1);

        *done = false;
        snippetShortcutsReloadInto(&shortcuts, result, done);
        // Three snippets are loaded, and the answer keeps the two with a shortcut, in library
        // order. The plain one is left out.
        loads.succeed(1, {snippetShortcutsSnippet("Plain"), snippetShortcutsSnippet("Sign", keys(1, 256)),
                          snippetShortcutsSnippet("Greet", keys(5, 4096))});
        QVERIFY(*done);
        QCOMPARE(*result, (QStringList{"Sign", "Greet"}));
        QCOMPARE(snippetShortcutsNames(shortcuts.snippetsWithShortcuts()), (QStringList{"Sign", "Greet"}));
        QCOMPARE(shortcuts.errorMessage(), std::nullopt);
        // One change when the error appeared and one when the successful load cleared it.
        QCOMPARE(errorLine.count(), 2);

        // A failed reload keeps the last list and shows the error line.
        *done = false;
        snippetShortcutsReloadInto(&shortcuts, result, done);
        loads.fail(2);
        QVERIFY(*done);
        QCOMPARE(snippetShortcutsNames(shortcuts.snippetsWithShortcuts()), (QStringList{"Sign", "Greet"}));
        QCOMPARE(shortcuts.errorMessage(), QStringLiteral("Snippet shortcuts couldn’t be loaded. Try again."));
    }

    void conflicts_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<QString>("excludedSnippet"); // a snippet's name, or empty
        QTest::addColumn<QString>("excludedApp");     // a shortcut's name, or empty
        QTest::addColumn<bool>("givenList");          // compare with the list {Given} instead
        QTest::addColumn<QString>("toggle");          // "moved" to Super+Shift+X, "cleared", or empty
        QTest::addColumn<QString>("holder");          // empty: free
        const qint64 superShift = snippetShortcutsCommand | snippetShortcutsShift,
                     superCtrl = snippetShortcutsCommand | snippetShortcutsControl,
                     ctrlAlt = snippetShortcutsControl | snippetShortcutsOption;
        // Adding the modifier values gives the same as combining them with "or", because Shift is
        // not yet part of the sum: 4096 + 2048 + 512 = 6656.
        QTest::newRow("free") << qint64(40) << ctrlAlt + snippetShortcutsShift << ""
                              << "" << false << ""
                              << "";
        QTest::newRow("toggle's default") << qint64(9) << superShift << ""
                                          << "" << false << ""
                                          << "Show or hide clipboard";
        QTest::newRow("toggle's own, left out") << qint64(9) << superShift << ""
                                                << "toggleClipboard" << false << ""
                                                << "";
        // Nothing has switched clipboard typing on in this test, and its combination is reserved
        // nevertheless. Otherwise a snippet could take it and collide as soon as typing is
        // switched on.
        QTest::newRow("typing shortcut, also while typing is off") << qint64(9) << superCtrl << ""
                                                                   << "toggleClipboard" << false << ""
                                                                   << "Type current clipboard";
        QTest::newRow("default free once moved") << qint64(9) << superShift << ""
                                                 << "" << false << "moved"
                                                 << "";
        // The stored snippet "Typer" has these keys too. The application shortcut is the one
        // named, so this row also covers the order in which holders are searched.
        QTest::newRow("moved combination taken") << qint64(7) << superShift << ""
                                                 << "typeClipboard" << false << "moved"
                                                 << "Show or hide clipboard";
        // A shortcut that was cleared must not fall back to its default in the check, unlike one
        // that was simply never set.
        QTest::newRow("cleared shortcut holds nothing") << qint64(9) << superShift << ""
                                                        << "" << false << "cleared"
                                                        << "";
        QTest::newRow("snippet") << qint64(40) << ctrlAlt << ""
                                 << "toggleClipboard" << false << ""
                                 << "Sign";
        QTest::newRow("snippet left out") << qint64(40) << ctrlAlt << "Sign"
                                          << "" << false << ""
                                          << "";
        // Stored as 1280 and asked for as 256. The comparison has to be made on the reduced
        // combination, or the same keys could be assigned twice.
        QTest::newRow("stored extra bits ignored") << qint64(11) << qint64(snippetShortcutsCommand) << ""
                                                   << "" << false << ""
                                                   << "Caps";
        QTest::newRow("type-text action counts") << qint64(7) << superShift << ""
                                                 << "" << false << ""
                                                 << "Typer";
        // "Sign" holds these keys in the library. With a list given, that library entry no longer
        // counts, so the combination is free.
        QTest::newRow("given list replaces the registry's") << qint64(40) << ctrlAlt << ""
                                                            << "" << true << ""
                                                            << "";
        QTest::newRow("given list") << qint64(3) << qint64(snippetShortcutsCommand) << ""
                                    << "" << true << ""
                                    << "Given";
        // The last stored snippet holds the same keys, so two holders compete and the
        // application's shortcut wins.
        QTest::newRow("application shortcut named first") << qint64(9) << superCtrl << ""
                                                          << "" << false << ""
                                                          << "Type current clipboard";
    }
    void conflicts()
    {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(QString, excludedSnippet);
        QFETCH(QString, excludedApp);
        QFETCH(bool, givenList);
        QFETCH(QString, toggle);
        QFETCH(QString, holder);
        SnippetShortcutsRig rig;
        if (toggle == QLatin1String("moved"))
            rig.hotKeys.setCombination(GlobalShortcutNames::toggleClipboard(),
                                       HotKeyCombination{7, snippetShortcutsCommand | snippetShortcutsShift});
        else if (toggle == QLatin1String("cleared"))
            rig.hotKeys.setCombination(GlobalShortcutNames::toggleClipboard(), std::nullopt);
        const QList<SnippetRecord> stored{
            snippetShortcutsSnippet("Sign", keys(40, snippetShortcutsControl | snippetShortcutsOption)),
            snippetShortcutsSnippet("Caps",
                                    keys(11, snippetShortcutsCommand | 1024)), // caps lock is no part of a combination
            snippetShortcutsSnippet("Typer",
                                    keys(7, snippetShortcutsCommand | snippetShortcutsShift, Action::typeText)),
            snippetShortcutsSnippet("Holds the typing keys",
                                    keys(9, snippetShortcutsCommand | snippetShortcutsControl)),
        };
        // The registry is neither started nor synced here. The check works on the library's list
        // and the application's combinations, not on what is grabbed at the moment.
        rig.publish(stored);
        std::optional<QUuid> excluded;
        // Turns the name from the row into an id, as the check leaves snippets out by id. An empty
        // name matches none of the titles, and nothing is left out.
        for (const SnippetRecord &s : stored) {
            if (s.title() == excludedSnippet)
                excluded = s.id();
        }
        const std::optional<QList<SnippetRecord>> list =
            givenList ? std::optional(
                            QList<SnippetRecord>{snippetShortcutsSnippet("Given", keys(3, snippetShortcutsCommand))})
                      : std::nullopt;
        // An empty name means that no application shortcut is left out, so it is passed on as an
        // empty optional and not as an empty string.
        const std::optional<QString> message = rig.shortcuts.conflictMessage(
            keyCode, modifiers, excluded, excludedApp.isEmpty() ? std::nullopt : std::optional(excludedApp), list);
        if (holder.isEmpty())
            QCOMPARE(message, std::nullopt);
        else
            QCOMPARE(message, "This shortcut is assigned to “" + holder + "”. Choose another combination.");
    }

    void restoringDefaults_data()
    {
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QStringList>("snippets"); // "name=modifiers", each on the key V
        QTest::addColumn<QString>("refusal");      // empty: the reset runs
        // The mask 2304 is 256 + 2048, Command with Option. On the same key it differs from both
        // defaults, 768 for the toggle and 4352 for typing, so nothing stands in the way.
        QTest::newRow("nothing in the way") << true << QStringList{"Other=2304"} << "";
        QTest::newRow("the library fails")
            << false << QStringList{} << "Snippet shortcuts couldn’t be loaded. Try again.";
        // The mask 4352 is 256 + 4096, Command with Control, the default for typing the clipboard.
        QTest::newRow("the typing default") << true << QStringList{"Typist=4352"}
                                            << "A default shortcut is assigned to “Typist”. Remove that binding first.";
        // The library lists "Typist" first, yet "Shower" is named. The order follows the
        // application's shortcuts and not the snippets.
        QTest::newRow("the toggle's default named first")
            << true << QStringList{"Typist=4352", "Shower=768"}
            << "A default shortcut is assigned to “Shower”. Remove that binding first.";
        // The mask 1792 is 256 + 512 + 1024. Without the extra 1024 it is 768, the toggle's
        // default, so the snippet is in the way although the stored numbers differ.
        QTest::newRow("stored with extra bits")
            << true << QStringList{"Caps=1792"}
            << "A default shortcut is assigned to “Caps”. Remove that binding first.";
    }
    void restoringDefaults()
    {
        QFETCH(bool, loads);
        QFETCH(QStringList, snippets);
        QFETCH(QString, refusal);
        SnippetShortcutsRig rig;
        // The defaults count, not the current combinations.
        rig.hotKeys.setCombination(GlobalShortcutNames::toggleClipboard(),
                                   HotKeyCombination{7, snippetShortcutsCommand});
        QList<SnippetRecord> stored;
        // An entry such as "Typist=4352" becomes a snippet of that name on key 9 with that mask.
        // The action is typeText, which must count just like copying.
        for (const QString &entry : snippets) {
            const QStringList parts = entry.split(QLatin1Char('='));
            stored.append(snippetShortcutsSnippet(parts[0], keys(9, parts[1].toLongLong(), Action::typeText)));
        }
        int resets = 0;
        auto result = std::make_shared<std::optional<std::optional<QString>>>();
        restoreInto(
            &rig.shortcuts, [&resets] { ++resets; }, result);
        // Restoring loads the library before it decides. If that load fails it refuses, because it
        // cannot know whether a snippet holds one of the defaults.
        if (loads)
            rig.loads.succeed(0, stored);
        else
            rig.loads.fail(0);
        // The outer optional has a value once the call has ended; only then does the inner one say
        // whether there was a refusal.
        QVERIFY(result->has_value());
        QCOMPARE(**result, refusal.isEmpty() ? std::nullopt : std::optional(refusal));
        // The reset runs once or not at all: a refusal has to come before anything was changed.
        QCOMPARE(resets, refusal.isEmpty() ? 1 : 0);
    }

    // Both application shortcuts go back to their defaults, and clipboard typing is switched off.
    void resettingTheApplicationShortcuts()
    {
        SnippetShortcutsRig rig;
        ClipboardTypingShortcut typing(rig.defaults, rig.hotKeys);
        // Switched on beforehand, as otherwise the final check would pass without the reset doing
        // anything.
        typing.setEnabled(true);
        // Gives the registry the object it has to switch off. The hot key combinations alone do
        // not say whether typing is enabled.
        rig.shortcuts.setClipboardTyping(&typing);
        rig.hotKeys.setCombination(GlobalShortcutNames::toggleClipboard(),
                                   HotKeyCombination{7, snippetShortcutsCommand});
        // Both shortcuts are moved away from their defaults first, so that finding the defaults
        // afterwards proves they were put back.
        rig.hotKeys.setCombination(GlobalShortcutNames::typeClipboard(), HotKeyCombination{8, snippetShortcutsCommand});
        rig.shortcuts.resetAppShortcuts();
        QCOMPARE(rig.hotKeys.combination(GlobalShortcutNames::toggleClipboard()),
                 GlobalShortcutNames::toggleClipboard().defaultCombination);
        QCOMPARE(rig.hotKeys.combination(GlobalShortcutNames::typeClipboard()),
                 GlobalShortcutNames::typeClipboard().defaultCombination);
        QVERIFY(!typing.isEnabled());
    }

    void removal()
    {
        SnippetShortcutsRig rig;
        test::ScriptedCalls<bool> writes;
        // The outer lambda captures and is no coroutine; the inner one is a coroutine without
        // captures. Its parameters are copied into its frame and survive a suspension, whereas
        // captures would live in a lambda object that is gone by then.
        rig.shortcuts.setRemoveStoredShortcut([&writes](QUuid id) -> QCoro::Task<> {
            return [](test::ScriptedCalls<bool> *writes, QUuid id) -> QCoro::Task<> {
                co_await writes->call(id.toString());
            }(&writes, id);
        });
        const SnippetRecord sign = snippetShortcutsSnippet("Sign", keys(1, snippetShortcutsCommand));
        QSignalSpy removing(&rig.shortcuts, &SnippetShortcuts::removingChanged);
        QSignalSpy errorLine(&rig.shortcuts, &SnippetShortcuts::errorMessageChanged);

        auto first = std::make_shared<bool>(false);
        removeInto(&rig.shortcuts, sign.id(), first);
        // The id is in the set as soon as the call has suspended at the write, so a view can show
        // the removal as under way.
        QCOMPARE(rig.shortcuts.removing(), QSet<QUuid>{sign.id()});
        QCOMPARE(removing.count(), 1);
        // A second removal of the same snippet while the first is under way returns at once.
        auto second = std::make_shared<bool>(false);
        removeInto(&rig.shortcuts, sign.id(), second);
        QVERIFY(*second);
        // The second call ended without a write of its own and without another signal. It does not
        // wait for the first one either.
        QCOMPARE(writes.count(), 1);
        QCOMPARE(removing.count(), 1);

        // The write fails: the removal error wins over the library's load error.
        writes.fail(0, std::make_exception_ptr(FileError(FileErrorCode::fileNoSuchFile)));
        QVERIFY(*first);
        // A failed removal has to take the id out again, or the snippet could not be removed at
        // the next try.
        QVERIFY(rig.shortcuts.removing().isEmpty());
        QCOMPARE(removing.count(), 2);
        const QString removalError = QStringLiteral("The shortcut couldn’t be removed. Try again.");
        QCOMPARE(rig.shortcuts.errorMessage(), removalError);
        // The answer below goes to load 0, so the failed removal did not reload the library; this
        // is the first load of the test.
        reloadLibrary(&rig.library);
        rig.loads.fail(0);
        QCOMPARE(rig.shortcuts.errorMessage(), removalError);

        // A removal that succeeds reloads; the successful reload clears the error.
        *first = false;
        removeInto(&rig.shortcuts, sign.id(), first);
        writes.succeed(1, true);
        // The write is done but the reload it started is not, and the removal counts as under way
        // until the new list is there. Otherwise the old list could still show the shortcut after
        // the removal seemed finished.
        QVERIFY(!*first);
        QCOMPARE(rig.shortcuts.removing(), QSet<QUuid>{sign.id()});
        rig.loads.succeed(1, QList<SnippetRecord>{snippetShortcutsSnippet("Sign")});
        QVERIFY(*first);
        QVERIFY(rig.shortcuts.removing().isEmpty());
        // The successful reload clears the removal's own error, and as the library's load error is
        // gone too, the error line is empty.
        QCOMPARE(rig.shortcuts.operationError(), std::nullopt);
        QCOMPARE(rig.shortcuts.errorMessage(), std::nullopt);
        // A lower bound: the error has to appear and to go, while signals in between are left
        // open.
        QVERIFY(errorLine.count() >= 2);
    }

    void actionTitles()
    {
        QCOMPARE(SnippetShortcuts::actionTitle(Action::copy), QStringLiteral("Copy to Clipboard"));
        QCOMPARE(SnippetShortcuts::actionTitle(Action::typeText), QStringLiteral("Type Text"));
        // The order counts, as it puts the toggle before the typing shortcut. The titles are the
        // ones the conflict sentence quotes, and the names are the ones the check takes to leave a
        // shortcut out.
        const QList<SnippetShortcuts::AppShortcut> app = SnippetShortcuts::appShortcuts();
        QCOMPARE(app.size(), 2);
        QCOMPARE(app[0].name.name, QStringLiteral("toggleClipboard"));
        QCOMPARE(app[0].title, QStringLiteral("Show or hide clipboard"));
        QCOMPARE(app[1].name.name, QStringLiteral("typeClipboard"));
        QCOMPARE(app[1].title, QStringLiteral("Type current clipboard"));
    }
};

// Supplies main with the application object that the posted events need. The moc file follows
// because the test class is declared in this source file.
QTEST_MAIN(TestSnippetShortcuts)
#include "tst_snippetshortcuts.moc"
