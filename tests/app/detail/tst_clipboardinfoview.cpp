/*
 * Checks what ClipboardInfoView shows for a clip: symbol, kind, summary, statistics, source,
 * dates, placement and its closing signal. Most cases come as a pair, a _data method that fills a
 * table of inputs and expected values and a partner that Qt Test runs once per row. The partner
 * builds a record with the helpers below, hands it to setContent on a fresh view and reads the
 * view's accessors. The placement case calls a static function with plain rectangles, while the
 * scaling and closing cases first open the view as a popup.
 */
#include "app/detail/ClipboardInfoView.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/ClipboardDateText.h"
#include "app/ui/SourceAppIcons.h"
#include "support/PreviewFixtures.h"

#include <QtTest>

using namespace lumetra;
using lumetra::test::previewOf;
using Statistic = ClipboardInfoView::Statistic;

// Lets the type serve as a table column in states_data. The macro specialises a Qt template, so it
// stands outside any namespace and names the type in full.
Q_DECLARE_METATYPE(std::optional<lumetra::ClipboardMetadata>)

namespace {

// Builds a record with a fresh id and fixed UTC dates, so the expected values do not depend on
// when the test runs.
ClipboardRecord infoViewRecordOf(ClipboardPreviewKind kind, qint64 accessedCount = 0)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.previewKind = kind;
    record.accessedCount = accessedCount;
    // The two dates differ in both day and time, so datesAndReuse would fail if the view took one
    // for the other.
    record.capturedAt = QDateTime(QDate(2024, 3, 14), QTime(9, 26), Qt::UTC);
    record.date = QDateTime(QDate(2024, 3, 15), QTime(17, 5), Qt::UTC);
    return record;
}

ClipboardEntryDetails infoViewDetailsOf(const ClipboardRecord &record)
{
    return ClipboardEntryDetails(ClipboardItemRecord::history(record), std::nullopt);
}

// Turns title and value pairs into complete statistics. The third text is joined from the pair, so
// Words and 2 also expect "Words: 2".
QList<Statistic> stats(const QList<std::pair<QString, QString>> &cells)
{
    QList<Statistic> statistics;
    for (const auto &[title, value] : cells)
        statistics.append({title, value, title + QStringLiteral(": ") + value});
    return statistics;
}

} // namespace

class TestClipboardInfoView : public QObject {
    Q_OBJECT

    CancellationSource m_root;

private Q_SLOTS:
    // Qt Test runs this before the first data method. Grouped values such as "12,345" need a
    // locale that groups with commas, whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void states_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<std::optional<ClipboardMetadata>>("metadata");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("kindText");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QList<Statistic>>("statistics");

        const auto text = [](const QString &value) { return ClipboardItemPreview::plainText(value); };
        // Encoded once and used for both the input and the expected byte size, so the image row
        // holds whatever length the encoder produces.
        const QByteArray png = test::imageBytes(QSize(1920, 1080));

        // 13 characters are 5 + 5 letters, the comma, the space and the exclamation mark. The
        // summary is nullopt here: the statistics take its place.
        QTest::newRow("one text") << ClipboardPreviewKind::plainText
                                  << std::optional(
                                         ClipboardMetadata(previewOf({text(QStringLiteral("Hello, world!"))})))
                                  << "text.alignleft"
                                  << "Text" << std::optional<QString>()
                                  << stats({{"Characters", "13"}, {"Words", "2"}});
        // Three texts of 2 characters make 6, and the 2 newlines joining them bring the count to
        // 8. With more than one item an Items cell comes first.
        QTest::newRow("three texts") << ClipboardPreviewKind::plainText
                                     << std::optional(
                                            ClipboardMetadata(previewOf({text("ab"), text("cd"), text("ef")})))
                                     << "square.on.square"
                                     << "Multiple Items" << std::optional<QString>()
                                     << stats({{"Items", "3"}, {"Characters", "8"}, {"Words", "3"}});
        // A link has counts and still keeps a summary, unlike plain text. Its 21 characters are 8
        // for the scheme part, 11 for the host and 2 for the path; the host's dot splits words,
        // which gives 4.
        QTest::newRow("link keeps its host")
            << ClipboardPreviewKind::url
            << std::optional(ClipboardMetadata(
                   previewOf({ClipboardItemPreview::url(QUrl(QStringLiteral("https://example.org/x")))})))
            << "link"
            << "Link" << std::optional<QString>("example.org") << stats({{"Characters", "21"}, {"Words", "4"}});
        QTest::newRow("image") << ClipboardPreviewKind::png
                               << std::optional(ClipboardMetadata(previewOf({ClipboardItemPreview::data(
                                      *ClipboardDataPreview::make(png, ClipboardPreviewKind::png))})))
                               << "photo"
                               << "Image"
                               << std::optional<QString>(QStringLiteral("1920 \u00d7 1080 \u00b7 ") +
                                                         ClipboardMetadata::byteSizeText(png.size()))
                               << QList<Statistic>();
        // Built from a record and a count, without any content, so there is nothing to count and
        // the summary stays. The count of 2 alone selects the symbol and kind for several items,
        // over the record's plain text kind.
        QTest::newRow("locked, two items")
            << ClipboardPreviewKind::plainText
            << std::optional(ClipboardMetadata(infoViewRecordOf(ClipboardPreviewKind::plainText), 2))
            << "square.on.square"
            << "Multiple Items" << std::optional<QString>("2 items") << QList<Statistic>();
        // Without metadata the symbol and kind come from the record's previewKind. The summary is
        // an empty text and not nullopt, so this state differs from one whose summary gives way to
        // statistics.
        QTest::newRow("metadata not computed yet") << ClipboardPreviewKind::html << std::optional<ClipboardMetadata>()
                                                   << "chevron.left.forwardslash.chevron.right"
                                                   << "HTML" << std::optional<QString>("") << QList<Statistic>();
        ClipboardMetadata grouped(previewOf({text(QStringLiteral("x"))}));
        // Overwrites the count instead of building a text of that length; the word count stays the
        // 1 that "x" gave. textCounts can be dereferenced because a preview of text alone has
        // counts.
        grouped.textCounts->characters = 12345;
        QTest::newRow("grouped numbers") << ClipboardPreviewKind::plainText << std::optional(grouped)
                                         << "text.alignleft"
                                         << "Text" << std::optional<QString>()
                                         << stats({{"Characters", "12,345"}, {"Words", "1"}});
    }
    void states()
    {
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(std::optional<ClipboardMetadata>, metadata);
        QFETCH(QString, symbol);
        QFETCH(QString, kindText);
        QFETCH(std::optional<QString>, summary);
        QFETCH(QList<Statistic>, statistics);
        // No icon source is given, since these rows do not look at the source line.
        ClipboardInfoView view(nullptr, m_root.token());
        view.setContent(infoViewDetailsOf(infoViewRecordOf(kind)), std::nullopt, metadata);
        QCOMPARE(view.shownSymbol(), symbol);
        QCOMPARE(view.kindText(), kindText);
        // Compares optionals, so a missing summary and an empty one are told apart.
        QCOMPARE(view.summaryText(), summary);
        QCOMPARE(view.statistics(), statistics);
    }

    // The rows step down through the fallbacks: the application's name, then the bare bundle
    // identifier, then a fixed text. The icon is expected in the first row alone.
    void source_data()
    {
        QTest::addColumn<bool>("hasApp");
        QTest::addColumn<std::optional<QString>>("bundleID");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("icon");
        QTest::newRow("application") << true << std::optional<QString>("org.gnome.TextEditor") << "Text Editor" << true;
        QTest::newRow("bundle identifier only")
            << false << std::optional<QString>("org.example.Gone") << "org.example.Gone" << false;
        QTest::newRow("nothing known") << false << std::optional<QString>() << "Unknown source" << false;
    }
    void source()
    {
        QFETCH(bool, hasApp);
        QFETCH(std::optional<QString>, bundleID);
        QFETCH(QString, shown);
        QFETCH(bool, icon);
        // The order of these locals matters: the view holds a pointer to icons, and icons was
        // given pools, so each must be destroyed before what it uses.
        WorkerPools pools;
        // The lookup finds no image for any application, yet the first row expects showsSourceIcon
        // to be true. The answer therefore follows from the application being known, not from an
        // image being found.
        SourceAppIcons icons(pools, m_root.token(), [](const QString &) { return std::optional<QImage>(); });
        ClipboardInfoView view(&icons, m_root.token());
        ClipboardRecord record = infoViewRecordOf(ClipboardPreviewKind::plainText);
        record.context.sourceAppBundleID = bundleID;
        std::optional<SourceApp> app;
        // A row with hasApp set must also carry a bundle identifier, because it is dereferenced
        // here.
        if (hasApp)
            app = SourceApp{*bundleID, QStringLiteral("Text Editor")};
        view.setContent(infoViewDetailsOf(record), app, std::nullopt);
        QCOMPARE(view.sourceText(), shown);
        QCOMPARE(view.showsSourceIcon(), icon);
    }

    void datesAndReuse_data()
    {
        QTest::addColumn<qint64>("accessed");
        QTest::addColumn<QString>("reused");
        QTest::newRow("never") << qint64(0) << "Not yet";
        QTest::newRow("once") << qint64(1) << "1 time";
        // The reuse count is not grouped, unlike the statistics: 1234 stays "1234 times".
        QTest::newRow("often") << qint64(1234) << "1234 times";
    }
    void datesAndReuse()
    {
        QFETCH(qint64, accessed);
        QFETCH(QString, reused);
        ClipboardInfoView view(nullptr, m_root.token());
        const ClipboardRecord record = infoViewRecordOf(ClipboardPreviewKind::plainText, accessed);
        view.setContent(infoViewDetailsOf(record), std::nullopt, std::nullopt);
        QCOMPARE(view.reusedText(), reused);
        // The expected texts come from the same helpers the application has, so this checks which
        // date lands in which place and leaves the wording of dates to those helpers.
        QCOMPARE(view.capturedText(), abbreviatedDateTimeText(record.capturedAt));
        QCOMPARE(view.lastActivityText(), abbreviatedDateTimeText(record.date));
        QCOMPARE(view.lastActivityToolTip(), completeDateTimeText(record.date));
        QCOMPARE(view.lastActivityRowToolTip(), QStringLiteral("Most recent capture or reuse of this clip."));
    }

    void valuesShrinkBeforeTheyAreShortened()
    {
        // Two items put the Items cell at index 0 and Characters at index 1, so one short and one
        // long value are measured side by side.
        ClipboardMetadata metadata(
            previewOf({ClipboardItemPreview::plainText("a"), ClipboardItemPreview::plainText("b")}));
        metadata.textCounts->characters = 1234567;
        ClipboardInfoView view(nullptr, m_root.token());
        view.setContent(infoViewDetailsOf(infoViewRecordOf(ClipboardPreviewKind::plainText)), std::nullopt, metadata);
        view.popup(QPoint(0, 0));
        QTRY_VERIFY(view.isVisible());
        QCOMPARE(view.statistics().at(1).value, QStringLiteral("1,234,567"));
        QVERIFY(view.statisticScale(0) == 1.0); // "2" fits
        QVERIFY(view.statisticScale(1) < 1.0);
        // The exact factor is left open. What is fixed is the range: the long value shrinks, but
        // to no less than 0.7 of its size.
        QVERIFY(view.statisticScale(1) >= 0.7);
    }

    void anchoredToItsButton_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("position");
        const QRect button(500, 600, 20, 20);
        // The view is 300 by 200 with a gap of 4. The button's centre is 500 + 10 = 510, so x is
        // 510 - 150 = 360, and y is 600 - 4 - 200 = 396.
        QTest::newRow("centred above the button") << button << QPoint(510 - 150, 600 - 4 - 200);
        // Above would start at 100 - 4 - 200 = -104, off the screen, so the view goes under the
        // button at 100 + 20 + 4 = 124.
        QTest::newRow("below it without room above") << QRect(500, 100, 20, 20) << QPoint(360, 124);
        // Centring gives 30 - 150 = -120, which is moved to the left edge at 0.
        QTest::newRow("kept inside on the left") << QRect(20, 600, 20, 20) << QPoint(0, 396);
        // Centring gives 1275 - 150 = 1125, whose right edge of 1425 passes 1280, so x becomes
        // 980.
        QTest::newRow("kept inside on the right") << QRect(1270, 600, 10, 20) << QPoint(1280 - 300, 396);
        // Neither side has room: above starts at -54 and below at 150 + 900 + 4 = 1054, past the
        // screen's 1024. The view is then moved up to 824 and covers part of the button.
        QTest::newRow("kept inside at the bottom of a low screen")
            << QRect(500, 150, 20, 900) << QPoint(360, 1024 - 200);
    }

    void anchoredToItsButton()
    {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, position);
        QCOMPARE(ClipboardInfoView::anchoredPosition(anchor, QSize(300, 200), QRect(0, 0, 1280, 1024)), position);
    }

    void everyCloseIsReported()
    {
        ClipboardInfoView view(nullptr, m_root.token());
        view.setContent(infoViewDetailsOf(infoViewRecordOf(ClipboardPreviewKind::plainText)), std::nullopt,
                        std::nullopt);
        // Connected before the first popup and kept for both rounds, so its count adds up: 1 after
        // Escape, 2 after the second close.
        QSignalSpy dismissed(&view, &ClipboardInfoView::dismissed);
        view.popup(QPoint(10, 10));
        QTRY_VERIFY(view.isVisible());
        // The key event is delivered before keyClick returns, so the next check needs no waiting.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isVisible());
        QCOMPARE(dismissed.count(), 1);

        // The same view is opened again, which shows that a close leaves it usable and that the
        // signal is sent once per close.
        view.popup(QPoint(10, 10));
        QTRY_VERIFY(view.isVisible());
        view.close(); // ended elsewhere
        QCOMPARE(dismissed.count(), 2);
    }
};

QTEST_MAIN(TestClipboardInfoView)
#include "tst_clipboardinfoview.moc"
