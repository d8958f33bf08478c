// The editor's history rows with the list metadata kept between loads: every load answers what a
// fresh read of the rows would, while entries saved again, deleted or cleared meanwhile are read
// again rather than shown with what was kept of them.
#include "app/editor/EditorHistoryRows.h"
#include "support/OffGuiThread.h"
#include "support/TemporaryHistory.h"

#include <QTest>

using namespace lumetra;
using test::offGuiThread;

namespace {

// A history of a few entries and the rows over it.
struct HistoryRowsFixture {
    // Saving a secure entry asks nobody.
    test::TemporaryHistory temporary{ClipboardStorage::inMemory, [](std::stop_token) {}};
    EditorHistoryRows rows{temporary.history()};

    ClipboardHistory &history() const { return *temporary.history(); }
    ClipboardRecord save(const QUuid &id, const QStringList &texts, bool secure = false) const
    {
        QList<ClipboardItem> items;
        for (const QString &text : texts)
            items.append(ClipboardItem::fromText(text));
        return offGuiThread([&] { return history().addHistoryEntry(id, items, std::nullopt, secure); });
    }
    // The rows of stored entries: the typed-text row a search adds is made anew, dated now, by
    // every read.
    static QList<ClipboardListItem> storedOnly(QList<ClipboardListItem> rows)
    {
        rows.removeIf([](const ClipboardListItem &row) { return row.id() == ClipboardRecord::typedTextID(); });
        return rows;
    }
    QList<ClipboardListItem> load(const QString &query)
    {
        return storedOnly(offGuiThread([&] { return rows.load(query); }));
    }
    // What the store answers when asked afresh, metadata and all.
    QList<ClipboardListItem> fresh(const QString &query) const
    {
        return storedOnly(
            offGuiThread([&] { return ClipboardListItem::loadItems(query, history(), ClipboardDataSource::history); }));
    }
    static std::optional<ClipboardListMetadata> metadataOf(const QList<ClipboardListItem> &rows, const QUuid &id)
    {
        for (const ClipboardListItem &row : rows) {
            if (row.id() == id)
                return row.metadata;
        }
        return std::nullopt;
    }
};

} // namespace

class TestEditorHistoryRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Narrowing, widening and missing searches over one loader: each answers the fresh rows, and
    // after the first load of everything the metadata of every entry is kept.
    void loadsAnswerTheFreshRows()
    {
        HistoryRowsFixture fixture;
        fixture.save(QUuid::createUuid(), {QStringLiteral("alpha one")});
        fixture.save(QUuid::createUuid(), {QStringLiteral("alpha two"), QStringLiteral("second item")});
        fixture.save(QUuid::createUuid(), {QStringLiteral("beta secret")}, true);
        fixture.save(QUuid::createUuid(), {QStringLiteral("gamma")});
        for (const char *const typed : {"", "alpha", "alpha t", "alpha", "", "zzz", "a", ""}) {
            const QString query = QString::fromUtf8(typed);
            const QList<ClipboardListItem> loaded = fixture.load(query);
            QCOMPARE(loaded, fixture.fresh(query));
            for (const ClipboardListItem &row : loaded)
                QVERIFY(row.metadata);
        }
        QCOMPARE(fixture.rows.keptCount(), 4);
    }

    // An entry saved again with other content shows its new metadata; a deleted one is forgotten;
    // a clear, which names no entries, forgets everything.
    void changedEntriesAreReadAgain()
    {
        HistoryRowsFixture fixture;
        const QUuid changing = QUuid::createUuid();
        const QUuid deleted = QUuid::createUuid();
        fixture.save(changing, {QStringLiteral("one item")});
        fixture.save(deleted, {QStringLiteral("to be deleted")});
        fixture.save(QUuid::createUuid(), {QStringLiteral("kept")});
        QCOMPARE(fixture.metadataOf(fixture.load(QString()), changing)->itemCount, 1);

        fixture.save(changing, {QStringLiteral("now"), QStringLiteral("two items")});
        offGuiThread([&] { fixture.history().deleteHistoryEntry(deleted); });
        const QList<ClipboardListItem> loaded = fixture.load(QString());
        QCOMPARE(loaded, fixture.fresh(QString()));
        QCOMPARE(fixture.metadataOf(loaded, changing)->itemCount, 2);
        QCOMPARE(fixture.rows.keptCount(), 2);

        offGuiThread([&] { fixture.history().clearHistory(); });
        const ClipboardRecord after = fixture.save(QUuid::createUuid(), {QStringLiteral("after the clear")});
        QCOMPARE(fixture.load(QString()), fixture.fresh(QString()));
        QCOMPARE(fixture.rows.keptCount(), 1);
        QCOMPARE(fixture.metadataOf(fixture.load(QString()), after.id)->itemCount, 1);
    }
};

QTEST_GUILESS_MAIN(TestEditorHistoryRows)
#include "tst_editorhistoryrows.moc"
