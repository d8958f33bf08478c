// The panel's list, offscreen: sections, highlight, badges, hover, clicks, context menus, the
// empty states, visibility reports, accessibility; and the row label's rules.
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/panel/ClipboardItemLabel.h"
#include "app/panel/ClipboardListDelegate.h"
#include "app/panel/ClipboardListModel.h"
#include "app/panel/ClipboardListView.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/PanelStyle.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"
#include "support/ShownText.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumetra;

namespace {

// Gives a record with a fresh random id, so two records with the same title are still different
// clips. The date is fixed at 09:26, with `capturedAt` and `date` equal. Tests that need an order
// shift `date` afterwards and leave `capturedAt` alone.
ClipboardRecord clipboardListRecordOf(const QString &title, ClipboardPreviewKind kind = ClipboardPreviewKind::plainText,
                                      bool secure = false)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    record.previewKind = kind;
    record.isSecure = secure;
    record.capturedAt = record.date = QDateTime(QDate(2024, 3, 14), QTime(9, 26));
    return record;
}

ClipboardListItem historyRow(const QString &title, ClipboardPreviewKind kind = ClipboardPreviewKind::plainText,
                             bool secure = false)
{
    return ClipboardListItem::bare(clipboardListRecordOf(title, kind, secure));
}

// The content is the same for every row unless a test passes its own, as the accessibility test
// does to find it again in the row's description.
ClipboardListItem snippetRow(const QString &title, const QString &content = QStringLiteral("snippet text"))
{
    SnippetRecord snippet;
    snippet.record = clipboardListRecordOf(title);
    snippet.contentText = content;
    return {ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt};
}

// Replaces the random id with the shared typed-text id, which is all that sets this row apart from
// a `historyRow`. Two such rows in one list would have the same id, so a list should hold at most
// one.
ClipboardListItem typedRow(const QString &query)
{
    ClipboardRecord record = clipboardListRecordOf(query);
    record.id = ClipboardRecord::typedTextID();
    return ClipboardListItem::bare(record);
}

// Rows by a compact spec: "s:name" a snippet, "h:name" a history item, "t:name" the typed text.
QList<ClipboardListItem> rowsOf(const QString &spec)
{
    // The first two letters of a word are cut off as its prefix, and a word that starts with
    // neither "s:" nor "t:" becomes history. Names cannot contain spaces, since those separate the
    // words. An empty spec gives no rows: without SkipEmptyParts it would split into one empty
    // word and add a history row without a title.
    QList<ClipboardListItem> rows;
    for (const QString &word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = word.mid(2);
        if (word.startsWith(QLatin1String("s:")))
            rows.append(snippetRow(name));
        else if (word.startsWith(QLatin1String("t:")))
            rows.append(typedRow(name));
        else
            rows.append(historyRow(name));
    }
    return rows;
}

// What the next load will return. The fixture and the loader bound into the search share one
// instance, so a test changes these fields and then starts a load to see them in the list.
struct Answer {
    QList<ClipboardListItem> rows;
    std::optional<QString> error;
};

// The parameters are taken by value because this is a coroutine: its frame keeps its own share of
// the answer and its own query. Nothing is awaited inside, so rows and error are read in one go
// when the body runs. The cancellation token is ignored.
QCoro::Task<ClipboardSearchResults> answerResults(std::shared_ptr<Answer> answer, QString query, CancellationToken)
{
    // The details of the first row travel with the rows, as that row is the one selected after a
    // load. With no rows they stay empty, because `first()` must not be called on an empty list.
    std::optional<ClipboardEntryDetails> first;
    if (!answer->rows.isEmpty())
        first = ClipboardEntryDetails(answer->rows.first().itemRecord, answer->rows.first().sourceApp);
    co_return ClipboardSearchResults::make(query, answer->rows, first, answer->error);
}

// Builds the details from the row itself and ignores the query, so every row has details and none
// is reported as missing.
QCoro::Task<std::optional<ClipboardEntryDetails>> answerDetails(ClipboardListItem row, QString, CancellationToken)
{
    co_return ClipboardEntryDetails(row.itemRecord, row.sourceApp);
}

// A list over a search whose loads answer at once with `answer`, hooked up the way the panel's
// model will be: hover and menus select on the search, actions are written down, the number hints
// count from the first visible row while Ctrl alone is held.
struct ListFixture {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    // Built from `defaults` and `backend`, so both must be declared above it. Members are
    // initialised in the order of declaration.
    AppTelemetry telemetry{defaults, backend};
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    std::unique_ptr<ClipboardSearchModel> search;
    // Declared after `search`, so it is destroyed first and does not outlive the search it was
    // given.
    std::unique_ptr<ClipboardListView> view;
    QStringList actions;
    // One entry for each visibility report of the view, in order. The last is the current set of
    // visible ids, and the length tells whether a step caused a report at all.
    QList<QSet<QUuid>> reports;
    // Only the fixture's side of the Ctrl state, read by the shortcut hint callback. A test also
    // has to call `setCommandOnlyPressed` on the view, or the two disagree.
    bool commandOnly = false;
    int newSnippets = 0;
    int retries = 0;

    explicit ListFixture(ClipboardDataSource source = ClipboardDataSource::history)
    {
        // `bind_front` stores a copy of the shared pointer, not of the answer, so a later change
        // through `answer` reaches the search's next load.
        search = std::make_unique<ClipboardSearchModel>(source, std::bind_front(answerResults, answer), answerDetails,
                                                        telemetry);
        view = std::make_unique<ClipboardListView>();
        ClipboardListView *list = view.get();
        // Gives the nine rows from the first visible one the numbers 1 to 9. If the first visible
        // item is 3, index 3 gets Ctrl+1, index 11 gets Ctrl+9, and indexes 2 and 12 get nothing.
        // The index counts items of the search, so section headers take no number. Until a first
        // report has arrived there are no hints.
        list->setShortcutHint([this](int index) -> std::optional<QString> {
            if (!commandOnly || reports.isEmpty())
                return std::nullopt;
            // The report is an unordered set, so the items are walked in list order to find the
            // first one in it. It stays -1 when none of the reported ids is in the list any more,
            // and then no row gets a hint.
            int first = -1;
            for (qsizetype i = 0; i < search->items().size(); ++i) {
                if (reports.last().contains(search->items()[i].id())) {
                    first = int(i);
                    break;
                }
            }
            if (first < 0 || index < first || index >= first + 9)
                return std::nullopt;
            return QStringLiteral("Ctrl+%1").arg(index - first + 1);
        });
        // The handlers capture `this`, so the fixture must stay where it was built. With the view
        // as context object, the connections end together with the view.
        QObject::connect(list, &ClipboardListView::visibleItemIDsChanged, list,
                         [this](const QSet<QUuid> &ids) { reports.append(ids); });
        QObject::connect(list, &ClipboardListView::selectRequested, list,
                         [this](const ClipboardRecord &record) { search->select(record); });
        QObject::connect(list, &ClipboardListView::actionRequested, list,
                         [this](ClipboardItemAction action, const ClipboardRecord &record) {
                             actions.append(toRaw(action) + QLatin1Char(':') + record.title);
                         });
        QObject::connect(list, &ClipboardListView::newSnippetRequested, list, [this] { ++newSnippets; });
        QObject::connect(list, &ClipboardListView::retryLoadingRequested, list, [this] { ++retries; });
        // Comes after the connections, so that whatever the view emits on receiving its search is
        // already written down.
        view->setSearch(search.get());
        view->resize(360, 300);
    }

    // Puts the answer in place first, then starts a load and runs the event loop until it has
    // finished. A second load under the same text goes through `reload`, as the text itself does
    // not change. On return the list model can be compared at once.
    void load(const QString &query, const QString &spec, std::optional<QString> error = std::nullopt)
    {
        answer->rows = rowsOf(spec);
        answer->error = error;
        if (search->queryText() == query)
            search->reload(false);
        else
            search->setQueryText(query);
        QTRY_VERIFY(!search->isQueryInFlight());
    }
    // For rows the compact spec cannot express: secure items, files, own dates or a source
    // application. An error left by an earlier load is cleared, so it cannot show up over these
    // rows.
    void load(const QString &query, const QList<ClipboardListItem> &rows)
    {
        answer->rows = rows;
        answer->error.reset();
        if (search->queryText() == query)
            search->reload(false);
        else
            search->setQueryText(query);
        QTRY_VERIFY(!search->isQueryInFlight());
    }

    void show()
    {
        view->show();
        // Row rectangles, scroll ranges and visibility are only meaningful for a laid out window,
        // so tests that measure or click call this first.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // The model's rows: "[Header]" or a row's title.
    QString describe() const
    {
        QStringList rows;
        // Reads the list model and not the search, so the headers and their places are checked
        // too. `item(row)` is dereferenced only for rows that are not headers, since a header has
        // no item.
        ClipboardListModel *model = view->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->isHeader(row) ? QLatin1Char('[') + model->headerText(row) + QLatin1Char(']')
                                             : model->item(row)->record().title);
        return rows.join(QLatin1Char(' '));
    }

    QString selectedTitle() const
    {
        // "-" means that nothing is selected, "?" that the selected id no longer belongs to a row
        // the search holds. The two signs keep these cases apart in a failed comparison.
        const std::optional<QUuid> id = search->selectedItemID();
        if (!id)
            return QStringLiteral("-");
        const std::optional<ClipboardListItem> row = search->item(*id);
        return row ? row->record().title : QStringLiteral("?");
    }

    // Returns the model row, with headers counted. For "s:abs h:ab" under a query the rows are
    // [Snippets], abs, [History], ab, so "ab" is row 3. Headers give no item and are passed over.
    // The first match wins, and an unknown title gives -1.
    int rowOf(const QString &title) const
    {
        ClipboardListModel *model = view->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (const std::optional<ClipboardListItem> item = model->item(row); item && item->record().title == title)
                return row;
        return -1;
    }

    QPoint globalCentre(int row) const
    {
        // `visualRect` is relative to the viewport, so the point is mapped through the viewport
        // and not through the view around it.
        return view->viewport()->mapToGlobal(view->visualRect(view->listModel()->index(row)).center());
    }

    // The pointer moves to `global` (as the window system reports it).
    void hover(const QPoint &global)
    {
        // The event goes straight to the viewport and the real cursor stays where it is.
        // `QCursor::pos()` therefore still returns what a test set with `setPos`, which matters
        // wherever the view compares the two.
        const QPoint local = view->viewport()->mapFromGlobal(global);
        QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }

    void click(int row, Qt::MouseEventFlags = {})
    {
        const QPoint at = view->visualRect(view->listModel()->index(row)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // `spec(3)` is "h:row0 h:row1 h:row2". Loaded without a query there are no headers, so model
    // row n is the row titled "rown", and tests can use one number for both.
    QString spec(int count) const
    {
        QStringList words;
        for (int i = 0; i < count; ++i)
            words.append(QStringLiteral("h:row%1").arg(i));
        return words.join(QLatin1Char(' '));
    }
};

QPalette paletteWithWindow(const QColor &window, const QColor &text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// one named like it. Tests that need a list build their own `ListFixture`, so no list state passes
// from one to the next. The application font and the cursor position are shared by the whole
// process, which is why the hover tests place the cursor themselves.
class TestClipboardList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A fixed font and size keep row heights and title widths from following the desktop's
        // settings. Menu animation is off so that a context menu is shown without a transition.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    }

    void sections_data()
    {
        // Headers need both a history source and a query. Then each group that has rows gets one,
        // in the order snippets, history, typed text, and an empty group gets none. Without a
        // query even a mix of kinds is listed plainly, and the snippets list has no headers in
        // either case.
        QTest::addColumn<bool>("snippets");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("search: snippet, history, typed text") << false << "ab"
                                                              << "s:abs h:ab1 h:ab2 t:ab"
                                                              << "[Snippets] abs [History] ab1 ab2 [Typed Text] ab";
        QTest::newRow("search: history and typed text only") << false << "ab"
                                                             << "h:ab1 t:ab"
                                                             << "[History] ab1 [Typed Text] ab";
        QTest::newRow("search: typed text alone") << false << "zz"
                                                  << "t:zz"
                                                  << "[Typed Text] zz";
        QTest::newRow("search: snippets and typed text") << false << "ab"
                                                         << "s:ab1 s:ab2 t:ab"
                                                         << "[Snippets] ab1 ab2 [Typed Text] ab";
        QTest::newRow("no query: no headers") << false << ""
                                              << "s:x h:a h:b"
                                              << "x a b";
        QTest::newRow("snippets list with a query: no headers") << true << "ab"
                                                                << "s:ab1 s:ab2"
                                                                << "ab1 ab2";
        QTest::newRow("snippets list without a query") << true << ""
                                                       << "s:one"
                                                       << "one";
    }
    void sections()
    {
        QFETCH(bool, snippets);
        QFETCH(QString, query);
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        ListFixture fixture(snippets ? ClipboardDataSource::snippets : ClipboardDataSource::history);
        // Attached before the load, so the change from an empty to a filled model is checked as
        // well. In Fatal mode a broken model contract ends the run at the place where it happens.
        QAbstractItemModelTester tester(fixture.view->listModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        fixture.load(query, rows);
        QCOMPARE(fixture.describe(), expected);
        // Headers are never selectable, every row of a clip maps back to its own row.
        ClipboardListModel *model = fixture.view->listModel();
        // In the first case the seven rows are headers at 0, 2 and 5 and clips at 1, 3, 4 and 6.
        // `rowOf` must therefore return positions with the headers counted in, not the index of
        // the item in the search.
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            QCOMPARE(bool(model->flags(index) & Qt::ItemIsSelectable), !model->isHeader(row));
            if (const std::optional<ClipboardListItem> item = model->item(row))
                QCOMPARE(model->rowOf(item->id()), std::optional<int>(row));
        }
    }

    // Rows the store published for a shown list without a query: each goes in as one inserted,
    // moved, removed or changed row of the list model (Qt's tester watching), never a reset.
    // Steps: "+name" a new entry, "^name" an entry used again, "-name" one deleted.
    void publishedRowsEditTheList_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QList<int>>("edits"); // inserted, moved, removed, changed
        QTest::newRow("a new entry") << "+n"
                                     << "n a b c" << QList<int>{1, 0, 0, 0};
        // Using an entry again changes its date and its count, so the moved row also reports
        // changed data: one move and one change.
        QTest::newRow("an entry used again moves up") << "^c"
                                                      << "c a b" << QList<int>{0, 1, 0, 1};
        // The row is already at the top, so only its data changes. A move onto its own place would
        // not be a valid move for Qt's models.
        QTest::newRow("the first entry used again stays") << "^a"
                                                          << "a b c" << QList<int>{0, 0, 0, 1};
        QTest::newRow("a deletion") << "-b"
                                    << "a c" << QList<int>{0, 0, 1, 0};
        // Traced from "a b c": +n gives n a b c, ^b gives b n a c, +m gives m b n a c, -a gives m
        // b n c, and ^c gives c m b n. That makes two insertions, two moves, one removal and two
        // changes.
        QTest::newRow("copies in a row") << "+n ^b +m -a ^c"
                                         << "c m b n" << QList<int>{2, 2, 1, 2};
    }
    void publishedRowsEditTheList()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        QFETCH(QList<int>, edits);
        ListFixture fixture;
        QHash<QString, ClipboardRecord> records;
        QList<ClipboardListItem> rows;
        // Runs on from the starting rows into the steps, so each added or reused entry is newer
        // than everything before it. The starting rows take minutes 1 to 3, and the first such
        // step gets minute 4, which is 09:30.
        int minute = 0;
        // Built oldest first and prepended, so the list reads a, b, c with the newest on top, the
        // order in which history rows are expected.
        for (const QString &title : {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}) {
            ClipboardRecord record = clipboardListRecordOf(title);
            record.date = record.date.addSecs(60 * ++minute);
            records.insert(title, record);
            rows.prepend(ClipboardListItem::bare(record));
        }
        // The first load comes before the spies are created, so that filling the list does not
        // count among the edits.
        fixture.load(QString(), rows);
        ClipboardListModel *model = fixture.view->listModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            const QString title = step.mid(1);
            ClipboardRowChange change;
            if (step.startsWith(QLatin1Char('-'))) {
                // A removal carries only the id. There is no record to show for it, so the
                // remaining fields stay empty.
                change = {ClipboardRowChange::Kind::removed, records.value(title).id, std::nullopt, std::nullopt,
                          std::nullopt};
            } else {
                // Whether the change is an insertion or a refresh depends on the title being known
                // already, not on the sign of the step. The known record keeps its id, which is
                // how the model can find the row to move.
                const bool known = records.contains(title);
                ClipboardRecord record = known ? records.value(title) : clipboardListRecordOf(title);
                // Each step a minute after the one before: the newest row of all.
                record.date = clipboardListRecordOf(title).date.addSecs(60 * ++minute);
                // A reused entry differs from its old self in the count as well as in the date.
                if (step.startsWith(QLatin1Char('^')))
                    ++record.accessedCount;
                // Stored so that a later step for the same title goes on from this version and its
                // id. A deletion does not take its record out of this map.
                records.insert(title, record);
                change = {known ? ClipboardRowChange::Kind::refreshed : ClipboardRowChange::Kind::inserted, record.id,
                          ClipboardItemRecord::history(record), std::nullopt, std::nullopt};
            }
            // Each step is published on its own and waited for, so the edits cannot be merged and
            // the totals follow from the single steps.
            fixture.search->applyHistoryRows({change}, false);
            QTRY_VERIFY(!fixture.search->isQueryInFlight());
        }
        QCOMPARE(fixture.describe(), expected);
        QCOMPARE(resets.count(), 0);
        // The inner parentheses are needed because the commas in the braces would otherwise be
        // read as separate arguments of the macro.
        QCOMPARE((QList<int>{int(inserted.count()), int(moved.count()), int(removed.count()), int(changed.count())}),
                 edits);
        // The first row is selected, as after any fetch.
        QCOMPARE(fixture.selectedTitle(), expected.section(QLatin1Char(' '), 0, 0));
    }

    // A long history released while the panel was hidden: a copy made meanwhile reaches the first
    // rows kept, and the panel shown again draws them at once (no loading state, no fetch in
    // flight); the rest then joins them as one range of inserted rows, never a reset.
    void releasedListComesBackWithoutAWait()
    {
        // The steps depend on their order: release the hidden list, publish a copy to the rows
        // kept, then ask for all rows again. The list model is watched from the moment the release
        // is over.
        ListFixture fixture;
        QList<ClipboardListItem> rows;
        // Long titles, so that the list is worth releasing; dated a minute apart, newest first.
        const qsizetype count = qsizetype(ClipboardSearchModel::releasableRowBytes / 20'000) + 2;
        for (qsizetype index = 0; index < count; ++index) {
            ClipboardRecord record = clipboardListRecordOf(QStringLiteral("r%1").arg(index));
            // Pads the title to 20,000 letters while its start stays "r0", "r1" and so on, so that
            // the rows are still distinct.
            record.title = record.title.leftJustified(20'000, QLatin1Char('.'));
            record.date = record.date.addSecs(-60 * index);
            rows.append(ClipboardListItem::bare(record));
        }
        // With no delay the release happens as soon as the event loop gets to it, and the test
        // need not sit out the normal waiting time.
        fixture.search->setRowReleaseDelay(std::chrono::milliseconds(0));
        fixture.search->setKeepsRows(false);
        fixture.load(QString(), rows);
        QTRY_COMPARE(fixture.search->rowsHeld(), ClipboardSearchModel::RowsHeld::released);
        ClipboardListModel *model = fixture.view->listModel();
        const int kept = model->rowCount();
        // If the release had kept everything or nothing, the checks below would pass or fail for
        // the wrong reason.
        QVERIFY(kept > 0 && kept < count);

        // The tester and the spies start only now, so the shrinking of the list during the release
        // is not counted as a reset or an edit.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        // A copy while hidden: the newest row of all.
        ClipboardRecord copy = clipboardListRecordOf(QStringLiteral("copy"));
        // The first row has the base date itself, so one minute more makes the copy the newest.
        copy.date = copy.date.addSecs(60);
        fixture.search->applyHistoryRows({{ClipboardRowChange::Kind::inserted, copy.id,
                                           ClipboardItemRecord::history(copy), std::nullopt, std::nullopt}},
                                         false);
        QTRY_VERIFY(!fixture.search->isQueryInFlight());
        QCOMPARE(model->item(0)->record().title, QStringLiteral("copy"));
        // The copy is added to the rows kept and no older row is dropped to make room for it.
        QCOMPARE(model->rowCount(), kept + 1);

        // Shown: the first rows at once, the rest behind them (the store has the copy by now).
        rows.prepend(ClipboardListItem::bare(copy));
        fixture.answer->rows = rows;
        fixture.search->setKeepsRows(true);
        // These three checks run before the event loop turns again, so they show the state
        // directly after the call: the first rows are there and no query is in flight. Only the
        // QTRY_COMPARE below lets the remaining rows arrive.
        QVERIFY(!fixture.search->isQueryInFlight());
        QCOMPARE(model->rowCount(), kept + 1);
        QCOMPARE(fixture.search->rowsHeld(), ClipboardSearchModel::RowsHeld::firstRows);
        QTRY_COMPARE(fixture.search->rowsHeld(), ClipboardSearchModel::RowsHeld::all);
        QCOMPARE(model->rowCount(), int(rows.size()));
        // With the copy in front there are `count` + 1 rows, so index `count` is the last one.
        QCOMPARE(model->item(int(count))->record().title, rows.last().record().title);
        QCOMPARE(resets.count(), 0);
        // One insertion was the copy, the other the whole remainder. Argument 1 of `rowsInserted`
        // is the first new row, so the remainder starts directly behind the `kept` + 1 rows and
        // those are left untouched.
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(inserted.last().at(1).toInt(), kept + 1);
    }

    void accessibility()
    {
        ListFixture fixture;
        fixture.load(QStringLiteral("ab"), {snippetRow(QStringLiteral("abs"), QStringLiteral("abs content")),
                                            historyRow(QStringLiteral("secret"), ClipboardPreviewKind::plainText, true),
                                            typedRow(QStringLiteral("ab"))});
        fixture.show();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(fixture.view.get());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        // Three headers and three clips. Headers are children too, so a child's number equals its
        // row in the list model, and `roleAndName` can take a model row.
        QCOMPARE(list->childCount(), 6);
        const auto roleAndName = [list](int row) {
            QAccessibleInterface *child = list->child(row);
            return std::pair(child->role(), child->text(QAccessible::Name));
        };
        QCOMPARE(roleAndName(0), std::pair(QAccessible::Heading, QStringLiteral("Snippets")));
        QCOMPARE(roleAndName(1), std::pair(QAccessible::ListItem, QStringLiteral("abs")));
        QCOMPARE(roleAndName(2), std::pair(QAccessible::Heading, QStringLiteral("History")));
        QVERIFY(roleAndName(3).second.startsWith(QLatin1String("Secure Item: ")));
        QCOMPARE(roleAndName(4), std::pair(QAccessible::Heading, QStringLiteral("Typed Text")));
        QVERIFY(!list->child(0)->state().selectable);
        QVERIFY(list->child(1)->state().selectable);
        // The first row is selected, with the Return badge.
        QVERIFY(list->child(1)->state().selected);
        QVERIFY(!list->child(3)->state().selected);
        // The description joins the content with the help text of the badge. Row 3 is not
        // selected, so its description is checked only for the secure marking.
        QCOMPARE(list->child(1)->text(QAccessible::Description), QStringLiteral("abs content, Press Return to copy"));
        QVERIFY(list->child(3)->text(QAccessible::Description).contains(QLatin1String("Secure Item")));
        QCOMPARE(list->indexOfChild(list->child(3)), 3);
        // `childAt` takes screen coordinates, which is why the global centre is used. Going from a
        // point to a child must reach the same interface as going by row number.
        QCOMPARE(list->childAt(fixture.globalCentre(3).x(), fixture.globalCentre(3).y()), list->child(3));
    }

    void highlight_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("increasedContrast");
        QTest::addColumn<QColor>("expected");
        // The opacity becomes an alpha value: 0.08 × 255 = 20.4 gives 20, 0.14 × 255 = 35.7 gives
        // 36, and 0.25 × 255 = 63.75 gives 64. Plain highlights are black or white, while
        // increased contrast uses the palette's own text colour.
        QTest::newRow("light") << false << false << QColor(0, 0, 0, qRound(0.08 * 255));
        QTest::newRow("dark") << true << false << QColor(255, 255, 255, qRound(0.14 * 255));
        QTest::newRow("light, increased contrast") << false << true << QColor(0x10, 0x10, 0x10, qRound(0.25 * 255));
        QTest::newRow("dark, increased contrast") << true << true << QColor(0xf0, 0xf0, 0xf0, qRound(0.25 * 255));
    }
    void highlight()
    {
        QFETCH(bool, dark);
        QFETCH(bool, increasedContrast);
        QFETCH(QColor, expected);
        const QPalette palette = dark ? paletteWithWindow(QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0))
                                      : paletteWithWindow(QColor(0xf6, 0xf6, 0xf6), QColor(0x10, 0x10, 0x10));
        const QColor colour = clipboardRowHighlight(palette, increasedContrast);
        // `rgb()` leaves the alpha out, so the alpha is compared separately below, with one step
        // of room for rounding.
        QCOMPARE(colour.rgb(), expected.rgb());
        QVERIFY(qAbs(colour.alpha() - expected.alpha()) <= 1);

        // Painted: the selected row stands apart from the others in the direction of its appearance.
        ListFixture fixture;
        // Set before the window is shown and grabbed, so the image is painted in the colours under
        // test.
        fixture.view->setPalette(palette);
        fixture.load(QString(), QStringLiteral("h:first h:second"));
        fixture.show();
        const QImage image = fixture.view->viewport()->grab().toImage();
        const auto background = [&](int row) {
            const QRect rect = fixture.view->visualRect(fixture.view->listModel()->index(row));
            // Left of the icon, inside the rounded shape.
            return image.pixelColor(rect.left() + ClipboardListDelegate::kListPadding + 4, rect.center().y());
        };
        // Row 0 is selected after the load and row 1 is not. On a dark window the highlight must
        // be lighter than its neighbour, on a light one darker.
        const QColor selected = background(0), other = background(1);
        QVERIFY(selected != other);
        if (dark)
            QVERIFY(selected.lightness() > other.lightness());
        else
            QVERIFY(selected.lightness() < other.lightness());
    }

    void badgeRules_data()
    {
        // The cases fix an order of decisions. A blocked list shows nothing, whatever else holds.
        // With Ctrl held, Type Text needs the selected row, its own details and text to type;
        // failing any of these the number is shown. Without Ctrl only the selected row has a
        // badge.
        QTest::addColumn<QString>("facts");
        QTest::addColumn<QString>("expected");
        // Facts: selected, ctrl, blocked, hint, own details, typeable.
        QTest::newRow("selected row: Return") << "selected"
                                              << "↩|Press Return to copy";
        QTest::newRow("other row: nothing") << ""
                                            << "";
        QTest::newRow("ctrl on the selected typeable row with its details") << "selected ctrl hint details typeable"
                                                                            << "Ctrl+Return|Type Text (Ctrl+Return)";
        QTest::newRow("ctrl, details of another row: the number") << "selected ctrl hint typeable"
                                                                  << "Ctrl+1|Press Ctrl+1 to copy";
        QTest::newRow("ctrl, not typeable: the number") << "selected ctrl hint details"
                                                        << "Ctrl+1|Press Ctrl+1 to copy";
        QTest::newRow("ctrl on another row: the number") << "ctrl hint"
                                                         << "Ctrl+1|Press Ctrl+1 to copy";
        // With Ctrl held there is no falling back to the Return badge, so a selected row without a
        // number shows nothing.
        QTest::newRow("ctrl, selected without hint") << "selected ctrl"
                                                     << "";
        QTest::newRow("blocked: nothing") << "selected blocked"
                                          << "";
        QTest::newRow("blocked with ctrl: nothing") << "selected ctrl blocked hint details typeable"
                                                    << "";
    }
    void badgeRules()
    {
        QFETCH(QString, facts);
        QFETCH(QString, expected);
        // Words that are absent leave their fact false, and the empty string gives no words at
        // all.
        const QStringList words = facts.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ClipboardBadgeFacts input;
        input.isSelected = words.contains(QLatin1String("selected"));
        input.isCommandOnlyPressed = words.contains(QLatin1String("ctrl"));
        input.isBlocked = words.contains(QLatin1String("blocked"));
        if (words.contains(QLatin1String("hint")))
            input.numberHint = QStringLiteral("Ctrl+1");
        input.detailsBelongToRow = words.contains(QLatin1String("details"));
        input.hasTypingContent = words.contains(QLatin1String("typeable"));
        // For the comparison a badge becomes "text|label" and a missing badge the empty string, so
        // one column can express both.
        const std::optional<ClipboardListBadge> badge = clipboardListBadge(input);
        // The Type Text help goes on with a sentence of its own after the shortcut.
        QCOMPARE(badge ? badge->text + QLatin1Char('|') + badge->label.split(QStringLiteral(". ")).first() : QString(),
                 expected);
    }

    void badgesInTheList()
    {
        ListFixture fixture;
        fixture.load(QString(), fixture.spec(40));
        fixture.show();
        // The number hints count from the last visibility report, so none can be given before the
        // first has arrived.
        QTRY_VERIFY(!fixture.reports.isEmpty());
        ClipboardListView &view = *fixture.view;
        QCOMPARE(view.badge(0)->text, QStringLiteral("↩"));
        QVERIFY(!view.badge(1));
        // Ctrl alone: numbers from the first visible row; the selected row with its details and text
        // shows Type Text.
        fixture.commandOnly = true;
        // The fixture's flag is set just before, because the hint callback reads it whenever the
        // view asks for a number.
        view.setCommandOnlyPressed(true);
        QCOMPARE(view.badge(0)->text, QStringLiteral("Ctrl+Return"));
        QCOMPARE(view.badge(1)->text, QStringLiteral("Ctrl+2"));
        QCOMPARE(view.badge(8)->text, QStringLiteral("Ctrl+9"));
        QVERIFY(!view.badge(9));
        // Scrolled by whole rows, the numbering starts at the new first visible row.
        view.verticalScrollBar()->setValue(view.visualRect(view.listModel()->index(3)).top() +
                                           view.verticalScrollBar()->value());
        // Row 3 has been brought to the top edge: `visualRect` is relative to the scrolled
        // viewport, so the current scroll value is added to get the position in the whole list.
        // Once row 2 has left the report, row 3 is the first visible row and gets Ctrl+1.
        QTRY_VERIFY(!fixture.reports.last().contains(fixture.search->items()[2].id()));
        QVERIFY(!view.badge(2));
        QCOMPARE(view.badge(3)->text, QStringLiteral("Ctrl+1"));
        // Blocked: no hints at all.
        view.setBlocked(true);
        for (int row = 0; row < 20; ++row)
            QVERIFY(!view.badge(row));
        fixture.commandOnly = false;
        view.setCommandOnlyPressed(false);
        view.setBlocked(false);
        QCOMPARE(view.badge(0)->text, QStringLiteral("↩"));
    }

    void clicksCopy()
    {
        ListFixture fixture;
        fixture.load(QString(), QStringLiteral("h:a h:b h:c"));
        fixture.show();
        fixture.click(1);
        QCOMPARE(fixture.actions, QStringList{QStringLiteral("copy:b")});
        // A double click copies for its first click, nothing for the second.
        fixture.actions.clear();
        const QPoint third = fixture.view->visualRect(fixture.view->listModel()->index(2)).center();
        // The first click sends a press and a release and copies. Qt then delivers a double click
        // as a double-click event in place of the second press, followed by another release, and
        // these two must add no second copy.
        fixture.click(2);
        QMouseEvent second(QEvent::MouseButtonDblClick, third, fixture.view->viewport()->mapToGlobal(third),
                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fixture.view->viewport(), &second);
        QTest::mouseRelease(fixture.view->viewport(), Qt::LeftButton, Qt::NoModifier, third);
        QCOMPARE(fixture.actions, QStringList{QStringLiteral("copy:c")});
        // Blocked: nothing.
        fixture.actions.clear();
        fixture.view->setBlocked(true);
        fixture.click(0);
        QVERIFY(fixture.actions.isEmpty());
        // The list never takes focus.
        QCOMPARE(fixture.view->focusPolicy(), Qt::NoFocus);
        QVERIFY(!fixture.view->hasFocus());
    }

    void hoverSelects()
    {
        ListFixture fixture;
        fixture.load(QString(), fixture.spec(30));
        // Parks the real cursor far from the window, so that showing the list does not find the
        // pointer resting on a row. The moves are then sent by `hover` alone.
        QCursor::setPos(QPoint(5000, 5000));
        fixture.show();
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row0"));
        fixture.hover(fixture.globalCentre(2));
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row2"));
        // Blocked: hover does nothing.
        fixture.view->setBlocked(true);
        fixture.hover(fixture.globalCentre(3));
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row2"));
        fixture.view->setBlocked(false);
        // Uses another row than the blocked attempt, so the change of selection can only come from
        // this move.
        fixture.hover(fixture.globalCentre(4));
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row4"));
    }

    void wheelUnderARestingPointer()
    {
        ListFixture fixture;
        fixture.load(QString(), fixture.spec(30));
        QCursor::setPos(QPoint(5000, 5000));
        fixture.show();
        // Taken in screen coordinates before scrolling, because afterwards the same point lies
        // over another row.
        const QPoint pointer = fixture.globalCentre(2);
        fixture.hover(pointer);
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row2"));

        const int before = fixture.view->verticalScrollBar()->value();
        const QPoint local = fixture.view->viewport()->mapFromGlobal(pointer);
        // An angle delta of -720 is six wheel notches of 120 each, downwards. That is enough to
        // bring other rows under the pointer.
        QWheelEvent wheel(local, pointer, QPoint(), QPoint(0, -720), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(fixture.view->viewport(), &wheel);
        QVERIFY(fixture.view->verticalScrollBar()->value() > before);
        QCOMPARE(fixture.view->hoverSuspendedAt(), std::optional<QPoint>(pointer));
        // The rows moved under the pointer; move events at the same place select nothing.
        fixture.hover(pointer);
        fixture.hover(pointer);
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row2"));
        // Moving by a pixel or two (past the gap between rows) selects the row now under the pointer.
        int step = 1;
        // `indexAt` is not valid in the gap between two rows, so the offset grows until it meets a
        // row. The same offset is then added to the screen position for the move.
        while (!fixture.view->indexAt(local + QPoint(0, step)).isValid())
            ++step;
        const int under = fixture.view->indexAt(local + QPoint(0, step)).row();
        // Proves that the list really scrolled: with row 2 still under the pointer, the next check
        // would say nothing.
        QVERIFY(under > 2);
        fixture.hover(pointer + QPoint(0, step));
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row%1").arg(under));
    }

    void shownUnderARestingPointer()
    {
        ListFixture fixture;
        fixture.load(QString(), fixture.spec(10));
        fixture.view->move(100, 100);
        fixture.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.view.get()));
        // Measured while the view is shown, since the place of a row on the screen is needed
        // before the window is hidden. The view returns to the same place.
        const QPoint pointer = fixture.globalCentre(3);
        fixture.view->hide();
        QCursor::setPos(pointer);
        // Shown again under the pointer: the move the window system sends there selects nothing.
        fixture.search->select(fixture.search->items()[0].record());
        fixture.show();
        QCOMPARE(fixture.view->hoverSuspendedAt(), std::optional<QPoint>(QCursor::pos()));
        // Confirms that the cursor really went where it was put. Otherwise the move below would
        // not be one of a resting pointer.
        QCOMPARE(QCursor::pos(), pointer);
        fixture.hover(pointer);
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row0"));
        // One pixel to the side stays within row 3 but differs from the remembered point, and that
        // is enough to make hover count again.
        fixture.hover(pointer + QPoint(1, 0));
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row3"));
    }

    void followsTheSelection()
    {
        ListFixture fixture;
        fixture.load(QString(), fixture.spec(30));
        QCursor::setPos(QPoint(5000, 5000));
        fixture.show();
        QScrollBar *bar = fixture.view->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        // Down to rows that are visible: no scrolling.
        int row = 0;
        // Goes down as long as the next row is at least half visible. Such a step must neither
        // scroll nor switch hover off, and the check after the loop makes sure that it ran several
        // times.
        while (fixture.view->isRowHalfVisible(row + 1)) {
            fixture.search->moveSelection(1);
            ++row;
            QCOMPARE(bar->value(), 0);
            QVERIFY(fixture.view->isHoverEnabled());
        }
        QVERIFY(row >= 3);
        // The next one is less than half visible: the list scrolls just far enough to show it.
        fixture.search->moveSelection(1);
        ++row;
        QVERIFY(bar->value() > 0);
        QVERIFY(fixture.view->isRowHalfVisible(row));
        const QRect shown = fixture.view->visualRect(fixture.view->listModel()->index(row));
        // The bottom of the new row lies inside the viewport and at most 4 pixels above its end,
        // so the list moved by no more than was needed.
        QVERIFY(shown.bottom() <= fixture.view->viewport()->height());
        QVERIFY(shown.bottom() >= fixture.view->viewport()->height() - 4);
        // Until the loop turns, hover is off: a pointer moving over the rows selects nothing.
        QVERIFY(!fixture.view->isHoverEnabled());
        // The point is near the top of the viewport, over a row other than the selected one. If
        // hover were still on, the selection would jump there.
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 20), fixture.view->viewport()->mapToGlobal(QPointF(40, 20)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(fixture.view->viewport(), &move);
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("row%1").arg(row));
        QTRY_VERIFY(fixture.view->isHoverEnabled());
        // Wrapping to the last row scrolls to the end.
        fixture.search->select(fixture.search->items()[0].record());
        QCOMPARE(bar->value(), 0);
        // From the first row one step up wraps to the last.
        fixture.search->moveSelection(-1);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void visibleRows()
    {
        ListFixture fixture;
        fixture.load(QString(), fixture.spec(30));
        fixture.show();
        QTRY_VERIFY(!fixture.reports.isEmpty());
        const qsizetype reports = fixture.reports.size();
        QSet<QUuid> expected;
        // The expected set is built from the view's own half-visible test, so the report and that
        // test have to agree on every row.
        for (int row = 0; row < 30; ++row)
            if (fixture.view->isRowHalfVisible(row))
                expected.insert(fixture.search->items()[row].id());
        QCOMPARE(fixture.reports.last(), expected);
        // Guards against a layout in which no rows or all rows fit, where scrolling would prove
        // nothing.
        QVERIFY(expected.size() >= 4 && expected.size() < 30);
        // Scrolling by one pixel changes no row's half-visibility here: nothing is written.
        fixture.view->verticalScrollBar()->setValue(1);
        QCOMPARE(fixture.reports.size(), reports);
        // A row scrolled more than half out leaves the set at once.
        const int rowHeight = fixture.view->visualRect(fixture.view->listModel()->index(0)).height();
        // With a row 40 pixels high this scrolls by 23, so more than half of the first row is
        // outside. The extra 3 pixels keep the value clear of the exact half.
        fixture.view->verticalScrollBar()->setValue(rowHeight / 2 + 3);
        // Checked without waiting, so the report must come during the scroll itself. It must also
        // be a single one, whatever rows join at the lower end.
        QCOMPARE(fixture.reports.size(), reports + 1);
        QVERIFY(!fixture.reports.last().contains(fixture.search->items()[0].id()));
    }

    void contextMenus()
    {
        ListFixture fixture;
        fixture.load(QStringLiteral("ab"),
                     {snippetRow(QStringLiteral("abs")),
                      historyRow(QStringLiteral("ab file"), ClipboardPreviewKind::file),
                      historyRow(QStringLiteral("ab secret"), ClipboardPreviewKind::plainText, true),
                      typedRow(QStringLiteral("ab"))});
        fixture.show();
        const auto names = [&](const QString &title) {
            // The caller owns the menu that `makeContextMenu` returns, so it is deleted when the
            // lambda ends.
            std::unique_ptr<QMenu> menu(fixture.view->makeContextMenu(fixture.rowOf(title)));
            QStringList names;
            // Object names have the form "action-reveal", and `mid(7)` cuts off "action-". A
            // switch that is on gets "(on)" appended, so "toggleProtection(on)" stands for a
            // protected item. Separators are left out.
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    names.append(action->objectName().mid(7) +
                                 (action->isCheckable() && action->isChecked() ? QStringLiteral("(on)") : QString()));
            return names.join(QLatin1Char(' '));
        };
        // The menu selects its row first.
        QCOMPARE(names(QStringLiteral("ab file")),
                 QStringLiteral("typeText saveAsSnippet editContent toggleProtection openURL reveal share "
                                "showInFinder copyPath delete"));
        // Building the menu is enough to select the row; it need not be shown.
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("ab file"));
        QVERIFY(names(QStringLiteral("abs")).endsWith(QLatin1String("deleteSnippet")));
        QVERIFY(names(QStringLiteral("ab secret")).contains(QLatin1String("toggleProtection(on)")));
        // The typed-text row has no protection switch.
        QVERIFY(!names(QStringLiteral("ab")).contains(QLatin1String("toggleProtection")));
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("ab"));

        // Blocked: the switch is disabled, a chosen action still goes to the model.
        fixture.view->setBlocked(true);
        std::unique_ptr<QMenu> menu(fixture.view->makeContextMenu(fixture.rowOf(QStringLiteral("ab secret"))));
        QAction *toggle = menu->findChild<QAction *>(QStringLiteral("action-toggleProtection"));
        QVERIFY(toggle && !toggle->isEnabled());
        // `trigger` runs the action without opening the menu, and the request must still leave the
        // view although the list is blocked.
        menu->findChild<QAction *>(QStringLiteral("action-reveal"))->trigger();
        QCOMPARE(fixture.actions, QStringList{QStringLiteral("reveal:ab secret")});
        // Deleted before the events are tried, because `findChild` below must find no menu left
        // over from this part.
        menu.reset();

        // Through the event: a menu pops up over the row; none over a header.
        fixture.view->setBlocked(false);
        const QPoint header = fixture.view->visualRect(fixture.view->listModel()->index(0)).center();
        QContextMenuEvent onHeader(QContextMenuEvent::Mouse, header, fixture.view->viewport()->mapToGlobal(header));
        QApplication::sendEvent(fixture.view->viewport(), &onHeader);
        QVERIFY(!fixture.view->findChild<QMenu *>());
        const QPoint row =
            fixture.view->visualRect(fixture.view->listModel()->index(fixture.rowOf(QStringLiteral("abs")))).center();
        QContextMenuEvent onRow(QContextMenuEvent::Mouse, row, fixture.view->viewport()->mapToGlobal(row));
        QApplication::sendEvent(fixture.view->viewport(), &onRow);
        // The popup is looked up among the view's children, as the event handler returns nothing
        // to the test.
        auto *popup = fixture.view->findChild<QMenu *>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(fixture.selectedTitle(), QStringLiteral("abs"));
        popup->close();
    }

    void overlays_data()
    {
        // An error wins over rows and over the empty states. With no rows, a query gives "no
        // results" in both lists, and without one each list has its own empty state. Only the
        // empty snippets list and the error offer a button.
        QTest::addColumn<bool>("snippets");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("overlay");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        using O = ClipboardListView::Overlay;
        QTest::newRow("rows") << false << ""
                              << "h:a"
                              << "" << int(O::none) << ""
                              << "";
        QTest::newRow("empty history") << false << ""
                                       << ""
                                       << "" << int(O::noHistory) << "No Clipboard History"
                                       << "";
        QTest::newRow("no results") << false << "zq"
                                    << ""
                                    << "" << int(O::noResults) << "No Results for “zq”"
                                    << "";
        QTest::newRow("empty snippets") << true << ""
                                        << ""
                                        << "" << int(O::noSnippets) << "No Snippets Yet"
                                        << "New";
        QTest::newRow("empty snippets search") << true << "zq"
                                               << ""
                                               << "" << int(O::noResults) << "No Results for “zq”"
                                               << "";
        QTest::newRow("error") << false << ""
                               << ""
                               << "The history could not be read." << int(O::error) << "The history could not be read."
                               << "Try Again";
        QTest::newRow("error over stale rows")
            << false << ""
            << "h:a h:b"
            << "Part of the history could not be read." << int(O::error) << "Part of the history could not be read."
            << "Try Again";
    }
    void overlays()
    {
        QFETCH(bool, snippets);
        QFETCH(QString, query);
        QFETCH(QString, rows);
        QFETCH(QString, error);
        QFETCH(int, overlay);
        QFETCH(QString, title);
        QFETCH(QString, button);
        ListFixture fixture(snippets ? ClipboardDataSource::snippets : ClipboardDataSource::history);
        // An empty error column stands for no error at all, so it is turned into nullopt and not
        // passed on as an empty message.
        fixture.load(query, rows, error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        fixture.show();
        QCOMPARE(int(fixture.view->overlay()), overlay);
        panel::EmptyStateWidget *state = fixture.view->emptyState();
        // The widget must be hidden exactly when no title is expected; the test then ends, as
        // there is nothing more to read from it.
        QCOMPARE(state->isVisible(), !title.isEmpty());
        if (title.isEmpty())
            return;
        QCOMPARE(state->title(), title);
        QCOMPARE(state->actionButton() ? state->actionButton()->text() : QString(), button);
        if (state->actionButton()) {
            state->actionButton()->click();
            // One click sends one request: a new snippet from the empty snippets list, a retry
            // from the error state.
            QCOMPARE(fixture.retries + fixture.newSnippets, 1);
            QCOMPARE(fixture.newSnippets, snippets ? 1 : 0);
            if (snippets)
                QCOMPARE(state->actionButton()->accessibleName(), QStringLiteral("New Snippet"));
        }
    }

    void loadingOverlay()
    {
        // A query in flight over no rows shows the progress indicator; the error waits for no load.
        ListFixture fixture;
        fixture.load(QString(), QString(), QStringLiteral("Broken."));
        fixture.show();
        QCOMPARE(fixture.view->overlay(), ClipboardListView::Overlay::error);
        // Sets the text directly and not through `load`, which would wait until the query is done.
        // Both checks below run before the event loop turns, while the query is still in flight.
        fixture.search->setQueryText(QStringLiteral("x"));
        QVERIFY(fixture.search->isQueryInFlight());
        QCOMPARE(fixture.view->overlay(), ClipboardListView::Overlay::loading);
        QTRY_VERIFY(!fixture.search->isQueryInFlight());
    }

    void widgetsDoNotGrowWithRows()
    {
        ListFixture fixture;
        fixture.load(QString(), fixture.spec(5));
        fixture.show();
        // Counts every object below the view at any depth, so a widget or helper made for each row
        // would show up in the second count.
        const qsizetype few = fixture.view->findChildren<QObject *>().size();
        fixture.load(QString(), fixture.spec(5000));
        // Goes to the middle of the 5000 rows and lets events run, so that rows never shown before
        // are laid out and painted before the second count.
        fixture.view->verticalScrollBar()->setValue(fixture.view->verticalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
        QCOMPARE(fixture.view->findChildren<QObject *>().size(), few);
    }

    void labelIcons_data()
    {
        QTest::addColumn<bool>("typedText");
        QTest::addColumn<bool>("snippet");
        QTest::addColumn<bool>("sourceApp");
        QTest::addColumn<int>("expected");
        using I = ClipboardItemLabel::Icon;
        // The cases give the order of precedence: typed text, then snippet, then the source
        // application, with the clipboard symbol when none applies.
        QTest::newRow("typed text wins over all") << true << true << true << int(I::typedText);
        QTest::newRow("snippet with an app") << false << true << true << int(I::snippet);
        QTest::newRow("history with an app") << false << false << true << int(I::sourceApp);
        QTest::newRow("history without an app") << false << false << false << int(I::clipboard);
    }
    void labelIcons()
    {
        QFETCH(bool, typedText);
        QFETCH(bool, snippet);
        QFETCH(bool, sourceApp);
        QFETCH(int, expected);
        ClipboardItemLabel label;
        label.isTypedText = typedText;
        label.isSnippet = snippet;
        if (sourceApp)
            label.sourceApp = SourceApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
        QCOMPARE(int(label.icon()), expected);
    }

    // Line breaks, stored as tabs in a title, are shown as spaces and measured as drawn; a long
    // title is cut with an ellipsis only where the row ends. A title is drawn isolated (U+2068 …
    // U+2069) without its explicit direction marks: an override cannot show "gnp.exe" as "exe.png".
    void shownTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        const QString letter = QStringLiteral("Dear Sam,\t\tThank you");
        // Wide enough for the short letter with an ellipsis and 40 pixels more. The first two
        // titles therefore fit, while the long one is cut somewhere after "Thank you".
        const int roomy = QFontMetrics(ClipboardItemLabel::titleFont(false))
                              .horizontalAdvance(QStringLiteral("Dear Sam,  Thank you…")) +
                          40;
        QTest::newRow("one line fits") << QStringLiteral("Meeting notes") << roomy << QStringLiteral("Meeting notes");
        QTest::newRow("line breaks fit") << letter << roomy << QStringLiteral("Dear Sam,  Thank you");
        QTest::newRow("line breaks cut")
            << letter + QStringLiteral(" for the quick reply, the invoice is attached and the total is due") << roomy
            << QStringLiteral("Dear Sam,  Thank you");
        // The title fits, so the expected text includes the closing U+2069 directly after the
        // name. This proves that nothing was left behind between them.
        QTest::newRow("a right-to-left override")
            << QStringLiteral("\u202Egnp.exe") << roomy << QStringLiteral("gnp.exe\u2069");
        QTest::newRow("embeddings and isolates")
            << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069") << roomy
            << QStringLiteral("abcdefgh\u2069");
    }
    void shownTitle()
    {
        QFETCH(QString, title);
        QFETCH(int, width);
        QFETCH(QString, shown);
        const QFont font = ClipboardItemLabel::titleFont(false);
        const QString drawn = ClipboardItemLabel::shownTitle(title, font, width);
        QVERIFY2(drawn.startsWith(QChar(0x2068) + shown), qPrintable(drawn));
        // Only the long letter has more than 30 characters. A title that was cut ends with the
        // ellipsis itself, a whole one with the closing mark.
        QCOMPARE(drawn.endsWith(u'…'), title.size() > 30);
        QVERIFY(!drawn.contains(u'\t'));
        QVERIFY(QFontMetrics(font).horizontalAdvance(drawn) <= width);
        ClipboardItemLabel label;
        label.title = title;
        // The icon is 24 wide and the gap behind it 8, so exactly `width` is left for the title.
        // The layout must stay within that and still hold the text as drawn.
        const QRect rect(0, 0, 24 + 8 + width, ClipboardItemLabel::height(false));
        QVERIFY(label.layout(rect).title.width() <= width);
        QVERIFY(label.layout(rect).title.width() >= QFontMetrics(font).horizontalAdvance(drawn));
    }

    // The tooltips over a row show the item's title and the source application's name as written,
    // never as markup with a live link.
    void toolTipsShowNamesAsWritten()
    {
        ListFixture fixture;
        ClipboardListItem row = historyRow(test::markupName());
        // Holds a tag, an ampersand and a link. If the tooltip took the name for markup, the shown
        // text would differ from it.
        const QString appName = QStringLiteral("<i>Editor</i> & <a href=\"https://example.org\">more</a>");
        row.sourceApp = SourceApp{QStringLiteral("org.example.Editor"), appName};
        fixture.load(QString(), QList<ClipboardListItem>{row});
        fixture.show();
        const int at = fixture.rowOf(test::markupName());
        QVERIFY(at >= 0);
        const ClipboardItemLabel label = ClipboardListDelegate::labelFor(*fixture.view->listModel()->item(at));
        QCOMPARE(label.icon(), ClipboardItemLabel::Icon::sourceApp);
        const QRect rect = fixture.view->visualRect(fixture.view->listModel()->index(at));
        // The badge takes part in the label's rectangle, so the same badge the view shows has to
        // be passed in. The icon and the title are then where the view has them.
        const ClipboardItemLabel::Layout parts =
            label.layout(ClipboardListDelegate::labelRect(rect, fixture.view->badge(at)));
        QCOMPARE(test::shownToolTip(fixture.view->toolTipAt(parts.title.center())), test::markupName());
        QCOMPARE(test::shownToolTip(fixture.view->toolTipAt(parts.icon.center())), appName);
    }

    void labelLayout()
    {
        ClipboardItemLabel label;
        // The title is long and both markers are on, so the layout has to cut the title to keep
        // room for the dot and the lock.
        label.title = QStringLiteral("A title long enough to be cut short in a narrow row of the list, surely");
        label.isDirty = true;
        label.requiresAuthentication = true;
        label.subtitle = QStringLiteral("one line");
        const QRect rect(10, 10, 220, ClipboardItemLabel::height(true));
        const ClipboardItemLabel::Layout parts = label.layout(rect);
        // Icon, then title, dot, lock in a line, all inside the row; the subtitle below the title.
        QCOMPARE(parts.icon.size(), QSize(24, 24));
        QVERIFY(parts.title.left() >= parts.icon.right() + 8);
        QVERIFY(parts.dirtyMarker.left() > parts.title.right());
        QCOMPARE(parts.dirtyMarker.size(), QSize(5, 5));
        QVERIFY(parts.lockMarker.left() > parts.dirtyMarker.right());
        QVERIFY(parts.lockMarker.right() <= rect.right());
        QVERIFY(parts.subtitle.top() > parts.title.bottom());
        QVERIFY(ClipboardItemLabel::height(true) > ClipboardItemLabel::height(false));
        // However wide the row, the markers follow the cut title at their spacing (give or take the
        // pixel its measurement rounds up), not the end of the room the title was given.
        const QFontMetrics metrics(ClipboardItemLabel::titleFont(false));
        // Goes through every width from 120 to 320, since where the title is cut, and how much
        // room is left behind it, changes from pixel to pixel.
        for (int width = 120; width <= 320; ++width) {
            const ClipboardItemLabel::Layout cut = label.layout(QRect(0, 0, width, ClipboardItemLabel::height(true)));
            QVERIFY(cut.shownTitle.endsWith(u'…'));
            // The end of the text is measured from what is drawn, the cut title, and not from the
            // rectangle. The dot may be 6 pixels of spacing and 2 of rounding behind it.
            const int drawnRight = cut.title.left() + metrics.size(Qt::TextSingleLine, cut.shownTitle).width();
            QVERIFY2(cut.dirtyMarker.left() - drawnRight <= 6 + 2, qPrintable(QString::number(width)));
        }
        // The snippet symbol: accent, or the primary colour on an emphasised selection.
        QPalette palette;
        palette.setColor(QPalette::Highlight, QColor(0x30, 0x60, 0xd0));
        palette.setColor(QPalette::WindowText, QColor(0x11, 0x11, 0x11));
        QCOMPARE(ClipboardItemLabel::snippetIconColor(palette, false), QColor(0x30, 0x60, 0xd0));
        QCOMPARE(ClipboardItemLabel::snippetIconColor(palette, true), QColor(0x11, 0x11, 0x11));
        // Every symbol the label draws exists.
        for (const char *name : {"text.cursor", "text.quote", "doc.on.clipboard", "lock.fill", "app",
                                 "macbook.and.iphone", "clipboard", "magnifyingglass"})
            QVERIFY2(!panel::symbolIcon(QString::fromLatin1(name)).isNull(), name);
    }
};

// Provides `main` with the application object these widgets need. The include after it brings in
// the moc output, which is required because the Q_OBJECT class is declared in a source file and
// not in a header.
QTEST_MAIN(TestClipboardList)
#include "tst_clipboardlist.moc"
