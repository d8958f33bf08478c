// The history service's queries and changes over an in-memory store: history search with the
// typed-text record last and the widening by source application, snippet search and order, row
// details, the authorization of protection changes, the change tokens, the welcome content and the
// deletions; a search that narrows the one before finds what a search of every text finds.
#include "core/history/ClipboardHistory.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"
#include "support/FakeClipboardProvider.h"
#include "support/OffGuiThread.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lumetra;
using test::FakeClipboardProvider;
using test::offGuiThread;

namespace {

// historySearch expects the typed-text record to name this identifier as its source, and main sets
// it as the desktop file name before the tests run.
const QString kOwnID = QStringLiteral("com.lumetra.mac");

// A type of its own that is no FileError, so authorizeChange can tell a refused prompt from a
// failure of the store by the handler that catches it.
struct Refused : std::exception {
    const char *what() const noexcept override { return "refused"; }
};

// A single plain-text item, the content of every entry and snippet in these tests.
QList<ClipboardItem> textItems(const QString &text)
{
    return {ClipboardItem::fromText(text)};
}

// One service over a scripted source and a store (in memory unless asked); the prompt is counted
// and can refuse.
struct Fixture {
    // The disk storage matters to the narrowing test, which runs each of its rows on both kinds of
    // store. The prompts are replaced before the service is created, so no test can reach a real
    // one.
    explicit Fixture(ClipboardStorage storage = ClipboardStorage::inMemory)
    {
        configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/clipboard.db"));
        configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/files"));
        ClipboardHistory::Options options;
        options.configuration = configuration;
        // The service and the ages given to store() share one clock, so the dates do not depend on
        // how fast the test runs.
        options.clock = clock;
        // Protection that is taken off, and other access to a secure item, comes through here.
        // `prompts` is the total of both callbacks and markingPrompts the part that came from
        // marking, so the difference is the number of prompts raised here.
        options.authenticateItem = [this](std::stop_token) {
            ++prompts;
            if (refuse)
                throw Refused();
        };
        // Marking an item as secure asks with a reason of its own.
        options.authenticateMarking = [this](std::stop_token) {
            ++prompts;
            ++markingPrompts;
            if (refuse)
                throw Refused();
        };
        history = ClipboardHistory::create(provider, storage, options);
        offGuiThread([&] { history->prepare(std::chrono::nanoseconds(0)); });
    }

    // Stores a history entry directly, `age` seconds old.
    ClipboardRecord store(const QString &text, const std::optional<QString> &source, bool secure, int age)
    {
        // The title and the content are the same text, so a result can be recognised by its title.
        // A smaller age is a later date and comes earlier in the list: age 1 is listed before age
        // 2. Saving goes past the service, so a secure entry costs no prompt.
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = text;
        record.context.sourceAppBundleID = source;
        record.date = clock->currentDateTime().addSecs(-age);
        record.capturedAt = record.date;
        record.previewKind = ClipboardPreviewKind::plainText;
        record.isSecure = secure;
        return offGuiThread([&] {
            return history->store()->history().saveHistoryEntry({record, textItems(text)}).record;
        });
    }
    // Goes through the service and not the store, so a query that is not empty brings the
    // typed-text record as its last result.
    QList<ClipboardRecord> search(const QString &text, std::stop_token stop = {})
    {
        return offGuiThread([&] { return history->historyRecords(text, stop); });
    }
    // Keeps the order that the service gives, which is what the tests of moving snippets compare.
    QStringList snippetNames(const QString &text = {})
    {
        QStringList names;
        for (const SnippetRecord &snippet : offGuiThread([&] { return history->snippetRecords(text); }))
            names.append(snippet.title());
        return names;
    }
    SnippetRecord snippet(const QString &name, const std::optional<QString> &source = std::nullopt,
                          std::optional<bool> secure = std::nullopt)
    {
        // The first argument is absent, which makes a new snippet; newItemsAndAccessSaves passes
        // an identifier there to change one. The body is made from the name, so no two differently
        // named snippets have the same content.
        return offGuiThread([&] {
            return history->saveSnippet(std::nullopt, name, textItems(name + QStringLiteral(" body")), source, secure,
                                        SnippetShortcutUpdate::unchanged());
        });
    }
    // Asks the store for details without content, so it neither prompts nor changes a count. The
    // result is nullopt when the entry does not exist, which is more than "not secure".
    std::optional<bool> isSecure(const QUuid &id, ClipboardDataSource source)
    {
        const auto details = offGuiThread([&] {
            return source == ClipboardDataSource::snippets ? history->store()->snippets().snippetDetails(id, false)
                                                           : history->store()->history().historyDetails(id, false);
        });
        return details ? std::optional(details->isSecure()) : std::nullopt;
    }

    // Declared before the history and so removed after it has been released, which matters when
    // the database is a file in this folder.
    QTemporaryDir folder;
    // Entries are dated by age from this clock's fixed time, however long storing them takes.
    const std::shared_ptr<test::TestClock> clock = std::make_shared<test::TestClock>();
    // Kept as a member because historySearch computes the expected title of the typed-text record
    // from the same configuration as the service.
    ClipboardDatabaseConfiguration configuration;
    std::shared_ptr<FakeClipboardProvider> provider = std::make_shared<FakeClipboardProvider>();
    std::shared_ptr<ClipboardHistory> history;
    std::atomic<int> prompts{0};
    std::atomic<int> markingPrompts{0};
    std::atomic<bool> refuse{false};
};

// The title of the typed-text record follows the query, so it is replaced by a fixed "<typed>". A
// table row can then state its place in the list whatever was searched for.
QStringList titles(const QList<ClipboardRecord> &records)
{
    QStringList result;
    for (const ClipboardRecord &record : records)
        result.append(record.id == ClipboardRecord::typedTextID() ? QStringLiteral("<typed>") : record.title);
    return result;
}

} // namespace

class TestClipboardHistoryQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void historySearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QString typed = QStringLiteral("<typed>");
        const QString secure = ClipboardHistoryTable::secureItemTitle();
        // All four entries, newest first by their ages 1 to 4. The secure one is listed under a
        // fixed title and not under its text "password alpha".
        QTest::newRow("empty lists all, no typed text")
            << QString() << QStringList{"alpha report", secure, "beta notes", "gamma"};
        // The secure entry comes through the space in its application's name.
        QTest::newRow("a space searches") << " " << QStringList{"alpha report", secure, "beta notes", typed};
        // "password alpha" holds the word as well, but it is secure, and neither its application's
        // name nor its identifier contains "alpha".
        QTest::newRow("content; secure content never") << "alpha" << QStringList{"alpha report", typed};
        QTest::newRow("LIKE wildcard is the user's") << "zzz" << QStringList{typed};
        QTest::newRow("name without accents, other case") << "EDITEUR" << QStringList{"alpha report", typed};
        QTest::newRow("identifier word, other case") << "texteditor" << QStringList{"alpha report", typed};
        QTest::newRow("secure entry through its application name") << "keeper" << QStringList{secure, typed};
        QTest::newRow("secure entry through its identifier") << "safebox" << QStringList{secure, typed};
        // The provider has no name for "org.kde.unresolved", so the identifier itself is searched.
        QTest::newRow("unresolved application by identifier") << "unresolved" << QStringList{"gamma", typed};
    }
    void historySearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Fixture f;
        // For the query of one space this name is enough to find an entry, as "Vault Keeper" is
        // for the secure one. "gamma" is left out of that row because its text has no space and
        // neither has its identifier.
        f.provider->setAppName("org.gnome.TextEditor",
                               SourceApp{"org.gnome.TextEditor", QStringLiteral("Éditeur de Texte")});
        f.provider->setAppName("com.example.safebox", SourceApp{"com.example.safebox", "Vault Keeper"});
        f.store("alpha report", QStringLiteral("org.gnome.TextEditor"), false, 1);
        f.store("password alpha", QStringLiteral("com.example.safebox"), true, 2);
        f.store("beta notes", std::nullopt, false, 3);
        f.store("gamma", QStringLiteral("org.kde.unresolved"), false, 4);
        const QList<ClipboardRecord> found = f.search(query);
        QCOMPARE(titles(found), expected);
        // The record exists only for a query that is not empty, and `last` relies on its place at
        // the end. It looks like a plain-text entry made by the application itself from the query.
        if (!query.isEmpty()) {
            const ClipboardRecord &typed = found.last();
            QCOMPARE(typed.title, storedPreview(textItems(query), f.configuration).title());
            QCOMPARE(typed.context.sourceAppBundleID, std::optional(kOwnID));
            QCOMPARE(typed.previewKind, ClipboardPreviewKind::plainText);
            QVERIFY(!typed.isSecure);
        }
    }

    // A typed search reads only the texts it cannot do without: when it extends the one before, only
    // those that one left, and of those only the ones whose characters, as an earlier scan read them
    // from an unchanged text, leave the answer open. Its results are always those of a fresh store's
    // search after the same change.
    void narrowedSearchFindsWhatAFullSearchFinds_data()
    {
        // `previous` is searched first, then `change` is made, then `next` is searched and
        // measured. `read` is the number of texts that the second search may look at; more means
        // that it did not narrow, fewer that it may have missed a changed text.
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QStringList>("expected");
        // How many texts the second search reads.
        QTest::addColumn<int>("read");
        const QString typed = QStringLiteral("<typed>");
        const QString secure = ClipboardHistoryTable::secureItemTitle();
        const QString cafe = QString::fromUtf8("Café au lait");
        const QString ligatures = QString::fromUtf8("caﬁne ﬁle");
        const QString strasse = QString::fromUtf8("straße");
        // Both kinds of store run the same rows and have to give the same results with the same
        // number of reads.
        for (const bool onDisk : {false, true}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s, %s", onDisk ? "disk" : "memory", name) << onDisk;
            };
            // "Café au lait" has no "e": only "CAFE NOIR" is read.
            row("a letter typed") << "caf"
                                  << ""
                                  << "cafe" << QStringList{"CAFE NOIR", typed} << 1;
            // "CA" leaves three texts: "Café au lait", "CAFE NOIR" and the one with the ligatures.
            // That last one has no plain "f" among its characters, so two are read for "caf".
            row("ASCII case") << "CA"
                              << ""
                              << "caf" << QStringList{cafe, "CAFE NOIR", typed} << 2;
            // Texts are matched with their accents, unlike application names: "CAFE NOIR" is no
            // result, and the one text with "é" that is not secure is the one read.
            row("accent") << QString::fromUtf8("é") << "" << QString::fromUtf8("café") << QStringList{cafe, typed} << 1;
            // In a text the ligature is a character of its own, so "fine file" is not found by it.
            row("ligature") << QString::fromUtf8("ﬁ") << "" << QString::fromUtf8("ﬁle") << QStringList{ligatures, typed}
                            << 1;
            // The application's name folds its ligature; the texts match nothing.
            row("application name") << QString::fromUtf8("Oﬃ") << "" << QString::fromUtf8("Oﬃce")
                                    << QStringList{ligatures, typed} << 0;
            // The text of the secure entry is not searched and no other text holds "keep", so
            // nothing is left to read. The result comes from the name "Vault Keeper" alone.
            row("secure entry by its application") << "keep"
                                                   << ""
                                                   << "keeper" << QStringList{secure, typed} << 0;
            // The new letters go in front, yet the new query still contains the old one. "lemo"
            // had left one text, and that is the one read.
            row("typed before") << "lemo"
                                << ""
                                << "hello lemo" << QStringList{"hello lemon", typed} << 1;
            // One letter: every text read before answers from what was read of it.
            row("same letters, other case")
                << "e"
                << ""
                << "E" << QStringList{cafe, "CAFE NOIR", ligatures, "fine file", secure, strasse, "hello lemon", typed}
                << 0;
            // "e" does not extend "o", so there is nothing to narrow. The first search has seen
            // the characters of every text it read, though, and for a single letter that already
            // is the answer.
            row("a letter after another")
                << "o"
                << ""
                << "e" << QStringList{cafe, "CAFE NOIR", ligatures, "fine file", secure, strasse, "hello lemon", typed}
                << 0;
            // The percent sign is a wildcard of LIKE. With one in the query all seven texts that
            // are not secure are read, although "50%" extends "50"; the underscore in the next row
            // costs the same.
            row("percent typed") << "50"
                                 << ""
                                 << "50%" << QStringList{"50% off", typed} << 7;
            // The underscore stands for any one character, so "a_e" finds "AFE" in "CAFE NOIR" and
            // "aße" in "straße". The characters known of a text cannot decide such a query.
            row("underscore") << "a_"
                              << ""
                              << "a_e" << QStringList{"CAFE NOIR", strasse, typed} << 7;
            // Every text but "hello lemon" lacks one of its letters.
            row("a letter erased") << "lemon"
                                   << ""
                                   << "lemo" << QStringList{"hello lemon", typed} << 1;
            // The new text was not there for the first search, so it has to be read along with the
            // two that "caf" leaves open: 3 in all.
            row("saved between") << "ca"
                                 << "save"
                                 << "caf" << QStringList{QString::fromUtf8("cafe crème"), cafe, "CAFE NOIR", typed}
                                 << 3;
            // "CAFE NOIR" is deleted, so of the two candidates only "Café au lait" is left to
            // read.
            row("deleted between") << "ca"
                                   << "delete"
                                   << "caf" << QStringList{cafe, typed} << 1;
            // "Café au lait" becomes secure. Its text may no longer be searched, even though the
            // first search had found it, and its application's name does not hold "caf".
            row("protected between") << "ca"
                                     << "protect"
                                     << "caf" << QStringList{"CAFE NOIR", typed} << 1;
            // The entry was secure and so unread during the first search. Now its text counts, its
            // own title is shown, and it adds one read to the two others.
            row("unprotected between") << "ca"
                                       << "unprotect"
                                       << "caf"
                                       << QStringList{cafe, "CAFE NOIR", QString::fromUtf8("password café"), typed}
                                       << 3;
            // "fine file" did not match "ca", but its new text does. What was known of the old
            // characters must not be used, so the changed text is read again.
            row("changed between") << "ca"
                                   << "edit"
                                   << "caf" << QStringList{cafe, "CAFE NOIR", QString::fromUtf8("fine café"), typed}
                                   << 3;
            // The limit is the date of "Café au lait" itself, and this entry stays: pruning
            // removes what is older than the limit.
            row("pruned between") << "ca"
                                  << "prune"
                                  << "caf" << QStringList{cafe, typed} << 1;
            // The same two reads as in the "ASCII case" row. The text with the ligatures is still
            // ruled out unread, so what is known of the characters outlasts the release.
            row("memory released between") << "ca"
                                           << "release"
                                           << "caf" << QStringList{cafe, "CAFE NOIR", typed} << 2;
            // The texts are the same: the second search narrows, and still finds by the new name.
            row("application renamed between") << "ca"
                                               << "rename"
                                               << "caf" << QStringList{cafe, "CAFE NOIR", "hello lemon", typed} << 2;
        }
    }
    void narrowedSearchFindsWhatAFullSearchFinds()
    {
        QFETCH(bool, onDisk);
        QFETCH(QString, previous);
        QFETCH(QString, change);
        QFETCH(QString, next);
        QFETCH(QStringList, expected);
        QFETCH(int, read);
        const ClipboardStorage storage = onDisk ? ClipboardStorage::disk : ClipboardStorage::inMemory;
        // The history, then the change.
        const auto fill = [](Fixture &f) {
            f.provider->setAppName("org.gnome.TextEditor",
                                   SourceApp{"org.gnome.TextEditor", QString::fromUtf8("Éditeur de Texte")});
            f.provider->setAppName("com.example.office",
                                   SourceApp{"com.example.office", QString::fromUtf8("Oﬃce Suite")});
            f.provider->setAppName("com.example.safebox", SourceApp{"com.example.safebox", "Vault Keeper"});
            QList<ClipboardRecord> records;
            // The ages 1 to 8 make this the order of the results, and apply() picks its entries by
            // their index in this list. An entry put in between would shift both.
            records << f.store(QString::fromUtf8("Café au lait"), "org.gnome.TextEditor", false, 1)
                    << f.store("CAFE NOIR", std::nullopt, false, 2)
                    << f.store(QString::fromUtf8("caﬁne ﬁle"), "com.example.office", false, 3)
                    << f.store("fine file", std::nullopt, false, 4)
                    << f.store(QString::fromUtf8("password café"), "com.example.safebox", true, 5)
                    << f.store(QString::fromUtf8("straße"), std::nullopt, false, 6)
                    << f.store("hello lemon", "org.kde.unresolved", false, 7)
                    << f.store("50% off", std::nullopt, false, 8);
            return records;
        };
        // Makes the one change that the row names. An empty name fits no branch and leaves the
        // store as it was.
        const auto apply = [&](Fixture &f, const QList<ClipboardRecord> &records) {
            const std::shared_ptr<ClipboardStore> store = f.history->store();
            offGuiThread([&] {
                if (change == "save")
                    f.store(QString::fromUtf8("cafe crème"), std::nullopt, false, 0);
                else if (change == "delete")
                    store->deletion().deleteEntries({records[1].id}, ClipboardDataSource::history);
                else if (change == "protect")
                    store->history().setHistoryProtection(records[0].id, true);
                else if (change == "unprotect")
                    store->history().setHistoryProtection(records[4].id, false);
                else if (change == "edit")
                    store->history().updateHistoryEntry(records[3], textItems(QString::fromUtf8("fine café")));
                else if (change == "prune")
                    store->deletion().pruneHistory(records[0].capturedAt);
                else if (change == "release")
                    store->database().releaseMemory();
                else if (change == "rename")
                    f.provider->setAppName("org.kde.unresolved",
                                           SourceApp{"org.kde.unresolved", QStringLiteral("Cafe Finder")});
            });
        };
        Fixture f(storage);
        const QList<ClipboardRecord> records = fill(f);
        // The result is not needed. This search is there for what it leaves behind, which the
        // second one can build on.
        f.search(previous);
        apply(f, records);
        const std::shared_ptr<ClipboardStore> store = f.history->store();
        // The counter runs on over the life of the store, so the reads of the second search are
        // the difference between two readings.
        const std::uint64_t before = store->history().textsScanned();
        const QList<ClipboardRecord> narrowed = f.search(next);
        QCOMPARE(int(store->history().textsScanned() - before), read);
        QCOMPARE(titles(narrowed), expected);

        // A store that searches for the first time reads every text.
        Fixture fresh(storage);
        // The change is made before the store has searched at all, so there is no earlier scan to
        // build on. Titles are compared because the entries have other identifiers in each store.
        apply(fresh, fill(fresh));
        QCOMPARE(titles(narrowed), titles(fresh.search(next)));
    }

    void typedTextRecordAndDetails()
    {
        Fixture f;
        const QList<ClipboardRecord> found = f.search("draft");
        QCOMPARE(found.size(), 1); // an empty history: the typed text alone
        QCOMPARE(found.first().id, ClipboardRecord::typedTextID());
        QCOMPARE(found.first().date, found.first().capturedAt);
        // The details follow the text typed now, not the record's own title.
        const auto details = offGuiThread([&] { return f.history->recordDetails(found.first(), "draft two"); });
        QVERIFY(details);
        QCOMPARE(details->items, textItems("draft two"));
        // No application is shown for typed text, although the record itself names this
        // application's identifier as its source.
        QCOMPARE(details->sourceApp, std::nullopt);

        // A secure record's details come without its content.
        const ClipboardRecord secret = f.store("hidden", std::nullopt, true, 0);
        const auto locked = offGuiThread([&] { return f.history->recordDetails(secret, {}); });
        QVERIFY(locked && locked->isSecure() && locked->items.isEmpty());
    }

    void wideningCancelledAndCached()
    {
        Fixture f;
        f.provider->setAppName("com.example.safebox", SourceApp{"com.example.safebox", "Vault Keeper"});
        f.store("keeper notes", std::nullopt, false, 1);
        f.store("secret", QStringLiteral("com.example.safebox"), true, 2);
        f.store("other", QStringLiteral("org.kde.unresolved"), false, 3);
        // The saves named their applications with the rows they published; the searches count alone.
        f.provider->appNameCount = 0;
        std::stop_source cancel;
        // Stopped before the search begins. Left to run, the search would also list the secure
        // entry, whose application is called "Vault Keeper".
        cancel.request_stop();
        // Cancelled: the text matches stand, the application matches are dropped.
        QCOMPARE(titles(f.search("keeper", cancel.get_token())), (QStringList{"keeper notes", "<typed>"}));
        QCOMPARE(f.provider->appNameCount.load(), 0);

        f.search("keeper");
        f.search("keeper");
        // The resolved application was known from its save (the cache answers), the unresolved one
        // was asked at every search.
        QCOMPARE(f.provider->appNameCount.load(), 2);
    }

    void snippetSearchAndOrder()
    {
        Fixture f;
        f.provider->setAppName("org.example.mail", SourceApp{"org.example.mail", QStringLiteral("Courriél")});
        const SnippetRecord one = f.snippet("Address");
        const SnippetRecord two = f.snippet("Signature", QStringLiteral("org.example.mail"));
        const SnippetRecord three = f.snippet("Greeting address");
        // Without a query the snippets come in their own order, which is the order in which they
        // were saved until one is moved.
        QCOMPARE(f.snippetNames(), (QStringList{"Address", "Signature", "Greeting address"}));
        QCOMPARE(f.snippetNames("address"), (QStringList{"Address", "Greeting address"}));
        // Found through the application's name "Courriél", again without regard to case or accent.
        // The snippet's own name and body do not hold the word.
        QCOMPARE(f.snippetNames("COURRIEL"), QStringList{"Signature"});

        // Moved in front of the given snippet; to the end without one.
        offGuiThread([&] { f.history->moveSnippets({three.id()}, one.id()); });
        QCOMPARE(f.snippetNames(), (QStringList{"Greeting address", "Address", "Signature"}));
        offGuiThread([&] { f.history->moveSnippets({three.id()}, std::nullopt); });
        QCOMPARE(f.snippetNames(), (QStringList{"Address", "Signature", "Greeting address"}));
        // Moving nothing is an error and not a call without effect, even though the snippet to
        // move in front of exists.
        QVERIFY_THROWS_EXCEPTION(FileError, offGuiThread([&] { f.history->moveSnippets({}, two.id()); }));

        const auto metadata = offGuiThread([&] {
            return f.history->listMetadata({one.id(), two.id()}, ClipboardDataSource::snippets);
        });
        // The result is looked up by identifier, so it does not say anything about the order. Each
        // snippet was made with one item.
        QCOMPARE(metadata.size(), 2);
        QCOMPARE(metadata.value(one.id()).itemCount, 1);
    }

    // How a change of protection is authorised, through setProtection (protection given) and
    // updateHistoryEntry (protection absent).
    void authorizeChange_data()
    {
        QTest::addColumn<int>("initial");    // 0 unprotected, 1 secure, -1 no such entry
        QTest::addColumn<int>("requested");  // 0, 1, or -1 for absent
        QTest::addColumn<QString>("access"); // "", "same", "otherItem", "otherCollection", "otherStore"
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("outcome"); // "ok", "noSuchFile", "refused"
        QTest::addColumn<int>("finalSecure");

        // `refuse` is set although no prompt is expected: should one come up after all, the
        // outcome would be "refused" and not merely a wrong count. The row with its own access
        // uses the same trick.
        QTest::newRow("absent: secure content changes freely") << 1 << -1 << "" << true << 0 << "ok" << 1;
        QTest::newRow("unchanged") << 1 << 1 << "" << true << 0 << "ok" << 1;
        QTest::newRow("on prompts") << 0 << 1 << "" << false << 1 << "ok" << 1;
        // An access shows that the item was unlocked. It does not stand in for the consent to mark
        // the item as secure, which is asked for each time.
        QTest::newRow("on prompts even with access") << 0 << 1 << "same" << false << 1 << "ok" << 1;
        QTest::newRow("off with its own access") << 1 << 0 << "same" << true << 0 << "ok" << 0;
        // This row and the two after it each get one part of the access wrong: the identifier, the
        // collection or the store. Such an access is ignored and the prompt comes up as if none
        // had been given.
        QTest::newRow("off with another item's access") << 1 << 0 << "otherItem" << false << 1 << "ok" << 0;
        QTest::newRow("off with the other collection's") << 1 << 0 << "otherCollection" << false << 1 << "ok" << 0;
        QTest::newRow("off with another store's") << 1 << 0 << "otherStore" << false << 1 << "ok" << 0;
        QTest::newRow("off refused: unchanged") << 1 << 0 << "" << true << 1 << "refused" << 1;
        // The entry is looked for before anything is asked, so nobody has to authenticate for an
        // item that is gone.
        QTest::newRow("vanished entry") << -1 << 0 << "" << false << 0 << "noSuchFile" << -1;
    }
    void authorizeChange()
    {
        QFETCH(int, initial);
        QFETCH(int, requested);
        QFETCH(QString, access);
        QFETCH(bool, refuse);
        QFETCH(int, prompts);
        QFETCH(QString, outcome);
        QFETCH(int, finalSecure);
        Fixture f;
        Fixture other;
        // For -1 an entry is stored all the same, and the record is then given an identifier that
        // the store does not know. The store is therefore not empty, and only the lookup can fail.
        ClipboardRecord record = f.store("content", std::nullopt, initial == 1, 0);
        if (initial < 0)
            record.id = QUuid::createUuid();
        std::optional<ItemAccess> proof;
        // The accesses are built by hand and not through unlock, so they add nothing to the prompt
        // counts.
        if (access == "same")
            proof = ItemAccess{f.history->store(), record.id, ClipboardDataSource::history};
        else if (access == "otherItem")
            proof = ItemAccess{f.history->store(), QUuid::createUuid(), ClipboardDataSource::history};
        else if (access == "otherCollection")
            proof = ItemAccess{f.history->store(), record.id, ClipboardDataSource::snippets};
        else if (access == "otherStore")
            proof = ItemAccess{other.history->store(), record.id, ClipboardDataSource::history};
        f.refuse = refuse;
        const ClipboardRevision before = f.history->store()->publisher().revision();

        QString result = "ok";
        try {
            offGuiThread([&] {
                // An absent protection can be expressed only through updateHistoryEntry, which
                // also changes the content. The other rows change the protection alone.
                if (requested < 0)
                    f.history->updateHistoryEntry(record, textItems("changed"), std::nullopt, proof);
                else
                    f.history->setProtection(record.id, requested == 1, proof);
            });
        } catch (const Refused &) {
            result = "refused";
        } catch (const FileError &error) {
            // An error that no row expects shows its description, so the failed comparison says
            // what went wrong.
            result = error.code() == FileErrorCode::fileNoSuchFile ? "noSuchFile" : error.description();
        }
        QCOMPARE(result, outcome);
        QCOMPARE(f.prompts.load(), prompts);
        // Turning protection on is asked as marking the item secure, turning it off as access.
        QCOMPARE(f.markingPrompts.load(), requested == 1 ? prompts : 0);
        // Read from the store after the attempt, so a refused change that was made anyway would be
        // seen even though the call threw.
        const std::optional<bool> secure = f.isSecure(record.id, ClipboardDataSource::history);
        QCOMPARE(secure, finalSecure < 0 ? std::nullopt : std::optional(finalSecure == 1));
        if (outcome != "ok")
            QCOMPARE(f.history->store()->publisher().revision(), before); // nothing was queued
    }

    void newItemsAndAccessSaves()
    {
        Fixture f;
        Fixture other;
        // A new item prompts only when it is to be protected.
        f.snippet("plain");
        f.snippet("open", std::nullopt, false);
        QCOMPARE(f.prompts.load(), 0);
        // The only one of the three snippets that prompts. An absent protection and an explicit
        // false both leave a new item open without asking.
        const SnippetRecord locked = f.snippet("locked", std::nullopt, true);
        QCOMPARE(f.prompts.load(), 1);
        offGuiThread([&] { f.history->addHistoryEntry(QUuid::createUuid(), textItems("a"), std::nullopt, true); });
        QCOMPARE(f.prompts.load(), 2);
        // New content into a secure snippet, protection absent or kept: no prompt.
        offGuiThread([&] {
            f.history->saveSnippet(locked.id(), "locked", textItems("new"), std::nullopt, std::nullopt,
                                   SnippetShortcutUpdate::unchanged());
            f.history->saveSnippet(locked.id(), "locked", textItems("newer"), std::nullopt, true,
                                   SnippetShortcutUpdate::unchanged());
        });
        QCOMPARE(f.prompts.load(), 2);

        // Saving unlocked content as a snippet: only an access of this store counts, and the new
        // snippet is readable at once through the access it comes with.
        const ItemAccess foreign{other.history->store(), locked.id(), ClipboardDataSource::snippets};
        try {
            offGuiThread([&] {
                f.history->saveSnippetWithAccess("copy", textItems("secret"), std::nullopt, true,
                                                 SnippetShortcutUpdate::unchanged(), foreign);
            });
            QFAIL("an access of another store was accepted");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::validationMissingMandatoryProperty);
        }
        // The rejected save must not leave the snippet behind without its access.
        QVERIFY(!f.snippetNames().contains("copy"));
        const auto [saved, newAccess] = offGuiThread([&] {
            return f.history->saveSnippetWithAccess(
                "copy", textItems("secret"), std::nullopt, true, SnippetShortcutUpdate::unchanged(),
                ItemAccess{f.history->store(), locked.id(), ClipboardDataSource::snippets});
        });
        // Still 2, although the new snippet is to be secure. The access to the locked snippet
        // takes the place of the prompt that f.snippet("locked", ...) needed.
        QCOMPARE(f.prompts.load(), 2);
        // The access that comes back is for the new snippet and not a copy of the one passed in,
        // which names the locked one.
        QVERIFY(newAccess.grants(f.history->store().get(), saved.id(), ClipboardDataSource::snippets));
        // A plain variable, which a lambda can capture even under compilers that do not accept a
        // structured binding there.
        const auto savedID = saved.id();
        const auto full = offGuiThread([&] { return f.history->store()->snippets().snippetDetails(savedID, true); });
        QVERIFY(full && full->isSecure());
        QCOMPARE(full->items, textItems("secret"));
    }

    void typedTextSavedAsNewEntry()
    {
        Fixture f;
        const ClipboardRecord typed = f.search("typed words").last();
        // The typed-text record is in the results but not in the store. Updating it therefore has
        // to save a new entry under an identifier of its own, where any other unknown identifier
        // is a missing file.
        const ClipboardRecord stored =
            offGuiThread([&] { return f.history->updateHistoryEntry(typed, textItems("typed words"), std::nullopt); });
        QVERIFY(stored.id != ClipboardRecord::typedTextID());
        QCOMPARE(titles(f.search({})), QStringList{"typed words"});
    }

    void changesNotifyThroughTheStoresTokens()
    {
        Fixture f;
        // Taken before the first change, so its revision is the base that the first token is
        // compared with.
        const ClipboardChanges changes = f.history->changes();
        offGuiThread([&] { f.history->addHistoryEntry(QUuid::createUuid(), textItems("x"), std::nullopt, false); });
        auto next = changes.updates->takeNext();
        // History and snippets have a revision each, and a change raises only its own. A listener
        // can thus tell which of the two lists it has to load again.
        QVERIFY(next && next->history > changes.revision.history);
        QCOMPARE(next->snippets, changes.revision.snippets);
        f.snippet("s");
        const auto after = changes.updates->takeNext();
        QVERIFY(after && after->snippets > next->snippets);
        QCOMPARE(after->history, next->history);
    }

    void deletionsAndClearing()
    {
        Fixture f;
        const ClipboardRecord secret = f.store("secret", std::nullopt, true, 1);
        const ClipboardRecord plain = f.store("plain", std::nullopt, false, 2);
        const ClipboardRecord discarded = f.store("discarded", std::nullopt, false, 3);
        const SnippetRecord kept = f.snippet("kept");
        const SnippetRecord gone = f.snippet("gone", std::nullopt, true);
        // This one prompt comes from saving the secure snippet. The count staying at 1 after the
        // deletions shows that they asked for nothing.
        QCOMPARE(f.prompts.load(), 1);

        offGuiThread([&] {
            f.history->deleteHistoryEntry(secret.id); // a secure item goes without unlocking
            f.history->deleteSnippet(gone.id());
        });
        QCOMPARE(f.prompts.load(), 1);
        QCOMPARE(f.snippetNames(), QStringList{"kept"});

        // Called directly and not through offGuiThread. The entry may still be there when the call
        // returns, so the check waits for the list to change, for up to 5 seconds.
        f.history->discardHistoryEntry(discarded);
        QTRY_COMPARE_WITH_TIMEOUT(titles(f.search({})), QStringList{"plain"}, 5000);

        offGuiThread([&] { f.history->clearHistory(); });
        QVERIFY(f.search({}).isEmpty());
        QCOMPARE(f.snippetNames(), QStringList{"kept"}); // snippets stay
        Q_UNUSED(plain);
        Q_UNUSED(kept);
    }

    void welcomeContent()
    {
        Fixture f;
        // A store that has just been made wants the welcome content, and the failed attempt below
        // must not change that.
        QVERIFY(offGuiThread([&] { return f.history->needsWelcomeContent(); }));
        // An empty list fails and stores nothing, not even the snippet.
        QVERIFY_THROWS_EXCEPTION(FileError, offGuiThread([&] {
                                     f.history->insertWelcomeContent({}, "Sample", textItems("sample"), kOwnID);
                                 }));
        QVERIFY(f.snippetNames().isEmpty());
        QVERIFY(offGuiThread([&] { return f.history->needsWelcomeContent(); }));

        offGuiThread([&] {
            f.history->insertWelcomeContent({textItems("first"), textItems("second")}, "Sample", textItems("sample"),
                                            kOwnID);
        });
        const QList<ClipboardRecord> records = f.search({});
        QCOMPARE(titles(records), (QStringList{"first", "second"}));
        // The entries are dated one second apart with the first one latest, so the newest-first
        // list shows them in the order in which they were passed.
        QCOMPARE(records[1].date.secsTo(records[0].date), 1);
        QCOMPARE(f.snippetNames(), QStringList{"Sample"});
        QVERIFY(!offGuiThread([&] { return f.history->needsWelcomeContent(); }));

        // A second call stores nothing.
        offGuiThread(
            [&] { f.history->insertWelcomeContent({textItems("third")}, "Other", textItems("other"), kOwnID); });
        // Still the two entries of the first call: neither the third text nor the second snippet
        // was added.
        QCOMPARE(f.search({}).size(), 2);
        QCOMPARE(f.snippetNames(), QStringList{"Sample"});

        // One welcome entry per identifier.
        const QUuid id = QUuid::createUuid();
        offGuiThread([&] {
            f.history->insertWelcomeEntry(id, textItems("hello"), kOwnID);
            f.history->insertWelcomeEntry(id, textItems("hello again"), kOwnID);
        });
        const QList<ClipboardRecord> after = f.search({});
        // The two entries from the welcome content and one for `id`. A single welcome entry is
        // accepted even when the welcome content is already there.
        QCOMPARE(after.size(), 3);
        QCOMPARE(std::count_if(after.cbegin(), after.cend(), [&](const auto &r) { return r.id == id; }), 1);
        const auto items = offGuiThread([&] { return f.history->store()->history().items(id); });
        // The second call with the same identifier leaves the first content in place and does not
        // replace it.
        QCOMPARE(items, std::optional(textItems("hello")));
    }
};

// Written out instead of using a QTEST macro so that the desktop file name is set before the tests
// run. The setter is static and needs no QGuiApplication, so a QCoreApplication is enough and no
// display is required.
int main(int argc, char **argv)
{
    QGuiApplication::setDesktopFileName(kOwnID);
    QCoreApplication app(argc, argv);
    TestClipboardHistoryQueries test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardhistoryqueries.moc"
