// test-labels: x11 session-services
// Every item action started from a list row (or a selection) of the clipboard panel's model, over
// a history on a temporary encrypted store that writes the real X11 clipboard, with PAM on a
// private configuration and a fake password prompt, and a fake file manager on the private session
// bus: what another X client reads, what the store holds afterwards, the presentations, the unlock
// session, the editor destinations and the typing request.
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardTypingContent.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStore.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/files/Bookmark.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/ActionPipelineRig.h"
#include "support/ClipboardOwner.h"
#include "support/EntryFixtures.h"
#include "support/FakeFileManager.h"
#include "support/FakePasswordPrompt.h"
#include "support/OffGuiThread.h"
#include "support/PamServices.h"
#include "support/RichTextFixtures.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace lumetra;
using test::fileItem;
using test::offeredTargets;
using test::offGuiThread;
using test::xclipOut;

namespace {

// The é is spelled as its two UTF-8 bytes because the copy row compares what xclip reads with this
// array byte for byte, so no source or locale encoding can change the expectation.
const QByteArray html("<p>caf\xc3\xa9 <b>html</b></p>");

// A history on an encrypted store in its own folder, writing the system clipboard, with the
// entries the rows name and a panel model over it.
struct Scene {
    // Declared first and therefore destroyed last: the history's options, the files of the entries
    // and the rig's settings all refer to this folder.
    QTemporaryDir folder;
    std::shared_ptr<ClipboardHistory> history;
    std::unique_ptr<test::ActionPipelineRig> rig;
    // Maps the names used in the "entry" column to ids. Lookups go through at(), so a row naming
    // an entry that was never added throws instead of testing a null id.
    std::map<QString, QUuid> ids;
    // Index 0 is "report one.txt" and index 1 is "report two.txt"; the rows reach them as %1 and
    // %2.
    QStringList files;

    // Builds the state in dependency order: the history is prepared, the files exist before
    // entries point at them, and the rig comes last, over a history that is already filled. Each
    // row gets its own Scene, so a deletion or conversion in one row cannot reach the next.
    Scene(WorkerPools &pools, std::shared_ptr<SystemClipboard> clipboard)
    {
        history = ClipboardHistory::create(std::move(clipboard), ClipboardStorage::disk,
                                           test::temporaryHistoryOptions(folder));
        offGuiThread([&] { history->prepare(std::chrono::nanoseconds(0)); });

        for (const char *name : {"report one.txt", "report two.txt"}) {
            files.append(folder.filePath(QLatin1String(name)));
            test::writeFile(files.last(), QByteArray("the ") + name);
        }
        const QString program = folder.filePath(QStringLiteral("tool.sh"));
        test::writeFile(program, "#!/bin/sh\necho hi\n");
        // The owner's execute bit is what makes this script a program; the row that expects the
        // desktop to refuse the file depends on it.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        add(QStringLiteral("text"), {ClipboardItem::fromText(QStringLiteral("hello text"))});
        // One item with two representations. The copy row expects both of them on the clipboard,
        // with the plain text differing from the HTML so that a mix-up would show.
        add(QStringLiteral("html"),
            {ClipboardItem({{kPlainTextType, QByteArray("caf\xc3\xa9 html")}, {kHtmlType, html}}, false)});
        // Has no text representation on purpose: the copy row checks that UTF8_STRING is not
        // offered.
        add(QStringLiteral("png"), {ClipboardItem({{kPngType, test::pngBytes()}}, false)});
        add(QStringLiteral("file"), {fileItem(files.at(0))});
        // A single entry with two items, in this order. Path copying, typing, opening by index and
        // showing in the file manager all check that order.
        add(QStringLiteral("twoFiles"), {fileItem(files.at(0)), fileItem(files.at(1))});
        add(QStringLiteral("link"), {ClipboardItem({{kURLType, "https://example.org/page"}}, false)});
        add(QStringLiteral("rtf"), {test::richTextItem(QStringLiteral("Bold words"))});
        // Same words as "rtf", so the flag alone separates an entry that can be converted to plain
        // text from one that can be reverted to rich text.
        add(QStringLiteral("converted"), {test::richTextItem(QStringLiteral("Bold words"), true)});
        add(QStringLiteral("program"), {fileItem(program)});
        add(QStringLiteral("secure"), {ClipboardItem::fromText(QStringLiteral("hunter2"))}, true);
        // A snippet lives in its own data source, so it does not go through add(). Its id is taken
        // from the saved record instead of being chosen beforehand.
        ids[QStringLiteral("snippet")] =
            offGuiThread([&] {
                return history->saveSnippet(std::nullopt, QStringLiteral("Greeting"),
                                            {ClipboardItem::fromText(QStringLiteral("Hello there"))}, std::nullopt,
                                            std::nullopt, SnippetShortcutUpdate::set(std::nullopt));
            }).id();
        // Nothing is added to the store here. This is the fixed id of the row that stands for the
        // text typed in the search field, and actions() has to enter a query before looking it up.
        ids[QStringLiteral("typed")] = ClipboardRecord::typedTextID();

        rig =
            std::make_unique<test::ActionPipelineRig>(pools, history, folder.filePath(QStringLiteral("settings.json")));
        // Starts the presentation that the unlock session works within, before a row unlocks or
        // locks an entry.
        rig->session().beginPresentation(ItemUnlockSession::Presentation::clipboard);
    }

    ~Scene()
    {
        // The rig holds the history, so it goes before the database is closed. The folder is still
        // there at this point, because members are destroyed after the destructor's body.
        rig.reset();
        offGuiThread([&] { history->store()->database().close(); });
    }

    // Chooses the id before storing, so that the name can be mapped to it without reading the
    // entry back.
    void add(const QString &name, const QList<ClipboardItem> &items, bool secure = false)
    {
        const QUuid id = QUuid::createUuid();
        offGuiThread([&] { history->addHistoryEntry(id, items, std::nullopt, secure); });
        ids[name] = id;
    }

    // Reads an entry as the store holds it now, not as the model shows it. An empty result means
    // there is no such entry, which is what the delete row checks for.
    std::optional<ClipboardEntryDetails> stored(const QString &name) const
    {
        const QUuid id = ids.at(name);
        const ClipboardDataSource source =
            name == QLatin1String("snippet") ? ClipboardDataSource::snippets : ClipboardDataSource::history;
        return offGuiThread([&] { return history->details(id, source); });
    }
    // The result is dereferenced unchecked, so the name must belong to an entry in the history.
    // "snippet" and "typed" do not qualify, and actions() keeps them away from here.
    qint64 useCount(const QString &name) const
    {
        const QUuid id = ids.at(name);
        return offGuiThread([&] { return history->store()->history().historyDetails(id, false); })->accessedCount();
    }
    int historyCount() const
    {
        return int(offGuiThread([&] { return history->store()->history().historyRecords(); }).size());
    }
};

} // namespace

// QtTest calls actions() once for each row of actions_data(). The clipboard, the password prompt
// and the fake file manager are shared by all rows, so checks on them compare against a count
// taken just before the action or look at the latest call, while history, model and unlock session
// are new in each Scene.
class TestClipboardActionEffects : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_dir;
    test::PamServices m_pam;
    // SystemClipboard is constructed from a reference to this object, so it is declared before
    // m_clipboard and is destroyed after it.
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<SystemClipboard> m_clipboard;
    // Answers each request by itself, so no row waits for a person. Its count of requests runs on
    // across rows.
    std::shared_ptr<test::FakePasswordPrompt> m_prompt =
        std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::answer);
    test::FakeFileManager m_fileManager;

private Q_SLOTS:
    // Runs once before the rows. A failed check here makes QtTest skip them, so the rows can take
    // the display, the PAM services and the bus service for granted.
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
        QVERIFY(m_pam.isValid());
        AuthenticationSettings settings = m_pam.settings(QStringLiteral("test-permit"), m_prompt);
        settings.fingerprintBus = QDBusConnection::SessionBus;
        // Installed as the default because Scene is never handed these settings; it has to happen
        // before the first Scene is built.
        AuthenticationContext::setDefaultSettings(settings);
        QVERIFY(m_fileManager.start());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        auto watcher = std::make_shared<X11ClipboardWatcher>();
        QVERIFY(watcher->isValid());
        m_clipboard = std::make_shared<SystemClipboard>(*m_defaults, watcher);
    }
    // Drains both pools before letting go of the clipboard, since a task still queued from the
    // last row might be using it.
    void cleanupTestCase()
    {
        m_pools.data.waitForDone();
        m_pools.waits.waitForDone();
        m_clipboard.reset();
    }

    // Each row names an entry, the way in, the action, and three expectations: the exact calls,
    // the presentation left open and one further effect. For example, "copy a secure entry"
    // expects beginAuthentication, restoreFocus and dismiss in that order, no presentation, and
    // the "copied secure" checks.
    void actions_data()
    {
        QTest::addColumn<QString>("entry");
        // "record": a list row's action; "selection": the row selected, then the panel's action.
        QTest::addColumn<QString>("via");
        // The raw name of a ClipboardItemAction. It is converted and dereferenced without a check,
        // so a misspelt name is not reported as a failed row.
        QTest::addColumn<QString>("action");
        // Read by the "selection" route alone; the other two routes take no index, and their rows
        // leave it at 0.
        QTest::addColumn<int>("itemIndex");
        // %1 stands for the first file's path, %2 for the second's.
        QTest::addColumn<QStringList>("calls");
        // %png stands for the file name of the PNG entry's preview.
        QTest::addColumn<QString>("presentation");
        // What else holds afterwards; checked by name below.
        QTest::addColumn<QString>("effect");

        const QStringList dismissed{"dismiss"};
        // beginAuthentication does double duty: its presence in a row's calls also tells actions()
        // to expect one more password request.
        const QStringList authenticated{"beginAuthentication", "restoreFocus"};
        QTest::newRow("copy text") << "text"
                                   << "record"
                                   << "copy" << 0 << dismissed << "none"
                                   << "copied text";
        QTest::newRow("copy HTML") << "html"
                                   << "record"
                                   << "copy" << 0 << dismissed << "none"
                                   << "copied html";
        QTest::newRow("copy PNG") << "png"
                                  << "record"
                                  << "copy" << 0 << dismissed << "none"
                                  << "copied png";
        QTest::newRow("copy a file") << "file"
                                     << "record"
                                     << "copy" << 0 << dismissed << "none"
                                     << "copied file";
        // The + binds tighter than <<, so the two lists are joined first and the column receives
        // one list of three calls.
        QTest::newRow("copy a secure entry") << "secure"
                                             << "record"
                                             << "copy" << 0 << authenticated + dismissed << "none"
                                             << "copied secure";
        QTest::newRow("copy the typed text") << "typed"
                                             << "record"
                                             << "copy" << 0 << dismissed << "none"
                                             << "typed text stored";
        QTest::newRow("copy the paths of two files") << "twoFiles"
                                                     << "record"
                                                     << "copyPath" << 0 << dismissed << "none"
                                                     << "copied paths";
        QTest::newRow("type text") << "text"
                                   << "record"
                                   << "typeText" << 0 << QStringList{"typeText hello text to 77"} << "none"
                                   << "";
        // A single call whose text contains a line break, not two calls. The paths are
        // placeholders because the folder does not exist until actions() builds its Scene.
        QTest::newRow("type the paths of files") << "twoFiles"
                                                 << "record"
                                                 << "typeText" << 0 << QStringList{"typeText %1\n%2 to 77"} << "none"
                                                 << "";
        QTest::newRow("info") << "text"
                              << "record"
                              << "info" << 0 << QStringList() << "info: hello text"
                              << "";
        QTest::newRow("share") << "png"
                               << "record"
                               << "share" << 0 << QStringList() << "sharing: 1"
                               << "";
        QTest::newRow("reveal text, Return copies it")
            << "text"
            << "record"
            << "reveal" << 0 << QStringList{"presentReveal hello text"} << "reveal: hello text"
            << "return copies";
        QTest::newRow("reveal an image: Quick Look") << "png"
                                                     << "record"
                                                     << "reveal" << 0 << QStringList() << "quickLook: %png"
                                                     << "";
        QTest::newRow("save to file") << "png"
                                      << "record"
                                      << "saveToFile" << 0 << QStringList() << "exporting: %png"
                                      << "export started";
        // The call list is empty although the entry is secure: actions() unlocks it first and
        // clears the recorded calls, so deleting must not ask for the password again.
        QTest::newRow("delete an unlocked secure entry") << "secure"
                                                         << "record"
                                                         << "delete" << 0 << QStringList() << "none"
                                                         << "deleted";
        // The action itself only brings up the confirmation, which is the presentation expected
        // here. The deletion follows in the branch for this effect.
        QTest::newRow("delete a snippet after confirming")
            << "snippet"
            << "record"
            << "deleteSnippet" << 0 << QStringList() << "deleteSnippet: Greeting"
            << "confirm deletion";
        // The entry is ordinary at this point, yet the password is expected: changing protection
        // asks for it in both directions.
        QTest::newRow("secure an entry") << "text"
                                         << "selection"
                                         << "toggleProtection" << 0 << authenticated << "none"
                                         << "secure now";
        QTest::newRow("remove protection") << "secure"
                                           << "selection"
                                           << "toggleProtection" << 0 << authenticated << "none"
                                           << "ordinary now";
        QTest::newRow("convert to plain text") << "rtf"
                                               << "selection"
                                               << "convertToPlainText" << 0 << QStringList() << "none"
                                               << "plain now";
        QTest::newRow("revert to rich text") << "converted"
                                             << "selection"
                                             << "revertToRichText" << 0 << QStringList() << "none"
                                             << "rich now";
        QTest::newRow("open a link") << "link"
                                     << "record"
                                     << "openURL" << 0 << dismissed << "none"
                                     << "opened link";
        // Index 1 picks the second item; with 0 the first file would be opened and the comparison
        // with files.at(1) would fail.
        QTest::newRow("open the second of two files") << "twoFiles"
                                                      << "selection"
                                                      << "openURL" << 1 << dismissed << "none"
                                                      << "opened second file";
        // No dismiss is expected, so the panel stays open to show the error. The second half of
        // the message is taken from the error type, which keeps the row in step with its wording.
        QTest::newRow("the desktop refuses to open a program")
            << "program"
            << "record"
            << "openURL" << 0 << QStringList()
            << QStringLiteral("error: The file couldn’t be opened. ") +
                   DesktopHandoffError(DesktopHandoffError::Operation::open, DesktopHandoffError::Case::refused)
                       .description()
            << "default opener";
        QTest::newRow("show in the file manager") << "twoFiles"
                                                  << "record"
                                                  << "showInFinder" << 0 << QStringList() << "none"
                                                  << "shown";
        QTest::newRow("unlock") << "secure"
                                << "selection"
                                << "unlock" << 0 << authenticated << "none"
                                << "unlocked";
        QTest::newRow("lock") << "secure"
                              << "selection"
                              << "lock" << 0 << QStringList() << "none"
                              << "locked";
        QTest::newRow("edit") << "text"
                              << "record"
                              << "editContent" << 0 << QStringList{"editor history hello text"} << "none"
                              << "";
        QTest::newRow("duplicate a snippet")
            << "snippet"
            << "record"
            << "duplicateSnippet" << 0 << QStringList{"editor duplicateSnippet"} << "none"
            << "";
        QTest::newRow("save as snippet") << "text"
                                         << "record"
                                         << "saveAsSnippet" << 0 << QStringList{"editor fromClipboard hello text"}
                                         << "none"
                                         << "";
        // "handle" passes the action alone, without record or selection. The entry is named just
        // because actions() looks up a row in every case.
        QTest::newRow("new snippet") << "text"
                                     << "handle"
                                     << "newSnippet" << 0 << QStringList{"editor newSnippet"} << "none"
                                     << "";
    }

    // Runs one row in four steps: build the Scene and bring it to the starting state, take
    // baselines, perform the action by the row's route, then compare calls, presentation, password
    // requests and the named effect. Baselines must come after the set-up, or an unlock done there
    // would count as part of the action.
    void actions()
    {
        QFETCH(QString, entry);
        QFETCH(QString, via);
        QFETCH(QString, action);
        QFETCH(int, itemIndex);
        QFETCH(QStringList, calls);
        QFETCH(QString, presentation);
        QFETCH(QString, effect);

        Scene scene(m_pools, m_clipboard);
        test::ActionPipelineRig &rig = *scene.rig;
        ClipboardModel &model = rig.model();
        QVERIFY(rig.open());
        // Snippets and the typed text are rows of the history list while a query matches them.
        if (entry == QLatin1String("snippet") || entry == QLatin1String("typed")) {
            model.search()->setQueryText(entry == QLatin1String("snippet") ? QStringLiteral("Greeting")
                                                                           : QStringLiteral("typed words"));
            QVERIFY(rig.waitUntilSettled());
        }
        const QUuid id = scene.ids.at(entry);
        // Taken before the action, since the record route needs it and the row may be gone
        // afterwards.
        const std::optional<ClipboardListItem> row = model.search()->item(id);
        QVERIFY(row);
        if (effect == QLatin1String("locked") || effect == QLatin1String("deleted")) {
            // Unlocked first, as the panel's Unlock does.
            QVERIFY(rig.select(id));
            model.performAction(ClipboardItemAction::unlock, 0, false);
            QVERIFY(rig.waitUntilSettled());
            QVERIFY(rig.session().isUnlocked(id, ClipboardDataSource::history));
            // Drops the authentication calls of the set-up, so that the comparison below sees the
            // tested action alone.
            rig.calls.clear();
        }
        if (effect == QLatin1String("default opener"))
            rig.restoreDefaultOpener();
        // Neither the typed text nor a snippet is a history entry that useCount() could read. The
        // 0 is a filler that no check for those rows uses.
        const qint64 uses =
            entry == QLatin1String("typed") || entry == QLatin1String("snippet") ? 0 : scene.useCount(entry);
        const int entries = scene.historyCount();
        const int prompts = m_prompt->askCount();
        // Discards the events of opening and set-up, so an event found later stems from the
        // action.
        rig.takeEvents();

        const ClipboardItemAction itemAction = *clipboardItemActionFromRaw(action);
        if (via == QLatin1String("record")) {
            model.performActionOnRecord(itemAction, row->record());
        } else if (via == QLatin1String("selection")) {
            QVERIFY(rig.select(id));
            model.performAction(itemAction, itemIndex, false);
        } else {
            model.handleAction(itemAction);
        }
        QVERIFY(rig.waitUntilSettled());

        // The two-argument arg() fills both places in one pass, so a percent sign inside a path is
        // not taken for a placeholder. Calls without % are skipped because arg() warns when it
        // finds nothing to replace.
        for (QString &call : calls)
            if (call.contains(QLatin1Char('%')))
                call = call.arg(scene.files.at(0), scene.files.at(1));
        QCOMPARE(rig.calls, calls);
        // The preview's file name is known once the entry is stored, so it is read back here.
        // Every Scene has this entry and no row deletes it, which is why it can be dereferenced
        // for all rows.
        const std::optional<ClipboardEntryDetails> png = scene.stored(QStringLiteral("png"));
        presentation.replace(QStringLiteral("%png"),
                             png->preview.primaryItem().get<ClipboardDataPreview>()->fileItem.filename);
        QCOMPARE(rig.presentation(), presentation);
        // Only the actions that need protected content asked for the password.
        const bool asked = calls.contains(QStringLiteral("beginAuthentication"));
        // Equality catches a needless request as well as a missing one. For "lock", the set-up's
        // unlock is already included in prompts, so the count must stay the same.
        QCOMPARE(m_prompt->askCount(), prompts + (asked ? 1 : 0));

        const std::optional<ClipboardEntryDetails> after = scene.stored(entry);
        // The names starting with "copied " share the checks on targets, use count and event. A
        // name that matches no branch, such as "" or "default opener", adds nothing to the
        // comparisons above.
        if (effect.startsWith(QLatin1String("copied "))) {
            const QByteArrayList targets = offeredTargets();
            const bool secure = effect == QLatin1String("copied secure");
            // Checked both ways: a secure copy must carry the marker and an ordinary copy must
            // not.
            QCOMPARE(targets.contains("org.nspasteboard.ConcealedType"), secure);
            if (effect == QLatin1String("copied text")) {
                QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("hello text"));
            } else if (effect == QLatin1String("copied html")) {
                QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("caf\xc3\xa9 html"));
                QCOMPARE(xclipOut("text/html"), html);
            } else if (effect == QLatin1String("copied png")) {
                QCOMPARE(xclipOut("image/png"), test::pngBytes());
                QVERIFY(!targets.contains("UTF8_STRING"));
            } else if (effect == QLatin1String("copied file")) {
                // Looks for the encoded URL, in which the space of "report one.txt" is %20, and
                // tolerates whatever line ending surrounds it.
                QVERIFY(xclipOut("text/uri-list").contains(QUrl::fromLocalFile(scene.files.at(0)).toEncoded()));
            } else if (effect == QLatin1String("copied secure")) {
                QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("hunter2"));
                QCOMPARE(xclipOut("x-kde-passwordManagerHint"), QByteArray("secret"));
            } else if (effect == QLatin1String("copied paths")) {
                QCOMPARE(QString::fromUtf8(xclipOut("UTF8_STRING")), scene.files.join(QLatin1Char('\n')));
            }
            // Copying paths is left out of the use count check; each of the other copies must add
            // exactly one.
            if (effect != QLatin1String("copied paths"))
                QCOMPARE(scene.useCount(entry), uses + 1);
            QVERIFY(rig.takeEvents().contains(QStringLiteral("operation_result operation=copy outcome=succeeded")));
        } else if (effect == QLatin1String("typed text stored")) {
            QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("typed words"));
            // Copying the typed text must also create a history entry, so the count grows by one.
            QCOMPARE(scene.historyCount(), entries + 1);
        } else if (effect == QLatin1String("return copies")) {
            // Return in the Reveal copies the revealed entry.
            model.copyRevealedItem();
            QVERIFY(rig.waitUntilSettled());
            QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("hello text"));
            // The baseline dates from before the Reveal, so a total of one more means that
            // revealing did not count as a use and copying did.
            QCOMPARE(scene.useCount(entry), uses + 1);
        } else if (effect == QLatin1String("export started")) {
            QVERIFY(rig.takeEvents().contains(QStringLiteral("operation_result operation=export outcome=started")));
        } else if (effect == QLatin1String("deleted")) {
            QVERIFY(!after);
            // The unlocked state has to go along with the entry, not linger under its id.
            QVERIFY(!rig.session().isUnlocked(id, ClipboardDataSource::history));
        } else if (effect == QLatin1String("confirm deletion")) {
            // No id is passed: the model has to remember which snippet the open confirmation is
            // about.
            model.handleAction(ClipboardItemAction::confirmDeleteSnippet);
            QVERIFY(rig.waitUntilSettled());
            QCOMPARE(rig.presentation(), QStringLiteral("none"));
            // The Scene holds a single snippet, so success means that both the store and the
            // library's loaded list are empty.
            QVERIFY(offGuiThread([&] { return scene.history->snippetRecords(QString()); }).isEmpty());
            QVERIFY(rig.library().snippets().isEmpty());
        } else if (effect == QLatin1String("secure now") || effect == QLatin1String("ordinary now")) {
            QCOMPARE(after->isSecure(), effect == QLatin1String("secure now"));
            // The search reloaded and kept its selection.
            QCOMPARE(model.search()->selectedItemID(), std::optional(id));
            QCOMPARE(model.search()->item(id)->record().isSecure, effect == QLatin1String("secure now"));
        } else if (effect == QLatin1String("plain now") || effect == QLatin1String("rich now")) {
            const bool plain = effect == QLatin1String("plain now");
            QCOMPARE(after->items.first().usesPlainText(), plain);
            // The two properties move together: after converting, the entry uses plain text and
            // can be reverted; after reverting, neither holds.
            QCOMPARE(canRevertToRichText(*after), plain);
            QCOMPARE(model.search()->selectedItemID(), std::optional(id));
            QCOMPARE(model.search()->item(id)->canRevertToRichText(), plain);
        } else if (effect == QLatin1String("opened link")) {
            // Comparing the whole list also proves that the link was opened once and nothing else
            // with it.
            QCOMPARE(rig.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
        } else if (effect == QLatin1String("opened second file")) {
            QCOMPARE(rig.opened, QList<QUrl>{QUrl::fromLocalFile(scene.files.at(1))});
        } else if (effect == QLatin1String("shown")) {
            // The request reaches the fake file manager over the session bus and may arrive after
            // the model has settled, so this polls instead of checking once.
            QTRY_VERIFY(!m_fileManager.shownItems().isEmpty());
            // One request must name both files in the entry's order. The extra parentheses keep
            // the commas of the braced list from splitting the macro's arguments.
            QCOMPARE(m_fileManager.shownItems().last(),
                     (QStringList{QString::fromUtf8(QUrl::fromLocalFile(scene.files.at(0)).toEncoded()),
                                  QString::fromUtf8(QUrl::fromLocalFile(scene.files.at(1)).toEncoded())}));
        } else if (effect == QLatin1String("unlocked")) {
            QVERIFY(rig.session().isUnlocked(id, ClipboardDataSource::history));
        } else if (effect == QLatin1String("locked")) {
            QVERIFY(!rig.session().isUnlocked(id, ClipboardDataSource::history));
        }
    }
};

int main(int argc, char **argv)
{
    // Has to exist before the test object, whose members and rows use Qt's event loop and display
    // connection. Being declared first, it is also destroyed last.
    QApplication app(argc, argv);
    TestClipboardActionEffects test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardactioneffects.moc"
