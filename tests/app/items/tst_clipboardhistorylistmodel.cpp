// The one list of stored clips: each published change applied row by row (inserted, replaced and
// moved to its place, removed) without a reset; changes that arrive during a load wait for it; a
// change without rows reads the list again; shown rows take their metadata; and a long seeded run
// of mixed store changes after which the model, and each filtered view of it (the history, the
// history a search found, every snippet, the snippets with a shortcut, the protected snippets),
// equals a full reload from the store at every step.
#include "app/items/ClipboardHistoryFilter.h"
#include "app/items/ClipboardHistoryListModel.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ClipboardStore.h"
#include "platform/support/Errors.h"
#include "support/CoroutineGate.h"
#include "support/OffGuiThread.h"
#include "support/StandardMetatypes.h"
#include "support/TemporaryHistory.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <random>

using namespace lumetra;

namespace {

using Kind = ClipboardRowChange::Kind;

// Every date in these tests is an offset in seconds from this fixed UTC instant, so order and
// printed times depend neither on the clock nor on the local time zone.
const QDateTime kBase(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc());

// The number is padded with zeros to the twelve digits of the last group, so identifiers sort as
// their numbers do: fixedID(10) comes before fixedID(12).
QUuid fixedID(int number)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
}

// The capture time equals the date, and a larger `seconds` means a newer entry, which stands
// higher in the history.
ClipboardRecord historyRecord(int number, const QString &title, int seconds, bool secure = false)
{
    ClipboardRecord record;
    record.id = fixedID(number);
    record.title = title;
    record.date = kBase.addSecs(seconds);
    record.capturedAt = record.date;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = secure;
    return record;
}

// The metadata is present with default values, not absent. A test about rows that lack metadata
// has to reset it first.
ClipboardListItem historyItem(int number, const QString &title, int seconds, bool secure = false)
{
    return {ClipboardItemRecord::history(historyRecord(number, title, seconds, secure)), std::nullopt,
            ClipboardListMetadata{}};
}

// Every snippet made here has the same date, so the order of snippets in a test can only come from
// their place in the list or from a published order, not from their dates.
ClipboardListItem snippetItem(int number, const QString &title)
{
    SnippetRecord snippet{historyRecord(number, title, 0), title, kBase, {}};
    return {ClipboardItemRecord::snippet(snippet), std::nullopt, ClipboardListMetadata{}};
}

// Builds the change from the item as it should be afterwards: its identifier picks the row, and
// the rest is the new content of that row.
ClipboardRowChange changeOf(Kind kind, const ClipboardListItem &item)
{
    return {kind, item.id(), item.itemRecord, item.sourceApp, item.metadata};
}

// A removal carries nothing but the identifier. The number need not belong to a row that is held;
// one case below passes such a number on purpose.
ClipboardRowChange removal(int number)
{
    return {Kind::removed, fixedID(number), std::nullopt, std::nullopt, std::nullopt};
}

// Two snippets, then four history rows a minute apart, newest first.
QList<ClipboardListItem> fixtureRows()
{
    return {snippetItem(1, "S1"),       snippetItem(2, "S2"),       historyItem(11, "H1", 300),
            historyItem(12, "H2", 240), historyItem(13, "H3", 180), historyItem(14, "H4", 120)};
}

QStringList titles(const ClipboardListRows &rows)
{
    QStringList result;
    for (const ClipboardListItem &row : rows)
        result.append(row.record().title);
    return result;
}

// Loads that return what the test put in `rows`, held at `gate` when one is set; `failing` makes
// them throw.
struct ScriptedLoads {
    // The loaders keep a pointer to this object and read its members when they run, so a test can
    // change `rows` or `failing` between two loads. The object must outlive the model, which is
    // why each test declares it first.
    QList<ClipboardListItem> rows;
    test::CoroutineGate *gate = nullptr;
    bool failing = false;
    QList<QSet<QUuid>> metadataAsked;

    ClipboardHistoryListModel::Loaders loaders()
    {
        return {[this](CancellationToken) -> QCoro::Task<ClipboardListRows> {
                    // The gate comes before both the failure check and the copy of `rows`, so a
                    // held load answers with what the members contain once the gate opens, not
                    // when the load began.
                    co_await test::passGate(gate);
                    if (failing)
                        throw FileError(FileErrorCode::fileReadUnknown);
                    co_return ClipboardListRows(rows);
                },
                [this](QSet<QUuid> ids, CancellationToken) -> QCoro::Task<QHash<QUuid, ClipboardListMetadata>> {
                    // Each call adds one set, so the size of this list is the number of metadata
                    // loads and its entries show exactly what each one asked for.
                    metadataAsked.append(ids);
                    QHash<QUuid, ClipboardListMetadata> result;
                    for (const QUuid &id : std::as_const(ids))
                        result.insert(id, ClipboardListMetadata{3, std::nullopt, true, false});
                    co_return result;
                }};
    }
};

// The row signals a model sends, as short texts ("insert 2", "move 4 2", "change 3", "reset").
struct RowSignals : QObject {
    // Records signals from the moment it is made. Tests create it after the first load, so that
    // the reset of that load is not in the list.
    explicit RowSignals(QAbstractItemModel *model)
    {
        // Only the first row of the range is kept. The expected texts therefore describe single
        // rows; a range of several would read the same as its first row.
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first) { seen.append(QStringLiteral("insert %1").arg(first)); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first) { seen.append(QStringLiteral("remove %1").arg(first)); });
        // The destination is counted as Qt counts it, before the row is taken out. A row 2 that
        // ends up last of six is reported as "move 2 6", although it then stands at row 5.
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int first, int, const QModelIndex &, int destination) {
                    seen.append(QStringLiteral("move %1 %2").arg(first).arg(destination));
                });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft) { seen.append(QStringLiteral("change %1").arg(topLeft.row())); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { seen.append(QStringLiteral("reset")); });
    }
    QStringList seen;
};

// ---- the seeded run over a real store

class StoreRun {
public:
    // Kinds, dates, identifiers and flags are all drawn from this one generator, so the same seed
    // repeats the same run with the same standard library.
    explicit StoreRun(quint32 seed) : m_random(seed) {}

    test::TemporaryHistory temporary;

    // One change of a mixed kind, made in the store; describes it.
    QString step()
    {
        // One draw from 0 to 99 picks the kind by bands: 24 save, 10 duplicate, 10 copy back, 10
        // set protection, 8 delete, 5 prune, 2 clear, and the remaining 31 go to the snippets.
        ClipboardStore &store = *temporary.history()->store();
        const int choice = pick(100);
        // An empty history turns any draw into a save. The history branches below rely on this,
        // because picking from an empty list would call pick(0), which has no valid range.
        if (m_history.isEmpty() || choice < 24)
            return saveEntry(store);
        if (choice < 34)
            return duplicate(store);
        if (choice < 44) {
            const QUuid id = m_history.at(pick(int(m_history.size())));
            test::offGuiThread([&] { store.history().markCopied(id); });
            return QStringLiteral("copy back %1").arg(id.toString());
        }
        if (choice < 54) {
            const QUuid id = m_history.at(pick(int(m_history.size())));
            // The drawn value may be the one the entry already has, so the run also covers a
            // setting that alters nothing.
            const bool secure = pick(2) == 0;
            test::offGuiThread([&] { (void)store.history().setHistoryProtection(id, secure); });
            return QStringLiteral("history protection %1 %2").arg(id.toString()).arg(secure);
        }
        if (choice < 62) {
            QSet<QUuid> ids;
            // One to three draws go into a set, so a repeated draw shrinks the deletion: drawing
            // a, b and a again deletes two entries. The second condition stops the loop once every
            // entry is chosen.
            for (int count = 1 + pick(3); count > 0 && ids.size() < m_history.size(); --count)
                ids.insert(m_history.at(pick(int(m_history.size()))));
            test::offGuiThread([&] { store.deletion().deleteEntries(ids, ClipboardDataSource::history); });
            m_history.removeIf([&](const QUuid &id) { return ids.contains(id); });
            return QStringLiteral("delete %1 history entries").arg(ids.size());
        }
        if (choice < 67) {
            // Dividing by four keeps the cut-off in the older part of the covered time. At step
            // count 10 the draw is 0 to 659, so the cut-off is at most 164 seconds in, while saved
            // entries reach up to 600; a prune thus tends to leave entries behind.
            const QDateTime cutOff = kBase.addSecs(pick(m_step * 60 + 60) / 4);
            test::offGuiThread([&] { store.deletion().pruneHistory(cutOff); });
            // Which entries went is decided by the store, so the identifiers are read back instead
            // of being worked out here.
            refreshHistoryIDs();
            return QStringLiteral("prune before %1").arg(cutOff.toString(Qt::ISODate));
        }
        if (choice < 69) {
            test::offGuiThread([&] { store.deletion().clearHistory(); });
            m_history.clear();
            // The test recognises a clear by the first word of this text and counts it as an
            // expected reset, so the text must go on starting with "clear", and no other
            // description may.
            return QStringLiteral("clear the history");
        }
        return snippetStep(store);
    }

private:
    // Gives a number from 0 to bound - 1, both included. `bound` must be at least 1.
    int pick(int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(m_random)); }

    // Draws the identifier from the seeded generator, since QUuid::createUuid() would give
    // different ones in each run and with them a different order among equal dates.
    QUuid nextID()
    {
        QByteArray bytes(16, '\0');
        for (char &byte : bytes)
            byte = char(pick(256));
        // These two lines set the version and variant bits of a random UUID (version 4) and keep
        // the other bits drawn: 0xa7 becomes 0x47 here, and 0xf3 becomes 0xb3 in byte 8.
        bytes[6] = char((bytes[6] & 0x0f) | 0x40);
        bytes[8] = char((bytes[8] & 0x3f) | 0x80);
        return QUuid::fromRfc4122(bytes);
    }

    QString saveEntry(ClipboardStore &store)
    {
        // The counter goes up first, as it makes the title and text unique and widens the range of
        // dates: at count 5 the date falls 0 to 300 seconds after the base.
        ++m_step;
        ClipboardRecord record;
        record.id = nextID();
        record.title = QStringLiteral("Entry %1").arg(m_step);
        // Anywhere in the time covered so far, so that rows go in between others too.
        record.date = kBase.addSecs(pick(m_step * 60 + 1));
        record.capturedAt = record.date;
        record.accessedCount = 1;
        record.previewKind = ClipboardPreviewKind::plainText;
        record.isSecure = pick(8) == 0;
        // About a third of the entries name one of three source apps; the others leave it unset,
        // so both sorts of row are compared with the reload.
        if (pick(3) == 0)
            record.context.sourceAppBundleID = QStringLiteral("org.example.app%1").arg(pick(3));
        const ClipboardEntry entry{record, {ClipboardItem::fromText(QStringLiteral("text %1").arg(m_step))}};
        test::offGuiThread([&] { (void)store.history().saveHistoryEntry(entry); });
        // The list of identifiers must match the store after each step, because later steps choose
        // their entries from it.
        m_history.append(record.id);
        return QStringLiteral("save %1 at %2").arg(record.id.toString(), record.date.toString(Qt::ISODate));
    }

    // The same content copied again: its entry saved in place, dated after every other.
    QString duplicate(ClipboardStore &store)
    {
        const QUuid id = m_history.at(pick(int(m_history.size())));
        // Needs both the content and the record of the entry. If either is not found the result
        // stays empty and the step does nothing, without raising the counter.
        const std::optional<ClipboardEntry> stored = test::offGuiThread([&] {
            std::optional<ClipboardEntry> found;
            if (const std::optional<QList<ClipboardItem>> items = store.history().items(id)) {
                const std::optional<ClipboardItemRecord> record =
                    store.history().storedRecord(id, ClipboardDataSource::history);
                if (record)
                    found = ClipboardEntry{record->record(), *items};
            }
            return found;
        });
        if (!stored)
            return QStringLiteral("duplicate of a gone entry: nothing");
        ++m_step;
        ClipboardEntry again = *stored;
        // At count 5 this is 330 seconds, past the 300 that a save can reach by then and past the
        // 270 of a duplicate made at count 4, so the entry gets a later date than any these two
        // methods gave before.
        again.record.date = kBase.addSecs(m_step * 60 + 30);
        again.record.accessedCount += 1;
        test::offGuiThread([&] { (void)store.history().saveHistoryEntry(again); });
        return QStringLiteral("duplicate %1").arg(id.toString());
    }

    QString snippetStep(ClipboardStore &store)
    {
        const int choice = pick(4);
        // With no snippets yet, each draw saves one, which keeps the picks below from an empty
        // list. Otherwise saving, renaming, moving and deleting are equally likely.
        if (m_snippets.isEmpty() || choice == 0) {
            ++m_step;
            const QString name = QStringLiteral("Snippet %1").arg(m_step);
            const SnippetRecord saved = test::offGuiThread([&] {
                std::optional<SnippetShortcut> shortcut;
                // Half of the new snippets get a shortcut. The remainder keeps the number within 0
                // to 127, so count 130 gives 2 again, a number that an earlier snippet may hold.
                if (pick(2) == 0)
                    shortcut = SnippetShortcut{m_step % 128, SnippetShortcut::controlModifier};
                return store.snippets().saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name)}, {},
                                                    pick(6) == 0, SnippetShortcutUpdate::set(shortcut));
            });
            // The identifier is taken from the record the store returns; it is not drawn from the
            // generator as those of history entries are.
            m_snippets.append(saved.record.id);
            return QStringLiteral("save snippet %1").arg(saved.record.id.toString());
        }
        const QUuid id = m_snippets.at(pick(int(m_snippets.size())));
        if (choice == 1) {
            ++m_step;
            const bool secure = pick(2) == 0;
            // Setting an empty shortcut and leaving it unchanged are different requests. One
            // rename in three sends the first, the others the second, so the shortcut view sees
            // snippets leave it as well as stay.
            const SnippetShortcutUpdate shortcut = pick(3) == 0
                                                       ? SnippetShortcutUpdate::set(std::nullopt)
                                                       : SnippetShortcutUpdate{SnippetShortcutUpdate::Unchanged{}};
            test::offGuiThread([&] {
                (void)store.snippets().renameSnippet(id, QStringLiteral("Renamed %1").arg(m_step), secure, shortcut);
            });
            return QStringLiteral("rename snippet %1, secure %2").arg(id.toString()).arg(secure);
        }
        if (choice == 2) {
            const QUuid before = m_snippets.at(pick(int(m_snippets.size())));
            // A snippet is never its own anchor: drawing the same one twice gives no anchor, as
            // does one draw in four otherwise.
            const std::optional<QUuid> anchor = before == id || pick(4) == 0 ? std::nullopt : std::optional(before);
            test::offGuiThread([&] { store.snippets().moveSnippets({id}, anchor); });
            return QStringLiteral("move snippet %1").arg(id.toString());
        }
        test::offGuiThread([&] { store.deletion().deleteEntries({id}, ClipboardDataSource::snippets); });
        m_snippets.removeAll(id);
        return QStringLiteral("delete snippet %1").arg(id.toString());
    }

    // Replaces the whole list with the identifiers the store holds now, for a step whose effect on
    // single entries is not known here.
    void refreshHistoryIDs()
    {
        const QList<ClipboardRecord> stored = temporary.historyRecords();
        m_history.clear();
        for (const ClipboardRecord &record : stored)
            m_history.append(record.id);
    }

    std::mt19937 m_random;
    // Counts saves, duplicates, renames and new snippets, not all steps. It serves as the source
    // of unique names and as the measure of the time covered so far.
    int m_step = 0;
    // Identifiers of the history entries and, below, of the snippets that should be in the store.
    // Each step that adds or deletes updates them.
    QList<QUuid> m_history;
    QList<QUuid> m_snippets;
};

// Reads through the filter's own row numbers, so both its choice of rows and their order are
// checked.
QStringList titles(const ClipboardHistoryFilter &filter)
{
    QStringList result;
    for (int row = 0; row < filter.rowCount(); ++row)
        result.append(filter.item(row).record().title);
    return result;
}

// The titles of `rows` that `accepts` lets through, in their order.
template <typename Accepts> QStringList titlesWhere(const ClipboardListRows &rows, Accepts accepts)
{
    // Works out what a view should show straight from reloaded rows, without the filter under
    // test, so that a mistake in the filter cannot appear on both sides of the comparison.
    QStringList result;
    for (const ClipboardListItem &row : rows) {
        if (accepts(row))
            result.append(row.record().title);
    }
    return result;
}

} // namespace

// The first three tests feed the model from ScriptedLoads, which makes rows and signals exactly
// predictable. The last runs it over a real store, where the expected result is a fresh reload.
class TestClipboardHistoryListModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appliesChangesRowByRow_data()
    {
        // Each case starts from the fixture: snippets at rows 0 and 1, then history at rows 2 to
        // 5, dated 300, 240, 180 and 120 seconds after the base.
        QTest::addColumn<QList<ClipboardRowChange>>("rows");
        QTest::addColumn<QList<QUuid>>("snippetOrder");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("events");

        const QStringList none;
        QTest::newRow("a new copy goes on top of the history")
            << QList{changeOf(Kind::inserted, historyItem(20, "N", 360))} << QList<QUuid>()
            << QStringList{"S1", "S2", "N", "H1", "H2", "H3", "H4"} << QStringList{"insert 2"};
        // 210 lies between the 240 of row 3 and the 180 of row 4, so the new row becomes row 4.
        QTest::newRow("an older entry goes in at its date")
            << QList{changeOf(Kind::inserted, historyItem(20, "N", 210))} << QList<QUuid>()
            << QStringList{"S1", "S2", "H1", "H2", "N", "H3", "H4"} << QStringList{"insert 4"};
        // N and H2 are both dated 240. The larger identifier comes first, so N with 10 goes below
        // H2 with 12.
        QTest::newRow("the same date sorts by identifier")
            << QList{changeOf(Kind::inserted, historyItem(10, "N", 240))} << QList<QUuid>()
            << QStringList{"S1", "S2", "H1", "H2", "N", "H3", "H4"} << QStringList{"insert 4"};
        // The content changes at the old row 4 first, and only then does the row move; the order
        // of the two signals is part of what is expected.
        QTest::newRow("a duplicate moves its row to the top")
            << QList{changeOf(Kind::refreshed, historyItem(13, "H3", 600))} << QList<QUuid>()
            << QStringList{"S1", "S2", "H3", "H1", "H2", "H4"} << QStringList{"change 4", "move 4 2"};
        // At 60 seconds H1 is older than H4 at 120 and goes to the end.
        QTest::newRow("a row dated back moves down")
            << QList{changeOf(Kind::refreshed, historyItem(11, "H1", 60))} << QList<QUuid>()
            << QStringList{"S1", "S2", "H2", "H3", "H4", "H1"} << QStringList{"change 2", "move 2 6"};
        QTest::newRow("a secure toggle changes the row in place")
            << QList{changeOf(Kind::refreshed, historyItem(12, "H2", 240, true))} << QList<QUuid>()
            << QStringList{"S1", "S2", "H1", "H2", "H3", "H4"} << QStringList{"change 3"};
        // The change carries content equal to what the row holds, so no signal is due and views
        // have nothing to redraw.
        QTest::newRow("an unchanged row sends nothing")
            << QList{changeOf(Kind::refreshed, historyItem(12, "H2", 240))} << QList<QUuid>()
            << QStringList{"S1", "S2", "H1", "H2", "H3", "H4"} << none;
        // An insert may name a row the list already has, for instance after a load that read it.
        // It must update that row and not add a second one.
        QTest::newRow("an insert of a row held refreshes it")
            << QList{changeOf(Kind::inserted, historyItem(14, "H4 new", 120))} << QList<QUuid>()
            << QStringList{"S1", "S2", "H1", "H2", "H3", "H4 new"} << QStringList{"change 5"};
        QTest::newRow("a deletion removes the row")
            << QList{removal(12)} << QList<QUuid>() << QStringList{"S1", "S2", "H1", "H3", "H4"}
            << QStringList{"remove 3"};
        QTest::newRow("a deletion of a row not held does nothing")
            << QList{removal(40)} << QList<QUuid>() << QStringList{"S1", "S2", "H1", "H2", "H3", "H4"} << none;
        // Rows are counted after the changes before them: H4 starts at row 5, but stands at row 4
        // once H1 has left row 2.
        QTest::newRow("several rows of one change, in their order")
            << QList{removal(11), removal(14)} << QList<QUuid>() << QStringList{"S1", "S2", "H2", "H3"}
            << QStringList{"remove 2", "remove 4"};
        // The snippets come before the history, so the end of their part is row 2 and the history
        // moves down by one.
        QTest::newRow("a new snippet goes last among the snippets")
            << QList{changeOf(Kind::inserted, snippetItem(3, "S3"))} << QList<QUuid>()
            << QStringList{"S1", "S2", "S3", "H1", "H2", "H3", "H4"} << QStringList{"insert 2"};
        QTest::newRow("a renamed snippet keeps its place")
            << QList{changeOf(Kind::refreshed, snippetItem(1, "S1 renamed"))} << QList<QUuid>()
            << QStringList{"S1 renamed", "S2", "H1", "H2", "H3", "H4"} << QStringList{"change 0"};
        // The order comes as a full list of snippet identifiers. One move is enough to reach it,
        // and no signal for the other snippet is expected.
        QTest::newRow("a move of snippets takes the published order")
            << QList{changeOf(Kind::moved, snippetItem(2, "S2"))} << QList{fixedID(2), fixedID(1)}
            << QStringList{"S2", "S1", "H1", "H2", "H3", "H4"} << QStringList{"move 1 0"};
        QTest::newRow("a deleted snippet leaves")
            << QList{removal(1)} << QList<QUuid>() << QStringList{"S2", "H1", "H2", "H3", "H4"}
            << QStringList{"remove 0"};
    }

    void appliesChangesRowByRow()
    {
        QFETCH(QList<ClipboardRowChange>, rows);
        QFETCH(QList<QUuid>, snippetOrder);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, events);

        ScriptedLoads loads;
        loads.rows = fixtureRows();
        ClipboardHistoryListModel model(loads.loaders());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy loaded(&model, &ClipboardHistoryListModel::loaded);
        model.reload();
        // The load finishes through the event loop, so the rows may be checked only after the
        // signal has come.
        QVERIFY(loaded.wait());
        QCOMPARE(titles(model.rows()), (QStringList{"S1", "S2", "H1", "H2", "H3", "H4"}));

        RowSignals seen(&model);
        ClipboardListChange change;
        // The fixture's snippets are numbered 1 to 3.
        const QUuid &first = rows.first().id;
        // A change has a single scope, taken here from its first row, so a case must not mix
        // snippets with history rows.
        const bool snippets = first == fixedID(1) || first == fixedID(2) || first == fixedID(3);
        change.scope = snippets ? ClipboardResourceScope::snippets : ClipboardResourceScope::history;
        change.revision = {1, 1};
        change.rows = rows;
        // The order stays unset when the case gives none; an empty list would be a different
        // statement from no order at all.
        if (!snippetOrder.isEmpty())
            change.snippetOrder = snippetOrder;
        model.applyChange(change);

        QCOMPARE(titles(model.rows()), expected);
        QCOMPARE(seen.seen, events);
        // The one reset is that of the first load. A second would mean that the change was applied
        // by reading the list again.
        QCOMPARE(model.resets(), 1);
        QCOMPARE(model.revision(), (ClipboardRevision{1, 1}));
        // The index by identifier follows every edit.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.rowOf(model.item(row).id()), std::optional(row));
    }

    // Changes during a load wait for its rows; a change without rows, and a failed load.
    void loadsAndUnknownChanges()
    {
        test::CoroutineGate gate;
        ScriptedLoads loads;
        loads.rows = fixtureRows();
        loads.gate = &gate;
        ClipboardHistoryListModel model(loads.loaders());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy loaded(&model, &ClipboardHistoryListModel::loaded);
        model.reload();
        // The model must count as loading as soon as reload() returns, as the changes published
        // next depend on it to be held back.
        QVERIFY(model.isLoading());

        // Published while the load runs: one the load already read (H1 again), one it did not.
        ClipboardListChange early{ClipboardResourceScope::history,
                                  {1, 0},
                                  QList{changeOf(Kind::inserted, historyItem(11, "H1", 300))},
                                  std::nullopt};
        ClipboardListChange later{ClipboardResourceScope::history,
                                  {2, 0},
                                  QList{changeOf(Kind::inserted, historyItem(20, "N", 360))},
                                  std::nullopt};
        model.applyChange(early);
        model.applyChange(later);
        // The gate is still closed, so neither change may show yet. Applied at once, they would go
        // into an empty list that the load then replaces.
        QCOMPARE(model.rowCount(), 0);
        gate.open();
        QVERIFY(loaded.wait());
        // H1 was both read and announced yet appears once, while N was only announced and is not
        // lost.
        QCOMPARE(titles(model.rows()), (QStringList{"S1", "S2", "N", "H1", "H2", "H3", "H4"}));
        QCOMPARE(model.revision(), (ClipboardRevision{2, 0}));
        QCOMPARE(model.resets(), 1);

        // A clear names no rows: the list is read again.
        loads.rows = {snippetItem(1, "S1"), snippetItem(2, "S2")};
        // The missing row list means that the affected rows are unknown, unlike an empty list,
        // which would say that none changed.
        model.applyChange({ClipboardResourceScope::history, {3, 0}, std::nullopt, std::nullopt});
        QVERIFY(loaded.wait());
        QCOMPARE(titles(model.rows()), (QStringList{"S1", "S2"}));
        QCOMPARE(model.resets(), 2);

        // A failed load keeps the rows.
        loads.failing = true;
        QSignalSpy failed(&model, &ClipboardHistoryListModel::loadFailed);
        model.reload();
        QVERIFY(failed.wait());
        QCOMPARE(titles(model.rows()), (QStringList{"S1", "S2"}));
        // A failure must end the loading state too, or later changes would go on waiting for a
        // load that is over.
        QVERIFY(!model.isLoading());
    }

    // Rows around the shown ones that lack metadata get it in one load; the others stay bare.
    void shownRowsTakeTheirMetadata()
    {
        ScriptedLoads loads;
        // Dates fall by one second per row, so the number is also the row: row 120 has identifier
        // 220. Only that row keeps its metadata.
        for (int number = 0; number < 300; ++number) {
            ClipboardListItem row = historyItem(100 + number, QStringLiteral("H%1").arg(number), 100000 - number);
            if (number != 120)
                row.metadata.reset();
            loads.rows.append(row);
        }
        ClipboardHistoryListModel model(loads.loaders());
        QSignalSpy loaded(&model, &ClipboardHistoryListModel::loaded);
        model.reload();
        QVERIFY(loaded.wait());

        RowSignals seen(&model);
        // These are rows 120 and 130. The model has to load for them, for the rows between them
        // and for a margin on both sides.
        model.showRows({fixedID(220), fixedID(230)});
        QTRY_COMPARE(loads.metadataAsked.size(), 1);
        QSet<QUuid> expected;
        // With the range of rows 70 to 180 that the checks below expect, this is 111 rows less row
        // 120, which already has its metadata: 110 identifiers in one request.
        for (int number = 120 - ClipboardHistoryListModel::metadataMargin;
             number <= 130 + ClipboardHistoryListModel::metadataMargin; ++number) {
            if (number != 120)
                expected.insert(fixedID(100 + number));
        }
        QCOMPARE(loads.metadataAsked.first(), expected);
        QTRY_VERIFY(model.rows().hasMetadata(70));
        QVERIFY(model.rows().hasMetadata(180));
        // Rows 69 and 181 lie just outside the margin on either side, so they catch a range that
        // is one row too wide.
        QVERIFY(!model.rows().hasMetadata(69));
        QVERIFY(!model.rows().hasMetadata(181));
        QCOMPARE(model.item(100).metadata->itemCount, 3);
        // One change signal is expected for each row that received metadata, and none for row 120.
        QCOMPARE(seen.seen.size(), expected.size());
        QVERIFY(!seen.seen.contains(QStringLiteral("reset")));

        // Shown again: nothing is missing, nothing is read.
        model.showRows({fixedID(220)});
        // Gives a load that was wrongly queued the chance to start; without this the count below
        // could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(loads.metadataAsked.size(), 1);
    }

    void followsTheStoreThroughMixedChanges_data()
    {
        QTest::addColumn<quint32>("seed");
        // A failure message names the seed. Setting it in this variable makes it the only case,
        // which repeats the failing run.
        const QByteArray fixed = qgetenv("LUMETRA_TEST_SEED");
        if (!fixed.isEmpty()) {
            QTest::newRow("given seed") << fixed.toUInt();
            return;
        }
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 2") << 2u;
        // The clock seed makes each run try new sequences, next to the two fixed ones that stay
        // the same.
        QTest::newRow("time seed") << quint32(QDateTime::currentMSecsSinceEpoch());
    }

    void followsTheStoreThroughMixedChanges()
    {
        QFETCH(quint32, seed);
        // Declared first and so destroyed last: the history must outlive the model, the pool and
        // the views that work on it.
        StoreRun run(seed);
        ClipboardHistory &history = *run.temporary.history();
        WorkerPool pool(QStringLiteral("test-data"), 2);
        ClipboardHistoryListModel model(ClipboardHistoryListModel::Loaders::over(run.temporary.history(), &pool));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The views: the history (and a search's rows of it), every snippet, and the two filters.
        ClipboardHistoryFilter historyView(&model);
        // Gets its identifiers anew at every step, from a search in the store.
        ClipboardHistoryFilter searchView(&model);
        ClipboardHistoryFilter snippetView(&model);
        snippetView.setCollection(ClipboardDataSource::snippets);
        ClipboardHistoryFilter shortcutView(&model);
        shortcutView.setCollection(ClipboardDataSource::snippets);
        shortcutView.setRequiresShortcut(true);
        ClipboardHistoryFilter protectedView(&model);
        protectedView.setCollection(ClipboardDataSource::snippets);
        protectedView.setRequiresProtection(true);
        QAbstractItemModelTester historyTester(&historyView, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester snippetTester(&snippetView, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy viewResets(&historyView, &QAbstractItemModel::modelReset);
        // No reload() is called here; the first load comes with following the changes, and step 0
        // below waits for it.
        model.follow(history.changes());

        QStringList steps;
        int clears = 0;
        for (int number = 0; number < 150; ++number) {
            const QString description = number == 0 ? QStringLiteral("first load") : run.step();
            steps.append(description);
            if (description.startsWith(QLatin1String("clear")))
                ++clears;
            // Read after the step has finished. Only this test changes the store, so this is the
            // revision the model has to arrive at.
            const ClipboardRevision revision =
                test::offGuiThread([&] { return history.store()->publisher().revision(); });
            const auto context = [&] {
                // Names the last four steps at most. After step 10 the list holds 11 texts and the
                // message shows those of steps 7 to 10, enough to see what led to the failure.
                return QStringLiteral("seed %1 (LUMETRA_TEST_SEED=%1), step %2: %3")
                    .arg(seed)
                    .arg(number)
                    .arg(steps.mid(std::max<qsizetype>(0, steps.size() - 4)).join(QLatin1String("; ")))
                    .toUtf8();
            };
            // All three conditions are needed: right after a step the model may be loaded and idle
            // simply because the change has not reached it yet, and only the revision shows that
            // it has.
            QVERIFY2(
                QTest::qWaitFor([&] { return model.isLoaded() && !model.isLoading() && model.revision() == revision; }),
                context().constData());
            const ClipboardListRows reloaded =
                test::offGuiThread([&] { return ClipboardHistoryListModel::loadRows(history, {}, -1); });
            if (!(model.rows() == reloaded)) {
                // Lists titles only. If both lines read the same, the difference is in another
                // part of the rows, such as a date, a flag or the metadata.
                const QByteArray message = context() + "\nmodel:    " + titles(model.rows()).join(", ").toUtf8() +
                                           "\nreloaded: " + titles(reloaded).join(", ").toUtf8();
                QFAIL(message.constData());
            }

            // A search's rows, as the store finds and orders them ("1": every entry whose text
            // holds the digit), shown through the list's view of them.
            const QList<ClipboardRecord> found =
                test::offGuiThread([&] { return history.historyRecords(QStringLiteral("1")); });
            QSet<QUuid> foundIDs;
            QStringList foundTitles;
            for (const ClipboardRecord &record : found) {
                // The record with this identifier is left out of both the identifiers and the
                // expected titles, as the search view is not expected to show it.
                if (record.id == ClipboardRecord::typedTextID())
                    continue;
                foundIDs.insert(record.id);
                foundTitles.append(record.title);
            }
            // Only a set goes to the view, without order. The comparison below therefore also
            // checks that the model's order agrees with that of the search.
            searchView.setIDs(foundIDs);

            const auto isHistory = [](const ClipboardListItem &row) { return !row.isSnippet(); };
            const auto isSnippet = [](const ClipboardListItem &row) { return row.isSnippet(); };
            const auto hasShortcut = [](const ClipboardListItem &row) {
                // Empty for a history row, so it has to be tested before the shortcut is read.
                const std::optional<SnippetRecord> snippet = row.itemRecord.snippetRecord();
                return snippet && snippet->shortcut.has_value();
            };
            // History entries can be secure as well, so the flag alone is not enough to pick the
            // protected snippets.
            const auto isProtected = [](const ClipboardListItem &row) {
                return row.isSnippet() && row.record().isSecure;
            };
            QVERIFY2(titles(historyView) == titlesWhere(reloaded, isHistory), context().constData());
            QVERIFY2(titles(searchView) == foundTitles, context().constData());
            QVERIFY2(titles(snippetView) == titlesWhere(reloaded, isSnippet), context().constData());
            QVERIFY2(titles(shortcutView) == titlesWhere(reloaded, hasShortcut), context().constData());
            QVERIFY2(titles(protectedView) == titlesWhere(reloaded, isProtected), context().constData());
        }
        // Only the first load and the clears read the whole list; the views follow as the list does.
        QCOMPARE(model.resets(), 1 + clears);
        // Resets of the view must match those of the model exactly. More would mean that the
        // filter rebuilt itself for a change to single rows.
        QCOMPARE(viewResets.size(), 1 + clears);
    }
};

QTEST_MAIN(TestClipboardHistoryListModel)
#include "tst_clipboardhistorylistmodel.moc"
