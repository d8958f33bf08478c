// The snippet collection of the clipboard store: rows read strictly (shortcuts included), the ranked
// search with its normalisation, and the user's order with its moves, renumbering and new values.
#include "core/store/ClipboardStore.h"
#include "platform/support/Errors.h"
#include "support/OffGuiThread.h"
#include "support/TestClock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <vector>

using namespace lumetra;
using test::offGuiThread;

namespace {

// The two ends of the sort order range. The data rows below place snippets within 1024 of these
// ends, where adding or subtracting one more step would overflow.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
using Values = QList<std::int64_t>;
using OptionalValue = std::optional<std::int64_t>;

// Identifiers whose texts sort in the order of their letters.
QUuid storeSnippetsIdOf(char letter)
{
    // The letter's code becomes the last two hex digits, so 'A' (65, hex 41) ends the identifier
    // in 41 and 'Z' ends it in 5A. The fixed part has 34 characters and needs exactly two more
    // digits, which the capital letters used here all supply. A code below 16 would give one digit
    // and no valid UUID.
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000") +
                             QString::number(int(letter), 16).toUpper());
}

// Upper case without braces is the form in which these tests store an identifier and look it up
// again. QUuid prints lower case, so a query that bound the plain toString() text would compare
// different characters.
QString textOf(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// One snippet as the two inserts below need it, spread over its entries row and its
// snippet_details row. The constructor gives the trailing columns their defaults, so a test names
// just the columns it cares about, and emplace_back can build a row in place.
struct SnippetRow {
    // Parameters and members share their names: outside the parentheses a name means the member,
    // inside them the parameter. The strings are taken by value and moved on, so the constructor
    // body must not read them again.
    SnippetRow(QString uuid, QString name, QString text, std::int64_t sortOrder, bool secure = false,
               std::optional<QString> sourceApp = std::nullopt, std::optional<std::int64_t> keyCode = std::nullopt,
               std::optional<std::int64_t> modifiers = std::nullopt, std::optional<QString> action = std::nullopt)
        : uuid(std::move(uuid)), name(std::move(name)), text(std::move(text)), sortOrder(sortOrder), secure(secure),
          sourceApp(std::move(sourceApp)), keyCode(keyCode), modifiers(modifiers), action(std::move(action))
    {}
    // Kept as text and not as a QUuid, so that a test can also store an identifier in a form the
    // reader refuses.
    QString uuid;
    QString name;
    // Written to contentText as it is, even for a protected snippet; protection shows up in the
    // normalized text and in what the reader returns.
    QString text;
    std::int64_t sortOrder;
    bool secure;
    std::optional<QString> sourceApp;
    // An empty optional here, or in the two fields after it, is stored as NULL. A key code or
    // modifier value of 0 is a real value and differs from a missing one.
    std::optional<std::int64_t> keyCode;
    std::optional<std::int64_t> modifiers;
    std::optional<QString> action;
};

// Writes the rows of one snippet the way a save stores them.
void insertSnippet(SqlConnection &connection, const SnippetRow &row)
{
    // The entries row goes in first because the details row refers to it and foreign keys are
    // enforced. The fixed values reappear in the tests: 3 uses, the timestamp 200.5 and the
    // capture time 100.25, both in seconds, which read back as 200500 and 100250 milliseconds.
    connection.execute(
        QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, contentType, "
                       "accessedCount, sourceAppBundleID, timestamp, requiresAuthentication, "
                       "capturedAt) VALUES (?, 'snippets', NULL, ?, 'plainText', 3, ?, 200.5, ?, 100.25)"),
        row.uuid, row.text, row.sourceApp, row.secure);
    // Name and text are normalised by the table's own function, so the stored search columns match
    // what a query is turned into. A protected row gets an empty normalized text; otherwise a
    // search could find it by words it must not reveal. The name goes in as given, without
    // trimming or shortening, which lets tests store names a save would have changed.
    connection.execute(
        QStringLiteral("INSERT INTO snippet_details (entryID, collection, name, normalizedName, normalizedText, "
                       "updatedAt, sortOrder, shortcutKeyCode, shortcutModifiers, shortcutAction) "
                       "VALUES (?, 'snippets', ?, ?, ?, 300.0, ?, ?, ?, ?)"),
        row.uuid, row.name, ClipboardSnippetTable::normalizedSnippetText(row.name),
        row.secure ? QString() : ClipboardSnippetTable::normalizedSnippetText(row.text), row.sortOrder, row.keyCode,
        row.modifiers, row.action);
}

// A fresh in-memory store with its own folder and clock for one run of a test. Tests put rows in
// through insert(), act through the store, and read the outcome through search() or sortOrders()
// or from the returned records.
class StoreSnippetsFixture {
public:
    // configuration() runs here while the store is still being built. That works because it reads
    // just the folder, which is declared before the store and therefore exists by now; the clock
    // is ready for the same reason.
    StoreSnippetsFixture() : store(ClipboardStorage::inMemory, configuration(), clock) {}

    // A call makes a new key provider, so two configurations from the same fixture do not share
    // one.
    ClipboardDatabaseConfiguration configuration()
    {
        return {QUrl::fromLocalFile(folder.path() + QStringLiteral("/clipboard.db")),
                std::make_shared<InMemoryDatabaseKeyProvider>(),
                QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"))};
    }

    // Writes through the database connection and not through the snippet collection, so nothing is
    // announced: the publisher's snippet revision is still 0 afterwards, and the tests count their
    // own changes from there.
    void insert(const std::vector<SnippetRow> &rows)
    {
        // The lambda captures by reference, which relies on offGuiThread waiting for the work to
        // finish. It also hands results and exceptions back to the caller, and the helpers below
        // depend on both.
        offGuiThread([&] {
            store.database().withConnection([&](SqlConnection &connection) {
                for (const SnippetRow &row : rows)
                    insertSnippet(connection, row);
            });
        });
    }

    // Returns the titles in the order of the results, so that comparing with a list checks both
    // which snippets match and how they are ranked.
    QStringList search(const QString &query, const QSet<QString> &bundleIDs = {})
    {
        QStringList names;
        for (const SnippetRecord &snippet :
             offGuiThread([&] { return store.snippets().searchSnippets(query, bundleIDs); }))
            names.append(snippet.title());
        return names;
    }

    // The stored sortOrder of each letter's snippet.
    QMap<char, std::int64_t> sortOrders(const QString &letters)
    {
        QMap<char, std::int64_t> orders;
        offGuiThread([&] {
            store.database().withConnection([&](SqlConnection &connection) {
                // No letters means no queries and an empty map, which the test of an empty table
                // uses.
                for (const QChar letter : letters) {
                    const auto value =
                        connection.queryValue(QStringLiteral("SELECT sortOrder FROM snippet_details WHERE entryID = ?"),
                                              textOf(storeSnippetsIdOf(char(letter.unicode()))));
                    // Both the optional and the variant are opened without a check, so each letter
                    // passed in must have a details row whose sortOrder is an integer.
                    orders.insert(char(letter.unicode()), std::get<std::int64_t>(*value));
                }
            });
        });
        return orders;
    }

    // Members are destroyed in reverse order, so the store goes first and the folder it was
    // configured with is removed after it. Moving the folder below the store would break both this
    // and the constructor.
    QTemporaryDir folder;
    // Shared with the store, so a test that advances it moves the time the store stamps on its
    // next save.
    const std::shared_ptr<test::TestClock> clock = std::make_shared<test::TestClock>();
    ClipboardStore store;
};

// Turns a refusal into a value that QCOMPARE can check. An empty result means that the work
// finished without an error; an exception of another type passes through and fails the test.
template <typename Work> std::optional<FileErrorCode> storeSnippetsFileErrorOf(Work work)
{
    try {
        offGuiThread(work);
    } catch (const FileError &error) {
        return error.code();
    }
    return std::nullopt;
}

// Keeps the order of the letters and any repeats: "AA" gives the same identifier twice, which the
// test of refused moves needs.
QList<QUuid> idsOf(const QString &letters)
{
    QList<QUuid> ids;
    for (const QChar letter : letters)
        ids.append(storeSnippetsIdOf(char(letter.unicode())));
    return ids;
}

} // namespace

// Qt Test calls a slot once for each row of its _data function. The tests that need a store build
// one inside the slot, so no row sees what another has written and the rows can be reordered or
// run alone.
class TestClipboardStoreSnippets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A shortcut is read when key code, modifiers and action are all present and the action is
    // spelled exactly. Any other combination yields no shortcut, yet the snippet itself must still
    // be read.
    void rowsReadStrictly_data()
    {
        // The column types must match both the values streamed into the rows and the QFETCH lines
        // of the test. Qt Test checks this at run time, not when compiling, which is why empty
        // values are written as typed optionals.
        QTest::addColumn<OptionalValue>("keyCode");
        QTest::addColumn<OptionalValue>("modifiers");
        QTest::addColumn<std::optional<QString>>("action");
        QTest::addColumn<std::optional<SnippetShortcut>>("shortcut");
        const auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
        QTest::newRow("copy") << OptionalValue(9) << OptionalValue(256) << text("copy")
                              << std::optional(SnippetShortcut{9, 256, SnippetShortcut::Action::copy});
        // Zero for both numbers is a complete shortcut. A reader that took 0 for "missing" would
        // fail this row.
        QTest::newRow("typeText") << OptionalValue(0) << OptionalValue(0) << text("typeText")
                                  << std::optional(SnippetShortcut{0, 0, SnippetShortcut::Action::typeText});
        // The action is compared with its case: "TypeText" is not "typeText", so the row has no
        // shortcut although both numbers are present.
        QTest::newRow("action in other case")
            << OptionalValue(9) << OptionalValue(256) << text("TypeText") << std::optional<SnippetShortcut>();
        QTest::newRow("unknown action") << OptionalValue(9) << OptionalValue(256) << text("paste")
                                        << std::optional<SnippetShortcut>();
        // From here on one part after another is missing. Two valid parts are not enough, so no
        // default is filled in for the third.
        QTest::newRow("no key code") << OptionalValue() << OptionalValue(256) << text("copy")
                                     << std::optional<SnippetShortcut>();
        QTest::newRow("no modifiers") << OptionalValue(9) << OptionalValue() << text("copy")
                                      << std::optional<SnippetShortcut>();
        QTest::newRow("no action") << OptionalValue(9) << OptionalValue(256) << std::optional<QString>()
                                   << std::optional<SnippetShortcut>();
        QTest::newRow("none") << OptionalValue() << OptionalValue() << std::optional<QString>()
                              << std::optional<SnippetShortcut>();
    }
    void rowsReadStrictly()
    {
        QFETCH(OptionalValue, keyCode);
        QFETCH(OptionalValue, modifiers);
        QFETCH(std::optional<QString>, action);
        QFETCH(std::optional<SnippetShortcut>, shortcut);
        StoreSnippetsFixture fixture;
        const QUuid id = storeSnippetsIdOf('A');
        offGuiThread([&] {
            fixture.store.database().withConnection([&](SqlConnection &connection) {
                // Older or damaged rows may hold what the schema's checks forbid today.
                connection.execute(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
                // Inserted within the same withConnection call, so the row goes through the
                // connection whose checks were just switched off. Rows with an unknown action or
                // with part of a shortcut depend on that.
                insertSnippet(connection, {textOf(id), QStringLiteral("Name"), QStringLiteral("Body"), 1024, false,
                                           QStringLiteral("org.example.App"), keyCode, modifiers, action});
            });
        });
        // Reads the one row directly through the table, so a failure here points at the row reader
        // and not at the search.
        const std::optional<SnippetRecord> snippet = offGuiThread([&] {
            return fixture.store.database().withConnection(
                [&](SqlConnection &connection) { return ClipboardSnippetTable::snippetRecord(id, connection); });
        });
        // A damaged shortcut costs the snippet just its shortcut. This check and the field checks
        // below hold for the broken rows as well as for the good ones.
        QVERIFY(snippet);
        QCOMPARE(snippet->shortcut, shortcut);
        QCOMPARE(snippet->id(), id);
        QCOMPARE(snippet->title(), QStringLiteral("Name"));
        QCOMPARE(snippet->contentText, QStringLiteral("Body"));
        QCOMPARE(snippet->record.context.sourceAppBundleID, std::optional(QStringLiteral("org.example.App")));
        QCOMPARE(snippet->record.previewKind, ClipboardPreviewKind::plainText);
        QCOMPARE(snippet->record.accessedCount, 3);
        // Stored seconds become milliseconds in UTC: 200.5 gives 200500, and 100.25 and 300.0
        // below give 100250 and 300000. The fractions would reveal a reader that cuts to whole
        // seconds.
        QCOMPARE(snippet->record.date, QDateTime::fromMSecsSinceEpoch(200500, Qt::UTC));
        QCOMPARE(snippet->record.capturedAt, QDateTime::fromMSecsSinceEpoch(100250, Qt::UTC));
        QCOMPARE(snippet->updatedAt, QDateTime::fromMSecsSinceEpoch(300000, Qt::UTC));
        QVERIFY(!snippet->record.isSecure);
    }

    // Separates three degrees of damage: an unknown content type is tolerated, a details row
    // without its entry is skipped, and a malformed identifier stops the search.
    void protectedAndBrokenRows()
    {
        StoreSnippetsFixture fixture;
        fixture.insert(
            {{textOf(storeSnippetsIdOf('A')), QStringLiteral("Locked"), QStringLiteral("secret text"), 1024, true},
             {textOf(storeSnippetsIdOf('B')), QStringLiteral("Kind"), QStringLiteral("x"), 2048}});
        // insertSnippet writes 'plainText' for every row, so the unknown type has to be put in
        // afterwards.
        offGuiThread([&] {
            fixture.store.database().withConnection([](SqlConnection &connection) {
                connection.execute(QStringLiteral("UPDATE entries SET contentType = 'no such kind' WHERE uuid = ?"),
                                   textOf(storeSnippetsIdOf('B')));
            });
        });
        const QList<SnippetRecord> all = offGuiThread([&] { return fixture.store.snippets().searchSnippets({}, {}); });
        QCOMPARE(all.size(), 2);
        // Results follow the sort order, 1024 before 2048, so index 0 is the protected snippet and
        // index 1 the one with the unknown type.
        QVERIFY(all.at(0).record.isSecure);
        QCOMPARE(all.at(0).contentText, QString()); // the stored text never leaves the database
        QCOMPARE(all.at(1).record.previewKind, ClipboardPreviewKind::unknown);

        // A details row without its entries row is no snippet; an identifier that is no UUID makes
        // the search fail as a whole and the lookup answer nothing.
        offGuiThread([&] {
            fixture.store.database().withConnection([](SqlConnection &connection) {
                connection.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
                connection.execute(QStringLiteral("INSERT INTO snippet_details (entryID, name, normalizedName, "
                                                  "normalizedText, updatedAt) VALUES (?, 'Orphan', 'orphan', '', 1)"),
                                   textOf(storeSnippetsIdOf('C')));
                connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            });
        });
        QCOMPARE(fixture.search(QString()), QStringList({"Locked", "Kind"}));
        // QUuid would parse the braces without complaint, so the refusal checked below comes from
        // the reader's own stricter rule about the stored form.
        fixture.insert(
            {{QStringLiteral("{00000000-0000-0000-0000-0000000000DD}"), QStringLiteral("Braced"), QString(), 4096}});
        // Checked once with a query that matches just the broken row and once with the empty
        // query. In the second case the good snippets are not returned either: the caller gets the
        // error and no partial list.
        QCOMPARE(
            storeSnippetsFileErrorOf([&] { fixture.store.snippets().searchSnippets(QStringLiteral("BRACED"), {}); }),
            std::optional(FileErrorCode::coderReadCorrupt));
        QCOMPARE(storeSnippetsFileErrorOf([&] { fixture.store.snippets().searchSnippets(QString(), {}); }),
                 std::optional(FileErrorCode::coderReadCorrupt));
        // Looks up the orphan by its identifier. The details row exists, so an empty answer shows
        // that the lookup requires the entries row too.
        const bool found = offGuiThread([&] {
            return fixture.store.database()
                .withConnection([](SqlConnection &connection) {
                    return ClipboardSnippetTable::snippetRecord(storeSnippetsIdOf('C'), connection);
                })
                .has_value();
        });
        QVERIFY(!found);
    }

    // The expected lists fix the ranking: an exact name first, then other matches in the name,
    // then matches in the text, then matches by application alone. Within a rank the user's order
    // decides. The snippets meant here are those inserted in rankedSearch.
    void rankedSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QSet<QString>>("bundleIDs");
        QTest::addColumn<QStringList>("names");
        const QSet<QString> none;
        QTest::newRow("case and accents, all ranks") << "CAFÉ" << none << QStringList{"Café", "café crème", "Notes"};
        QTest::newRow("plain letters find accents") << "cafe" << none << QStringList{"Café", "café crème", "Notes"};
        // The query spells é as e followed by a combining accent, while the stored name uses the
        // single character. Both reduce to the same letters, and "cafe cr" then matches within
        // "café crème".
        QTest::newRow("decomposed accent") << "cafe\u0301 CR" << none << QStringList{"café crème"};
        QTest::newRow("sharp s as ss") << "STRASSE" << none << QStringList{"Straße"};
        QTest::newRow("sharp s") << "straße" << none << QStringList{"Straße"};
        QTest::newRow("ligature as letters") << "FINANCE" << none << QStringList{"ﬁnance"};
        // The single ligature character in the name counts as the letters f and i, so a query can
        // match it by its letters.
        QTest::newRow("prefix of ligature") << "fi" << none << QStringList{"ﬁnance"};
        QTest::newRow("percent literal") << "%" << none << QStringList{"ﬁnance"};
        // The characters "0% s" occur as they stand in "100% sure". The percent sign needs no
        // special spelling in a query.
        QTest::newRow("percent inside") << "0% s" << none << QStringList{"ﬁnance"};
        QTest::newRow("underscore literal") << "_" << none << QStringList{"a_b"};
        // Were the underscore to stand for any one character, "a_c" would match the "anc" in
        // "finance". In the next row a percent sign used as a wildcard would match "a_b".
        QTest::newRow("underscore is no wildcard") << "a_c" << none << QStringList{};
        QTest::newRow("percent is no wildcard") << "a%b" << none << QStringList{};
        QTest::newRow("backslash literal") << "\\" << none << QStringList{"back\\slash"};
        // The query is not trimmed; otherwise a single space would become the empty query and list
        // everything. Names containing a space come before texts containing one. "Secret" is
        // absent although its text has a space, because that text is protected.
        QTest::newRow("one space") << " " << none
                                   << QStringList{"café crème", "two  spaces", "Café", "Notes", "ﬁnance", "a_b"};
        // Runs of spaces are not merged in the query or in the stored name, so just the name with
        // two adjacent spaces matches.
        QTest::newRow("two spaces") << "  " << none << QStringList{"two  spaces"};
        QTest::newRow("protected text hidden") << "password" << none << QStringList{};
        // The word occurs in the protected text, but the snippet is found here by its application
        // org.d. The row before it, without an application, finds nothing.
        QTest::newRow("protected by application") << "password" << QSet<QString>{"org.d"} << QStringList{"Secret"};
        QTest::newRow("protected by name") << "SECRET" << none << QStringList{"Secret"};
        // "weg" is the text of the first snippet, so it ranks above the two found by application.
        // Those two follow the user's order, org.b at 2048 before org.c at 4096, and not the order
        // in which the set was written.
        QTest::newRow("application after text")
            << "weg" << QSet<QString>{"org.c", "org.b"} << QStringList{"Straße", "Café", "Notes"};
        // An empty string in the set selects the snippets that have no source application. An
        // empty set, in the next row, selects none.
        QTest::newRow("empty text is no application")
            << "zzz" << QSet<QString>{""} << QStringList{"café crème", "a_b", "two  spaces", "back\\slash"};
        QTest::newRow("empty set matches no application") << "zzz" << none << QStringList{};
        // With an empty query neither the rank nor the applications matter: all nine snippets come
        // back in the user's order, though the set names just one application.
        QTest::newRow("empty query lists all in order")
            << "" << QSet<QString>{"org.a"} << QStringList{"Straße", "Café", "café crème",  "Notes",      "Secret",
                                                           "ﬁnance", "a_b",  "two  spaces", "back\\slash"};
    }
    void rankedSearch()
    {
        QFETCH(QString, query);
        QFETCH(QSet<QString>, bundleIDs);
        QFETCH(QStringList, names);
        StoreSnippetsFixture fixture;
        const auto app = [](const char *id) { return std::optional(QString::fromUtf8(id)); };
        // The sort orders rise with the letters, so the order of this list is the user's order in
        // the expected results. Several words occur in more than one snippet on purpose of the
        // ranking: "café" is a whole name, part of a name, a text and a protected text.
        fixture.insert({
            {textOf(storeSnippetsIdOf('A')), "Straße", "weg", 1024, false, app("org.a")},
            {textOf(storeSnippetsIdOf('B')), "Café", "morning coffee", 2048, false, app("org.b")},
            {textOf(storeSnippetsIdOf('C')), "café crème", "", 3072, false, std::nullopt},
            {textOf(storeSnippetsIdOf('D')), "Notes", "see the café menu", 4096, false, app("org.c")},
            {textOf(storeSnippetsIdOf('E')), "Secret", "café password", 5120, true, app("org.d")},
            {textOf(storeSnippetsIdOf('F')), "ﬁnance", "100% sure", 6144, false, app("org.e")},
            {textOf(storeSnippetsIdOf('G')), "a_b", "50 percent", 7168, false, std::nullopt},
            {textOf(storeSnippetsIdOf('H')), "two  spaces", "x", 8192, false, std::nullopt},
            {textOf(storeSnippetsIdOf('I')), "back\\slash", "y", 9216, false, std::nullopt},
        });
        QCOMPARE(fixture.search(query, bundleIDs), names);
    }

    void equalRankKeepsOrderThenIdentifier()
    {
        StoreSnippetsFixture fixture;
        // Inserted neither by sort order nor by identifier, so the order of insertion cannot
        // produce the expected result. B and C share the sort order 5, which leaves the identifier
        // to decide between them.
        fixture.insert({{textOf(storeSnippetsIdOf('C')), "Tea two", "", 5},
                        {textOf(storeSnippetsIdOf('A')), "Tea three", "", 9},
                        {textOf(storeSnippetsIdOf('B')), "Tea one", "", 5},
                        {textOf(storeSnippetsIdOf('D')), "tea", "", 100}});
        // "tea" equals the query once case is ignored and comes first despite its sort order of
        // 100. The others merely contain it and follow as 5 (B), 5 (C) and 9. The empty query on
        // the next line has no ranks, so "tea" falls back to last.
        QCOMPARE(fixture.search("TEA"), QStringList({"tea", "Tea one", "Tea two", "Tea three"}));
        QCOMPARE(fixture.search(""), QStringList({"Tea one", "Tea two", "Tea three", "tea"}));
    }

    void manyApplications()
    {
        StoreSnippetsFixture fixture;
        fixture.insert(
            {{textOf(storeSnippetsIdOf('A')), "First", "", 1024, false, std::optional<QString>("org.app.1100")},
             {textOf(storeSnippetsIdOf('B')), "Second", "", 2048, false, std::optional<QString>("org.other")}});
        // The set runs from org.app.0 to org.app.1199 and one stored snippet has org.app.1100, so
        // a search that used just part of a large set could miss it. The query "nothing" occurs in
        // no name or text, which leaves the application as the one way to match.
        QSet<QString> bundleIDs;
        for (int index = 0; index < 1200; ++index)
            bundleIDs.insert(QStringLiteral("org.app.%1").arg(index));
        QCOMPARE(fixture.search("nothing", bundleIDs), QStringList({"First"}));
        // The identifiers of one search leave nothing behind for the next.
        QCOMPARE(fixture.search("nothing", {"org.other"}), QStringList({"Second"}));
        // Without any application the same query finds nothing, even though both snippets were
        // found by theirs just before.
        QCOMPARE(fixture.search("nothing"), QStringList());
    }

    // Between two bounds the step is the gap divided by count + 1, rounded down, and a step of 0
    // means that there is no room. With one bound or none the step is 1024. An empty optional
    // means "no values fit", which differs from an empty list.
    void sortOrderValues_data()
    {
        QTest::addColumn<std::int64_t>("count");
        QTest::addColumn<OptionalValue>("lower");
        QTest::addColumn<OptionalValue>("upper");
        QTest::addColumn<std::optional<Values>>("values");
        const OptionalValue none;
        // Nothing to place succeeds with an empty list even though no integer lies between 5 and
        // 6.
        QTest::newRow("nothing to place")
            << std::int64_t(0) << OptionalValue(5) << OptionalValue(6) << std::optional(Values{});
        // The gap of 1024 is divided by 2, giving a step of 512 and the value 1024 + 512 = 1536.
        QTest::newRow("between") << std::int64_t(1) << OptionalValue(1024) << OptionalValue(2048)
                                 << std::optional(Values{1536});
        QTest::newRow("three apart") << std::int64_t(2) << OptionalValue(0) << OptionalValue(3)
                                     << std::optional(Values{1, 2});
        // 8 / 3 rounds down to 2, so the values are 2 and 4. The remainder stays as a wider gap
        // before the upper bound.
        QTest::newRow("remainder dropped")
            << std::int64_t(2) << OptionalValue(0) << OptionalValue(8) << std::optional(Values{2, 4});
        // 2 / 3 rounds down to 0. Just one integer lies between the bounds and two are asked for.
        QTest::newRow("two apart") << std::int64_t(2) << OptionalValue(0) << OptionalValue(2)
                                   << std::optional<Values>();
        QTest::newRow("gap of one") << std::int64_t(1) << OptionalValue(1024) << OptionalValue(1025)
                                    << std::optional<Values>();
        QTest::newRow("equal bounds") << std::int64_t(1) << OptionalValue(5) << OptionalValue(5)
                                      << std::optional<Values>();
        // The difference between these bounds does not fit in 64 bits, so the result is "no
        // values" and not a midpoint computed from an overflowed gap.
        QTest::newRow("gap overflows") << std::int64_t(1) << OptionalValue(int64Min) << OptionalValue(int64Max)
                                       << std::optional<Values>();
        QTest::newRow("no bounds") << std::int64_t(3) << none << none << std::optional(Values{1024, 2048, 3072});
        QTest::newRow("after lower") << std::int64_t(2) << OptionalValue(2048) << none
                                     << std::optional(Values{3072, 4096});
        // Values are returned in ascending order and end one step below the bound: 1024 - 1024 = 0
        // comes last and -1024 before it. Negative sort orders are allowed.
        QTest::newRow("before upper") << std::int64_t(2) << none << OptionalValue(1024)
                                      << std::optional(Values{-1024, 0});
        // The second value would be int64Max - 2047 + 2048, one past the maximum. The next row
        // starts one lower, and its second value lands exactly on int64Max.
        QTest::newRow("after lower overflows")
            << std::int64_t(2) << OptionalValue(int64Max - 2047) << none << std::optional<Values>();
        QTest::newRow("after lower at the edge") << std::int64_t(2) << OptionalValue(int64Max - 2048) << none
                                                 << std::optional(Values{int64Max - 1024, int64Max});
        // One step down from int64Min + 1023 would be one below the minimum.
        QTest::newRow("before upper overflows")
            << std::int64_t(1) << none << OptionalValue(int64Min + 1023) << std::optional<Values>();
        // This count times 1024 is 2 to the power of 63, one more than int64Max. The range has to
        // be checked before a list of that length is built.
        QTest::newRow("count too large") << std::int64_t(9007199254740992) << none << none << std::optional<Values>();
    }
    // Pure arithmetic on its arguments, so no store is needed. When it finds no values, a move
    // renumbers the whole list, as the rows of moves_data show.
    void sortOrderValues()
    {
        QFETCH(std::int64_t, count);
        QFETCH(OptionalValue, lower);
        QFETCH(OptionalValue, upper);
        QFETCH(std::optional<Values>, values);
        QCOMPARE(ClipboardSnippetTable::sortOrderValues(count, lower, upper), values);
    }

    // The expected values stand in the order of the letters, not in the order after the move.
    // Where there is room just the moved snippets get new values; where there is none, all are
    // renumbered in steps of 1024 in their new order.
    void moves_data()
    {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<Values>("initial");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("before"); // empty: to the end
        QTest::addColumn<Values>("expected");
        QTest::addColumn<bool>("notified");
        const Values abc{1024, 2048, 3072};
        // C goes between A at 1024 and B at 2048 and gets the midpoint 1536; the other two keep
        // their values.
        QTest::newRow("C before B") << "ABC" << abc << "C"
                                    << "B" << Values{1024, 2048, 1536} << true;
        QTest::newRow("A and C to the end") << "ABC" << abc << "AC"
                                            << "" << Values{3072, 2048, 4096} << true;
        // The same outcome as for "AC": the moved snippets keep the order they have in the list,
        // whatever order they are named in. B stays at 2048, A becomes 3072 and C 4096.
        QTest::newRow("C and A to the end") << "ABC" << abc << "CA"
                                            << "" << Values{3072, 2048, 4096} << true;
        QTest::newRow("C before A") << "ABC" << abc << "C"
                                    << "A" << Values{1024, 2048, 0} << true;
        // Between 1024 and 1025 there is no free integer. The new order A, C, B is numbered 1024,
        // 2048, 3072, which written by letter gives 1024, 3072, 2048.
        QTest::newRow("no room renumbers") << "ABC" << Values{1024, 1025, 3072} << "C"
                                           << "B" << Values{1024, 3072, 2048} << true;
        // A already stands directly before B. A move that leaves the order as it is writes no
        // values and announces nothing, also in the three rows after this one.
        QTest::newRow("before its successor") << "ABC" << abc << "A"
                                              << "B" << abc << false;
        QTest::newRow("last to the end") << "ABC" << abc << "C"
                                         << "" << abc << false;
        QTest::newRow("all to the end") << "ABC" << abc << "CBA"
                                        << "" << abc << false;
        // The place named is itself among the moved snippets. B and C already follow A in this
        // order, so there is nothing to do, and naming B is not an error.
        QTest::newRow("before itself") << "ABC" << abc << "BC"
                                       << "B" << abc << false;
        // Two snippets go between 0 and 3: the step is 3 / 3 = 1 and the values are 1 and 2. With
        // bounds 0 and 2, in the next row, the step is 0 and all four are renumbered.
        QTest::newRow("neighbours three apart") << "ABCD" << Values{0, 3, 10, 20} << "CD"
                                                << "B" << Values{0, 3, 1, 2} << true;
        QTest::newRow("neighbours two apart") << "ABCD" << Values{0, 2, 10, 20} << "CD"
                                              << "B" << Values{1024, 4096, 2048, 3072} << true;
        QTest::newRow("to the front, negative") << "AB" << Values{0, 1024} << "B"
                                                << "A" << Values{0, -1024} << true;
        // A and B share the value 5, and the identifier puts A first. No value fits between equal
        // neighbours, so renumbering also removes the tie.
        QTest::newRow("between equal values") << "ABC" << Values{5, 5, 10} << "C"
                                              << "B" << Values{1024, 3072, 2048} << true;
        // One step past int64Max - 10 would overflow. Renumbering in the new order B, A gives B
        // 1024 and A 2048.
        QTest::newRow("to the end at the top") << "AB" << Values{0, int64Max - 10} << "A"
                                               << "" << Values{2048, 1024} << true;
    }
    // Stores one snippet per letter, moves the named ones once, and then compares the stored
    // values and the publisher's counters.
    void moves()
    {
        QFETCH(QString, letters);
        QFETCH(Values, initial);
        QFETCH(QString, moved);
        QFETCH(QString, before);
        QFETCH(Values, expected);
        QFETCH(bool, notified);
        StoreSnippetsFixture fixture;
        std::vector<SnippetRow> rows;
        for (qsizetype index = 0; index < letters.size(); ++index)
            rows.emplace_back(textOf(storeSnippetsIdOf(char(letters.at(index).unicode()))), letters.mid(index, 1), "",
                              initial.at(index));
        fixture.insert(rows);
        // Taken after the rows are stored and before the move, so the comparisons below measure
        // the move alone.
        const auto revision = fixture.store.publisher().revision();
        const std::optional<QUuid> beforeID =
            before.isEmpty() ? std::nullopt : std::optional(storeSnippetsIdOf(char(before.at(0).unicode())));
        offGuiThread([&] { fixture.store.snippets().moveSnippets(idsOf(moved), beforeID); });

        const QMap<char, std::int64_t> orders = fixture.sortOrders(letters);
        for (qsizetype index = 0; index < letters.size(); ++index)
            QCOMPARE(orders.value(char(letters.at(index).unicode())), expected.at(index));
        // One move raises the snippet revision by one, however many rows it rewrites, and a move
        // without effect leaves it alone. The history's revision does not change in either case.
        QCOMPARE(fixture.store.publisher().revision().snippets, revision.snippets + (notified ? 1 : 0));
        QCOMPARE(fixture.store.publisher().revision().history, revision.history);
        // A move names no changed snippet: only the order changed.
        QCOMPARE(fixture.store.publisher().snippetChangesSince(revision.snippets, 10)->ids, QSet<QUuid>());
    }

    // An empty request, a repeated snippet, an unknown snippet and an unknown place are all
    // answered with the same error.
    void refusedMoves_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("before");
        QTest::newRow("nothing to move") << ""
                                         << "";
        QTest::newRow("twice") << "AA"
                               << "";
        // A exists and Z does not. The whole move is refused, so A must keep its place and is not
        // moved on its own.
        QTest::newRow("unknown snippet") << "AZ"
                                         << "";
        QTest::newRow("unknown place") << "A"
                                       << "Z";
    }
    void refusedMoves()
    {
        QFETCH(QString, moved);
        QFETCH(QString, before);
        StoreSnippetsFixture fixture;
        fixture.insert(
            {{textOf(storeSnippetsIdOf('A')), "A", "", 1024}, {textOf(storeSnippetsIdOf('B')), "B", "", 2048}});
        const std::optional<QUuid> beforeID =
            before.isEmpty() ? std::nullopt : std::optional(storeSnippetsIdOf(char(before.at(0).unicode())));
        QCOMPARE(storeSnippetsFileErrorOf([&] { fixture.store.snippets().moveSnippets(idsOf(moved), beforeID); }),
                 std::optional(FileErrorCode::fileNoSuchFile));
        // The inner parentheses keep the commas of the braced map from being read as further
        // arguments of the macro. The values must be the inserted ones: a refused move leaves
        // nothing half done.
        QCOMPARE(fixture.sortOrders("AB"), (QMap<char, std::int64_t>{{'A', 1024}, {'B', 2048}}));
        QCOMPARE(fixture.store.publisher().revision().snippets, 0);
    }

    // The next value is the largest stored one plus 1024, or 1024 for an empty table. The column
    // "after" holds what the existing rows must contain afterwards, since asking for the value can
    // renumber them.
    void nextSortOrder_data()
    {
        QTest::addColumn<Values>("initial");
        QTest::addColumn<std::int64_t>("next");
        QTest::addColumn<Values>("after");
        QTest::newRow("empty") << Values{} << std::int64_t(1024) << Values{};
        QTest::newRow("after the largest") << Values{1024, 4096} << std::int64_t(5120) << Values{1024, 4096};
        // The largest value counts even when it is negative: -5000 + 1024 = -3976. Starting from 0
        // would give 1024 instead.
        QTest::newRow("negative") << Values{-5000} << std::int64_t(-3976) << Values{-5000};
        QTest::newRow("just fits") << Values{1, int64Max - 1024} << int64Max << Values{1, int64Max - 1024};
        // int64Max - 1023 + 1024 would be one past the maximum. The rows are renumbered first, B
        // (7) to 1024 and A to 2048, and the next value is then 3072. The row before this one is
        // lower by one and just fits.
        QTest::newRow("renumbers at the top") << Values{int64Max - 1023, 7} << std::int64_t(3072) << Values{2048, 1024};
    }
    void nextSortOrder()
    {
        QFETCH(Values, initial);
        QFETCH(std::int64_t, next);
        QFETCH(Values, after);
        StoreSnippetsFixture fixture;
        // One letter for each initial value. Two letters are provided, so a data row may hold at
        // most two values.
        const QString letters = QStringLiteral("AB").left(initial.size());
        std::vector<SnippetRow> rows;
        for (qsizetype index = 0; index < initial.size(); ++index)
            rows.emplace_back(textOf(storeSnippetsIdOf(char(letters.at(index).unicode()))), letters.mid(index, 1), "",
                              initial.at(index));
        fixture.insert(rows);
        const std::int64_t value = offGuiThread([&] {
            // Called with the bare connection, as part of a larger piece of work. It can write as
            // well as read, so a caller must not treat it as a plain query.
            return fixture.store.database().withConnection(
                [](SqlConnection &connection) { return ClipboardSnippetTable::nextSortOrder(connection); });
        });
        QCOMPARE(value, next);
        const QMap<char, std::int64_t> orders = fixture.sortOrders(letters);
        for (qsizetype index = 0; index < letters.size(); ++index)
            QCOMPARE(orders.value(char(letters.at(index).unicode())), after.at(index));
    }

    // Three renames of the same snippet, each building on the state the last one left. The
    // revision counts rise by one per rename.
    void renameChangesNameProtectionAndShortcut()
    {
        StoreSnippetsFixture fixture;
        const SnippetShortcut copyV{9, 256, SnippetShortcut::Action::copy};
        // B holds a different shortcut, 1 with 512, so A can keep 9 with 256. Were a snippet's own
        // shortcut counted as taken, the renames that leave it unchanged would fail.
        fixture.insert({{textOf(storeSnippetsIdOf('A')), "Greeting", "Hello there", 1024, false,
                         QStringLiteral("org.a"), 9, 256, QStringLiteral("copy")},
                        {textOf(storeSnippetsIdOf('B')), "Other", "", 2048, false, std::nullopt, 1, 512,
                         QStringLiteral("typeText")}});
        const auto rename = [&](const QString &name, std::optional<bool> secure, SnippetShortcutUpdate shortcut) {
            return offGuiThread(
                [&] { return fixture.store.snippets().renameSnippet(storeSnippetsIdOf('A'), name, secure, shortcut); });
        };

        // Trimmed at both ends, one line; the own shortcut never conflicts; protection and order stay.
        SnippetRecord renamed = rename(" \n Salut\nami \t", std::nullopt, SnippetShortcutUpdate::unchanged());
        QCOMPARE(renamed.title(), QStringLiteral("Salut ami"));
        QCOMPARE(renamed.shortcut, std::optional(copyV));
        QCOMPARE(renamed.contentText, QStringLiteral("Hello there"));
        // Renaming is not using: the date stays at the stored 200.5 seconds and just the update
        // time moves on.
        QCOMPARE(renamed.record.date, QDateTime::fromMSecsSinceEpoch(200500, Qt::UTC));
        QVERIFY(renamed.updatedAt > QDateTime::fromMSecsSinceEpoch(300000, Qt::UTC));
        QCOMPARE(fixture.store.publisher().revision().snippets, 1);
        // Found by the new name, so the normalized name was rewritten together with the visible
        // one.
        QCOMPARE(fixture.search("SALUT"), QStringList{"Salut ami"});
        QCOMPARE(fixture.sortOrders("A").value('A'), 1024);

        // Protecting hides the text from the search; unprotecting restores it from the stored text.
        renamed = rename("Salut", true, SnippetShortcutUpdate::set(std::nullopt));
        // set(std::nullopt) removes the shortcut, while unchanged() keeps it. The two must stay
        // distinct, or a rename that says nothing about the shortcut would delete it.
        QVERIFY(renamed.record.isSecure);
        QCOMPARE(renamed.shortcut, std::nullopt);
        QCOMPARE(renamed.contentText, QString());
        QCOMPARE(fixture.search("there"), QStringList());
        // The stored text was kept while the snippet was protected, so the rename can rebuild the
        // searchable text from it without being given the content again.
        renamed = rename("Salut", false, SnippetShortcutUpdate::unchanged());
        QCOMPARE(renamed.contentText, QStringLiteral("Hello there"));
        QCOMPARE(fixture.search("THERE"), QStringList{"Salut"});
        QCOMPARE(fixture.store.publisher().revision().snippets, 3);
    }

    // A name is one line of at most 256 UTF-16 units without control characters: as saved, and as
    // read back from a row written before that rule.
    void namesAreOneBoundedLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        // Each line break or tab becomes one space of its own and runs are not merged: \r, \n and
        // \t give the three spaces before the x.
        QTest::newRow("line breaks and tabs") << "Salut\nami\r\n\tx"
                                              << "Salut ami   x";
        // Control characters are dropped without a replacement, except U+0085, a line break in
        // Unicode, which becomes a space like the other line breaks.
        QTest::newRow("control characters") << "a\u0001b\u007Fc\u0085d\u009Be"
                                            << "abc de";
        QTest::newRow("100,000 characters") << QString(100000, QLatin1Char('n')) << QString(256, QLatin1Char('n'));
        // The emoji takes two UTF-16 units, the 256th and the 257th. Cutting at 256 would keep
        // half of the pair, so the whole character goes and 255 units remain.
        QTest::newRow("a surrogate pair at the bound")
            << QString(255, QLatin1Char('n')) + QStringLiteral("\U0001F600") << QString(255, QLatin1Char('n'));
        // The cut at 256 leaves 250 letters and 6 spaces, which are then trimmed. Trimming just
        // before the cut would leave them at the end of the name.
        QTest::newRow("spaces at the cut")
            << QString(250, QLatin1Char('n')) + QString(20, QLatin1Char(' ')) + "x" << QString(250, QLatin1Char('n'));
        // Direction marks stay in the name; the lists isolate them when they show it.
        QTest::newRow("an override") << "\u202Egnp.exe"
                                     << "\u202Egnp.exe";
    }
    void namesAreOneBoundedLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        StoreSnippetsFixture fixture;
        // insertSnippet stores the raw name, so this row stands for one written without the rule.
        // The read that follows must apply the rule by itself.
        fixture.insert({{textOf(storeSnippetsIdOf('A')), name, "text", 1024}});
        const std::optional<SnippetRecord> read = offGuiThread([&] {
            return fixture.store.database().withConnection([](SqlConnection &connection) {
                return ClipboardSnippetTable::snippetRecord(storeSnippetsIdOf('A'), connection);
            });
        });
        QVERIFY(read);
        QCOMPARE(read->title(), kept);

        const SnippetRecord renamed = offGuiThread([&] {
            // A different name in between makes sure that the next rename has to write. Without it
            // the final check could pass on the old row, which reads back the same.
            return fixture.store.snippets().renameSnippet(storeSnippetsIdOf('A'), QStringLiteral("Other"), std::nullopt,
                                                          SnippetShortcutUpdate::unchanged());
        });
        QCOMPARE(renamed.title(), QStringLiteral("Other"));
        const SnippetRecord saved = offGuiThread([&] {
            return fixture.store.snippets().renameSnippet(storeSnippetsIdOf('A'), name, std::nullopt,
                                                          SnippetShortcutUpdate::unchanged());
        });
        QCOMPARE(saved.title(), kept);
        // The list built by the search applies the same rule as the single lookup and the record
        // returned from the save.
        QCOMPARE(fixture.search(QString()), QStringList{kept});
    }

    // Every row must fail before anything is written. Snippet B holds the shortcut 1 with 512,
    // which the last row asks for.
    void refusedRenames_data()
    {
        QTest::addColumn<char>("letter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<SnippetShortcut>>("shortcut");
        QTest::addColumn<int>("failure"); // a FileErrorCode, or -1 for the shortcut conflict
        const auto code = [](FileErrorCode value) { return int(value); };
        const std::optional<SnippetShortcut> none;
        QTest::newRow("blank name") << 'A' << " \n\t " << none
                                    << code(FileErrorCode::validationMissingMandatoryProperty);
        // Not blank as given, but nothing is left once the control characters are dropped, so it
        // is refused like an empty name.
        QTest::newRow("control characters only")
            << 'A' << "\u0001\u0007\u009B" << none << code(FileErrorCode::validationMissingMandatoryProperty);
        QTest::newRow("no such snippet") << 'Z' << "Name" << none << code(FileErrorCode::fileNoSuchFile);
        QTest::newRow("key code too large")
            << 'A' << "Name" << std::optional(SnippetShortcut{128, 0, SnippetShortcut::Action::copy})
            << code(FileErrorCode::validationMissingMandatoryProperty);
        QTest::newRow("negative modifiers")
            << 'A' << "Name" << std::optional(SnippetShortcut{1, -1, SnippetShortcut::Action::copy})
            << code(FileErrorCode::validationMissingMandatoryProperty);
        // B uses the same key and modifiers with typeText, and A asks for copy. The action does
        // not make a shortcut distinct, so this is still a conflict.
        QTest::newRow("taken, other action")
            << 'A' << "Name" << std::optional(SnippetShortcut{1, 512, SnippetShortcut::Action::copy}) << -1;
    }
    void refusedRenames()
    {
        QFETCH(char, letter);
        QFETCH(QString, name);
        QFETCH(std::optional<SnippetShortcut>, shortcut);
        QFETCH(int, failure);
        StoreSnippetsFixture fixture;
        fixture.insert({{textOf(storeSnippetsIdOf('A')), "Mine", "", 1024},
                        {textOf(storeSnippetsIdOf('B')), "Holder", "", 2048, false, std::nullopt, 1, 512,
                         QStringLiteral("typeText")}});
        // Means that nothing was thrown. It differs from -1, so a rename that wrongly succeeds
        // cannot pass for a shortcut conflict.
        int thrown = -2;
        try {
            offGuiThread([&] {
                fixture.store.snippets().renameSnippet(storeSnippetsIdOf(letter), name, true,
                                                       SnippetShortcutUpdate::set(shortcut));
            });
        } catch (const FileError &error) {
            thrown = int(error.code());
        } catch (const SnippetSaveError &error) {
            // The error carries the name of the snippet that holds the shortcut, so a caller can
            // tell the user which one it is.
            QCOMPARE(error, SnippetSaveError::shortcutConflict(QStringLiteral("Holder")));
            thrown = -1;
        }
        QCOMPARE(thrown, failure);
        // The names in the list and in the search column are both still the old ones, and no
        // change was announced, so the refused rename left no trace in either.
        QCOMPARE(fixture.search(""), QStringList({"Mine", "Holder"}));
        QCOMPARE(fixture.search("MINE"), QStringList({"Mine"}));
        QCOMPARE(fixture.store.publisher().revision().snippets, 0);
    }

    // Follows the revision through four announced changes: removal from B, removal from A, use of
    // A, and use of the unknown Z. The checks of the change list further down depend on exactly
    // this order.
    void shortcutRemovalAndUse()
    {
        StoreSnippetsFixture fixture;
        fixture.insert(
            {{textOf(storeSnippetsIdOf('A')), "Plain", "", 1024},
             {textOf(storeSnippetsIdOf('B')), "Bound", "", 2048, false, std::nullopt, 1, 512, QStringLiteral("copy")}});
        // The optional is opened without a check, so this may be called just for snippets that are
        // stored.
        const auto read = [&](char letter) {
            return *offGuiThread([&] {
                return fixture.store.database().withConnection([&](SqlConnection &connection) {
                    return ClipboardSnippetTable::snippetRecord(storeSnippetsIdOf(letter), connection);
                });
            });
        };
        const QDateTime stored = QDateTime::fromMSecsSinceEpoch(300000, Qt::UTC);

        offGuiThread([&] { fixture.store.snippets().removeSnippetShortcut(storeSnippetsIdOf('B')); });
        QCOMPARE(read('B').shortcut, std::nullopt);
        offGuiThread([&] { fixture.store.snippets().removeSnippetShortcut(storeSnippetsIdOf('A')); });
        QVERIFY(read('A').updatedAt > stored); // set even without a shortcut to remove
        QCOMPARE(fixture.store.publisher().revision().snippets, 2);

        offGuiThread([&] { fixture.store.snippets().markSnippetCopied(storeSnippetsIdOf('A')); });
        const SnippetRecord used = read('A');
        // insertSnippet stores 3 uses, and marking the snippet as copied adds one. The date of
        // last use moves, while the capture time stays.
        QCOMPARE(used.record.accessedCount, 4);
        QVERIFY(used.record.date > QDateTime::fromMSecsSinceEpoch(200500, Qt::UTC));
        QCOMPARE(used.record.capturedAt, QDateTime::fromMSecsSinceEpoch(100250, Qt::UTC));
        // Not a snippet: nothing changes, and the change is still announced.
        offGuiThread([&] { fixture.store.snippets().markSnippetCopied(storeSnippetsIdOf('Z')); });
        QCOMPARE(fixture.store.publisher().revision().snippets, 4);
        QCOMPARE(fixture.sortOrders("AB"), (QMap<char, std::int64_t>{{'A', 1024}, {'B', 2048}}));
        // Each change named its snippet.
        QCOMPARE(fixture.store.publisher().snippetChangesSince(0, 10)->ids,
                 (QSet<QUuid>{storeSnippetsIdOf('A'), storeSnippetsIdOf('B'), storeSnippetsIdOf('Z')}));
        // Revision 3 was reached with the use of A, so the one later change is the fourth, which
        // named Z.
        QCOMPARE(fixture.store.publisher().snippetChangesSince(3, 10)->ids, (QSet<QUuid>{storeSnippetsIdOf('Z')}));

        // The order of all and the records of the named ones still stored, in that order.
        const ClipboardSnippetTable::SnippetsAmong among = offGuiThread([&] {
            return fixture.store.snippets().snippetsAmong(
                {storeSnippetsIdOf('Z'), storeSnippetsIdOf('B'), storeSnippetsIdOf('A')});
        });
        // Asked for as Z, B, A, but answered in the user's order. Z is not stored and appears in
        // neither list.
        QCOMPARE(among.order, (QList<QUuid>{storeSnippetsIdOf('A'), storeSnippetsIdOf('B')}));
        QCOMPARE(among.records, (QList<SnippetRecord>{used, read('B')}));
        // Naming no snippet gives no records; it is not taken as a request for all of them.
        QCOMPARE(offGuiThread([&] { return fixture.store.snippets().snippetsAmong({}); }).records,
                 QList<SnippetRecord>());
    }

    // Takes one snippet through creation, use, update and replacement. Each step compares with
    // records kept from earlier ones, so the steps cannot be reordered on their own.
    void saveAndUpdateRoundTrip()
    {
        StoreSnippetsFixture fixture;
        // Gives the table a largest sort order of 5000, so the new snippet must land at 5000 +
        // 1024 = 6024 and be listed second.
        fixture.insert({{textOf(storeSnippetsIdOf('A')), "Existing", "", 5000}});
        const SnippetShortcut typeK{40, 256 | 512, SnippetShortcut::Action::typeText};
        const QList<ClipboardItem> hello{ClipboardItem::fromText(QStringLiteral("Hello, World"))};
        ClipboardContext context;
        context.sourceAppBundleID = QStringLiteral("org.editor");
        ClipboardStore &store = fixture.store;

        const SnippetRecord created = offGuiThread([&] {
            // No identifier means a new snippet, and the store chooses its identifier. No
            // protection value means that a new snippet is unprotected.
            return store.snippets().saveSnippet(std::nullopt, QStringLiteral("\n  Greeting\nsigned \t"), hello, context,
                                                std::nullopt, SnippetShortcutUpdate::set(typeK));
        });
        QCOMPARE(created.title(), QStringLiteral("Greeting signed"));
        QCOMPARE(created.contentText, QStringLiteral("Hello, World"));
        QCOMPARE(created.shortcut, std::optional(typeK));
        QCOMPARE(created.record.accessedCount, 0);
        QCOMPARE(created.record.context, context);
        QCOMPARE(created.record.previewKind, ClipboardPreviewKind::plainText);
        QVERIFY(!created.record.isSecure);
        // A new snippet has the same time for last use, capture and update. Later steps move them
        // apart.
        QCOMPARE(created.record.date, created.record.capturedAt);
        QCOMPARE(created.updatedAt, created.record.date);
        QCOMPARE(store.publisher().revision().snippets, 1);
        const QUuid id = created.id();
        QCOMPARE(fixture.search(""), QStringList({"Existing", "Greeting signed"}));
        QCOMPARE(fixture.search("WORLD"), QStringList({"Greeting signed"}));
        // Reads the stored value afresh on each call, so it can be compared before and after the
        // update.
        const auto order = [&] {
            return offGuiThread([&] {
                return store.database().withConnection([&](SqlConnection &connection) {
                    return std::get<std::int64_t>(*connection.queryValue(
                        QStringLiteral("SELECT sortOrder FROM snippet_details WHERE entryID = ?"), textOf(id)));
                });
            });
        };
        QCOMPARE(order(), 5000 + 1024);
        const auto details = offGuiThread([&] { return store.snippets().snippetDetails(id, false); });
        QVERIFY(details);
        QCOMPARE(details->items, hello);
        QCOMPARE(details->preview.textRepresentation, QStringLiteral("Hello, World"));

        // The same content again, protected, shortcut unchanged: dates, uses, order and shortcut
        // stay; only the update time moves.
        offGuiThread([&] { store.snippets().markSnippetCopied(id); });
        // Read after the copy and before the update, so it holds the last use date that the update
        // must leave alone.
        const SnippetRecord used = offGuiThread([&] {
            return store.database().withConnection(
                [&](SqlConnection &connection) { return *ClipboardSnippetTable::snippetRecord(id, connection); });
        });
        // The update below then gets a later time than the creation, which the comparison of the
        // two update times needs.
        fixture.clock->advance(std::chrono::seconds(1));
        const SnippetRecord updated = offGuiThread([&] {
            return store.snippets().saveSnippet(id, QStringLiteral("Greeting"), hello, {}, true,
                                                SnippetShortcutUpdate::unchanged());
        });
        QCOMPARE(updated.id(), id);
        QCOMPARE(updated.record.date, used.record.date);
        QCOMPARE(updated.record.capturedAt, created.record.capturedAt);
        QCOMPARE(updated.record.accessedCount, 1);
        // An update replaces the context with the one given, here an empty one; the source
        // application of the first save is not carried over.
        QCOMPARE(updated.record.context, ClipboardContext{});
        QCOMPARE(updated.shortcut, std::optional(typeK));
        QVERIFY(updated.record.isSecure);
        QCOMPARE(updated.contentText, QString());
        QCOMPARE(updated.updatedAt, fixture.clock->currentDateTime());
        QVERIFY(updated.updatedAt > created.updatedAt);
        QCOMPARE(order(), 5000 + 1024);
        QCOMPARE(fixture.search("WORLD"), QStringList());
        // The flag decides whether protected content is handed out. With false the snippet is
        // still found but its items are empty; with true they come back complete. An unknown
        // identifier gives no details at all.
        QVERIFY(offGuiThread([&] { return store.snippets().snippetDetails(id, false); })->items.isEmpty());
        QCOMPARE(offGuiThread([&] { return store.snippets().snippetDetails(id, true); })->items, hello);
        QVERIFY(!offGuiThread([&] { return store.snippets().snippetDetails(storeSnippetsIdOf('Z'), true); }));
        const std::optional<ClipboardItemRecord> stored =
            offGuiThread([&] { return store.history().storedRecord(id, ClipboardDataSource::snippets); });
        // The same identifier is looked up under both sources. The snippets answer with a record
        // equal to the one the update returned, and the history does not know it.
        QVERIFY(stored && !stored->isHistory() && stored->isSecure());
        QCOMPARE(stored->snippetRecord(), std::optional(updated));
        QVERIFY(!offGuiThread([&] { return store.history().storedRecord(id, ClipboardDataSource::history); }));

        // New content; protection kept when not given; the shortcut removed.
        const QList<ClipboardItem> bye{ClipboardItem::fromText(QStringLiteral("Goodbye"))};
        // No protection value on an existing snippet means "as it is", so it stays protected here,
        // whereas the same argument left the new snippet unprotected.
        const SnippetRecord replaced = offGuiThread([&] {
            return store.snippets().saveSnippet(id, QStringLiteral("Greeting"), bye, {}, std::nullopt,
                                                SnippetShortcutUpdate::set(std::nullopt));
        });
        QVERIFY(replaced.record.isSecure);
        QCOMPARE(replaced.shortcut, std::nullopt);
        QCOMPARE(offGuiThread([&] { return store.snippets().snippetDetails(id, true); })->items, bye);
        QCOMPARE(fixture.search(""), QStringList({"Existing", "Greeting"}));
        // Creation, use, update and replacement: four changes, each announced once.
        QCOMPARE(store.publisher().revision().snippets, 4);
        // One row of each kind, all rewritten in place.
        const auto rows = offGuiThread([&] {
            return store.database().withConnection([&](SqlConnection &connection) {
                return std::get<std::int64_t>(*connection.queryValue(
                    QStringLiteral("SELECT (SELECT count(*) FROM entries) + (SELECT count(*) FROM snippet_details) + "
                                   "(SELECT count(*) FROM entry_payloads WHERE fingerprint IS NULL)")));
            });
        });
        // Two entries, two details rows and one payload. The existing snippet was inserted without
        // a payload, so the one payload belongs to the saved snippet. An update that added rows
        // and left the old ones would raise the sum above 5.
        QCOMPARE(rows, 2 + 2 + 1);
    }

    // The same refusals as for a rename, with those about content added. Most rows save a new
    // snippet; givenID makes the test pass the identifier Z, which is not stored.
    void refusedSaves_data()
    {
        QTest::addColumn<bool>("givenID");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<ClipboardItem>>("items");
        QTest::addColumn<std::optional<SnippetShortcut>>("shortcut");
        QTest::addColumn<int>("failure"); // a FileErrorCode, or -1 for the shortcut conflict
        const auto code = [](FileErrorCode value) { return int(value); };
        const QList<ClipboardItem> text{ClipboardItem::fromText(QStringLiteral("text"))};
        const std::optional<SnippetShortcut> none;
        const auto missing = code(FileErrorCode::validationMissingMandatoryProperty);
        QTest::newRow("blank name") << false << " \n\t " << text << none << missing;
        QTest::newRow("no items") << false << "Name" << QList<ClipboardItem>{} << none << missing;
        // The list is not empty, but its one item has no representation. That counts as missing
        // content too.
        QTest::newRow("empty item") << false << "Name" << QList{ClipboardItem(QList<ClipboardRepresentation>{}, false)}
                                    << none << missing;
        QTest::newRow("no such snippet") << true << "Name" << text << none << code(FileErrorCode::fileNoSuchFile);
        QTest::newRow("key code too large")
            << false << "Name" << text << std::optional(SnippetShortcut{128, 0, SnippetShortcut::Action::copy})
            << missing;
        QTest::newRow("taken, other action")
            << false << "Name" << text << std::optional(SnippetShortcut{1, 512, SnippetShortcut::Action::copy}) << -1;
    }
    void refusedSaves()
    {
        QFETCH(bool, givenID);
        QFETCH(QString, name);
        QFETCH(QList<ClipboardItem>, items);
        QFETCH(std::optional<SnippetShortcut>, shortcut);
        QFETCH(int, failure);
        StoreSnippetsFixture fixture;
        fixture.insert({{textOf(storeSnippetsIdOf('B')), "Holder", "", 2048, false, std::nullopt, 1, 512,
                         QStringLiteral("typeText")}});
        int thrown = -2;
        try {
            offGuiThread([&] {
                // Either an update of the unknown Z or a new snippet. For a new one, success would
                // add a second row, which the check of the list at the end would reveal.
                fixture.store.snippets().saveSnippet(givenID ? std::optional(storeSnippetsIdOf('Z')) : std::nullopt,
                                                     name, items, {}, false, SnippetShortcutUpdate::set(shortcut));
            });
        } catch (const FileError &error) {
            thrown = int(error.code());
        } catch (const SnippetSaveError &error) {
            // The conflict names the other snippet, whatever either action is.
            QCOMPARE(error, SnippetSaveError::shortcutConflict(QStringLiteral("Holder")));
            thrown = -1;
        }
        QCOMPARE(thrown, failure);
        QCOMPARE(fixture.search(""), QStringList({"Holder"}));
        QCOMPARE(fixture.store.publisher().revision().snippets, 0);
    }

    // Works on disk because it follows the files that large content is kept in. It builds its own
    // store, since the fixture's is in memory.
    void historyContentBecomesSnippetOnDisk()
    {
        QTemporaryDir folder;
        // The folder is declared before the store, so the store is destroyed before the folder is
        // removed.
        const ClipboardDatabaseConfiguration configuration{
            QUrl::fromLocalFile(folder.path() + QStringLiteral("/store/clipboard.db")),
            std::make_shared<InMemoryDatabaseKeyProvider>(),
            QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"))};
        ClipboardStore store(ClipboardStorage::disk, configuration);
        const QString historyFiles = configuration.resourceDirectory(ClipboardResourceScope::history).toLocalFile();
        const QString snippetFiles = configuration.resourceDirectory(ClipboardResourceScope::snippets).toLocalFile();
        // The whole sequence runs in one piece of work. A failing check returns from the lambda
        // and not from the test function, which still ends the test because nothing follows the
        // lambda.
        offGuiThread([&] {
            store.database().open(std::chrono::seconds(0));
            ClipboardEntry entry;
            entry.record.id = QUuid::createUuid();
            entry.record.title = QStringLiteral("large");
            entry.record.date = entry.record.capturedAt = QDateTime::currentDateTimeUtc();
            entry.items = {ClipboardItem::fromText(QString(6000, QLatin1Char('y')))};
            const ClipboardEntry saved = store.history().saveHistoryEntry(entry);
            // 6000 characters are enough for the content to be kept in a file, and the saved entry
            // names it. The optional is opened without a check, so a shorter text that stays in
            // the database would break this line.
            const QString blob = *saved.items.first().representations().first().resourcePath();

            // The history's stored items (a history resource) become a snippet: the bytes are
            // re-encrypted under the snippets' scope with the same name; the history file stays.
            const SnippetRecord snippet =
                store.snippets().saveSnippet(std::nullopt, QStringLiteral("Long"), saved.items, {}, std::nullopt,
                                             SnippetShortcutUpdate::unchanged());
            QCOMPARE(QDir(snippetFiles).entryList(QDir::Files), QStringList{blob});
            QCOMPARE(QDir(historyFiles).entryList(QDir::Files), QStringList{blob});
            const auto details = store.snippets().snippetDetails(snippet.id(), false);
            // The items read back point at the snippets' copy and no longer at the history's. With
            // the old scope they would depend on a file that belongs to the history entry.
            QCOMPARE(details->items.first().representations().first().resourceScope,
                     std::optional(ClipboardResourceScope::snippets));
            QCOMPARE(details->preview.textRepresentation, QString(6000, QLatin1Char('y')));

            // Saved again unchanged: nothing moves. Replaced by short text: its file goes.
            store.snippets().saveSnippet(snippet.id(), QStringLiteral("Long"), details->items, {}, std::nullopt,
                                         SnippetShortcutUpdate::unchanged());
            QCOMPARE(QDir(snippetFiles).entryList(QDir::Files), QStringList{blob});
            store.snippets().saveSnippet(snippet.id(), QStringLiteral("Short"),
                                         {ClipboardItem::fromText(QStringLiteral("y"))}, {}, std::nullopt,
                                         SnippetShortcutUpdate::unchanged());
            // The short text needs no file, so the snippet's old one is removed. The history's
            // file has the same name and must survive, which shows that the removal is confined to
            // the snippets' folder.
            QVERIFY(QDir(snippetFiles).entryList(QDir::Files).isEmpty());
            QCOMPARE(QDir(historyFiles).entryList(QDir::Files), QStringList{blob});

            // Content naming a stored file that cannot be read is refused before anything is written.
            const QList<ClipboardItem> lost{ClipboardItem(
                {ClipboardRepresentation(kPlainTextType,
                                         ClipboardRepresentation::Resource{QString(64, QLatin1Char('0')) + ".blob"},
                                         ClipboardResourceScope::history)},
                false)};
            // Taken just before the refused save, so that the comparison afterwards covers this
            // one attempt.
            const auto revision = store.publisher().revision().snippets;
            QVERIFY_THROWS_EXCEPTION(FileError,
                                     store.snippets().saveSnippet(std::nullopt, QStringLiteral("Lost"), lost, {},
                                                                  std::nullopt, SnippetShortcutUpdate::unchanged()));
            // Just the snippet saved earlier is listed; the refused one left no row without
            // content behind.
            QCOMPARE(store.snippets().searchSnippets(QString(), {}).size(), 1);
            QCOMPARE(store.publisher().revision().snippets, revision);
        });
    }
};

// Runs the tests with a core application and without a GUI. The include after it brings in the
// generated meta-object code, which a Q_OBJECT class declared in a .cpp file needs in order to
// link.
QTEST_GUILESS_MAIN(TestClipboardStoreSnippets)
#include "tst_clipboardstoresnippets.moc"
