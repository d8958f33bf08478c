// The compact rows of a list: every kind of row reads back equal to what went in, the index finds
// each row, and changes applied in place give the rows a sorted rebuild gives (a seeded random run
// of saves, updates and deletions, long enough to reuse the title buffer).
#include "app/items/ClipboardListRows.h"
#include "app/items/ClipboardRowEdits.h"
#include "support/StandardMetatypes.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <limits>

using namespace lumetra;

namespace {

// Dates are whole seconds counted from one fixed moment, so the tests don't depend on the clock:
// at(10) is 1,700,000,010 seconds after the epoch. Negative offsets work too, as in historyRow's
// at(seconds - 5) for a row at 0.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, QTimeZone::utc());
}

// Every call draws a new random identifier, so two calls with the same arguments give unequal
// rows. A test that needs the row again has to keep the item. The capture date lies 5 seconds
// before the date, so reading one in place of the other shows up in a comparison.
ClipboardListItem historyRow(const QString &title, qint64 seconds, std::optional<QString> bundleID = std::nullopt)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    record.date = at(seconds);
    record.capturedAt = at(seconds - 5);
    record.accessedCount = 3;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.context.sourceAppBundleID = bundleID;
    std::optional<SourceApp> app;
    // The record's identifier and the resolved application are set together or left out together.
    // The name is the identifier in upper case, "org.a" giving "ORG.A", the same rule nameApp
    // follows.
    if (bundleID)
        app = SourceApp{*bundleID, bundleID->toUpper()};
    return {ClipboardItemRecord::history(record), app, std::nullopt};
}

// The content differs from the title ("s1" holds "s1 content"), so a row that returned one for the
// other would not compare equal.
ClipboardListItem snippetRow(const QString &name)
{
    SnippetRecord snippet;
    snippet.record.id = QUuid::createUuid();
    snippet.record.title = name;
    snippet.record.date = at(0);
    snippet.contentText = name + QStringLiteral(" content");
    return {ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt};
}

// Uses the fixed typed-text identifier instead of a random one, so two calls with the same text
// and seconds compare equal. The tests build their expected last row that way, and in the random
// run each new typed row replaces the one before.
ClipboardListItem typedRow(const QString &text, qint64 seconds)
{
    ClipboardRecord record;
    record.id = ClipboardRecord::typedTextID();
    record.title = text;
    record.date = at(seconds);
    record.capturedAt = record.date;
    return {ClipboardItemRecord::history(record), std::nullopt, std::nullopt};
}

// A stored row as a list hands it over: `title` and `bundleID` as the engine's bytes.
struct StoredRowBytes {
    QByteArray title;
    std::optional<QByteArray> bundleID;
    qint64 accessedCount = 1;
    bool secure = false;
    // False leaves the capture date an invalid QDateTime, which must read back as invalid and not
    // as some real moment.
    bool dated = true;
    bool typedTextID = false;
};

// The application identifier goes into the row as a view of the bytes held by the argument, so the
// StoredRowBytes must outlive the returned row. The callers keep theirs in local variables for the
// whole test.
ListedHistoryRow listedRow(const StoredRowBytes &bytes, qint64 seconds)
{
    ListedHistoryRow row;
    // Bytes listed twice give two different identifiers, except when the typed text's fixed one is
    // asked for. That exception is how the test gets a repeated identifier.
    row.id = bytes.typedTextID ? ClipboardRecord::typedTextID() : QUuid::createUuid();
    row.title = bytes.title;
    if (bytes.bundleID)
        row.sourceAppBundleID = QByteArrayView(*bytes.bundleID);
    row.date = at(seconds);
    row.capturedAt = bytes.dated ? at(seconds - 1) : QDateTime();
    row.accessedCount = bytes.accessedCount;
    row.previewKind = ClipboardPreviewKind::html;
    row.isSecure = bytes.secure;
    return row;
}

// Applications by identifier; "org.unknown" has no name.
std::optional<SourceApp> nameApp(const QString &bundleID)
{
    if (bundleID == QStringLiteral("org.unknown"))
        return std::nullopt;
    return SourceApp{bundleID, bundleID.toUpper()};
}

// Newest first. Rows of the same second are ordered by the upper-case text of their identifiers,
// descending, which makes the sorted order unique for distinct rows. Equal rows return false, as
// std::sort requires of its comparison.
bool historyOrder(const ClipboardListItem &a, const ClipboardListItem &b)
{
    if (a.record().date != b.record().date)
        return a.record().date > b.record().date;
    return a.id().toString(QUuid::WithoutBraces).toUpper() > b.id().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(StoredRowBytes)

class TestClipboardListRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBackEveryKindOfRow_data()
    {
        QTest::addColumn<ClipboardListItem>("row");
        ClipboardListItem described = historyRow(QStringLiteral("Described"), 10, QStringLiteral("org.example.Editor"));
        described.metadata = ClipboardListMetadata{3, ClipboardTypingContent::filePaths, true, true};
        QTest::newRow("with metadata and application") << described;
        // Copies the described row with its identifier and changes the metadata alone, so this
        // case differs from the one above just in the absent typing content and the conversion
        // flag.
        ClipboardListItem untyped = described;
        untyped.metadata->typingContent = std::nullopt;
        untyped.metadata->canConvertToPlainText = false;
        QTest::newRow("metadata without typing content") << untyped;
        QTest::newRow("bare, no application") << historyRow(QStringLiteral("Bare"), 11);
        ClipboardListItem secure = historyRow(QStringLiteral("Secret"), 12);
        // The record is copied, changed and wrapped in a new item record, the pattern used below
        // for the use count and the capture date as well.
        auto secureRecord = secure.record();
        secureRecord.isSecure = true;
        secureRecord.previewKind = ClipboardPreviewKind::rtf;
        secure.itemRecord = ClipboardItemRecord::history(secureRecord);
        QTest::newRow("secure") << secure;
        QTest::newRow("non-Latin title") << historyRow(QStringLiteral("Grüße 日本語 🎉"), 13);
        // 0xD800 is the first half of a surrogate pair with no second half. Valid UTF-8 cannot
        // express it, so a plain conversion to UTF-8 and back would replace it, and the row would
        // no longer equal what went in.
        ClipboardListItem unpaired = historyRow(QString(QChar(0xD800)) + QStringLiteral("x"), 14);
        QTest::newRow("unpaired surrogate, kept whole") << unpaired;
        ClipboardListItem counted = historyRow(QStringLiteral("Counted"), 15);
        auto countedRecord = counted.record();
        countedRecord.accessedCount = std::numeric_limits<qint64>::max();
        counted.itemRecord = ClipboardItemRecord::history(countedRecord);
        QTest::newRow("use count over 32 bits, kept whole") << counted;
        ClipboardListItem undated = historyRow(QStringLiteral("Undated"), 16);
        auto undatedRecord = undated.record();
        undatedRecord.capturedAt = QDateTime();
        undated.itemRecord = ClipboardItemRecord::history(undatedRecord);
        QTest::newRow("no capture date") << undated;
        QTest::newRow("snippet") << snippetRow(QStringLiteral("Sign"));
        QTest::newRow("typed text") << typedRow(QStringLiteral("typed"), 17);
    }

    // The row under test sits between two copies of one neighbour. Its own values are therefore
    // read from the middle of any shared storage, and the neighbour's identifier occurs at both 0
    // and 2.
    void readsBackEveryKindOfRow()
    {
        QFETCH(ClipboardListItem, row);
        const ClipboardListItem neighbour =
            historyRow(QStringLiteral("Neighbour"), 1, QStringLiteral("org.example.Other"));
        const ClipboardListRows rows(QList<ClipboardListItem>{neighbour, row, neighbour});
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(1), row);
        QCOMPARE(rows.at(1).record(), row.record());
        QCOMPARE(rows.at(0), neighbour);
        QCOMPARE(rows.indexOf(row.id()), std::optional<qsizetype>(1));
        // A repeated identifier finds its first row.
        QCOMPARE(rows.indexOf(neighbour.id()), std::optional<qsizetype>(0));
        QCOMPARE(rows.indexOf(QUuid::createUuid()), std::nullopt);
        QCOMPARE(rows.isSnippet(1), row.isSnippet());
        QCOMPARE(rows.hasMetadata(1), row.metadata.has_value());
        QCOMPARE(rows, ClipboardListRows(QList<ClipboardListItem>{neighbour, row, neighbour}));
        // The shorter list matches the longer one row for row up to its end, so equality has to
        // take the size into account.
        QVERIFY(!(rows == ClipboardListRows(QList<ClipboardListItem>{neighbour, row})));

        // Works on a copy: the new metadata must appear in the copy's row 1 and nowhere else,
        // including rows that had no metadata before, such as the snippet and the typed text.
        ClipboardListRows described = rows;
        const ClipboardListMetadata metadata{2, ClipboardTypingContent::text, false, true};
        described.setMetadata(1, metadata);
        ClipboardListItem expected = row;
        expected.metadata = metadata;
        QCOMPARE(described.at(1), expected);
        // This needs metadata that differs from every data row's. A new case with exactly {2,
        // text, false, true} would make the two lists equal and fail here.
        QVERIFY(!(described == rows));
    }

    // Rows built straight from a store list equal the rows of their records' items, in the order
    // the list arranges, for every kind of stored value; a cleared list leaves the rows before it.
    void storedRowsEqualTheirRecordsRows_data()
    {
        QTest::addColumn<StoredRowBytes>("stored");
        QTest::newRow("plain, with application") << StoredRowBytes{"Plain", "org.a"};
        QTest::newRow("no application") << StoredRowBytes{"Alone", std::nullopt};
        QTest::newRow("application without a name") << StoredRowBytes{"Unnamed", "org.unknown"};
        QTest::newRow("non-Latin title") << StoredRowBytes{"Grüße 日本語 🎉", "org.b"};
        // 0xFF and 0xFE never occur in UTF-8. The test does not spell out the decoded text; it
        // asks that the appended row decode to the same string as the listed row's own record().
        QTest::newRow("bytes that are no UTF-8") << StoredRowBytes{"bad \xff\xfe end", "org.\xff"};
        // The hex escape ends at the "m", which is no hex digit. A title beginning with a letter
        // from a to f would be swallowed into the escape.
        QTest::newRow("byte order mark first") << StoredRowBytes{"\xEF\xBB\xBFmarked", "org.a"};
        // 70,000 bytes is more than a 16-bit length can hold (65,535), so the title's length must
        // not be cut to that width.
        QTest::newRow("title over 65,535 bytes") << StoredRowBytes{QByteArray(70'000, 'l'), "org.a"};
        QTest::newRow("empty title") << StoredRowBytes{"", "org.a"};
        // 1 << 40 is 1,099,511,627,776, whose low 32 bits are all zero: a count cut to 32 bits
        // would read back as 0. The qint64 on the left makes the shift a 64-bit one.
        QTest::newRow("use count over 32 bits") << StoredRowBytes{"Counted", "org.a", qint64(1) << 40};
        QTest::newRow("negative use count") << StoredRowBytes{"Negative", "org.a", -1};
        QTest::newRow("secure, no capture date") << StoredRowBytes{"Secret", std::nullopt, 0, true, false};
        // The values are positional: use count 1, not secure, dated, typed-text identifier.
        QTest::newRow("the typed text's identifier") << StoredRowBytes{"Typed", "org.a", 1, false, true, true};
    }

    void storedRowsEqualTheirRecordsRows()
    {
        QFETCH(StoredRowBytes, stored);
        const QList<ClipboardListItem> snippets{snippetRow(QStringLiteral("s1"))};
        const StoredRowBytes before{"Before", "org.a"};
        const StoredRowBytes after{"After", "org.b", 7};
        // The row under test is listed twice, at 20 and at 5 seconds, so a value that needs
        // special storage occurs more than once in one list.
        const QList<ListedHistoryRow> listed{listedRow(before, 30), listedRow(stored, 20), listedRow(after, 10),
                                             listedRow(stored, 5)};
        // Handed over in another order than the history's, then arranged.
        const std::vector<std::uint32_t> order{2, 0, 3, 1};
        // The order counts positions as handed over, not positions in `listed`. Handing over 2, 1,
        // 0, 3 gives after, stored (20), before, stored (5); the order 2, 0, 3, 1 then picks
        // before, after, stored (5), stored (20). The result is not sorted by date, so arrange has
        // to follow the given order and not sort by itself.
        const QList<qsizetype> handed{2, 1, 0, 3};

        ClipboardListRows rows(snippets);
        {
            // The appender writes into `rows`, which already holds a snippet. The inner scope ends
            // its life before the finished list is read and appended to.
            HistoryRowAppender appender(rows);
            // A row is appended and cleared first, to show that clearing drops the appended rows
            // and keeps the snippet that was there before.
            appender.append(listedRow(after, 1));
            appender.clear();
            QCOMPARE(rows, ClipboardListRows(snippets));
            for (const qsizetype index : handed)
                appender.append(listed.at(index));
            appender.arrange(order);
            // Called last, after the rows are arranged; nameApp supplies the application for an
            // identifier, or none for "org.unknown".
            appender.finish(nameApp);
        }
        QList<ClipboardListItem> expected = snippets;
        for (const std::uint32_t position : order) {
            // The expected rows are built the slow way, from each listed row's full record, with
            // the same two steps of indexing: the order gives a handed position, and that gives
            // the listed row.
            const ClipboardRecord record = listed.at(handed.at(position)).record();
            expected.append(
                {ClipboardItemRecord::history(record),
                 record.context.sourceAppBundleID ? nameApp(*record.context.sourceAppBundleID) : std::nullopt,
                 std::nullopt});
        }
        QCOMPARE(rows.toList(), expected);
        QCOMPARE(rows, ClipboardListRows(expected));
        for (qsizetype index = 0; index < expected.size(); ++index) {
            // A repeated identifier (the typed text's, stored twice) finds its first row.
            const auto first = std::find_if(expected.cbegin(), expected.cend(), [&](const ClipboardListItem &row) {
                return row.id() == expected.at(index).id();
            });
            QCOMPARE(rows.indexOf(expected.at(index).id()), std::optional(qsizetype(first - expected.cbegin())));
        }
        // Rows appended afterwards join the same list.
        rows.append(typedRow(QStringLiteral("q"), 0));
        // The appended row may share its identifier with stored ones in the typed-text case, so it
        // is checked by place and not through the index.
        QCOMPARE(rows.last(), typedRow(QStringLiteral("q"), 0));
    }

    // Rows replaced by others keep none of their buffers, whatever the size of the new titles.
    void replacedRowsLetTheirBuffersGo_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("no rows") << QStringList();
        QTest::newRow("one short title") << QStringList{QStringLiteral("ab")};
        QTest::newRow("long titles") << QStringList{QString(300, QLatin1Char('x')), QString(300, QLatin1Char('y'))};
    }
    void replacedRowsLetTheirBuffersGo()
    {
        QFETCH(QStringList, titles);
        QList<ClipboardListItem> many;
        // Each title is at least 32 characters long, so the titles alone explain the lower bound
        // of 2000 * 30 = 60,000 bytes checked below.
        for (int index = 0; index < 2000; ++index)
            many.append(historyRow(QStringLiteral("a title of some length, number %1").arg(index), index));
        QList<ClipboardListItem> few;
        for (qsizetype index = 0; index < titles.size(); ++index)
            few.append(historyRow(titles.at(index), index));
        // A list built from the few rows with no history of larger contents gives the size to
        // compare with.
        const ClipboardListRows alone(few);

        ClipboardListRows rows(many);
        QVERIFY(rows.residentBytes() > 2000 * 30);
        rows = ClipboardListRows(few);
        QCOMPARE(rows.toList(), few);
        // Equal sizes mean that no capacity of the 2000 rows stays behind. Comparing the rows
        // alone would not notice it.
        QCOMPARE(rows.residentBytes(), alone.residentBytes());
    }

    // Random saves (new or newer entries), updates in place, deletions and entries that leave the
    // query, applied in place, against the sorted list of what should be there: all at once, or row
    // by row (ClipboardRowEdits), where a list that follows only the announced edits (inserted,
    // removed, moved rows) must end with the same rows.
    void changesInPlaceEqualASortedRebuild_data()
    {
        QTest::addColumn<bool>("rowByRow");
        QTest::newRow("all at once") << false;
        QTest::newRow("row by row") << true;
    }
    void changesInPlaceEqualASortedRebuild()
    {
        QFETCH(bool, rowByRow);
        // The fixed seed makes each run repeat the same steps, so a failure can be reproduced.
        // Adding, removing or reordering draws changes everything that follows.
        QRandomGenerator random(4412);
        const QStringList apps{QStringLiteral("org.a"), QStringLiteral("org.b"), QStringLiteral("org.c")};
        const auto newRow = [&](qint64 seconds) {
            const bool withApp = random.bounded(4) != 0;
            // The number is drawn once and the whole text repeated one to four times, so titles
            // differ in length and replacements seldom fit exactly where old titles were.
            QString title = QStringLiteral("entry %1 ").arg(random.generate()).repeated(1 + int(random.bounded(4)));
            ClipboardListItem row =
                historyRow(title, seconds, withApp ? std::optional(apps.at(int(random.bounded(3)))) : std::nullopt);
            if (random.bounded(2) == 0)
                row.metadata = ClipboardListMetadata{1, ClipboardTypingContent::text, false, false};
            return row;
        };
        const QList<ClipboardListItem> snippets{snippetRow(QStringLiteral("s1")), snippetRow(QStringLiteral("s2"))};
        QList<ClipboardListItem> history;
        // Sixty rows share forty possible seconds, so at least twenty fall on a second already
        // taken, and the order by identifier is exercised from the start.
        for (int index = 0; index < 60; ++index)
            history.append(newRow(random.bounded(40)));
        std::sort(history.begin(), history.end(), historyOrder);
        std::optional<ClipboardListItem> typed = typedRow(QStringLiteral("q"), 0);
        // The layout kept throughout: snippets first, then the history in its order, then the
        // typed text if there is one.
        ClipboardListRows rows(snippets + history + QList<ClipboardListItem>{*typed});
        // The identifiers of a list that hears of the edits alone.
        QList<QUuid> follower;
        for (const ClipboardListItem &row : rows)
            follower.append(row.id());
        ClipboardRowEdits edits;
        int pending = -1;
        connect(&edits, &ClipboardRowEdits::rowAboutToBeInserted, this, [&](int row) { pending = row; });
        // The position comes from the earlier signal, but the identifier is read here, because the
        // new row is in `rows` only once it has been inserted.
        connect(&edits, &ClipboardRowEdits::rowInserted, this, [&] { follower.insert(pending, rows.id(pending)); });
        connect(&edits, &ClipboardRowEdits::rowAboutToBeRemoved, this, [&](int row) { follower.removeAt(row); });
        // The destination is the row before which the moved one goes, counted before the move.
        // QList::move wants the final index, so moving 2 to destination 5 becomes move(2, 4),
        // while moving 5 to destination 2 needs no correction.
        connect(&edits, &ClipboardRowEdits::rowAboutToBeMoved, this, [&](int from, int destination) {
            // Destinations `from` and `from + 1` would leave the row where it is, so they must not
            // be announced as moves.
            QVERIFY(destination < from || destination > from + 1);
            follower.move(from, destination > from ? destination - 1 : destination);
        });
        int changedRows = 0;
        connect(&edits, &ClipboardRowEdits::rowChanged, this, [&](int row) {
            // A change is announced for a row whose identifier stays the same, so the follower
            // must already agree at that position.
            QCOMPARE(follower.at(row), rows.id(row));
            ++changedRows;
        });

        for (int step = 0; step < 400; ++step) {
            // Holds each identifier touched in this step: new, updated and deleted. Those without
            // a row in `changed` are deletions.
            QSet<QUuid> ids;
            QList<ClipboardListItem> changed;
            const int count = 1 + int(random.bounded(4));
            for (int change = 0; change < count; ++change) {
                const quint32 kind = history.isEmpty() ? 0 : random.bounded(4);
                if (kind == 0) {
                    // Initial dates run from 0 to 39, so 40 + step is newer than all rows of
                    // earlier steps. Rows changed in the same step share the second and fall back
                    // on the identifier order.
                    changed.append(newRow(40 + step));
                    ids.insert(changed.last().id());
                    continue;
                }
                const qsizetype position = random.bounded(int(history.size()));
                const ClipboardListItem existing = history.at(position);
                if (ids.contains(existing.id()))
                    continue;
                ids.insert(existing.id());
                // Taken out of the expected history at once for all three kinds. An updated entry
                // comes back through `changed` after the loop, so no entry is picked twice in one
                // step.
                history.removeAt(position);
                if (kind == 1) {
                    // Used again: newer date, same identifier, another title.
                    ClipboardRecord record = existing.record();
                    record.date = at(40 + step);
                    record.title = QStringLiteral("used %1").arg(step);
                    changed.append({ClipboardItemRecord::history(record), existing.sourceApp, existing.metadata});
                }
                // kind 2 and 3: deleted or no longer matching.
            }
            // The changed rows are handed over in history order, like the list they are merged
            // into.
            std::sort(changed.begin(), changed.end(), historyOrder);
            history.append(changed);
            std::sort(history.begin(), history.end(), historyOrder);
            // At steps 49, 99 and so on the typed row disappears, and the next step brings it
            // back, so its removal and its insertion are both covered. In the other steps just its
            // date changes.
            if (step % 50 == 49)
                typed.reset();
            else
                typed = typedRow(QStringLiteral("q"), step);
            if (rowByRow)
                edits.apply(rows, ids, changed, typed);
            else
                rows.applyHistoryChanges(ids, changed, typed);

            QList<ClipboardListItem> expected = snippets + history;
            if (typed)
                expected.append(*typed);
            QCOMPARE(rows.toList(), expected);
            for (qsizetype index = 0; index < expected.size(); ++index)
                QCOMPARE(rows.indexOf(expected.at(index).id()), std::optional(index));
            // Identifiers that were deleted must be gone from the index too, not merely from the
            // rows.
            for (const QUuid &id : ids) {
                if (std::none_of(changed.cbegin(), changed.cend(),
                                 [&id](const ClipboardListItem &row) { return row.id() == id; }))
                    QCOMPARE(rows.indexOf(id), std::nullopt);
            }
        }
        // After 400 steps the storage has its own history of reuse, yet the list must equal one
        // built afresh from the same rows.
        QCOMPARE(rows, ClipboardListRows(rows.toList()));
        if (rowByRow) {
            QList<QUuid> shown;
            for (const ClipboardListItem &row : rows)
                shown.append(row.id());
            QCOMPARE(follower, shown);
            // Makes sure that the check inside the rowChanged handler ran at all.
            QVERIFY(changedRows > 0);
        }
    }
};

// Runs with a QCoreApplication, since nothing here needs a screen. The moc output is included
// below because the test class is defined in this source file.
QTEST_GUILESS_MAIN(TestClipboardListRows)
#include "tst_clipboardlistrows.moc"
