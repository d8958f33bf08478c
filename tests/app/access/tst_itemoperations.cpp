// test-labels: x11
// The item operations over a real history and the real system clipboard: authorized entries are
// copied back and another X client reads exactly the stored formats and bytes; secure content goes
// out marked, also when the entry was deleted after its authorization; the typed text becomes an
// entry; telemetry counts copies that succeeded or failed and none that were cancelled; text
// conversions keep a secure snippet secure and unlocked.
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/AwaitTask.h"
#include "support/ClipboardOwner.h"
#include "support/EntryFixtures.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/OffGuiThread.h"
#include "support/RichTextFixtures.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>

using namespace lumetra;
using test::newEntry;
using test::offeredTargets;
using test::offGuiThread;
using test::pngBytes;
using test::xclipOut;

namespace {

// What an operation ended with: "done", "noSuchFile", "cancelled" or "failed".
QString outcome(QCoro::Task<> task)
{
    // The wait has to sit inside the try, because an exception that ends the task surfaces there.
    // Turning it into a word lets a test name the expected ending in one QCOMPARE and shows the
    // actual word on a mismatch.
    try {
        test::await(std::move(task));
        return QStringLiteral("done");
    } catch (const OperationCancelled &) {
        // Cancellation gets its own handler ahead of the catch-all, otherwise it would read as
        // "failed" and telemetryOfFailures could not tell the two apart.
        return QStringLiteral("cancelled");
    } catch (const FileError &error) {
        return error.code() == FileErrorCode::fileNoSuchFile ? QStringLiteral("noSuchFile") : QStringLiteral("failed");
    } catch (...) {
        return QStringLiteral("failed");
    }
}

// Everything on disk goes under dir/name, so the histories "main" and "broken" share neither
// database path, temporary files nor settings. The returned options keep a reference to prompts,
// so the counter must outlive any history created from them.
ClipboardHistory::Options historyOptions(const QTemporaryDir &dir, const QString &name, std::atomic<int> &prompts)
{
    ClipboardDatabaseConfiguration configuration;
    configuration.url = QUrl::fromLocalFile(dir.filePath(name + QStringLiteral("/clipboard.db")));
    configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
    configuration.temporaryFiles = QUrl::fromLocalFile(dir.filePath(name + QStringLiteral("/Lumetra Files")));
    ClipboardHistory::Options options;
    options.configuration = configuration;
    options.settings = std::make_shared<UserDefaults>(dir.filePath(name + QStringLiteral("/history.json")));
    // Authentication succeeds by returning without throwing, and the only trace is the count. The
    // counter is atomic so that the callback may run on a thread other than the one reading it.
    options.authenticateItem = [&prompts](std::stop_token) { ++prompts; };
    return options;
}

} // namespace

// The tests share one history, clipboard, telemetry backend and unlock session, set up once.
// Nothing resets them between tests, so a test compares against a baseline it took itself (record
// count, prompts, revision) and empties the event list before the next one runs.
class TestItemOperations : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    WorkerPools m_pools;
    std::unique_ptr<UserDefaults> m_defaults;
    // Shared with AppTelemetry, so the tests can read here what the telemetry object reported.
    std::shared_ptr<test::FakeTelemetryBackend> m_backend = std::make_shared<test::FakeTelemetryBackend>();
    std::unique_ptr<AppTelemetry> m_telemetry;
    std::shared_ptr<SystemClipboard> m_clipboard;
    std::shared_ptr<ClipboardHistory> m_history;
    std::unique_ptr<test::ItemActions> m_actions;
    // Points into *m_actions and owns nothing. It is null before initTestCase and is cleared again
    // just before m_actions is destroyed.
    ItemActionHandler *m_handler = nullptr;
    // Members are destroyed in reverse order, so this counter goes first although the history's
    // authentication callback refers to it. cleanupTestCase drops the fixture's history before
    // that happens.
    std::atomic<int> m_prompts{0};

    // Writes straight to the store without going through the handler. Callers must use the
    // returned entry, since the id and the access count they check later are taken from it.
    ClipboardEntry save(const ClipboardEntry &entry)
    {
        return offGuiThread([&] { return m_history->store()->history().saveHistoryEntry(entry); });
    }
    // The result is dereferenced without a check, so id must still exist in the given source: call
    // this before deleting the entry.
    ClipboardEntryDetails shown(const QUuid &id, ClipboardDataSource source = ClipboardDataSource::history)
    {
        return *offGuiThread([&] { return m_history->details(id, source); });
    }
    // Fixed to the copy action. The conversion tests call the handler's authorize themselves
    // because they need another action.
    ItemActionHandler::AuthorizedItem authorize(const ClipboardEntryDetails &details)
    {
        return test::await(m_handler->authorize(details, ClipboardItemAction::copy, {}, {}));
    }
    // Returns everything the backend recorded since the last call, not just copies, and empties
    // the list. Some tests call it only to discard events, so that a later comparison with an
    // exact list sees nothing left over.
    QStringList copyEvents()
    {
        QStringList events = m_backend->events;
        m_backend->events.clear();
        return events;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both the watcher and the outside client that reads the clipboard need a display. A
        // failure here makes Qt Test skip the test functions instead of letting each one fail on
        // its own.
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        m_telemetry = std::make_unique<AppTelemetry>(*m_defaults, m_backend);
        m_telemetry->start();
        auto watcher = std::make_shared<X11ClipboardWatcher>();
        QVERIFY(watcher->isValid());
        m_clipboard = std::make_shared<SystemClipboard>(*m_defaults, watcher);
        m_history = ClipboardHistory::create(m_clipboard, ClipboardStorage::inMemory,
                                             historyOptions(m_dir, QStringLiteral("main"), m_prompts));
        // Must come before the first test, since the helpers go through store() without checking
        // it.
        offGuiThread([&] { m_history->prepare(std::chrono::nanoseconds(0)); });
        m_actions = std::make_unique<test::ItemActions>(m_history, m_pools, *m_telemetry);
        m_handler = &m_actions->handler;
        m_actions->session.beginPresentation(ItemUnlockSession::Presentation::clipboard);
        // Drops whatever start-up reported; the first test expects exactly one event.
        copyEvents();
    }
    void cleanupTestCase()
    {
        m_handler = nullptr;
        m_actions.reset();
        // With the handler gone, the pools are drained before the history and the clipboard are
        // released, so no queued task is still running when the fixture lets go of them.
        m_pools.data.waitForDone();
        m_pools.waits.waitForDone();
        m_history.reset();
        m_clipboard.reset();
    }

    void copiesStoredFormats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text") << "text";
        QTest::newRow("html") << "html";
        QTest::newRow("png") << "png";
    }
    void copiesStoredFormats()
    {
        QFETCH(QString, kind);
        // The two escaped bytes are the UTF-8 form of é, so a change of encoding on the way out
        // would alter the result. The space after them matters: a C++ hex escape takes in all hex
        // digits that follow it.
        const QByteArray html("<p>caf\xc3\xa9 <b>html</b></p>");
        QList<ClipboardRepresentation> representations;
        if (kind == QLatin1String("png"))
            representations = {{QStringLiteral("public.png"), pngBytes()}};
        else
            representations = {{kPlainTextType, QByteArray("caf\xc3\xa9 text")}};
        // HTML is added next to the plain text, not in its place, so this row has two
        // representations and both must be readable afterwards.
        if (kind == QLatin1String("html"))
            representations.append({QStringLiteral("public.html"), html});
        const ClipboardEntry entry = save(newEntry({ClipboardItem(representations, false)}, false));

        const ItemActionHandler::AuthorizedItem authorized = authorize(shown(entry.id()));
        // The entry was saved as not secure, so its authorization carries no access.
        QVERIFY(!authorized.access);
        QCOMPARE(outcome(m_handler->copy(authorized, std::nullopt, {})), QStringLiteral("done"));

        const QByteArrayList targets = offeredTargets();
        QVERIFY(!targets.contains("org.nspasteboard.ConcealedType"));
        if (kind == QLatin1String("png")) {
            QCOMPARE(xclipOut("image/png"), pngBytes());
            // The image entry holds no text, so no text target may be made up for it.
            QVERIFY(!targets.contains("UTF8_STRING"));
        } else {
            QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("caf\xc3\xa9 text"));
            // Works in both directions: the html row must offer the target, and the text row must
            // not, as false is then compared with false.
            QCOMPARE(targets.contains("text/html"), kind == QLatin1String("html"));
            if (kind == QLatin1String("html"))
                QCOMPARE(xclipOut("text/html"), html);
        }
        QCOMPARE(copyEvents(), QStringList{QStringLiteral("operation_result operation=copy outcome=succeeded")});
        // A copy counts as an access. The expected number builds on the count that save returned,
        // so an entry saved with 0 must now read 1.
        QCOMPARE(offGuiThread([&] {
                     return m_history->store()->history().historyDetails(entry.id(), false);
                 })->accessedCount(),
                 entry.record.accessedCount + 1);
    }

    void typedTextBecomesAnEntry()
    {
        const QString text = QStringLiteral("typed into the search field");
        const ClipboardEntryDetails typed = m_history->typedTextDetails(text);
        // Counted after the details were made, so the one additional record has to come from the
        // copy and not from typedTextDetails.
        const qsizetype count = offGuiThread([&] { return m_history->store()->history().historyRecords(); }).size();
        QCOMPARE(outcome(m_handler->copy(authorize(typed), std::nullopt, {})), QStringLiteral("done"));
        QCOMPARE(xclipOut("UTF8_STRING"), text.toUtf8());
        const QList<ClipboardRecord> records =
            offGuiThread([&] { return m_history->store()->history().historyRecords(); });
        QCOMPARE(records.size(), count + 1);
        const auto stored = std::find_if(records.cbegin(), records.cend(),
                                         [&](const ClipboardRecord &record) { return record.title == text; });
        QVERIFY(stored != records.cend());
        // typedTextID() takes no argument and so cannot tell two typed texts apart; the stored
        // record needs an id of its own.
        QVERIFY(stored->id != ClipboardRecord::typedTextID());
        QCOMPARE(copyEvents().size(), 1);
    }

    // A secure entry goes out with the markers and KDE's hint, also when it was deleted between
    // its authorization and the copy; an ordinary one deleted meanwhile goes out from the items
    // its authorization loaded.
    void deletedAfterAuthorization_data()
    {
        // The fourth combination, an ordinary entry that is still there, is left out because
        // copiesStoredFormats covers it.
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("secure") << true << false;
        QTest::newRow("secure, deleted meanwhile") << true << true;
        QTest::newRow("ordinary, deleted meanwhile") << false << true;
    }
    void deletedAfterAuthorization()
    {
        QFETCH(bool, secure);
        QFETCH(bool, deleted);
        const QByteArray text = secure ? "hunter2" : "plain words";
        const ClipboardEntry entry = save(newEntry({ClipboardItem::fromText(QString::fromUtf8(text))}, secure));
        const int prompts = m_prompts.load();
        // Authorizing before the deletion is the point of the test: the copy further down has only
        // this object to work from once the entry is gone.
        const ItemActionHandler::AuthorizedItem authorized = authorize(shown(entry.id()));
        QCOMPARE(m_prompts.load(), prompts + (secure ? 1 : 0));
        QCOMPARE(authorized.access.has_value(), secure);
        if (deleted)
            QCOMPARE(outcome(m_handler->deleteItems({entry.id()}, {}, {})), QStringLiteral("done"));
        // Deleting must also end the unlock. The rows expect true for secure and kept, false for
        // secure and deleted, and false for ordinary, which was never unlocked.
        QCOMPARE(m_actions->session.isUnlocked(entry.id(), ClipboardDataSource::history), secure && !deleted);

        QCOMPARE(outcome(m_handler->copy(authorized, std::nullopt, {})), QStringLiteral("done"));
        const QByteArrayList targets = offeredTargets();
        // Expected to follow secure alone, whatever deleted says, so the marking cannot depend on
        // finding the entry in the store at copy time.
        QCOMPARE(targets.contains("org.nspasteboard.ConcealedType"), secure);
        QCOMPARE(targets.contains("org.nspasteboard.TransientType"), secure);
        QCOMPARE(xclipOut("UTF8_STRING"), text);
        if (secure)
            QCOMPARE(xclipOut("x-kde-passwordManagerHint"), QByteArray("secret"));
        // No prompt for the copy itself: the authorization's access is used.
        QCOMPARE(m_prompts.load(), prompts + (secure ? 1 : 0));
        copyEvents();
    }

    // Converting an unlocked secure snippet keeps it secure and unlocked, and the unlock shows the
    // converted content; converting what is already plain saves nothing.
    void conversions()
    {
        const ClipboardItem rich = test::richTextItem(QStringLiteral("Bold words"));
        const SnippetRecord snippet = offGuiThread([&] {
            return m_history->store()->snippets().saveSnippet(std::nullopt, QStringLiteral("Signature"), {rich}, {},
                                                              true, SnippetShortcutUpdate::set(std::nullopt));
        });
        const int prompts = m_prompts.load();
        const ItemActionHandler::AuthorizedItem authorized = test::await(m_handler->authorize(
            shown(snippet.id(), ClipboardDataSource::snippets), ClipboardItemAction::convertToPlainText, {}, {}));
        QVERIFY(authorized.access);
        // True converts to plain text; false, used at the end of this test, goes back to rich
        // text.
        QCOMPARE(outcome(m_handler->convertText(authorized, true, {})), QStringLiteral("done"));
        // One prompt covers both steps: the authorization asks, and the conversion uses the access
        // it gave.
        QCOMPARE(m_prompts.load(), prompts + 1);

        ItemUnlockSession &session = m_actions->session;
        QVERIFY(session.isUnlocked(snippet.id(), ClipboardDataSource::snippets));
        // The session may receive the converted details only after the task has ended, so this
        // polls while events are processed. On a timeout the macro leaves the test, which protects
        // the dereference on the next line.
        QTRY_VERIFY(session.unlockedDetails(snippet.id(), ClipboardDataSource::snippets).has_value());
        const ClipboardEntryDetails unlocked = *session.unlockedDetails(snippet.id(), ClipboardDataSource::snippets);
        QVERIFY(unlocked.isSecure());
        QCOMPARE(unlocked.items.size(), 1);
        QVERIFY(unlocked.items.constFirst().usesPlainText());
        const std::optional<ClipboardEntryDetails> stored =
            offGuiThread([&] { return m_history->store()->snippets().snippetDetails(snippet.id(), true); });
        QVERIFY(stored && stored->isSecure());
        // Compares the session with the store: an unlock still holding the rich items from before
        // the conversion would fail here.
        QCOMPARE(stored->items, unlocked.items);

        // Already plain: nothing is written, the unlock keeps its details.
        const qint64 revision = session.revision();
        // Authorized anew from freshly read details, because the first authorization was made from
        // the rich content.
        const ItemActionHandler::AuthorizedItem again = test::await(m_handler->authorize(
            shown(snippet.id(), ClipboardDataSource::snippets), ClipboardItemAction::convertToPlainText, {}, {}));
        QCOMPARE(outcome(m_handler->convertText(again, true, {})), QStringLiteral("done"));
        // An unchanged update time shows that the store was not written; the unchanged revision
        // below shows the same for the session.
        QCOMPARE(offGuiThread([&] { return m_history->store()->snippets().snippetDetails(snippet.id(), true); })
                     ->snippetRecord()
                     ->updatedAt,
                 stored->snippetRecord()->updatedAt);
        QCOMPARE(session.revision(), revision);
        QVERIFY(session.unlockedDetails(snippet.id(), ClipboardDataSource::snippets).has_value());

        // Back to rich text for a history entry that is not secure.
        const ClipboardEntry entry = save(newEntry({rich}, false, ClipboardPreviewKind::rtf));
        const ItemActionHandler::AuthorizedItem history =
            test::await(m_handler->authorize(shown(entry.id()), ClipboardItemAction::convertToPlainText, {}, {}));
        QCOMPARE(outcome(m_handler->convertText(history, true, {})), QStringLiteral("done"));
        // The authorization is taken again after the conversion, so its details hold the plain
        // state that the reverting starts from.
        const ItemActionHandler::AuthorizedItem converted =
            test::await(m_handler->authorize(shown(entry.id()), ClipboardItemAction::revertToRichText, {}, {}));
        QVERIFY(converted.detail.items.constFirst().usesPlainText());
        QCOMPARE(outcome(m_handler->convertText(converted, false, {})), QStringLiteral("done"));
        const auto reverted =
            offGuiThread([&] { return m_history->store()->history().historyDetails(entry.id(), true); });
        QVERIFY(!reverted->items.constFirst().usesPlainText());
        QVERIFY(!reverted->isSecure());
    }

    // A failed copy is counted as failed; a cancelled one is not counted at all and leaves the
    // clipboard alone.
    void telemetryOfFailures()
    {
        const ClipboardEntry entry = save(newEntry({ClipboardItem::fromText(QStringLiteral("kept"))}, false));
        const ItemActionHandler::AuthorizedItem authorized = authorize(shown(entry.id()));
        // Puts known text on the clipboard, so that the cancelled copy below can be shown to have
        // left it there.
        QCOMPARE(outcome(m_handler->copy(authorized, std::nullopt, {})), QStringLiteral("done"));
        copyEvents();

        CancellationSource cancelled;
        // Cancelled before the copy begins. The authorization that follows does not get this token
        // and so still completes.
        cancelled.cancel();
        const ItemActionHandler::AuthorizedItem other =
            authorize(shown(save(newEntry({ClipboardItem::fromText(QStringLiteral("never out"))}, false)).id()));
        QCOMPARE(outcome(m_handler->copy(other, std::nullopt, cancelled.token())), QStringLiteral("cancelled"));
        QCOMPARE(copyEvents(), QStringList());
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("kept"));

        // A history whose store is gone fails to copy.
        std::atomic<int> prompts{0};
        // Uses the same clipboard as the main history but its own database on disk. The local
        // counter is declared first and so outlives this pointer.
        std::shared_ptr<ClipboardHistory> broken = ClipboardHistory::create(
            m_clipboard, ClipboardStorage::disk, historyOptions(m_dir, QStringLiteral("broken"), prompts));
        offGuiThread([&] { broken->prepare(std::chrono::nanoseconds(0)); });
        // Reports to the shared telemetry object, which is why copyEvents() also sees what this
        // second handler does.
        test::ItemActions handlerItems(broken, m_pools, *m_telemetry);
        ItemActionHandler &handler = handlerItems.handler;
        const ClipboardEntry stored = offGuiThread([&] { return broken->store()->history().saveHistoryEntry(entry); });
        // Done while the store still works, so that the failure falls on the copy and not on the
        // authorization.
        const ItemActionHandler::AuthorizedItem doomed = test::await(
            handler.authorize(*offGuiThread([&] { return broken->details(stored.id(), ClipboardDataSource::history); }),
                              ClipboardItemAction::copy, {}, {}));
        test::breakStore(broken);
        QCOMPARE(outcome(handler.copy(doomed, std::nullopt, {})), QStringLiteral("failed"));
        QCOMPARE(copyEvents(), QStringList{QStringLiteral("operation_result operation=copy outcome=failed")});
        // Drains the pools while the local handler, history and counter still exist, as tasks
        // started for them may not have finished.
        m_pools.data.waitForDone();
        m_pools.waits.waitForDone();
    }
};

int main(int argc, char **argv)
{
    // Declared before the test object, so the application exists for the whole life of the
    // clipboard objects and is destroyed last.
    QApplication app(argc, argv);
    TestItemOperations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_itemoperations.moc"
