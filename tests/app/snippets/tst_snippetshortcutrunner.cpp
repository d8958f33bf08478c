// The snippet-shortcut runner over a temporary history, an authenticator the test answers, a text
// preparation it may hold and typing over a fake window system: copying, typing, the quiet ends
// when the snippet changed, the unlock that lasts exactly as long as the run, the blocked runner,
// and the sentences it reports.
#include "app/access/ErrorSentence.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/typing/SynthesizedTyping.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ItemAccess.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/CoroutineGate.h"
#include "support/FakeTelemetry.h"
#include "support/FakeTypingBackend.h"
#include "support/ItemActions.h"
#include "support/OffGuiThread.h"
#include "support/ScriptedCalls.h"
#include "support/TemporaryHistory.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace lumetra;

namespace {

using Action = SnippetShortcut::Action;
using test::offGuiThread;

// Drives a snippet-shortcut runner from the key press to its end and checks what the run left
// behind. A test saves a snippet through the rig, calls run with the pressed keys and waits for
// isIdle; on the way the run may ask for an unlock, prepare text and hand it to typing, and the
// test can hold it there to change, lock or cancel. Reports gather in one ordered list, beside the
// telemetry events and the clipboard write count. Runs finish through the event loop, hence the
// waits, which give up after twenty seconds.
constexpr int shortcutRunnerTimeout = 20000;
// Both shortcuts carry the same key code and modifiers and differ in the action alone, so putting
// one in place of the other on a stored snippet is a pure change of action.
const SnippetShortcut copyKeys{1, 256, Action::copy};
const SnippetShortcut typeKeys{1, 256, Action::typeText};

// Builds an equal value on each call, so a test can pass one as the target and compare the
// request's target or window with another.
RunningApp editor()
{
    return RunningApp{0x400007, 7, QStringLiteral("org.example.Editor")};
}

// The runner over a temporary history and typing into a fake window system whose active
// application is the editor; unlocks are answered by the test, the text preparation can be held at
// a gate, and what the runner and typing report is written down as a line ("copied", "type " and
// what was typed, a sentence).
struct ShortcutRunnerRig {
    // The order of the members matters: they are constructed from top to bottom, and the later
    // ones take references or pointers to the earlier ones. The settings need the folder, the
    // telemetry needs the settings, and the runner needs nearly everything above it. Moving a
    // member up can hand out something not yet constructed.
    QTemporaryDir folder;
    WorkerPools pools;
    test::TemporaryHistory temporary{ClipboardStorage::inMemory, [](std::stop_token) {}};
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    // Shared with the telemetry, so the test can go on reading the events that were sent through
    // it.
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry{defaults, backend};
    // Each unlock the run asks for becomes a numbered call that stays open until the test answers
    // it; the first has index 0.
    test::ScriptedCalls<std::optional<ItemAccess>> unlocks;
    test::ItemActions handlerItems{history(),
                                   SnippetLibrary::loadSnippetItems(history(), pools.data),
                                   std::bind_front(&ShortcutRunnerRig::unlock, this),
                                   ItemUnlockSession::loadAccessDetails(pools.data),
                                   pools,
                                   telemetry};
    ItemActionHandler &handler = handlerItems.handler;
    // A plain pointer to an object that typing owns, through the unique_ptr made in the next
    // member. It must stay declared before typing, and must not be deleted here.
    test::FakeTypingBackend *system = new test::FakeTypingBackend;
    SynthesizedTyping typing{SynthesizedTyping::Services{std::unique_ptr<TypingBackend>(system), nullptr, nullptr,
                                                         &defaults, Clock::system()}};
    SnippetShortcutRunner runner{&handler, history(), &handlerItems.session, &pools, &telemetry, &typing};
    QStringList calls;
    // When set, the text preparation waits here (after noting that it began).
    test::CoroutineGate *preparationGate = nullptr;
    // What the preparation returns when prepareRealText is false. Left empty, it stands for a
    // snippet without any text to type.
    std::optional<QString> preparedText;
    bool prepareRealText = true;

    ShortcutRunnerRig()
    {
        // Starting comes first and the clearing after it, so that events sent by the start itself
        // do not remain in the list the tests search.
        telemetry.start();
        backend->events.clear();
        system->active = editor();
        // The connections name no context object, so the lambdas run directly in the emitting call
        // and the list keeps the order of the signals.
        QObject::connect(&runner, &SnippetShortcutRunner::copied, [this] { calls << QStringLiteral("copied"); });
        QObject::connect(&runner, &SnippetShortcutRunner::failed,
                         [this](const QString &message, const CancellationToken &) { calls << message; });
        // Typing's refusals go into the same list as the runner's, as bare sentences. A test
        // therefore checks what the user is told, not which of the two objects said it.
        QObject::connect(&typing, &SynthesizedTyping::failed,
                         [this](const QString &message, const CancellationToken &) { calls << message; });
        // Only a successful ending is written down. Typing that was stopped leaves no line, which
        // is how the quiet cases can expect a list that ends at "preparing".
        QObject::connect(&typing, &SynthesizedTyping::runEnded, [this](SynthesizedTyping::Ending ending) {
            if (ending == SynthesizedTyping::Ending::succeeded)
                calls << QStringLiteral("type ") + system->typed;
        });
        // Replaces the runner's own text preparation, and has to happen before the first run that
        // types.
        runner.setPrepareText(std::bind_front(&ShortcutRunnerRig::prepare, this));
    }

    const std::shared_ptr<ClipboardHistory> &history() const { return temporary.history(); }
    ItemUnlockSession *session() { return &handlerItems.session; }

    // The content is derived from the name: "Sign" is stored with the text "Sign body", which is
    // why the typing tests expect "type Sign body". With secure set, a run has to unlock the
    // snippet first.
    SnippetRecord save(const QString &name, const std::optional<SnippetShortcut> &shortcut, bool secure = false)
    {
        // The store is called away from the GUI thread, and the helper hands the saved record
        // back, so the snippet exists before the test goes on.
        return offGuiThread([&] {
            return history()->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name + QStringLiteral(" body"))},
                                          std::nullopt, secure, SnippetShortcutUpdate::set(shortcut));
        });
    }
    // Goes through renameSnippet with the title unchanged, so the shortcut is what differs
    // afterwards. The empty third argument leaves the protection alone; the test that removes the
    // protection passes false there.
    void setShortcut(const SnippetRecord &snippet, const std::optional<SnippetShortcut> &shortcut)
    {
        offGuiThread([&] {
            history()->renameSnippet(snippet.id(), snippet.title(), std::nullopt, SnippetShortcutUpdate::set(shortcut));
        });
    }
    // Answers the unlock call with this index by an access to the given snippet in the rig's own
    // store. The call must have been made already, so tests wait for unlocks.count() first.
    void grant(int index, const SnippetRecord &snippet)
    {
        unlocks.succeed(index, ItemAccess(history()->store(), snippet.id(), ClipboardDataSource::snippets));
    }
    // Neither a run nor the typing it started is under way.
    bool isIdle() const { return !runner.active() && !runner.task() && !typing.isTyping(); }
    // Compares the part of an event before its first space, so details after the name do not
    // matter, while a longer name that merely starts the same way does not match.
    bool recorded() const
    {
        return std::any_of(backend->events.cbegin(), backend->events.cend(), [](const QString &event) {
            return event.section(QLatin1Char(' '), 0, 0) == QLatin1String("snippet_shortcut_used");
        });
    }
    int clipboardWrites() const { return temporary.provider()->writes().size(); }

private:
    // Passes on the id alone and ignores the cancellation token. A cancelled run therefore stays
    // suspended here until the test answers, and the cancellation tests still have to grant the
    // unlock before the run can end.
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid id, ClipboardDataSource,
                                                  std::shared_ptr<ItemAuthenticationRequest>, CancellationToken)
    {
        return unlocks.call(id.toString());
    }
    QCoro::Task<std::optional<QString>> prepare(ClipboardEntryDetails details, CancellationToken token)
    {
        // Noted before the gate, so a test that sees this line knows the run has reached the
        // preparation and is held there.
        calls << QStringLiteral("preparing");
        QCoro::Task<> waiting = test::passGate(preparationGate);
        co_await waiting;
        // Decided after the gate, so the held and the made-up preparation can be combined.
        // Otherwise the runner's default preparation reads the text from the history.
        if (!prepareRealText)
            co_return preparedText;
        QCoro::Task<std::optional<QString>> real =
            SnippetShortcutRunner::defaultPrepareText(history(), &pools.data)(details, token);
        std::optional<QString> text = co_await real;
        co_return text;
    }
};

// Used both to fail the unlock and to build the expected sentence, so the two cannot drift apart
// when the wording for this error changes.
std::exception_ptr refusal()
{
    return std::make_exception_ptr(FileError(FileErrorCode::fileReadNoPermission));
}

} // namespace

// Qt Test calls the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own rig, for each row anew, so no history, settings
// or events carry over.
class TestSnippetShortcutRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void copiesTheSnippet()
    {
        ShortcutRunnerRig rig;
        const SnippetRecord sign = rig.save(QStringLiteral("Sign"), copyKeys);
        rig.runner.run(sign.id(), copyKeys, editor());
        // Checked without turning the event loop: run has to set the active snippet before it
        // returns, since that is what makes a second press find the runner busy.
        QCOMPARE(rig.runner.active(), (SnippetShortcutRunner::Active{sign.id(), copyKeys}));
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QCOMPARE(rig.calls, QStringList{"copied"});
        QCOMPARE(rig.clipboardWrites(), 1);
        QVERIFY(rig.recorded());
        // This snippet is not secure, and no shortcut presentation may be left open in the unlock
        // session afterwards.
        QVERIFY(!rig.session()->presentations().contains(ItemUnlockSession::Presentation::shortcut));
    }

    // The text goes to typing, into the target, at the stored interval; without a target typing
    // refuses with its sentence.
    void typesTheSnippet_data()
    {
        QTest::addColumn<bool>("withTarget");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("into the target") << true << QStringList{"preparing", "type Sign body"};
        // The missing target does not end the run early: the text is still prepared, and the
        // refusal comes from typing once it is handed over.
        QTest::newRow("no target hands none on")
            << false << QStringList{"preparing", SynthesizedTyping::focusTextFieldText()};
    }
    void typesTheSnippet()
    {
        QFETCH(bool, withTarget);
        QFETCH(QStringList, calls);
        ShortcutRunnerRig rig;
        // Stored before the run, with a value that is compared again in the request, so the test
        // notices if the setting is not read.
        rig.defaults.setValue(SynthesizedTyping::intervalKey(), 3);
        const SnippetRecord sign = rig.save(QStringLiteral("Sign"), typeKeys);
        // Holding the begin keeps the request in place long enough to look at it; without a target
        // typing never gets that far, so nothing is held.
        rig.system->holdBegin = withTarget;
        rig.runner.run(sign.id(), typeKeys, withTarget ? std::optional(editor()) : std::nullopt);
        if (withTarget) {
            // Asked of typing: the text into the target, at the stored interval, for a snippet.
            QTRY_VERIFY_WITH_TIMEOUT(rig.typing.request(), shortcutRunnerTimeout);
            QCOMPARE(rig.typing.request()->target, std::optional(editor()));
            QCOMPARE(rig.typing.request()->intervalMilliseconds, qint64(3));
            QVERIFY(rig.typing.request()->fromSnippetShortcut);
            rig.system->releaseBegin();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QCOMPARE(rig.calls, calls);
        if (withTarget)
            QCOMPARE(rig.system->beganWindow, editor().window);
        // Typing must leave the clipboard alone, in the refused case too. The use is recorded in
        // both cases, because the event marks the run and not its success.
        QCOMPARE(rig.clipboardWrites(), 0);
        QVERIFY(rig.recorded());
    }

    // A copy stops the typing under way.
    void aCopyStopsTyping()
    {
        ShortcutRunnerRig rig;
        // Keeps the earlier typing at its start, so it is surely still under way when the copy
        // comes.
        rig.system->holdBegin = true;
        SynthesizedTyping::Request request;
        request.text = QStringLiteral("earlier");
        request.target = editor();
        rig.typing.type(request);
        QVERIFY(rig.typing.isTyping());
        const SnippetRecord sign = rig.save(QStringLiteral("Sign"), copyKeys);
        rig.runner.run(sign.id(), copyKeys, editor());
        // Waits for the copy rather than for isIdle, because the fake is still holding the begin
        // at this point; typing must count as stopped all the same.
        QTRY_COMPARE_WITH_TIMEOUT(rig.calls, QStringList{"copied"}, shortcutRunnerTimeout);
        QVERIFY(!rig.typing.isTyping());
        // Lets the stopped typing go on from where it was held. A begin that comes back after the
        // stop must not send the text "earlier".
        rig.system->releaseBegin();
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QVERIFY(rig.system->typed.isEmpty());
    }

    // While blocked a press starts nothing; unblocked, the next one runs.
    void aBlockedRunnerDropsPresses()
    {
        ShortcutRunnerRig rig;
        const SnippetRecord sign = rig.save(QStringLiteral("Sign"), copyKeys);
        rig.runner.setBlocked(true);
        rig.runner.run(sign.id(), copyKeys, editor());
        // Looked at straight after the call, so a run that was started and then ended again would
        // be caught.
        QVERIFY(!rig.runner.active() && !rig.runner.task());
        rig.runner.setBlocked(false);
        rig.runner.run(sign.id(), copyKeys, editor());
        QVERIFY(rig.runner.active());
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        // One copy from two presses: the blocked one was dropped and not kept for later.
        QCOMPARE(rig.calls, QStringList{"copied"});
    }

    // The snippet as it is when the press is handled decides: gone, without a shortcut, with other
    // keys or another action, the run ends without a word and records nothing.
    void quietWhenTheSnippetChangedBeforehand_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("shortcut removed") << "removed";
        QTest::newRow("other keys") << "keys";
        QTest::newRow("other action") << "action";
    }
    void quietWhenTheSnippetChangedBeforehand()
    {
        QFETCH(QString, change);
        ShortcutRunnerRig rig;
        // The snippet is saved with the copy keys and changed before the run, while run is still
        // called with the old keys, as a press would that was on its way during the change.
        const SnippetRecord sign = rig.save(QStringLiteral("Sign"), copyKeys);
        if (change == QLatin1String("deleted"))
            offGuiThread([&] { rig.history()->deleteSnippet(sign.id()); });
        else if (change == QLatin1String("removed"))
            rig.setShortcut(sign, std::nullopt);
        else if (change == QLatin1String("keys"))
            rig.setShortcut(sign, SnippetShortcut{2, 256, Action::copy});
        else
            rig.setShortcut(sign, typeKeys);
        rig.runner.run(sign.id(), copyKeys, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QVERIFY(rig.calls.isEmpty());
        QCOMPARE(rig.clipboardWrites(), 0);
        QVERIFY(!rig.recorded());
    }

    // A secure snippet is unlocked for the run and locked again when it ends (nothing else being
    // open); a press meanwhile is dropped; after the run the next press runs.
    void aSecureSnippet()
    {
        ShortcutRunnerRig rig;
        const SnippetRecord secret = rig.save(QStringLiteral("Secret"), copyKeys, true);
        // A second snippet without protection, on other keys. Its press would succeed at once if
        // the busy runner let it through.
        const SnippetRecord other = rig.save(QStringLiteral("Other"), SnippetShortcut{2, 256, Action::copy});
        rig.runner.run(secret.id(), copyKeys, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(rig.unlocks.count(), 1, shortcutRunnerTimeout);
        QVERIFY(rig.session()->presentations().contains(ItemUnlockSession::Presentation::shortcut));
        rig.runner.run(other.id(), SnippetShortcut{2, 256, Action::copy}, std::nullopt);
        QCOMPARE(rig.runner.active()->id, secret.id());

        rig.grant(0, secret);
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        // A single entry shows that the press for the other snippet was not queued behind the
        // secure one.
        QCOMPARE(rig.calls, QStringList{"copied"});
        QVERIFY(!rig.session()->isUnlocked(secret.id(), ClipboardDataSource::snippets));

        rig.runner.run(other.id(), SnippetShortcut{2, 256, Action::copy}, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QCOMPARE(rig.calls, (QStringList{"copied", "copied"}));
    }

    // While the user is asked: a change of the snippet ends the run quietly once the answer comes;
    // a refused authentication is reported; a cancellation is not.
    void whileAuthenticating_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("nothing") << "" << QStringList{"copied"} << true;
        QTest::newRow("shortcut removed") << "removed" << QStringList{} << false;
        QTest::newRow("action changed") << "action" << QStringList{} << false;
        // The access is granted in this row, yet the run was begun for a protected snippet and
        // must not go on with one that has changed.
        QTest::newRow("protection removed") << "unprotected" << QStringList{} << false;
        QTest::newRow("cancelled") << "cancelled" << QStringList{} << false;
        // Differs from the plain removal in that the runner hears of the change before the answer
        // comes. Both ways have to end equally quietly.
        QTest::newRow("shortcut removed, runner told") << "removed and told" << QStringList{} << false;
        QTest::newRow("refused") << "refused"
                                 << QStringList{"The snippet couldn’t be used. " + *errorSentence(refusal())} << false;
    }
    void whileAuthenticating()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, calls);
        QFETCH(bool, recorded);
        ShortcutRunnerRig rig;
        const SnippetRecord secret = rig.save(QStringLiteral("Secret"), copyKeys, true);
        rig.runner.run(secret.id(), copyKeys, std::nullopt);
        // The change has to fall into the time of asking. Made any earlier, it would be found by
        // the check at the start of the run, which another test covers.
        QTRY_COMPARE_WITH_TIMEOUT(rig.unlocks.count(), 1, shortcutRunnerTimeout);
        if (meanwhile == QLatin1String("removed")) {
            rig.setShortcut(secret, std::nullopt);
        } else if (meanwhile == QLatin1String("action")) {
            rig.setShortcut(secret, typeKeys);
        } else if (meanwhile == QLatin1String("unprotected")) {
            offGuiThread([&] {
                rig.history()->renameSnippet(secret.id(), secret.title(), false, SnippetShortcutUpdate::unchanged());
            });
        } else if (meanwhile == QLatin1String("cancelled")) {
            rig.runner.cancel();
        } else if (meanwhile == QLatin1String("removed and told")) {
            rig.setShortcut(secret, std::nullopt);
            // An empty list holds no entry for the running snippet, which counts as a lost
            // shortcut.
            rig.runner.cancelIfShortcutChanged({});
        }
        if (meanwhile == QLatin1String("refused"))
            rig.unlocks.fail(0, refusal());
        else
            rig.grant(0, secret);
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QCOMPARE(rig.calls, calls);
        QCOMPARE(rig.recorded(), recorded);
        // Derived from the expected lines: one write if the first of them is "copied", none if
        // there are no lines or the first is the refusal sentence.
        QCOMPARE(rig.clipboardWrites(), calls.isEmpty() || !calls.first().startsWith("copied") ? 0 : 1);
        // Holds for each row: however the run ended, the snippet is locked again.
        QVERIFY(!rig.session()->isUnlocked(secret.id(), ClipboardDataSource::snippets));
    }

    // While the text is prepared the event is recorded already; a change of the snippet, the end of
    // its unlock or a cancellation types nothing and says nothing.
    void whilePreparingTheText_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("nothing") << false << "" << QStringList{"preparing", "type Sign body"};
        // Shows that the unlock lasts through the preparation and is not given up as soon as the
        // access is there.
        QTest::newRow("secure, nothing") << true << "" << QStringList{"preparing", "type Sign body"};
        QTest::newRow("action changed") << false << "action" << QStringList{"preparing"};
        QTest::newRow("secure, locked") << true << "locked" << QStringList{"preparing"};
        QTest::newRow("cancelled") << false << "cancelled" << QStringList{"preparing"};
    }
    void whilePreparingTheText()
    {
        QFETCH(bool, secure);
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, calls);
        ShortcutRunnerRig rig;
        test::CoroutineGate gate;
        // Set before the run, since the preparation looks at the pointer when it begins.
        rig.preparationGate = &gate;
        const SnippetRecord sign = rig.save(QStringLiteral("Sign"), typeKeys, secure);
        rig.runner.run(sign.id(), typeKeys, editor());
        if (secure) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.unlocks.count(), 1, shortcutRunnerTimeout);
            rig.grant(0, sign);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.calls, QStringList{"preparing"}, shortcutRunnerTimeout);
        // Checked while the preparation is still held, so the event cannot depend on how the
        // typing ends.
        QVERIFY(rig.recorded());
        if (meanwhile == QLatin1String("action"))
            rig.setShortcut(sign, copyKeys);
        else if (meanwhile == QLatin1String("locked"))
            rig.session()->lock(sign.id(), ClipboardDataSource::snippets);
        else if (meanwhile == QLatin1String("cancelled"))
            rig.runner.cancel();
        // Opened after the change, so the run wakes with its text ready and has to find out for
        // itself that it may no longer type it.
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QCOMPARE(rig.calls, calls);
    }

    // The preparation answers with no text at all. Unlike the quiet endings this one is reported,
    // since the snippet is unchanged and the user can do something about it.
    void contentThatCannotBeTyped()
    {
        ShortcutRunnerRig rig;
        rig.prepareRealText = false;
        const SnippetRecord sign = rig.save(QStringLiteral("Sign"), typeKeys);
        rig.runner.run(sign.id(), typeKeys, editor());
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QCOMPARE(
            rig.calls,
            (QStringList{"preparing",
                         "This snippet has no content that can be typed. Open it to change its shortcut action."}));
        QVERIFY(rig.recorded());
    }

    void cancelIfShortcutChanged_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("unchanged") << "same" << false;
        QTest::newRow("not listed") << "none" << true;
        QTest::newRow("without shortcut") << "bare" << true;
        QTest::newRow("other keys") << "keys" << true;
        QTest::newRow("other action") << "action" << true;
        // The same keys and action under a new id: the id has to match as well, or the run would
        // go on for a snippet that is no longer listed.
        QTest::newRow("another snippet with the same keys") << "other" << true;
    }
    void cancelIfShortcutChanged()
    {
        QFETCH(QString, listed);
        QFETCH(bool, cancelled);
        ShortcutRunnerRig rig;
        // Being secure, the snippet keeps the run waiting at the unlock, so the runner is
        // certainly active when the list arrives.
        const SnippetRecord secret = rig.save(QStringLiteral("Secret"), copyKeys, true);
        rig.runner.run(secret.id(), copyKeys, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(rig.unlocks.count(), 1, shortcutRunnerTimeout);
        // A copy is altered and the store is left as it was. If the run ends quietly, the list
        // given to the runner was the reason, not a fresh look at the stored snippet.
        SnippetRecord shown = secret;
        if (listed == QLatin1String("bare"))
            shown.shortcut.reset();
        else if (listed == QLatin1String("keys"))
            shown.shortcut = SnippetShortcut{2, 256, Action::copy};
        else if (listed == QLatin1String("action"))
            shown.shortcut = typeKeys;
        else if (listed == QLatin1String("other"))
            shown.record.id = QUuid::createUuid();
        rig.runner.cancelIfShortcutChanged(listed == QLatin1String("none") ? QList<SnippetRecord>{}
                                                                           : QList<SnippetRecord>{shown});
        // The run stays until it notices.
        QVERIFY(rig.runner.active());
        rig.grant(0, secret);
        QTRY_VERIFY_WITH_TIMEOUT(rig.isIdle(), shortcutRunnerTimeout);
        QCOMPARE(rig.calls, cancelled ? QStringList{} : QStringList{"copied"});
    }

    // The run's task can be awaited: it ends after a cancellation, with the presentation closed.
    void theTaskIsAwaitable()
    {
        ShortcutRunnerRig rig;
        const SnippetRecord secret = rig.save(QStringLiteral("Secret"), copyKeys, true);
        rig.runner.run(secret.id(), copyKeys, std::nullopt);
        const std::optional<Job<void>> task = rig.runner.task();
        QVERIFY(task);
        QTRY_COMPARE_WITH_TIMEOUT(rig.unlocks.count(), 1, shortcutRunnerTimeout);
        rig.runner.cancel();
        rig.grant(0, secret);
        const Job<void> job = *task;
        // The job is a parameter, not a capture, so the coroutine's own frame keeps it alive after
        // the temporary lambda is gone.
        test::await([](Job<void> job) -> QCoro::Task<> { co_await job; }(job));
        // No further wait: when the task ends, the runner has already cleared its state and closed
        // the presentation.
        QVERIFY(rig.isIdle());
        QVERIFY(rig.calls.isEmpty());
        QVERIFY(!rig.session()->presentations().contains(ItemUnlockSession::Presentation::shortcut));
    }
};

// Supplies main and the application object whose event loop the waits turn. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSnippetShortcutRunner)
#include "tst_snippetshortcutrunner.moc"
