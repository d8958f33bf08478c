// The item actions' pipeline over an in-memory history whose prompt the test scripts: for each way
// in (a selection, a list row, a given target, the model's own handling) the phases in order, the
// callbacks, the telemetry, the presentation and the unlock error; the authentication phase when an
// entry shown ordinary is secure in the store, before its prompt and after it; an Unlock overtaken
// by a new selection; a failed copy from the Reveal; our prompts parented to the panel window.
#include "app/access/AuthenticationPromptParent.h"
#include "app/access/DialogPasswordPrompt.h"
#include "app/access/ErrorSentence.h"
#include "app/access/PasswordDialog.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/files/Bookmark.h"
#include "support/ActionPipelineRig.h"
#include "support/CoroutineGate.h"
#include "support/EntryFixtures.h"
#include "support/OffGuiThread.h"
#include "support/TemporaryHistory.h"
#include "support/TestClock.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <map>

using namespace lumetra;
using Presentation = ClipboardStateCoordinator::Presentation;
using test::fileItem;

namespace {

// What the history's own prompt does.
enum class Answer { succeed, fail, cancel };

// The names come from the "answer" column of the tables. Anything but "fail" or "cancel" counts as
// succeed, so rows that never reach a prompt can pass "succeed" without effect.
Answer answerNamed(const QString &name)
{
    if (name == QLatin1String("fail"))
        return Answer::fail;
    if (name == QLatin1String("cancel"))
        return Answer::cancel;
    return Answer::succeed;
}

// The answer is read each time the prompt runs, not when the history is built, so a test can set
// up its entries first and choose the outcome later. The lambda shares ownership of the flag,
// which is atomic because the test thread writes it while an unlock reads it on a pool thread.
ClipboardHistory::AuthenticateItem scriptedPrompt(std::shared_ptr<std::atomic<Answer>> answer)
{
    // Returning normally means the user was authenticated. The two exceptions stand for different
    // outcomes: a failure is reported with its sentence, while a cancellation ends the action
    // without an error.
    return [answer](std::stop_token) {
        switch (answer->load()) {
        case Answer::succeed:
            return;
        case Answer::fail:
            throw ItemAuthenticationError(ItemAuthenticationError::Case::failed);
        case Answer::cancel:
            throw OperationCancelled();
        }
    };
}

// Unlocks through the history (its own prompt, never the caller's request) once the gate opens.
QCoro::Task<std::optional<ItemAccess>> gatedUnlock(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                   test::CoroutineGate *const *gate, QUuid id,
                                                   ClipboardDataSource source,
                                                   std::shared_ptr<ItemAuthenticationRequest>, CancellationToken token)
{
    // The gate is reached through a pointer to the Scene's pointer, so a gate the test sets after
    // the rig was built still holds this unlock. While it is held, the history has not been asked
    // yet and its prompt has not run.
    co_await test::passGate(*gate);
    // The lambda runs on a pool thread, so it captures the history, the id and the source by value
    // and does not depend on this coroutine's parameters.
    const auto unlock = [history, id, source](std::stop_token stop) { return history->unlock(id, source, {}, stop); };
    std::optional<ItemAccess> access = co_await runBlocking(*pool, token, unlock);
    co_return access;
}

// Joins the two parts the way the rig reports an event, as one string with a space between them,
// so a list of events can be compared with one QCOMPARE.
QString event(const QString &name, const QString &parameters)
{
    return name + QLatin1Char(' ') + parameters;
}

// invoked("copy") gives "clipboard_action_invoked action=copy".
QString invoked(const char *action)
{
    return event(QStringLiteral("clipboard_action_invoked"), QStringLiteral("action=") + QLatin1String(action));
}

// operation("copy", "succeeded") gives "operation_result operation=copy outcome=succeeded".
// Failures in these tables are reported under the general name "clipboard_action", whatever the
// action was.
QString operation(const char *name, const char *outcome)
{
    return event(QStringLiteral("operation_result"),
                 QStringLiteral("operation=%1 outcome=%2").arg(QLatin1String(name), QLatin1String(outcome)));
}

// Taken from the same error that the scripted prompt throws, so the expected text follows the
// error's wording instead of repeating it here.
QString authenticationFailed()
{
    return ItemAuthenticationError(ItemAuthenticationError::Case::failed).description();
}

// A model over an in-memory history with the entries the rows name:
//   text     "plain words"
//   secure   "secret words", secure
//   stale    "soon secret", ordinary when the panel loaded it and made secure afterwards
//   link     a link the desktop does not open
//   program  an executable file the desktop does not open
//   snippet  the snippet "Greeting"
//   gone     "gone words", deleted after the panel loaded it
//   typed    the typed text "typed words"
struct Scene {
    // Declared before the store, as is the clock, because members are initialised in declaration
    // order and the store's initialiser passes both on.
    std::shared_ptr<std::atomic<Answer>> answer = std::make_shared<std::atomic<Answer>>(Answer::succeed);
    std::shared_ptr<test::TestClock> clock = std::make_shared<test::TestClock>();
    test::TemporaryHistory store{ClipboardStorage::inMemory, scriptedPrompt(answer), clock};
    // Null lets an unlock run without being held by a test. The rig's unlock function keeps the
    // address of this member, so a Scene has to stay where it was constructed.
    test::CoroutineGate *gate = nullptr;
    // Comes after the store and the gate since the constructor builds it from both. Being declared
    // later, it is also destroyed before them.
    test::ActionPipelineRig rig;
    // The details as they were when the Scene was built. They are not refreshed later, so "stale"
    // still reads as ordinary here and "gone" can still be handed to an action after its deletion.
    std::map<QString, ClipboardEntryDetails> shown;

    // bind_front fixes the history, the pool and the gate's address. The rig supplies the four
    // arguments left over for each unlock: id, source, authentication request and cancellation
    // token.
    Scene(WorkerPools &pools, const QString &settings, const QString &folder)
        : rig(pools, store.history(), settings, std::bind_front(&gatedUnlock, store.history(), &pools.waits, &gate))
    {
        const std::shared_ptr<ClipboardHistory> history = store.history();
        // The folder belongs to the test class, so each Scene writes the same script again. The
        // owner's execute permission is what makes this entry a program and not just another file.
        const QString program = folder + QStringLiteral("/tool.sh");
        test::writeFile(program, "#!/bin/sh\necho hi\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Adds one entry and keeps its details under the row's name. The history is called through
        // offGuiThread, and the details are read back from the store instead of being assembled
        // here.
        const auto add = [&](const QString &name, const QList<ClipboardItem> &items, bool secure) {
            const QUuid id = QUuid::createUuid();
            test::offGuiThread([&] { history->addHistoryEntry(id, items, std::nullopt, secure); });
            // Moves the test clock on after each entry, so no two of them are added at the same
            // time and their order does not depend on a tie.
            clock->advance(std::chrono::seconds(1));
            shown.insert_or_assign(
                name, *test::offGuiThread([&] { return history->details(id, ClipboardDataSource::history); }));
        };
        add(QStringLiteral("text"), {ClipboardItem::fromText(QStringLiteral("plain words"))}, false);
        add(QStringLiteral("secure"), {ClipboardItem::fromText(QStringLiteral("secret words"))}, true);
        add(QStringLiteral("stale"), {ClipboardItem::fromText(QStringLiteral("soon secret"))}, false);
        add(QStringLiteral("link"), {ClipboardItem({{kURLType, "smb://server/share"}}, false)}, false);
        add(QStringLiteral("program"), {fileItem(program)}, false);
        add(QStringLiteral("gone"), {ClipboardItem::fromText(QStringLiteral("gone words"))}, false);
        // A snippet has its own source, so its details have to be read with
        // ClipboardDataSource::snippets. Its title is what the delete confirmation shows later.
        const SnippetRecord snippet = store.saveSnippet(QStringLiteral("Greeting"));
        shown.insert_or_assign(QStringLiteral("snippet"), *test::offGuiThread([&] {
                                   return history->details(snippet.id(), ClipboardDataSource::snippets);
                               }));
        // The typed text is never added to the store. It exists only as details, which is why its
        // rows hand it over as a target instead of selecting it.
        shown.insert_or_assign(QStringLiteral("typed"), history->typedTextDetails(QStringLiteral("typed words")));
    }

    // After the panel loaded its rows: "stale" becomes secure and "gone" goes, behind its back.
    void changeBehindThePanel()
    {
        // Call this after opening the panel and after any selection. Before that, the panel would
        // load "stale" as secure and would not have "gone" at all, and the rows about outdated
        // details would test nothing.
        const std::shared_ptr<ClipboardHistory> history = store.history();
        test::offGuiThread([&] {
            history->setProtection(shown.at(QStringLiteral("stale")).id(), true);
            history->deleteHistoryEntry(shown.at(QStringLiteral("gone")).id());
        });
    }
};

} // namespace

// The worker pools and the folder are shared by the tests, while each test run builds its own
// Scene, so entries, recorded calls and phases do not carry over from one row to the next.
class TestClipboardActions : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_folder;

    // A new name on each call, so a Scene starts without settings that an earlier one may have
    // written to the shared folder.
    QString settingsPath() const { return m_folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)); }

private Q_SLOTS:
    void pipeline_data()
    {
        QTest::addColumn<QString>("entry");
        // "selection": selected, then performAction; "record": a list row's action; "target": the
        // details the panel showed, as the Reveal hands them; "handle": the model's own handling.
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("action");
        // Reaches the model only through performAction, so it matters just for rows whose way in
        // is "selection". The same holds for "embedded".
        QTest::addColumn<bool>("requiresAvailableAction");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QString>("answer");
        // The phases recorded from the moment the action starts; those of opening and selecting
        // are cleared first. An empty list means that the coordinator never left idle.
        QTest::addColumn<QStringList>("phases");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("events");
        // What the panel shows at the end, as text: "none", "error: " with its sentence, or a
        // confirmation such as "deleteSnippet: Greeting".
        QTest::addColumn<QString>("presentation");
        // Empty stands for no unlock error. The locked view shows this text in place, so a row
        // that fills it expects "none" as its presentation.
        QTest::addColumn<QString>("unlockError");

        const QStringList copied{invoked("copy"), operation("copy", "succeeded")};
        // "performing copy" appears twice because the action starts in that phase, leaves it while
        // the user is asked, and returns to it once the entry is unlocked.
        const QStringList modal{"performing copy", "authenticating", "performing copy", "idle"};
        // The focus comes back as soon as the prompt ends, before the copy is done. Only the
        // finished copy dismisses the panel, so "dismiss" is last.
        const QStringList modalAuthentication{"beginAuthentication", "restoreFocus", "dismiss"};
        const QString copyFailed =
            QStringLiteral("This clip couldn’t be copied. Its source data may no longer be available.");

        // No "loading" phase here, since selecting the row has already loaded its details. The
        // next row starts from a list record and needs that extra step.
        QTest::newRow("copy of the selection")
            << "text"
            << "selection"
            << "copy" << false << false << "succeed" << QStringList{"performing copy", "idle"} << QStringList{"dismiss"}
            << copied << "none"
            << "";
        QTest::newRow("copy from a row waits for its details")
            << "text"
            << "record"
            << "copy" << false << false << "succeed" << QStringList{"loading", "performing copy", "idle"}
            << QStringList{"dismiss"} << copied << "none"
            << "";
        QTest::newRow("secure entry: the modal prompt")
            << "secure"
            << "selection"
            << "copy" << false << false << "succeed" << modal << modalAuthentication << copied << "none"
            << "";
        QTest::newRow("shown ordinary, secure in the store: the modal prompt all the same")
            << "stale"
            << "selection"
            << "copy" << false << false << "succeed" << modal << modalAuthentication << copied << "none"
            << "";
        // After the failure the phase goes straight from "authenticating" to "idle", without a
        // second "performing copy". There is no "dismiss" either: the panel stays open to show the
        // error.
        QTest::newRow("shown ordinary, secure in the store, authentication fails: its own sentence, focus back")
            << "stale"
            << "selection"
            << "copy" << false << false << "fail" << QStringList{"performing copy", "authenticating", "idle"}
            << QStringList{"beginAuthentication", "restoreFocus"}
            << QStringList{invoked("copy"), operation("clipboard_action", "failed")}
            << QStringLiteral("error: ") + authenticationFailed() << "";
        // Differs from the failure above in two ways: no operation result is reported and no error
        // is presented. A cancelled prompt counts as the user's choice.
        QTest::newRow("authentication cancelled: silent, focus back")
            << "secure"
            << "selection"
            << "copy" << false << false << "cancel" << QStringList{"performing copy", "authenticating", "idle"}
            << QStringList{"beginAuthentication", "restoreFocus"} << QStringList{invoked("copy")} << "none"
            << "";
        // The embedded request selects "authenticatingInline" in place of "authenticating". The
        // list of calls is empty because the prompt sits in the panel, which neither gives up the
        // focus nor closes.
        QTest::newRow("Unlock from the locked view: inline, the panel is not told")
            << "secure"
            << "selection"
            << "unlock" << false << true << "succeed"
            << QStringList{"performing unlock", "authenticatingInline", "performing unlock", "idle"} << QStringList()
            << QStringList{invoked("unlock")} << "none"
            << "";
        QTest::newRow("Unlock from the locked view fails: shown in place")
            << "secure"
            << "selection"
            << "unlock" << false << true << "fail" << QStringList{"performing unlock", "authenticatingInline", "idle"}
            << QStringList() << QStringList{invoked("unlock"), operation("clipboard_action", "failed")} << "none"
            << authenticationFailed();
        // Not even the invoked event is expected: the action is turned down before telemetry, as
        // there is no stored entry whose protection could change.
        QTest::newRow("Secure Item on the typed text: nothing at all")
            << "typed"
            << "target"
            << "toggleProtection" << false << false << "succeed" << QStringList() << QStringList() << QStringList()
            << "none"
            << "";
        // Opening is not among a plain text's menu actions, and with requiresAvailableAction set
        // the model checks that before doing anything. Without the flag the same action would run
        // and could fail visibly.
        QTest::newRow("a shortcut the item's menu does not offer: nothing, no telemetry")
            << "text"
            << "selection"
            << "openURL" << true << false << "succeed" << QStringList() << QStringList() << QStringList() << "none"
            << "";
        QTest::newRow("a shortcut the menu offers runs")
            << "text"
            << "selection"
            << "typeText" << true << false << "succeed" << QStringList{"performing typeText", "idle"}
            << QStringList{"typeText plain words to 77"} << QStringList{invoked("typeText")} << "none"
            << "";
        // Locking a secure entry does not ask the user, so no phase is recorded even though the
        // entry is protected. The invoked event is still sent.
        QTest::newRow("lock needs no authorization") << "secure"
                                                     << "target"
                                                     << "lock" << false << false << "succeed" << QStringList()
                                                     << QStringList() << QStringList{invoked("lock")} << "none"
                                                     << "";
        // The event is sent when the user asks for the deletion. At this point the model has only
        // put up the confirmation with the snippet's name.
        QTest::newRow("Delete on a snippet asks first")
            << "snippet"
            << "target"
            << "deleteSnippet" << false << false << "succeed" << QStringList() << QStringList()
            << QStringList{invoked("deleteSnippet")} << "deleteSnippet: Greeting"
            << "";
        QTest::newRow("Edit on a history entry: the editor")
            << "text"
            << "selection"
            << "editContent" << false << false << "succeed" << QStringList()
            << QStringList{"editor history plain words"} << QStringList{invoked("editContent")} << "none"
            << "";
        QTest::newRow("Edit on a snippet row: the snippet, its content focused")
            << "snippet"
            << "target"
            << "editContent" << false << false << "succeed" << QStringList()
            << QStringList{"editor snippet focus content"} << QStringList{invoked("editContent")} << "none"
            << "";
        // handleAction is given no entry, and nothing is selected in this row. The editor opens on
        // a new snippet regardless.
        QTest::newRow("New Snippet: the editor, no telemetry")
            << "text"
            << "handle"
            << "newSnippet" << false << false << "succeed" << QStringList() << QStringList{"editor newSnippet"}
            << QStringList() << "none"
            << "";
        // Loading fails before the action begins, so no event is expected and the sentence is
        // about loading. Compare the next row, where the details are at hand and the failure
        // belongs to the copy.
        QTest::newRow("a row gone before its details loaded")
            << "gone"
            << "record"
            << "copy" << false << false << "succeed" << QStringList{"loading", "idle"} << QStringList() << QStringList()
            << "error: This clip couldn’t be loaded. It may no longer be available."
            << "";
        QTest::newRow("an entry gone before its authorization: the action's sentence")
            << "gone"
            << "target"
            << "copy" << false << false << "succeed" << QStringList{"performing copy", "idle"} << QStringList()
            << QStringList{invoked("copy"), operation("clipboard_action", "failed")}
            << QStringLiteral("error: ") + copyFailed << "";
        // The message has two parts: a sentence naming what could not be opened, then the reason
        // from the desktop. For a file the first part says "The file" instead, as the next row
        // shows.
        QTest::newRow("Open refused on a link")
            << "link"
            << "selection"
            << "openURL" << false << false << "succeed" << QStringList{"performing openURL", "idle"} << QStringList()
            << QStringList{invoked("openURL"), operation("clipboard_action", "failed")}
            << QStringLiteral("error: The link couldn’t be opened. ") +
                   DesktopHandoffError(DesktopHandoffError::Operation::open, DesktopHandoffError::Case::refused)
                       .description()
            << "";
        QTest::newRow("Open refused on a program file")
            << "program"
            << "selection"
            << "openURL" << false << false << "succeed" << QStringList{"performing openURL", "idle"} << QStringList()
            << QStringList{invoked("openURL"), operation("clipboard_action", "failed")}
            << QStringLiteral("error: The file couldn’t be opened. ") +
                   DesktopHandoffError(DesktopHandoffError::Operation::open, DesktopHandoffError::Case::refused)
                       .description()
            << "";
    }

    void pipeline()
    {
        QFETCH(QString, entry);
        QFETCH(QString, via);
        QFETCH(QString, action);
        QFETCH(bool, requiresAvailableAction);
        QFETCH(bool, embedded);
        QFETCH(QString, answer);
        QFETCH(QStringList, phases);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, events);
        QFETCH(QString, presentation);
        QFETCH(QString, unlockError);

        // Built anew for each row, with the answer still at succeed. The row's own answer is
        // stored further down.
        Scene scene(m_pools, settingsPath(), m_folder.path());
        test::ActionPipelineRig &rig = scene.rig;
        ClipboardModel &model = rig.model();
        QVERIFY(rig.open());
        const ClipboardEntryDetails details = scene.shown.at(entry);
        // The selection has to come before the change below, so that the panel holds "stale" as an
        // ordinary entry when the action starts.
        if (via == QLatin1String("selection"))
            QVERIFY(rig.select(details.id()));
        scene.changeBehindThePanel();
        scene.answer->store(answerNamed(answer));
        // Opening the panel and selecting a row may have recorded phases already. The table lists
        // only those caused by the action.
        rig.phases.clear();

        const ClipboardItemAction itemAction = *clipboardItemActionFromRaw(action);
        if (via == QLatin1String("selection")) {
            // Only this way in passes an authentication request. Without one the action uses the
            // modal prompt; an embedded one makes the panel ask inline.
            const auto request =
                embedded ? std::make_shared<ItemAuthenticationRequest>(ItemAuthenticationRequest::Method::embedded)
                         : nullptr;
            model.performAction(itemAction, 0, requiresAvailableAction, request);
        } else if (via == QLatin1String("record")) {
            // Passes only the list record, so the model has to load the details itself. That is
            // where the "loading" phase comes from.
            model.performActionOnRecord(itemAction, details.record());
        } else if (via == QLatin1String("target")) {
            // The details come from the Scene and not from the store, so they may be out of date:
            // this is how an action reaches an entry that was deleted in the meantime.
            model.performActionOnTarget(itemAction, ClipboardActionTarget{details}, 0);
        } else {
            model.handleAction(itemAction);
        }
        // Actions go on after the call returns, with unlocks on a pool thread. The recorded lists
        // are complete only once the rig has settled.
        QVERIFY(rig.waitUntilSettled());

        QCOMPARE(rig.phases, phases);
        QCOMPARE(rig.calls, calls);
        QCOMPARE(rig.takeEvents(), events);
        QCOMPARE(rig.presentation(), presentation);
        QCOMPARE(model.unlockError().value_or(QString()), unlockError);
        // Prompts are parented to the panel only while the user is asked.
        QCOMPARE(authenticationPromptParent(), nullptr);
    }

    // Each action names its own failure: the entry the panel showed is gone when the action runs.
    void failureSentences_data()
    {
        // The sentences replace or precede the underlying error: most rows name the action alone,
        // openURL adds the file error after its own words, and "info" shows the file error by
        // itself.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("typeText") << "typeText"
                                  << "This clip couldn’t be prepared for typing.";
        QTest::newRow("copyPath") << "copyPath"
                                  << "This clip couldn’t be copied. Its source data may no longer be available.";
        QTest::newRow("share") << "share"
                               << "This clip couldn’t be prepared for sharing.";
        QTest::newRow("reveal") << "reveal"
                                << "This clip couldn’t be prepared for Reveal.";
        QTest::newRow("openURL") << "openURL"
                                 << "The link couldn’t be opened. " + fileErrorSentence(FileErrorCode::fileNoSuchFile);
        QTest::newRow("any other action: the failure's own sentence")
            << "info" << fileErrorSentence(FileErrorCode::fileNoSuchFile);
    }
    void failureSentences()
    {
        QFETCH(QString, action);
        QFETCH(QString, sentence);
        Scene scene(m_pools, settingsPath(), m_folder.path());
        test::ActionPipelineRig &rig = scene.rig;
        QVERIFY(rig.open());
        scene.changeBehindThePanel();
        // A target is used because its details are already loaded. Starting from a record, each
        // action would stop at loading and show that sentence instead of its own.
        rig.model().performActionOnTarget(*clipboardItemActionFromRaw(action),
                                          ClipboardActionTarget{scene.shown.at(QStringLiteral("gone"))}, 0);
        QVERIFY(rig.waitUntilSettled());
        QCOMPARE(rig.presentation(), QStringLiteral("error: ") + sentence);
        QCOMPARE(rig.takeEvents(),
                 (QStringList{invoked(action.toLatin1().constData()), operation("clipboard_action", "failed")}));
    }

    // An entry shown ordinary that is secure in the store puts the panel in its authentication
    // phase before the prompt is up, so the panel is busy and stays; the focus comes back after.
    void authenticationPhaseBeforeThePrompt_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("calls");
        // Both outcomes give the focus back. They differ only in "dismiss", which needs a copy
        // that went through.
        QTest::newRow("unlocked") << "succeed" << QStringList{"beginAuthentication", "restoreFocus", "dismiss"};
        QTest::newRow("refused") << "fail" << QStringList{"beginAuthentication", "restoreFocus"};
    }
    void authenticationPhaseBeforeThePrompt()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, calls);
        Scene scene(m_pools, settingsPath(), m_folder.path());
        test::ActionPipelineRig &rig = scene.rig;
        QVERIFY(rig.open());
        const ClipboardEntryDetails stale = scene.shown.at(QStringLiteral("stale"));
        QVERIFY(rig.select(stale.id()));
        scene.changeBehindThePanel();
        scene.answer->store(answerNamed(answer));
        test::CoroutineGate prompt;
        // Has to be set before the action starts. The unlock then stops in front of the history's
        // prompt, and the test can look at the panel in that state for as long as it needs.
        scene.gate = &prompt;

        rig.model().performAction(ClipboardItemAction::copy, 0, false);
        // The phase changes while the event loop runs, so the test polls for it. The prompt is
        // still held here, which shows that the phase does not wait for it.
        QTRY_COMPARE(rig.coordinator()->phase().kind, ClipboardStateCoordinator::Phase::Kind::authenticating);
        QVERIFY(rig.coordinator()->isBusy());
        QVERIFY(rig.model().isBlocked());
        // Neither "restoreFocus" nor "dismiss" may appear yet, as the user has not answered.
        QCOMPARE(rig.calls, QStringList{"beginAuthentication"});
        QCOMPARE(authenticationPromptParent(), &rig.panel());

        // Lets the unlock go on to the history, where the scripted prompt gives this row's answer.
        prompt.open();
        QVERIFY(rig.waitUntilSettled());
        QCOMPARE(rig.calls, calls);
        QCOMPARE(authenticationPromptParent(), nullptr);
    }

    // An Unlock whose authentication ends after the user chose another row leaves the item locked
    // and shows nothing.
    void unlockOvertakenBySelection()
    {
        // The answer stays at succeed, so the authentication itself goes through. If the item is
        // locked at the end, that is due to the new selection and not to a refusal.
        Scene scene(m_pools, settingsPath(), m_folder.path());
        test::ActionPipelineRig &rig = scene.rig;
        QVERIFY(rig.open());
        const QUuid secure = scene.shown.at(QStringLiteral("secure")).id();
        QVERIFY(rig.select(secure));
        test::CoroutineGate prompt;
        scene.gate = &prompt;

        rig.model().performAction(
            ClipboardItemAction::unlock, 0, false,
            std::make_shared<ItemAuthenticationRequest>(ItemAuthenticationRequest::Method::embedded));
        // Wait until the unlock is really under way before selecting another row; otherwise the
        // selection could come first and nothing would be overtaken.
        QTRY_COMPARE(rig.coordinator()->phase().kind, ClipboardStateCoordinator::Phase::Kind::authenticatingInline);
        QVERIFY(rig.select(scene.shown.at(QStringLiteral("text")).id()));
        prompt.open();
        QVERIFY(rig.waitUntilSettled());

        QVERIFY(!rig.session().isUnlocked(secure, ClipboardDataSource::history));
        QCOMPARE(rig.presentation(), QStringLiteral("none"));
        QCOMPARE(rig.model().unlockError(), std::nullopt);
    }

    // Return in the Reveal copies its entry; when that copy fails the Reveal closes before the alert.
    void failedCopyFromTheReveal()
    {
        Scene scene(m_pools, settingsPath(), m_folder.path());
        test::ActionPipelineRig &rig = scene.rig;
        QVERIFY(rig.open());
        scene.changeBehindThePanel();
        const ClipboardActionTarget gone{scene.shown.at(QStringLiteral("gone"))};
        // The Reveal is put up directly with the outdated target. Going through the reveal action
        // would not work, as it fails for an entry that is gone.
        rig.coordinator()->setPresentation(Presentation::reveal(QStringLiteral("gone words"), gone));

        rig.model().copyRevealedItem();
        QVERIFY(rig.waitUntilSettled());
        // "finishReveal" without "dismiss": the Reveal closes but the panel stays, and the error
        // takes the place of the Reveal as the presentation.
        QCOMPARE(rig.calls, QStringList{"finishReveal"});
        QCOMPARE(rig.presentation(),
                 QStringLiteral("error: This clip couldn’t be copied. Its source data may no longer be available."));
    }

    // Our password dialog is a window of the panel while the panel asks, a window of its own
    // otherwise.
    void passwordDialogBelongsToThePanel()
    {
        QWidget panel;
        // The cast gives both elements the type QWidget *, without which the braced list would
        // have no single element type to deduce.
        for (QWidget *parent : {&panel, static_cast<QWidget *>(nullptr)}) {
            setAuthenticationPromptParent(parent);
            DialogPasswordPrompt prompt;
            // Three states: no value until the prompt replies, then true with a password or false
            // without one. It is shared with the callback, which may run after the call to ask has
            // returned.
            auto replied = std::make_shared<std::optional<bool>>();
            const PasswordPrompt::Close close =
                prompt
                    .ask(QStringLiteral("unlock this item"),
                         [replied](std::optional<crypto::SecureBytes> password) { *replied = password.has_value(); })
                    .close;
            PasswordDialog *dialog = nullptr;
            // The dialog may appear only after ask returns, so this searches again until a visible
            // one turns up. topLevelWidgets lists windows that have a parent too, so one search
            // serves both rounds.
            QTRY_VERIFY((dialog = [] {
                for (QWidget *widget : QApplication::topLevelWidgets())
                    if (auto *found = qobject_cast<PasswordDialog *>(widget); found && found->isVisible())
                        return found;
                return static_cast<PasswordDialog *>(nullptr);
            }()));
            QCOMPARE(dialog->parentWidget(), parent);
            // A widget with a parent is normally embedded in it. The dialog must remain a window
            // of its own even when it belongs to the panel.
            QVERIFY(dialog->isWindow());
            // Closing from the caller's side counts as a reply without a password, so the callback
            // still runs and reports false.
            close();
            QTRY_COMPARE(*replied, std::optional(false));
        }
        setAuthenticationPromptParent(nullptr);
    }
};

// The application object has to exist before any widget is created, and being declared first it
// also outlives the test object.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestClipboardActions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardactions.moc"
