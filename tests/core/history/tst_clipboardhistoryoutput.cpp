// test-labels: session-services
// The history service's item details, unlocking and copying back, over a scripted capture source
// that keeps every write: what is written for plain, secure, vanished, edited and typed-text
// entries, when authentication is asked for, how uses are counted, and what a failure leaves.
#include "core/history/ClipboardHistory.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/settings/UserDefaults.h"
#include "platform/sqlite/SqlConnection.h"
#include "platform/support/Errors.h"
#include "support/FakeClipboardProvider.h"
#include "support/FakeFprintd.h"
#include "support/FakePasswordPrompt.h"
#include "support/OffGuiThread.h"
#include "support/PamServices.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lumetra;
using test::FakeClipboardProvider;
using test::offGuiThread;
using test::pngBytes;

namespace {

using Writes = QList<QList<ClipboardWriteItem>>;

// The two marker types a secure item carries besides its text. textWrite adds both with empty
// data, so it is their presence that is expected, not a value.
const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
const QString transient = QStringLiteral("org.nspasteboard.TransientType");

// The form in which the SQL below names an entry: upper case without braces. QUuid::toString gives
// lower case and SQLite compares text by case unless told otherwise, so without toUpper the
// statements would miss the rows that the store wrote.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// One item in three formats, so that a copy can be checked to bring back every stored format with
// its own bytes and not just the plain text.
ClipboardItem richItem()
{
    return ClipboardItem({{kPlainTextType, QByteArray("plain")},
                          {QStringLiteral("public.html"), QByteArray("<b>plain</b>")},
                          {QStringLiteral("public.png"), pngBytes()}},
                         false);
}

// Builds the expected side of the comparisons with provider->writes(). The representations keep
// the order in which they are passed.
ClipboardWriteItem writeItem(const QList<std::pair<QString, QByteArray>> &representations)
{
    ClipboardWriteItem item;
    for (const auto &[type, data] : representations)
        item.representations.append({type, data});
    return item;
}
// The expected write of one text item. The markers belong to the item and not to the write as a
// whole: a secure entry with two items is expected as two calls with `secure` set, each with its
// own pair of markers.
ClipboardWriteItem textWrite(const QByteArray &text, bool secure = false)
{
    ClipboardWriteItem item = writeItem({{kPlainTextType, text}});
    if (secure) {
        item.representations.append({concealed, {}});
        item.representations.append({transient, {}});
    }
    return item;
}

// An entry that is not stored yet, dated a minute back. Tests rely on the use count of 2: after
// one copy it has to read 3, and typedTextBecomesANewEntryEachTime tells the stored entry from the
// copied ones by it.
ClipboardEntry newEntry(const QList<ClipboardItem> &items, bool secure = false, const QUuid &id = QUuid::createUuid())
{
    ClipboardRecord record;
    record.id = id;
    record.title = QStringLiteral("Entry");
    record.date = QDateTime::currentDateTimeUtc().addSecs(-60);
    record.capturedAt = record.date;
    record.accessedCount = 2;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = secure;
    return {record, items};
}

// Why an operation failed, for tables.
enum class Failure { none, cancelled, refused, noSuchFile, invalidValue, readNoSuchFile, writeFailed, other };

// Runs `work` and turns its outcome into a value that a table row can name. An exception that is
// not singled out becomes `other`, which no row expects, so a surprise fails the comparison
// instead of ending the test function.
template <typename Work> Failure failureOf(Work work)
{
    try {
        work();
        return Failure::none;
    } catch (const OperationCancelled &) {
        return Failure::cancelled;
    } catch (const ItemAuthenticationError &) {
        return Failure::refused;
    } catch (const FileError &error) {
        // The two codes for a missing file stay apart, because they come from different places:
        // failuresWriteAndCountNothing expects readNoSuchFile for a payload file that is not
        // there, and noSuchFile in its place would fail that row.
        switch (error.code()) {
        case FileErrorCode::fileNoSuchFile:
            return Failure::noSuchFile;
        case FileErrorCode::coderInvalidValue:
            return Failure::invalidValue;
        case FileErrorCode::fileReadNoSuchFile:
            return Failure::readNoSuchFile;
        case FileErrorCode::fileWriteUnknown:
            return Failure::writeFailed;
        default:
            return Failure::other;
        }
    } catch (...) {
        return Failure::other;
    }
}

// One service over the scripted source, with counted authentication that can be refused.
struct Fixture {
    // Sets up the whole service before a test touches it. The callbacks hold `this`, so the
    // fixture has to stay where it is while the history lives; its atomic members already keep it
    // from being copied or moved.
    Fixture()
    {
        ClipboardDatabaseConfiguration configuration;
        configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/data/clipboard.db"));
        configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Lumetra Files"));
        ClipboardHistory::Options options;
        options.configuration = configuration;
        options.settings = std::make_shared<UserDefaults>(folder.path() + QStringLiteral("/settings.json"));
        // Counts before it refuses, so a refused prompt is still a prompt that was asked: the
        // refused rows of secureCopiesCarryTheMarkers expect a count of 1.
        options.authenticateItem = [this](std::stop_token) {
            ++itemPrompts;
            if (refuse)
                throw ItemAuthenticationError(ItemAuthenticationError::Case::failed);
        };
        // Counted apart from the item prompt, which lets unlockAuthenticatesForExistingItems see
        // which of the two operations an unlock used.
        options.authenticateRequest = [this](ItemAuthenticationRequest &, std::stop_token) {
            ++requestPrompts;
            if (refuse)
                throw ItemAuthenticationError(ItemAuthenticationError::Case::failed);
        };
        history = ClipboardHistory::create(provider, ClipboardStorage::inMemory, std::move(options));
        // Done here once, before a helper reaches for history->store().
        offGuiThread([&] { history->prepare(std::chrono::seconds(0)); });
    }

    // Writes straight to the store and so past the service's authentication: saving a secure entry
    // raises no prompt count. Tests go on with the returned entry, which is the one the store
    // holds, and not with the argument.
    ClipboardEntry save(const ClipboardEntry &entry)
    {
        return offGuiThread([&] { return history->store()->history().saveHistoryEntry(entry); });
    }
    ClipboardEntry save(const QList<ClipboardItem> &items, bool secure = false)
    {
        return save(newEntry(items, secure));
    }
    // A snippet with the identifier `id` holding `text`, its rows written as a save writes them
    // (the payload is made by saving a history entry, which is then removed).
    void addSnippet(const QUuid &id, const QString &text, bool secure)
    {
        // The source entry gets a random identifier from newEntry. Callers pass an `id` that a
        // history entry already uses, so a source saved under `id` would collide with that entry,
        // and the deletions at the end would take it away.
        const ClipboardEntry source = save({ClipboardItem::fromText(text)});
        offGuiThread([&] {
            history->store()->database().withConnection([&](SqlConnection &connection) {
                const QString uuid = uuidText(id);
                const QString sourceUuid = uuidText(source.id());
                // The snippet starts with a use count of 4 where history entries start with 2. The
                // difference lets a test see which collection a use was counted in when both hold
                // the same identifier.
                connection.execute(QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, "
                                                  "contentType, accessedCount, timestamp, requiresAuthentication, "
                                                  "capturedAt) VALUES (?, 'snippets', NULL, ?, 'plainText', 4, "
                                                  "100.0, ?, 100.0)"),
                                   uuid, text, secure);
                // Copies the payload together with its formatVersion, so the snippet's content is
                // read back in the format in which the save wrote it; only the identifier and the
                // collection change.
                connection.execute(QStringLiteral("INSERT INTO entry_payloads (entryID, collection, formatVersion, "
                                                  "payload) SELECT ?, 'snippets', formatVersion, payload FROM "
                                                  "entry_payloads WHERE entryID = ? AND collection = 'history'"),
                                   uuid, sourceUuid);
                connection.execute(QStringLiteral("INSERT INTO snippet_details (entryID, name, normalizedName, "
                                                  "normalizedText, updatedAt, sortOrder) VALUES (?, 'Snippet', "
                                                  "'snippet', '', 100.0, 1024)"),
                                   uuid);
                // Takes the source entry away again, so the history holds just what the test
                // itself saved. The random identifier makes it sufficient to match by identifier
                // without naming the collection.
                connection.execute(QStringLiteral("DELETE FROM entry_payloads WHERE entryID = ?"), sourceUuid);
                connection.execute(QStringLiteral("DELETE FROM entries WHERE uuid = ?"), sourceUuid);
            });
        });
    }
    // Deletes in SQL, as if the item had gone after the caller listed it. The statements do not
    // name a collection, so a history entry and a snippet that share `id` lose their rows
    // together.
    void remove(const QUuid &id)
    {
        offGuiThread([&] {
            history->store()->database().withConnection([&](SqlConnection &connection) {
                connection.execute(QStringLiteral("DELETE FROM entry_payloads WHERE entryID = ?"), uuidText(id));
                connection.execute(QStringLiteral("DELETE FROM entries WHERE uuid = ?"), uuidText(id));
            });
        });
    }

    // Gives nullopt when the collection asked has no such entry. It raises no prompt: a secure
    // entry comes back without its items, which is why tests read protected content through
    // fullDetails instead.
    std::optional<ClipboardEntryDetails> details(const QUuid &id,
                                                 ClipboardDataSource source = ClipboardDataSource::history)
    {
        return offGuiThread([&] { return history->details(id, source); });
    }
    // Gives nullopt for an item that does not exist, but throws when the prompt is refused. A test
    // that expects a refusal therefore wraps the call in failureOf.
    std::optional<ItemAccess> unlock(const QUuid &id, ClipboardDataSource source = ClipboardDataSource::history)
    {
        return offGuiThread([&] { return history->unlock(id, source); });
    }
    // Reads the content through an access that was already given, without a further prompt. The
    // result is nullopt once the item is gone.
    std::optional<ClipboardEntryDetails> fullDetails(const ItemAccess &access)
    {
        return offGuiThread([&] { return access.details(); });
    }
    // The stored use count of a history entry or snippet (-1 when it is gone).
    qint64 uses(const QUuid &id, ClipboardDataSource source = ClipboardDataSource::history)
    {
        // Asks for the locked details, which never prompt here. secureCopiesCarryTheMarkers relies
        // on that: it reads the count between resetting the prompt counter and checking it.
        const auto found = details(id, source);
        return found ? found->accessedCount() : -1;
    }
    // Read from the store and not through a search, so the list holds stored entries alone.
    QList<ClipboardRecord> records()
    {
        return offGuiThread([&] { return history->store()->history().historyRecords(); });
    }
    // Copies an entry back and reports how it ended. The exception is caught outside offGuiThread,
    // so it has to travel back from the work done there. The default `stop` is a token without a
    // source, on which no stop can be requested.
    Failure copy(const ClipboardEntry &entry, const std::optional<QList<ClipboardItem>> &replacement = std::nullopt,
                 const std::optional<ItemAccess> &access = std::nullopt,
                 ClipboardDataSource source = ClipboardDataSource::history, std::stop_token stop = {})
    {
        return failureOf(
            [&] { offGuiThread([&] { history->prepareOutput(entry, replacement, access, source, stop); }); });
    }
    // Both kinds of prompt together, for tests in which nothing at all may be asked.
    int prompts() const { return itemPrompts + requestPrompts; }

    // Members are destroyed in reverse order, so the folder, being first, is removed only after
    // the history has been released.
    QTemporaryDir folder;
    std::shared_ptr<FakeClipboardProvider> provider = std::make_shared<FakeClipboardProvider>();
    std::shared_ptr<ClipboardHistory> history;
    // Atomic because the work that raises the counters runs through offGuiThread while the test
    // reads and resets them from its own thread. The same holds for `refuse`, which a test may
    // switch between two calls.
    std::atomic<int> itemPrompts{0};
    std::atomic<int> requestPrompts{0};
    std::atomic<bool> refuse{false};
};

// Which access a copy is given. snippetWithSameID stands for the same identifier in the collection
// that is not being copied, so in the snippet rows it is an access to the history entry.
enum class AccessKind { none, fitting, otherItem, snippetWithSameID, otherStore };

} // namespace

// QTest::addColumn and QFETCH need these types known to the meta-type system. The macro has to
// stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(AccessKind)

class TestClipboardHistoryOutput : public QObject {
    Q_OBJECT

    test::PamServices m_pam;

private Q_SLOTS:
    // Qt Test runs this before the first test function and runs none of them when it fails, so
    // without usable PAM services the whole class stops here.
    void initTestCase() { QVERIFY(m_pam.isValid()); }

    // ---- Details, unlocking and item access

    void detailsHideProtectedContent()
    {
        Fixture f;
        const ClipboardEntry plain = f.save({ClipboardItem::fromText(QStringLiteral("open"))});
        const ClipboardEntry secure = f.save({ClipboardItem::fromText(QStringLiteral("hidden"))}, true);

        QCOMPARE(f.details(QUuid::createUuid()), std::nullopt);
        // A history identifier asked as a snippet is no snippet.
        QCOMPARE(f.details(plain.id(), ClipboardDataSource::snippets), std::nullopt);
        QCOMPARE(f.details(plain.id())->items, plain.items);

        // A locked item still gives details and not nullopt: the caller learns that the item
        // exists and is secure, but gets an empty item list.
        const auto locked = f.details(secure.id());
        QVERIFY(locked && locked->isSecure());
        QVERIFY(locked->items.isEmpty());
        QCOMPARE(f.prompts(), 0);
    }

    void unlockAuthenticatesForExistingItems()
    {
        Fixture f;
        const ClipboardEntry secure = f.save({ClipboardItem::fromText(QStringLiteral("hidden"))}, true);

        // Nothing to unlock: no prompt.
        QCOMPARE(f.unlock(QUuid::createUuid()), std::nullopt);
        QCOMPARE(f.unlock(secure.id(), ClipboardDataSource::snippets), std::nullopt);
        QCOMPARE(f.prompts(), 0);

        // Refused: the failure reaches the caller and no access is made; a later unlock asks again.
        f.refuse = true;
        QCOMPARE(failureOf([&] { f.unlock(secure.id()); }), Failure::refused);
        QCOMPARE(f.itemPrompts.load(), 1);
        f.refuse = false;
        const std::optional<ItemAccess> access = f.unlock(secure.id());
        QCOMPARE(f.itemPrompts.load(), 2);
        QVERIFY(access);
        // An access names a store, an identifier and a collection. These three decide later
        // whether it spares a prompt, and secureCopiesCarryTheMarkers has a mismatch row for each.
        QCOMPARE(access->id(), secure.id());
        QVERIFY(access->store() == f.history->store());
        QCOMPARE(access->source(), ClipboardDataSource::history);
        QCOMPARE(f.fullDetails(*access)->items, secure.items);

        // A prepared request is used instead of the item prompt.
        const auto request = std::make_shared<ItemAuthenticationRequest>(ItemAuthenticationRequest::Method::password);
        // The request count goes from 0 to 1 while the item count stays at 2, one refused and one
        // accepted unlock from above.
        QVERIFY(offGuiThread([&] { return f.history->unlock(secure.id(), ClipboardDataSource::history, request); }));
        QCOMPARE(f.requestPrompts.load(), 1);
        QCOMPARE(f.itemPrompts.load(), 2);

        // A stop request during the prompt gives no access.
        std::stop_source stop;
        // Stopped before unlock is even called. The fixture's callback ignores its token and would
        // succeed, so the cancellation has to come from the service.
        stop.request_stop();
        QCOMPARE(failureOf([&] {
                     offGuiThread(
                         [&] { f.history->unlock(secure.id(), ClipboardDataSource::history, {}, stop.get_token()); });
                 }),
                 Failure::cancelled);
    }

    // The default request operation runs the prepared password request through PAM.
    void unlockThroughAPasswordRequest_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<Failure>("expected");
        QTest::newRow("password accepted") << "test-permit" << Failure::none;
        QTest::newRow("password refused") << "test-deny" << Failure::refused;
    }
    void unlockThroughAPasswordRequest()
    {
        QFETCH(QString, service);
        QFETCH(Failure, expected);
        QTemporaryDir folder;
        ClipboardDatabaseConfiguration configuration;
        configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/clipboard.db"));
        configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"));
        // The item prompt must not be used when a request is given.
        std::atomic<int> itemPrompts{0};
        // authenticateRequest is left unset, unlike in Fixture, and this is what brings the
        // default operation into play. The item prompt is still replaced, so that a wrong turn
        // would be counted.
        ClipboardHistory::Options options;
        options.configuration = configuration;
        options.authenticateItem = [&](std::stop_token) { ++itemPrompts; };
        const auto history = ClipboardHistory::create(std::make_shared<FakeClipboardProvider>(),
                                                      ClipboardStorage::inMemory, std::move(options));
        ClipboardEntry entry = newEntry({ClipboardItem::fromText(QStringLiteral("hidden"))}, true);
        offGuiThread([&] { entry = history->store()->history().saveHistoryEntry(entry); });

        const auto prompt = std::make_shared<test::FakePasswordPrompt>(test::FakePasswordPrompt::Behaviour::answer);
        const AuthenticationSettings settings = m_pam.settings(service, prompt);
        // The request carries the context it is to be authenticated with, built from the PAM
        // service of the row and a prompt that answers by itself.
        const auto request = std::make_shared<ItemAuthenticationRequest>(
            ItemAuthenticationRequest::Method::password, std::make_shared<AuthenticationContext>(settings));

        std::optional<ItemAccess> access;
        // When unlock throws, the assignment never happens and `access` stays empty, which the
        // check after it uses for the refused row.
        QCOMPARE(failureOf([&] {
                     access = offGuiThread(
                         [&] { return history->unlock(entry.id(), ClipboardDataSource::history, request); });
                 }),
                 expected);
        QCOMPARE(access.has_value(), expected == Failure::none);
        // One question in both rows: a refused password is not asked for a second time within the
        // same unlock.
        QCOMPARE(prompt->askCount(), 1);
        QCOMPARE(itemPrompts.load(), 0);
    }

    void accessReadsOnlyItsOwnItem()
    {
        Fixture f;
        const ClipboardEntry secure = f.save({ClipboardItem::fromText(QStringLiteral("history"))}, true);
        // The snippet shares the identifier of the history entry but holds another text. An access
        // that looked up the identifier alone could return the wrong content, and the texts would
        // show it.
        f.addSnippet(secure.id(), QStringLiteral("snippet"), true);

        // Dereferenced without a check, since both items exist and the fixture does not refuse, so
        // each unlock has an access to give.
        const ItemAccess historyAccess = *f.unlock(secure.id());
        const ItemAccess snippetAccess = *f.unlock(secure.id(), ClipboardDataSource::snippets);
        QCOMPARE(snippetAccess.source(), ClipboardDataSource::snippets);
        QCOMPARE(f.fullDetails(historyAccess)->items, secure.items);
        QCOMPARE(f.fullDetails(snippetAccess)->items, QList{ClipboardItem::fromText(QStringLiteral("snippet"))});

        // Still usable after the protection was turned off; worth nothing once the item is gone.
        offGuiThread([&] { f.history->store()->history().setHistoryProtection(secure.id(), false); });
        QCOMPARE(f.fullDetails(historyAccess)->items, secure.items);
        f.remove(secure.id());
        QCOMPARE(f.fullDetails(historyAccess), std::nullopt);
    }

    // ---- Copying back

    void copiesTheStoredFormatsAndCountsTheUse()
    {
        Fixture f;
        const ClipboardEntry entry = f.save({richItem(), ClipboardItem::fromText(QStringLiteral("second"))});
        const qint64 before = f.uses(entry.id());

        QCOMPARE(f.copy(entry), Failure::none);
        const QList<QList<ClipboardWriteItem>> writes = f.provider->writes();
        // One write for the whole entry. Its two items go out together in stored order, the first
        // with its three formats; a write per item would make the size 2.
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first(), (QList<ClipboardWriteItem>{writeItem({{kPlainTextType, "plain"},
                                                                       {QStringLiteral("public.html"), "<b>plain</b>"},
                                                                       {QStringLiteral("public.png"), pngBytes()}}),
                                                            textWrite("second")}));
        QCOMPARE(f.uses(entry.id()), before + 1);
        // The use moves the entry; nothing new is stored.
        QCOMPARE(f.records().size(), 1);
        QCOMPARE(f.prompts(), 0);
    }

    void secureCopiesCarryTheMarkers_data()
    {
        QTest::addColumn<ClipboardDataSource>("source");
        QTest::addColumn<AccessKind>("access");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<Failure>("expected");
        // Six rows for each collection, twelve in all. An access spares the prompt only if its
        // store, identifier and collection all fit. One that does not fit is no error: the copy
        // asks once, as it does with no access, and then succeeds.
        for (const ClipboardDataSource collection : {ClipboardDataSource::history, ClipboardDataSource::snippets}) {
            const char *name = collection == ClipboardDataSource::snippets ? "snippet" : "history";
            QTest::addRow("%s, fitting access", name)
                << collection << AccessKind::fitting << false << 0 << Failure::none;
            QTest::addRow("%s, no access", name) << collection << AccessKind::none << false << 1 << Failure::none;
            QTest::addRow("%s, access of another item", name)
                << collection << AccessKind::otherItem << false << 1 << Failure::none;
            QTest::addRow("%s, access of the other collection", name)
                << collection << AccessKind::snippetWithSameID << false << 1 << Failure::none;
            QTest::addRow("%s, access of another store", name)
                << collection << AccessKind::otherStore << false << 1 << Failure::none;
            QTest::addRow("%s, refused", name) << collection << AccessKind::none << true << 1 << Failure::refused;
        }
    }
    void secureCopiesCarryTheMarkers()
    {
        QFETCH(ClipboardDataSource, source);
        QFETCH(AccessKind, access);
        QFETCH(bool, refuse);
        QFETCH(int, prompts);
        QFETCH(Failure, expected);
        Fixture f;
        Fixture other;
        // The same identifier in both collections, each with its own secret.
        const ClipboardEntry historyEntry = f.save({ClipboardItem::fromText(QStringLiteral("history one")),
                                                    ClipboardItem::fromText(QStringLiteral("history two"))},
                                                   true);
        f.addSnippet(historyEntry.id(), QStringLiteral("snippet secret"), true);
        const ClipboardEntry unrelated = f.save({ClipboardItem::fromText(QStringLiteral("other"))}, true);
        // Same identifier and same collection as the entry in `f`, so in the history rows the
        // store is the only thing wrong with this access.
        other.save(newEntry({ClipboardItem::fromText(QStringLiteral("elsewhere"))}, true, historyEntry.id()));
        addSnippetIfNeeded(other, historyEntry.id(), source);

        const ClipboardDataSource otherSource =
            source == ClipboardDataSource::snippets ? ClipboardDataSource::history : ClipboardDataSource::snippets;
        std::optional<ItemAccess> given;
        switch (access) {
        case AccessKind::none:
            break;
        case AccessKind::fitting:
            given = f.unlock(historyEntry.id(), source);
            break;
        case AccessKind::otherItem:
            // Always an access to a history entry, so in the snippet rows it differs in its
            // collection as well as in its identifier.
            given = f.unlock(unrelated.id());
            break;
        case AccessKind::snippetWithSameID:
            given = f.unlock(historyEntry.id(), otherSource);
            break;
        case AccessKind::otherStore:
            given = other.unlock(historyEntry.id(), source);
            break;
        }
        // Makes sure that the access for the row exists. If an unlock had given nothing, a
        // mismatch row would quietly repeat the "no access" row and pass without testing anything.
        QVERIFY(access == AccessKind::none || given);
        // The unlocks above prompted too. Without the reset the fitting row would read 1 instead
        // of 0. `refuse` is set only now for the same reason: those unlocks have to succeed.
        f.itemPrompts = 0;
        f.refuse = refuse;
        const qint64 before = f.uses(historyEntry.id(), source);

        // The caller knows only the locked record.
        ClipboardEntry listed = historyEntry;
        listed.items.clear();
        QCOMPARE(f.copy(listed, std::nullopt, given, source), expected);
        QCOMPARE(f.itemPrompts.load(), prompts);
        if (expected != Failure::none) {
            QVERIFY(f.provider->writes().isEmpty());
            QCOMPARE(f.uses(historyEntry.id(), source), before);
            return;
        }
        // The secrets differ between the collections, so content read from the wrong one would be
        // seen here. Each of the two history items is expected with its own markers.
        const QList<ClipboardWriteItem> expectedItems =
            source == ClipboardDataSource::snippets
                ? QList{textWrite("snippet secret", true)}
                : QList{textWrite("history one", true), textWrite("history two", true)};
        QCOMPARE(f.provider->writes(), Writes{expectedItems});
        QCOMPARE(f.uses(historyEntry.id(), source), before + 1);
        // The collection that was not copied keeps its first count: 2 for the history entry, 4 for
        // the snippet.
        QCOMPARE(f.uses(historyEntry.id(), otherSource), source == ClipboardDataSource::snippets ? 2 : 4);
    }

    void replacementItems_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("withAccess");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << false << false << QByteArray("/a/path");
        QTest::newRow("secure with access") << true << true << QByteArray("/a/path");
        // Unlocked here: the caller's replacement was made without the content, so it is ignored.
        QTest::newRow("secure unlocked here") << true << false << QByteArray("stored");
    }
    void replacementItems()
    {
        QFETCH(bool, secure);
        QFETCH(bool, withAccess);
        QFETCH(QByteArray, written);
        Fixture f;
        const ClipboardEntry entry = f.save({ClipboardItem::fromText(QStringLiteral("stored"))}, secure);
        const std::optional<ItemAccess> access = withAccess ? f.unlock(entry.id()) : std::nullopt;
        // The replacement stands for the stored text in the write alone. Whether markers go with
        // it follows from the entry's protection, so "/a/path" is written with them in the secure
        // row, and the use is counted on the stored entry, from 2 to 3.
        QCOMPARE(f.copy(entry, QList{ClipboardItem::fromText(QStringLiteral("/a/path"))}, access), Failure::none);
        QCOMPARE(f.provider->writes(), Writes{{textWrite(written, secure)}});
        QCOMPARE(f.uses(entry.id()), entry.record.accessedCount + 1);
    }

    void writesTheCurrentContent()
    {
        Fixture f;
        const ClipboardEntry listed = f.save({ClipboardItem::fromText(QStringLiteral("before"))});
        ClipboardEntry edited = listed;
        edited.items = {ClipboardItem::fromText(QStringLiteral("after"))};
        // Saved under the same identifier, so the store now holds "after" while `listed` still
        // holds "before". The copy has to take the store's content as long as the entry exists.
        f.save(edited);
        QCOMPARE(f.copy(listed), Failure::none);
        QCOMPARE(f.provider->writes(), Writes{{textWrite("after")}});
    }

    // An item deleted after it was listed: the caller's items go out, judged by the caller's record,
    // and no use is counted.
    void vanishedItems_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("withItems");
        QTest::addColumn<Failure>("expected");
        QTest::newRow("plain") << false << true << Failure::none;
        QTest::newRow("secure, content held by the caller") << true << true << Failure::none;
        // The locked record has no items and the store has no entry left to read them from, so
        // there is nothing to write and the copy fails instead of clearing the clipboard.
        QTest::newRow("secure, locked record only") << true << false << Failure::invalidValue;
    }
    void vanishedItems()
    {
        QFETCH(bool, secure);
        QFETCH(bool, withItems);
        QFETCH(Failure, expected);
        Fixture f;
        const ClipboardEntry entry = f.save({ClipboardItem::fromText(QStringLiteral("gone"))}, secure);
        // Unlocked while the entry still exists, because unlock gives nothing for a missing one.
        // The reset after it leaves the prompts of the copy alone to be checked.
        const std::optional<ItemAccess> access = secure ? f.unlock(entry.id()) : std::nullopt;
        f.itemPrompts = 0;
        f.remove(entry.id());
        ClipboardEntry listed = entry;
        if (!withItems)
            listed.items.clear();

        QCOMPARE(f.copy(listed, std::nullopt, access), expected);
        QCOMPARE(f.prompts(), 0);
        if (expected == Failure::none)
            QCOMPARE(f.provider->writes(), Writes{{textWrite("gone", secure)}});
        else
            QVERIFY(f.provider->writes().isEmpty());
        // The copy writes the caller's items but does not store the vanished entry again.
        QVERIFY(f.records().isEmpty());
    }

    void typedTextBecomesANewEntryEachTime_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain") << false;
        QTest::newRow("secure") << true;
    }
    void typedTextBecomesANewEntryEachTime()
    {
        QFETCH(bool, secure);
        Fixture f;
        // typedTextID marks text that is not stored. Both copies pass the same entry with the same
        // identifier, and each has to be saved under a new one.
        const ClipboardEntry typed =
            newEntry({ClipboardItem::fromText(QStringLiteral("typed"))}, secure, ClipboardRecord::typedTextID());
        // An equal stored entry does not absorb the typed text.
        f.save({ClipboardItem::fromText(QStringLiteral("typed"))});
        QCOMPARE(f.copy(typed), Failure::none);
        QCOMPARE(f.copy(typed), Failure::none);
        QCOMPARE(f.provider->writes(), (Writes{{textWrite("typed", secure)}, {textWrite("typed", secure)}}));

        const QList<ClipboardRecord> records = f.records();
        // The entry saved beforehand and one for each of the two copies.
        QCOMPARE(records.size(), 3);
        QSet<QUuid> ids;
        for (const ClipboardRecord &record : records) {
            QVERIFY(record.id != ClipboardRecord::typedTextID());
            ids.insert(record.id);
            // The stored entry still has its count of 2, while a copied one starts with its first
            // use counted, 2 + 1 = 3.
            if (record.accessedCount == 2)
                continue; // the stored one
            QCOMPARE(record.accessedCount, typed.record.accessedCount + 1);
            QCOMPARE(record.isSecure, secure);
            const auto stored =
                offGuiThread([&] { return f.history->store()->history().historyDetails(record.id, true); });
            QCOMPARE(stored->items, typed.items);
        }
        QCOMPARE(ids.size(), 3);
    }

    void failuresWriteAndCountNothing_data()
    {
        // Picks the fault that the test sets up: 0 stops the token before the copy, 1 replaces the
        // items by a file that does not exist, 2 makes the provider refuse.
        QTest::addColumn<int>("cause");
        QTest::addColumn<Failure>("expected");
        QTest::newRow("cancelled") << 0 << Failure::cancelled;
        QTest::newRow("file payload missing") << 1 << Failure::readNoSuchFile;
        QTest::newRow("provider refuses the write") << 2 << Failure::writeFailed;
    }
    void failuresWriteAndCountNothing()
    {
        QFETCH(int, cause);
        QFETCH(Failure, expected);
        Fixture f;
        const ClipboardEntry entry = f.save({ClipboardItem::fromText(QStringLiteral("kept"))});
        std::stop_source stop;
        std::optional<QList<ClipboardItem>> replacement;
        if (cause == 0)
            stop.request_stop();
        if (cause == 1) {
            // The path lies in the fixture's own folder, where nothing creates such a file, so
            // reading the payload is sure to fail.
            ClipboardFileReference missing;
            missing.originalURL = QUrl::fromLocalFile(f.folder.path() + QStringLiteral("/no such file"));
            replacement = QList{ClipboardItem(
                {ClipboardRepresentation(QStringLiteral("public.file-url"), ClipboardRepresentation::Payload(missing))},
                false)};
        }
        f.provider->failWrites = cause == 2;

        QCOMPARE(f.copy(entry, replacement, std::nullopt, ClipboardDataSource::history, stop.get_token()), expected);
        QVERIFY(f.provider->writes().isEmpty());
        // Still 2. A use counted before the provider had taken the write would read 3 in the last
        // row.
        QCOMPARE(f.uses(entry.id()), entry.record.accessedCount);
    }

private:
    // The other store gets a snippet under the same identifier when the row copies a snippet.
    static void addSnippetIfNeeded(Fixture &other, const QUuid &id, ClipboardDataSource source)
    {
        // The history rows need nothing more, since the test has already saved a history entry
        // under `id` in the other store. Without the snippet, unlocking there would give no access
        // in the snippet rows.
        if (source == ClipboardDataSource::snippets)
            other.addSnippet(id, QStringLiteral("elsewhere"), true);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestClipboardHistoryOutput)
#include "tst_clipboardhistoryoutput.moc"
