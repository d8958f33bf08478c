// The list row: what a row derives from its metadata or, without it, from the record's kind; its
// title and subtitle; equality; and the two loads over a real history (rows with source application
// and metadata, details with the row's source, no partial list on cancellation).
#include "app/items/ClipboardListItem.h"
#include "app/items/ClipboardListRows.h"
#include "app/ui/ClipboardDateText.h"
#include "platform/support/Errors.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/OffGuiThread.h"
#include "support/StandardMetatypes.h"
#include "support/TemporaryHistory.h"
#include "support/TestClock.h"

#include <QTest>
#include <QTimeZone>

#include <stop_token>

using namespace lumetra;

namespace {

using Typing = std::optional<ClipboardTypingContent>;

// Each call makes a new random id, so two calls never give the same record; a test that compares
// rows has to share one record. The capture time is fixed in UTC, which keeps the result
// independent of the clock, though not of the time zone once it is shown as text.
ClipboardRecord record(ClipboardPreviewKind kind = ClipboardPreviewKind::plainText, bool secure = false,
                       const QString &title = QStringLiteral("Stored title"))
{
    ClipboardRecord result;
    result.id = QUuid::createUuid();
    result.title = title;
    result.previewKind = kind;
    result.isSecure = secure;
    result.capturedAt = QDateTime(QDate(2024, 3, 14), QTime(9, 26), QTimeZone::utc());
    result.date = result.capturedAt;
    return result;
}

// The snippet's name travels as the title of its record, apart from the content, so title and
// subtitle can be checked separately. The remaining two fields stay empty.
SnippetRecord snippetRecord(const QString &content, bool secure = false)
{
    return {record(ClipboardPreviewKind::plainText, secure, QStringLiteral("Snippet name")), content, {}, {}};
}

// One item with the same text in two forms, RTF and plain. The text goes into the RTF group
// without escaping, so pass only text free of braces and backslashes, and keep it to ASCII.
ClipboardItem richItem(const QString &text)
{
    return ClipboardItem({ClipboardRepresentation(kRtfType, QByteArray("{\\rtf1 ") + text.toUtf8() + "}"),
                          ClipboardRepresentation(kPlainTextType, text.toUtf8())},
                         false);
}

// Blocking work of the history, off the GUI thread as the store requires.
QList<ClipboardListItem> loadItems(test::TemporaryHistory &temporary, const QString &query, ClipboardDataSource source,
                                   std::stop_token stop = {})
{
    // The lambda holds references to the arguments, which is sound because the call hands back the
    // lambda's result and so cannot return before it has run. An OperationCancelled from the load
    // reaches the caller through here too, as loadItemsCancelled relies on.
    return test::offGuiThread([&] { return ClipboardListItem::loadItems(query, *temporary.history(), source, stop); });
}

QStringList titles(const QList<ClipboardListItem> &rows)
{
    QStringList result;
    for (const ClipboardListItem &row : rows)
        result.append(row.record().title);
    return result;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the suffix _data first to fill
// the table for its namesake. The tests that need a history each make their own, so no test
// depends on what another one stored.
class TestClipboardListItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void derivedValues_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<bool>("hasMetadata");
        // Input for rows that have metadata; the next column is the expected answer. In rows
        // without metadata this one is ignored.
        QTest::addColumn<Typing>("metadataTyping");
        QTest::addColumn<Typing>("typing");
        // From here on the columns do double duty: they are the expected answers and, where
        // hasMetadata is true, also the values put into the metadata.
        QTest::addColumn<bool>("convert");
        QTest::addColumn<bool>("revert");
        QTest::addColumn<qint64>("itemCount");
        using K = ClipboardPreviewKind;
        // Declared as Typing, not as the bare enum, because a table cell must have exactly the
        // type its column was added with. The last one, none, is an empty optional.
        const Typing text = ClipboardTypingContent::text, files = ClipboardTypingContent::filePaths, none;
        QTest::newRow("bare plain text") << K::plainText << false << none << text << false << false << qint64(1);
        QTest::newRow("bare link") << K::url << false << none << text << false << false << qint64(1);
        // The three rich kinds count as text and can be converted to plain text even without
        // metadata. Reverting is never offered to a bare row, since the kind alone does not tell
        // of an earlier rich form.
        QTest::newRow("bare rtf") << K::rtf << false << none << text << true << false << qint64(1);
        QTest::newRow("bare rtfd") << K::rtfd << false << none << text << true << false << qint64(1);
        QTest::newRow("bare html") << K::html << false << none << text << true << false << qint64(1);
        QTest::newRow("bare file") << K::file << false << none << files << false << false << qint64(1);
        // Images, PDF and unknown kinds have no typing content at all, which is different from the
        // file paths of the file kind.
        QTest::newRow("bare png") << K::png << false << none << none << false << false << qint64(1);
        QTest::newRow("bare tiff") << K::tiff << false << none << none << false << false << qint64(1);
        QTest::newRow("bare pdf") << K::pdf << false << none << none << false << false << qint64(1);
        QTest::newRow("bare unknown") << K::unknown << false << none << none << false << false << qint64(1);
        // With metadata its values hold, whatever the kind says.
        QTest::newRow("metadata without typing") << K::plainText << true << none << none << false << true << qint64(3);
        // A bare png row would give no typing, no conversion and a count of 1. Here the metadata
        // turns that into text, convertible and 2, so a fallback to the kind would show at once.
        QTest::newRow("metadata of text") << K::png << true << text << text << true << false << qint64(2);
    }
    void derivedValues()
    {
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(bool, hasMetadata);
        QFETCH(Typing, metadataTyping);
        QFETCH(Typing, typing);
        QFETCH(bool, convert);
        QFETCH(bool, revert);
        QFETCH(qint64, itemCount);
        // Starts without metadata, so the values below come from the record's kind unless the next
        // lines fill the metadata in.
        ClipboardListItem row = ClipboardListItem::bare(record(kind));
        if (hasMetadata)
            row.metadata = ClipboardListMetadata{itemCount, metadataTyping, convert, revert};
        QCOMPARE(row.typingContent(), typing);
        // Comparing an empty optional with an enum value gives false, so rows with no typing and
        // rows with file paths both expect a plain false here.
        QCOMPARE(row.isTextContent(), typing == ClipboardTypingContent::text);
        QCOMPARE(row.canConvertToPlainText(), convert);
        QCOMPARE(row.canRevertToRichText(), revert);
        QCOMPARE(row.itemCount(), itemCount);
        QVERIFY(!row.isSnippet());
    }

    void titleAndSubtitle_data()
    {
        QTest::addColumn<bool>("snippet");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("content"); // a snippet's content text
        QTest::addColumn<QString>("title");   // "<date>": "Secure Item: " and the capture date
        QTest::addColumn<std::optional<QString>>("subtitle");
        QTest::newRow("history item") << false << false << ""
                                      << "Stored title" << std::optional<QString>();
        // A secure history row must not show its stored title, since that could reveal the
        // content; the capture date stands in for it.
        QTest::newRow("secure history item") << false << true << ""
                                             << "<date>" << std::optional<QString>();
        // The subtitle is trimmed at both ends and its inner line break becomes a tab, so two
        // lines fit in one: "  Dear team,\nthanks  " gives "Dear team,\tthanks".
        QTest::newRow("snippet") << true << false << "  Dear team,\nthanks  "
                                 << "Snippet name" << std::optional<QString>("Dear team,\tthanks");
        // A secure snippet keeps its name as title, unlike a secure history row, but its content
        // must not appear, so there is no subtitle.
        QTest::newRow("secure snippet") << true << true << "hidden"
                                        << "Snippet name" << std::optional<QString>();
        // Empty content gives no subtitle, while content of white space only, as in the next row,
        // gives the fallback text. The check for emptiness therefore has to look at the content
        // before trimming.
        QTest::newRow("empty snippet") << true << false << ""
                                       << "Snippet name" << std::optional<QString>();
        QTest::newRow("blank snippet") << true << false << " \n "
                                       << "Snippet name" << std::optional<QString>("Clipboard Content");
    }
    void titleAndSubtitle()
    {
        QFETCH(bool, snippet);
        QFETCH(bool, secure);
        QFETCH(QString, content);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, subtitle);
        const ClipboardListItem row =
            snippet ? ClipboardListItem{ClipboardItemRecord::snippet(snippetRecord(content, secure)), {}, {}}
                    : ClipboardListItem::bare(record(ClipboardPreviewKind::plainText, secure));
        QCOMPARE(row.isSnippet(), snippet);
        // The date text depends on the locale and time zone of the run, so it cannot stand in the
        // table and is worked out here from the same record.
        if (title == QLatin1String("<date>"))
            title = "Secure Item: " + abbreviatedDateTimeText(row.record().capturedAt);
        QCOMPARE(row.title(), title);
        QCOMPARE(row.subtitle(), subtitle);
    }

    // Rows and titles show hours and minutes in every locale, also in the C locale (the default of
    // minimal installs, and the one the tests run in) whose own short time format has the seconds.
    void dateTexts_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("abbreviated");
        QTest::addColumn<QString>("monthDay");
        QTest::addColumn<QString>("shortTime");
        // Of the four texts this is the only one with seconds; the date under test has 5 seconds,
        // so a stray ":05" in any other column would fail.
        QTest::addColumn<QString>("complete");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QStringLiteral("Mar 14, 2024, 9:26 AM") << QStringLiteral("Mar 14, 9:26 AM")
                               << QStringLiteral("9:26 AM") << QStringLiteral("Thursday, March 14, 2024, 9:26:05 AM");
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("14. März 2024, 09:26")
                               << QStringLiteral("14. März, 09:26") << QStringLiteral("09:26")
                               << QStringLiteral("Donnerstag, 14. März 2024, 09:26:05");
        QTest::newRow("fr_FR") << QLocale(QLocale::French, QLocale::France) << QStringLiteral("14 mars 2024, 09:26")
                               << QStringLiteral("14 mars, 09:26") << QStringLiteral("09:26")
                               << QStringLiteral("jeudi 14 mars 2024, 09:26:05");
        QTest::newRow("C") << QLocale::c() << QStringLiteral("14 Mar 2024, 09:26") << QStringLiteral("14 Mar, 09:26")
                           << QStringLiteral("09:26") << QStringLiteral("Thursday, 14 March 2024, 09:26:05");
        // The locale is built from the name as the environment would give it, and must lead to the
        // same texts as the C locale above.
        QTest::newRow("C.UTF-8") << QLocale(QStringLiteral("C.UTF-8")) << QStringLiteral("14 Mar 2024, 09:26")
                                 << QStringLiteral("14 Mar, 09:26") << QStringLiteral("09:26")
                                 << QStringLiteral("Thursday, 14 March 2024, 09:26:05");
    }

    void dateTexts()
    {
        QFETCH(QLocale, locale);
        // Local time: the date is made in it.
        const QDateTime date(QDate(2024, 3, 14), QTime(9, 26, 5));
        // QTEST compares with the table column of the given name. The locale is passed explicitly,
        // so the locale of the run has no influence.
        QTEST(abbreviatedDateTimeText(date, locale), "abbreviated");
        QTEST(monthDayTimeText(date, locale), "monthDay");
        QTEST(shortTimeText(date.time(), locale), "shortTime");
        QTEST(completeDateTimeText(date, locale), "complete");
        // A date in another zone is shown in local time.
        QCOMPARE(abbreviatedDateTimeText(date.toUTC(), locale), abbreviatedDateTimeText(date, locale));
    }

    void equality()
    {
        const ClipboardListItem bare = ClipboardListItem::bare(record());
        ClipboardListItem withMetadata = bare;
        // These are the very values a bare plain text row derives by itself: one item, text, no
        // conversion, no revert. The rows answer alike and still must differ, because equality
        // looks at the stored metadata and not at the derived values.
        withMetadata.metadata = ClipboardListMetadata{1, ClipboardTypingContent::text, false, false};
        const ClipboardListItem withSource{
            bare.itemRecord, SourceApp{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")}, {}};
        // Same application id, other display name. Equality has to notice it, or a renamed
        // application would count as an unchanged row.
        const ClipboardListItem renamedSource{
            bare.itemRecord, SourceApp{QStringLiteral("org.kde.kate"), QStringLiteral("Kate Editor")}, {}};
        QCOMPARE(bare, ClipboardListItem::bare(bare.record()));
        QVERIFY(bare != withMetadata);
        QVERIFY(bare != withSource);
        QVERIFY(withSource != renamedSource);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QVERIFY((QList{bare, withSource} != QList{bare}));
        QCOMPARE(bare.id(), bare.record().id);
    }

    // Over a real history: rows in the history's order with source application and metadata, the
    // snippets in the user's order, an empty result for a query matching nothing.
    void loadItemsFromHistory()
    {
        test::TemporaryHistory temporary;
        // Only this application gets a name; the plain entry below is stored without any source.
        temporary.provider()->setAppName(QStringLiteral("org.kde.kate"),
                                         SourceApp{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")});
        const std::shared_ptr<ClipboardHistory> history = temporary.history();
        const QUuid plain = QUuid::createUuid(), rich = QUuid::createUuid();
        test::offGuiThread([&] {
            history->addHistoryEntry(plain, {ClipboardItem::fromText("plain one")}, std::nullopt, false);
            // Two items in one entry, which is where the count of 2 in the expected metadata comes
            // from.
            history->addHistoryEntry(rich, {richItem("rich"), richItem("two")}, QStringLiteral("org.kde.kate"), false);
        });
        temporary.saveSnippet(QStringLiteral("First"));
        temporary.saveSnippet(QStringLiteral("Second"));

        const QList<ClipboardListItem> rows = loadItems(temporary, QString(), ClipboardDataSource::history);
        const QList<ClipboardRecord> listed = temporary.historyRecords();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].id(), listed[0].id); // in the history's order
        QCOMPARE(rows[1].id(), listed[1].id);
        // The rows are picked by id, because the test does not rely on which of the two entries is
        // listed first.
        const ClipboardListItem &richRow = rows[0].id() == rich ? rows[0] : rows[1];
        const ClipboardListItem &plainRow = rows[0].id() == plain ? rows[0] : rows[1];
        QCOMPARE(richRow.sourceApp, (SourceApp{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")}));
        // Convertible because its items carry RTF beside the plain text; nothing has been
        // converted yet, so there is nothing to revert.
        QCOMPARE(richRow.metadata, (ClipboardListMetadata{2, ClipboardTypingContent::text, true, false}));
        QCOMPARE(richRow.itemCount(), 2);
        QCOMPARE(plainRow.sourceApp, std::nullopt);
        QCOMPARE(plainRow.metadata, (ClipboardListMetadata{1, ClipboardTypingContent::text, false, false}));

        const QList<ClipboardListItem> snippets = loadItems(temporary, QString(), ClipboardDataSource::snippets);
        QCOMPARE(titles(snippets), (QStringList{"First", "Second"}));
        QVERIFY(snippets[0].isSnippet());
        QCOMPARE(snippets[0].subtitle(), QStringLiteral("First body"));
        QVERIFY(snippets[0].metadata);

        // A snippet search without a match is really empty: the typed-text row is added to history
        // searches only.
        QVERIFY(loadItems(temporary, QStringLiteral("nothing matches this"), ClipboardDataSource::snippets).isEmpty());
        // A history search ends with the typed-text row, which has no stored metadata.
        const QList<ClipboardListItem> search =
            loadItems(temporary, QStringLiteral("plain"), ClipboardDataSource::history);
        // The entry "plain one" and the typed-text row; the rich entry does not contain the word.
        QCOMPARE(search.size(), 2);
        QCOMPARE(search.last().id(), ClipboardRecord::typedTextID());
        QCOMPARE(search.last().metadata, std::nullopt);
    }

    // The history's rows appended in their compact form equal the rows loadItems gives, after rows
    // already there: every query kind (all, text, application, none), metadata for the first rows.
    void appendedHistoryRowsEqualLoadedOnes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qsizetype>("metadataRows");
        QTest::newRow("everything") << QString() << qsizetype(-1);
        QTest::newRow("everything, metadata for two rows") << QString() << qsizetype(2);
        QTest::newRow("a text") << QStringLiteral("one") << qsizetype(-1);
        // The letter occurs in "plain one", "unnamed one" and "three", so there are matching rows
        // beyond the one that gets metadata.
        QTest::newRow("a text, metadata for one row") << QStringLiteral("e") << qsizetype(1);
        // None of the stored texts contains this word, so the matches can come only through the
        // source application.
        QTest::newRow("an application's name") << QStringLiteral("Kate") << qsizetype(-1);
        QTest::newRow("nothing matches") << QStringLiteral("nothing matches this") << qsizetype(-1);
    }

    void appendedHistoryRowsEqualLoadedOnes()
    {
        QFETCH(QString, query);
        QFETCH(qsizetype, metadataRows);
        // A clock that stands still: both loads date the typed-text row alike.
        test::TemporaryHistory temporary(ClipboardStorage::inMemory, {}, std::make_shared<test::TestClock>());
        temporary.provider()->setAppName(QStringLiteral("org.kde.kate"),
                                         SourceApp{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")});
        const std::shared_ptr<ClipboardHistory> history = temporary.history();
        test::offGuiThread([&] {
            history->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText("plain one")}, std::nullopt, false);
            history->addHistoryEntry(QUuid::createUuid(), {richItem("rich"), richItem("two")},
                                     QStringLiteral("org.kde.kate"), false);
            // No name is set for this application id, so both loads must also agree on a source
            // the provider was not told about.
            history->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText("unnamed one")},
                                     QStringLiteral("org.unnamed"), false);
            history->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText("three")},
                                     QStringLiteral("org.kde.kate"), false);
        });
        // The snippet row serves as the content already there, to which the history rows are
        // appended.
        temporary.saveSnippet(QStringLiteral("First"));
        const QList<ClipboardListItem> snippets = loadItems(temporary, QString(), ClipboardDataSource::snippets);

        // Calls the load directly, since the helper above has no parameter for the number of
        // metadata rows.
        const QList<ClipboardListItem> loaded = test::offGuiThread([&] {
            return ClipboardListItem::loadItems(query, *history, ClipboardDataSource::history, {}, metadataRows);
        });
        ClipboardListRows rows(snippets);
        test::offGuiThread([&] { appendHistoryRows(rows, query, *history, {}, metadataRows); });
        QCOMPARE(rows.toList(), snippets + loaded);
        // Compares in the compact form as well: rows built up by appending must equal rows made
        // from a finished list in one go.
        QCOMPARE(rows, ClipboardListRows(snippets + loaded));
    }

    // A stop requested while the rows are made ends the load with the cancellation, no partial list.
    void loadItemsCancelled()
    {
        test::TemporaryHistory temporary;
        const std::shared_ptr<ClipboardHistory> history = temporary.history();
        // Three different application ids, so each row has a name of its own to ask for and the
        // number of requests shows how far the load came.
        test::offGuiThread([&] {
            for (const char *app : {"one.desktop", "two.desktop", "three.desktop"})
                history->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText(app)}, QString::fromLatin1(app),
                                         false);
        });
        std::stop_source stop;
        int asked = 0;
        // Set after the entries are stored, so only requests made by the loads are counted. The
        // second request triggers the stop, which puts the cancellation in the middle of the load,
        // with one row already made.
        temporary.provider()->onAppName = [&](const QString &) {
            if (++asked == 2)
                stop.request_stop();
        };
        bool cancelled = false;
        try {
            loadItems(temporary, QString(), ClipboardDataSource::history, stop.get_token());
        } catch (const OperationCancelled &) {
            // A flag is checked after the block, so that a load which ends normally fails the test
            // too.
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(asked, 2); // no row was made after the stop

        // Appended rows: the rows already there stay as they were.
        const ClipboardListRows before(loadItems(temporary, QStringLiteral("one"), ClipboardDataSource::history));
        ClipboardListRows rows = before;
        // A stopped source cannot be reset, so a new one takes its place. The callback refers to
        // the variable and thus stops the new source; the count must restart at 0 for it to do so.
        stop = std::stop_source();
        asked = 0;
        cancelled = false;
        try {
            test::offGuiThread([&] { appendHistoryRows(rows, QString(), *history, stop.get_token()); });
        } catch (const OperationCancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // The first row had been made when the stop came, so equality shows that a cancelled
        // append leaves nothing of it behind.
        QCOMPARE(rows, before);
    }

    // Details carry the row's source application; a vanished entry gives nothing, not an error.
    void loadDetails()
    {
        test::TemporaryHistory temporary;
        const ClipboardRecord stored = temporary.addHistoryEntry(QStringLiteral("detail text"));
        const SnippetRecord snippet = temporary.saveSnippet(QStringLiteral("Note"));
        ClipboardListItem row = ClipboardListItem::bare(stored);
        // Set on the row alone, after the entry was stored, so the matching source in the details
        // shows that it was taken from the row.
        row.sourceApp = SourceApp{QStringLiteral("org.kde.kate"), QStringLiteral("Kate")};
        const ClipboardListItem snippetRow{ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt};
        // Only a reference is kept, so the history lives on through the temporary object, which
        // must outlast all the calls below.
        ClipboardHistory &history = *temporary.history();

        const auto details = test::offGuiThread([&] { return row.loadDetails(history, QString()); });
        // A failed QVERIFY returns from the test, so the empty optional is never dereferenced
        // below.
        QVERIFY(details);
        QCOMPARE(details->sourceApp, row.sourceApp);
        QCOMPARE(details->items, QList{ClipboardItem::fromText("detail text")});
        const auto snippetDetails = test::offGuiThread([&] { return snippetRow.loadDetails(history, QString()); });
        QVERIFY(snippetDetails);
        QCOMPARE(snippetDetails->snippetRecord()->id(), snippet.id());

        ClipboardRecord typedRecord = stored;
        // The id alone makes this the typed-text row. Its content then comes from the text passed
        // in, "typed now", although the record is otherwise that of the stored "detail text".
        typedRecord.id = ClipboardRecord::typedTextID();
        const auto typed = test::offGuiThread(
            [&] { return ClipboardListItem::bare(typedRecord).loadDetails(history, QStringLiteral("typed now")); });
        QVERIFY(typed);
        QCOMPARE(typed->items, QList{ClipboardItem::fromText("typed now")});

        // Both rows keep their records after the deletion, like a list that has not been reloaded
        // yet. This has to come last, since the checks above need the entries.
        test::offGuiThread([&] {
            history.deleteHistoryEntry(stored.id);
            history.deleteSnippet(snippet.id());
        });
        QCOMPARE(test::offGuiThread([&] { return row.loadDetails(history, QString()); }), std::nullopt);
        QCOMPARE(test::offGuiThread([&] { return snippetRow.loadDetails(history, QString()); }), std::nullopt);
    }
};

// The main function without a GUI creates only a core application, so the tests run without a
// display. The include after it brings in the meta-object code, needed here because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestClipboardListItem)
#include "tst_clipboardlistitem.moc"
