// The rows of the editor's list: what a row shows (its label, its subtitle lines, its shortcut
// badge with tooltip and accessible text, the date form), and the item model that follows the
// editor model's rows by difference (run under Qt's model tester), with its drag payload.
#include "app/editor/ClipboardEditorListModel.h"
#include "app/editor/ClipboardEditorRowDelegate.h"
#include "app/editor/ClipboardEditorRowPresentation.h"
#include "app/ui/ClipboardDateText.h"
#include "support/StandardMetatypes.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

namespace {

// Checks how list rows become label texts, badges and geometry, and how the item model and its
// drag data follow a list of rows. Free functions build the rows in memory around one fixed local
// time, without a store or an editor model. The tests hand them to the presentation functions or
// to setRows, then compare strings, signal counts and identifiers. Identifiers are random, so a
// test that compares two lists has to reuse rows it already built. Expected dates rely on the
// default locale set before the first test.
const QDateTime editorRowCapturedAt(QDate(2024, 3, 14), QTime(9, 26), Qt::LocalTime);

ClipboardRecord editorRowRecord(const QString &name, bool secure)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = name;
    record.previewKind = ClipboardPreviewKind::plainText;
    // The record keeps UTC while the expected texts are made from the local time, so 9:26 has to
    // survive the way to UTC and back in whatever zone the test runs.
    record.date = record.capturedAt = editorRowCapturedAt.toUTC();
    record.isSecure = secure;
    return record;
}

ClipboardEditorListItem historyEditorRow(const QString &name, bool secure = false)
{
    const ClipboardRecord record = editorRowRecord(name, secure);
    ClipboardEditorListItem row;
    row.id = record.id;
    row.name = name;
    row.requiresAuthentication = secure;
    row.clipboardItem = ClipboardListItem::bare(record);
    return row;
}

ClipboardEditorListItem snippetEditorRow(const QString &name, const QString &content, bool secure = false,
                                         std::optional<SnippetShortcut> shortcut = std::nullopt)
{
    SnippetRecord snippet;
    snippet.record = editorRowRecord(name, secure);
    snippet.contentText = content;
    snippet.shortcut = shortcut;
    ClipboardEditorListItem row;
    row.id = snippet.record.id;
    row.name = name;
    // The row of a secure snippet carries no content text even when content was given; only the
    // snippet record inside it still holds that text.
    row.contentText = secure ? QString() : content;
    row.requiresAuthentication = secure;
    row.shortcut = shortcut;
    row.clipboardItem = ClipboardListItem{ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt};
    return row;
}

// Leaves clipboardItem unset, so the row has no stored entry behind it. Its type then comes from
// draftContentType, and the subtitle says Unsaved snippet where a stored row has its date.
ClipboardEditorListItem newSnippetEditorRow(const QString &content)
{
    ClipboardEditorListItem row;
    row.id = QUuid::createUuid();
    row.name = QStringLiteral("Untitled");
    row.contentText = content;
    row.draftContentType = QStringLiteral("Text");
    return row;
}

// Makes one row for each letter and remembers it in made, so a letter that occurs in both the
// before and the after list has the same identifier and content. With a fresh hash for the second
// list every row of it would look new. A letter must occur once per string, or two rows would
// share an identifier.
QList<ClipboardEditorListItem> letteredEditorRows(const QString &names, QHash<QChar, ClipboardEditorListItem> &made)
{
    QList<ClipboardEditorListItem> rows;
    for (const QChar name : names) {
        if (!made.contains(name))
            made.insert(name, snippetEditorRow(QString(name), QString(name)));
        rows.append(made.value(name));
    }
    return rows;
}

} // namespace

// Each test builds its own rows and model; the default locale is the one thing set for the whole
// run.
class TestEditorListRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Month names and the AM/PM form depend on the locale, so it is fixed before a data function
    // computes an expected date.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void subtitle_data()
    {
        QTest::addColumn<ClipboardEditorListItem>("row");
        QTest::addColumn<std::optional<QString>>("subtitle");
        const QString date = monthDayTimeText(editorRowCapturedAt);
        // Built as a plain row and flagged afterwards: the record inside stays unsecured while the
        // row requires authentication. Such a row still shows its type and date, unlike a saved
        // secure one.
        ClipboardEditorListItem switchedOn = snippetEditorRow(QStringLiteral("Key"), QStringLiteral("secret"));
        switchedOn.requiresAuthentication = true;

        // An unset optional means no subtitle at all, which the comparison keeps apart from an
        // empty string.
        QTest::newRow("secure history item")
            << historyEditorRow(QStringLiteral("Secure"), true) << std::optional<QString>();
        QTest::newRow("saved secure snippet")
            << snippetEditorRow(QStringLiteral("Key"), QString(), true) << std::optional<QString>();
        QTest::newRow("secure switched on, not saved") << switchedOn << std::optional(QStringLiteral("Text · ") + date);
        QTest::newRow("history item") << historyEditorRow(QStringLiteral("Copied"))
                                      << std::optional(QStringLiteral("Text · ") + date);
        QTest::newRow("new empty snippet")
            << newSnippetEditorRow(QString()) << std::optional(QStringLiteral("Empty snippet\nText · Unsaved snippet"));
        // White space alone counts as no content, so the first line reads as it does for a snippet
        // without text, but the date stays because this one is stored.
        QTest::newRow("blank content") << snippetEditorRow(QStringLiteral("Blank"), QStringLiteral(" \n\t "))
                                       << std::optional(QStringLiteral("Empty snippet\nText · ") + date);
        // Of the 100 characters the first 64 are shown, with no ellipsis, followed by the line
        // with type and date.
        QTest::newRow("100 characters") << snippetEditorRow(QStringLiteral("Long"), QString(100, QLatin1Char('x')))
                                        << std::optional(QString(64, QLatin1Char('x')) + QStringLiteral("\nText · ") +
                                                         date);
        // The outer spaces are trimmed and the inner line break becomes a tab, so two lines of
        // content take up one line of the subtitle.
        QTest::newRow("two lines in spaces")
            << snippetEditorRow(QStringLiteral("Lines"), QStringLiteral("  first\nsecond  "))
            << std::optional(QStringLiteral("first\tsecond\nText · ") + date);
    }
    void subtitle()
    {
        QFETCH(ClipboardEditorListItem, row);
        QFETCH(std::optional<QString>, subtitle);
        QCOMPARE(editorRowSubtitle(row), subtitle);
        const ClipboardEditorRowPresentation shown = ClipboardEditorRowPresentation::make(row);
        QCOMPARE(shown.label.subtitle, subtitle);
        // The line count the list model gives for a row must equal that of the label built from
        // it, also for rows without a subtitle.
        QCOMPARE(shown.label.subtitleLineCount(), ClipboardEditorListModel::subtitleLines(row));
    }

    void labelInputs()
    {
        ClipboardEditorListItem history = historyEditorRow(QStringLiteral("Copied"));
        history.isDirty = true;
        history.draftSourceApp = SourceApp{QStringLiteral("org.example.Draft"), QStringLiteral("Draft")};
        ClipboardItemLabel label = ClipboardEditorRowPresentation::make(history).label;
        QCOMPARE(label.title, QStringLiteral("Copied"));
        QVERIFY(!label.isSnippet);
        QVERIFY(!label.isTypedText);
        QVERIFY(label.isDirty);
        // The stored item names no application: the draft's stands in.
        QCOMPARE(label.sourceApp->bundleID, QStringLiteral("org.example.Draft"));
        // Once the stored item names an application, it wins over the one in the draft.
        history.clipboardItem->sourceApp = SourceApp{QStringLiteral("org.example.Stored"), QStringLiteral("Stored")};
        QCOMPARE(ClipboardEditorRowPresentation::make(history).label.sourceApp->bundleID,
                 QStringLiteral("org.example.Stored"));

        // Without a stored item the row still counts as a snippet, and it has no application to
        // show.
        const ClipboardItemLabel fresh = ClipboardEditorRowPresentation::make(newSnippetEditorRow(QString())).label;
        QVERIFY(fresh.isSnippet);
        QVERIFY(!fresh.sourceApp);
        QVERIFY(ClipboardEditorRowPresentation::make(snippetEditorRow(QStringLiteral("K"), {}, true))
                    .label.requiresAuthentication);
    }

    void badge_data()
    {
        QTest::addColumn<bool>("hasShortcut");
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<bool>("typesText");
        // Empty: no badge.
        QTest::addColumn<QStringList>("badge");
        QTest::newRow("none") << false << qint64(0) << qint64(0) << false << QStringList();
        // The three expected texts are the keys, the action as tooltip, and both joined for
        // assistive technology: code 9 with the command modifier gives "Super+V" and "Copy to
        // Clipboard, Super+V".
        QTest::newRow("copy") << true << qint64(9) << SnippetShortcut::commandModifier << false
                              << QStringList{"Super+V", "Copy to Clipboard", "Copy to Clipboard, Super+V"};
        QTest::newRow("type text") << true << qint64(11)
                                   << (SnippetShortcut::controlModifier | SnippetShortcut::optionModifier) << true
                                   << QStringList{"Ctrl+Alt+B", "Type Text", "Type Text, Ctrl+Alt+B"};
        // The row does have a shortcut, but its code names no key; the badge is then left out
        // rather than shown with the modifier alone.
        QTest::newRow("key code of no key")
            << true << qint64(500) << SnippetShortcut::commandModifier << false << QStringList();
    }
    void badge()
    {
        QFETCH(bool, hasShortcut);
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(bool, typesText);
        QFETCH(QStringList, badge);
        std::optional<SnippetShortcut> shortcut;
        if (hasShortcut)
            shortcut = SnippetShortcut{keyCode, modifiers,
                                       typesText ? SnippetShortcut::Action::typeText : SnippetShortcut::Action::copy};
        const std::optional<ClipboardEditorRowBadge> shown =
            editorRowBadge(snippetEditorRow(QStringLiteral("S"), QStringLiteral("s"), false, shortcut));
        // An empty expected list stands for no badge, so presence is compared first and the texts
        // only when there is a badge to read.
        QCOMPARE(shown.has_value(), !badge.isEmpty());
        if (shown)
            QCOMPARE((QStringList{shown->text, shown->toolTip, shown->accessibleText}), badge);
    }

    // The badge keeps its natural width however narrow the row; the label gives way.
    void badgeKeepsItsWidth()
    {
        const ClipboardEditorRowBadge badge{QStringLiteral("Ctrl+Alt+Shift+Super+F12"), {}, {}};
        const QRect wide = ClipboardEditorRowDelegate::badgeRect(QRect(0, 0, 400, 50), badge);
        const QRect narrow = ClipboardEditorRowDelegate::badgeRect(QRect(0, 0, 160, 50), badge);
        QCOMPARE(narrow.width(), wide.width());
        QVERIFY(narrow.width() >= QFontMetrics(ClipboardEditorRowDelegate::badgeFont()).horizontalAdvance(badge.text));
        // At 160 pixels the label must end before the badge begins. The width comes out of the
        // label alone, which is why the same label is wider in the 400 pixel row.
        QVERIFY(ClipboardEditorRowDelegate::labelRect(QRect(0, 0, 160, 50), badge).right() < narrow.left());
        QVERIFY(ClipboardEditorRowDelegate::labelRect(QRect(0, 0, 400, 50), badge).width() >
                ClipboardEditorRowDelegate::labelRect(QRect(0, 0, 160, 50), badge).width());
    }

    void dateText()
    {
        QCOMPARE(monthDayTimeText(editorRowCapturedAt, QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("Mar 14, 9:26 AM"));
        const QString german = monthDayTimeText(editorRowCapturedAt, QLocale(QLocale::German, QLocale::Germany));
        // The month is matched by its first letter only, so any German short form of March passes,
        // while the day and the 24-hour time are matched in full.
        QVERIFY2(german.startsWith(QStringLiteral("14. M")) && german.endsWith(QStringLiteral("09:26")),
                 qPrintable(german));
        QVERIFY(!german.contains(QStringLiteral("2024")));
    }

    // The item model follows new rows by the fewest edits, or by a reset for many scattered ones.
    void followsByDifference_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("insertions");
        QTest::newRow("same") << "ABCD"
                              << "ABCD" << 0 << 0 << 0;
        QTest::newRow("one new at the top") << "ABCD"
                                            << "EABCD" << 0 << 0 << 1;
        QTest::newRow("one gone in the middle") << "ABCD"
                                                << "ABD" << 1 << 0 << 0;
        QTest::newRow("last to the top") << "ABCD"
                                         << "DABC" << 0 << 1 << 0;
        // Sending A to the end counts as one move, not as three moves of B, C and D upwards.
        QTest::newRow("first to the end") << "ABCD"
                                          << "BCDA" << 0 << 1 << 0;
        // Two moves are enough: B to the top turns ABCDE into BACDE, then D behind it gives BDACE.
        QTest::newRow("two apart to the top") << "ABCDE"
                                              << "BDACE" << 0 << 2 << 0;
        // A, C and E are not adjacent, so each of them needs a removal of its own.
        QTest::newRow("filtered") << "ABCDEF"
                                  << "BDF" << 3 << 0 << 0;
        // Adjacent rows go together: the three rows leave in one removal, just as the three of the
        // next case arrive in one insertion.
        QTest::newRow("emptied") << "ABC"
                                 << "" << 1 << 0 << 0;
        QTest::newRow("filled") << ""
                                << "ABC" << 0 << 0 << 1;
    }
    void followsByDifference()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, removals);
        QFETCH(int, moves);
        QFETCH(int, insertions);
        QHash<QChar, ClipboardEditorListItem> made;
        ClipboardEditorListModel model;
        // In Fatal mode the tester ends the run at the first breach of the item model contract,
        // such as row signals that do not fit the row count.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(letteredEditorRows(before, made));
        // The spies are attached after the first setRows, so filling the model is not counted.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QList<ClipboardEditorListItem> rows = letteredEditorRows(after, made);
        model.setRows(rows);
        QCOMPARE(removed.count(), removals);
        QCOMPARE(moved.count(), moves);
        QCOMPARE(inserted.count(), insertions);
        // A letter kept in both lists has equal content, so no change may be reported for it, even
        // when it moved.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.resets(), 0);
        QCOMPARE(model.rowCount(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(model.item(i).id, rows.at(i).id);
            // The lookup from identifier to row has to follow the edits too; an index left from
            // the old list would answer old positions.
            QCOMPARE(model.rowOf(rows.at(i).id), std::optional(i));
        }
    }

    void changedRowIsOneChange()
    {
        QHash<QChar, ClipboardEditorListItem> made;
        ClipboardEditorListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QList<ClipboardEditorListItem> rows = letteredEditorRows(QStringLiteral("ABCD"), made);
        model.setRows(rows);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // The identifier stays and only name and dirty flag differ, so the model has to report the
        // row as changed in place, not as removed and inserted.
        rows[2].name = QStringLiteral("C edited");
        rows[2].isDirty = true;
        model.setRows(rows);
        QCOMPARE(changed.count(), 1);
        // Both corners of the reported range are row 2, so the unchanged neighbours are left out.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.presentation(2).label.title, QStringLiteral("C edited"));
        QVERIFY(model.presentation(2).label.isDirty);
    }

    void manyScatteredChangesReset()
    {
        QList<ClipboardEditorListItem> rows;
        for (int i = 0; i < 400; ++i)
            rows.append(historyEditorRow(QString::number(i)));
        ClipboardEditorListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rows);
        // Keeping rows 0, 2 and so on up to 398 would take 200 separate removals, none next to
        // another, which is where the model resets instead.
        QList<ClipboardEditorListItem> everyOther;
        for (int i = 0; i < rows.size(); i += 2)
            everyOther.append(rows.at(i));
        model.setRows(everyOther);
        // The total is 1, so the first filling with 400 rows did not count as a reset.
        QCOMPARE(model.resets(), 1);
        QCOMPARE(model.ids().size(), 200);
        // Every other row was kept, so position 199 holds the former row 2 × 199 = 398.
        QCOMPARE(model.item(199).id, rows.at(398).id);
    }

    void dragPayload()
    {
        QHash<QChar, ClipboardEditorListItem> made;
        ClipboardEditorListModel model;
        model.setRows(letteredEditorRows(QStringLiteral("ABC"), made));
        // Rows cannot be dragged until the model is told so, and switching dragging on must not
        // make them accept drops.
        QVERIFY(!(model.flags(model.index(0)) & Qt::ItemIsDragEnabled));
        model.setDragEnabled(true);
        QVERIFY(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
        QVERIFY(!(model.flags(model.index(0)) & Qt::ItemIsDropEnabled));

        // The indexes are passed as row 2, then row 0, yet the payload must name A before C: the
        // order of the list counts, not that of the selection. The caller owns the returned data,
        // hence the unique_ptr.
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(2), model.index(0)}));
        QCOMPARE(ClipboardEditorListModel::decodeRows(data.get()),
                 std::optional(QList<QUuid>{made.value(QLatin1Char('A')).id, made.value(QLatin1Char('C')).id}));

        // Plain text that happens to hold a real row identifier must not be taken for dragged
        // rows; the model's own MIME type is required.
        QMimeData foreign;
        foreign.setText(made.value(QLatin1Char('A')).id.toString());
        QCOMPARE(ClipboardEditorListModel::decodeRows(&foreign), std::nullopt);
        // The type is right but the content is no identifier, which gives no value at all rather
        // than an empty list.
        QMimeData garbled;
        garbled.setData(ClipboardEditorListModel::rowsMimeType, "not an identifier\n");
        QCOMPARE(ClipboardEditorListModel::decodeRows(&garbled), std::nullopt);
    }
};

QTEST_MAIN(TestEditorListRows)
#include "tst_editorlistrows.moc"
