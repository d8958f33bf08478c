// The link card: its titles and their fallbacks, middle elision to two lines, the tooltip and
// accessible name, hover, a click anywhere in the card opening once, and the selectable address
// that never opens.
#include "app/detail/ClipboardLinkPreview.h"
#include "app/ui/PanelStyle.h"

#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

using namespace lumetra;

// Each test builds its own preview, so no state passes between tests. The data-driven ones compare
// titles, labels and address for a set of URLs, or click at several spots of the card. The others
// resize and show the widget first, because elision depends on the laid-out width and clicks need
// real geometry. Opening is observed only through the openRequested signal, counted in a local
// variable.
class TestLinkPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The title falls back from the host to the capitalised scheme and then to the word Link. The
    // address column is the URL in encoded form and also serves as the expected text behind "Open
    // ".
    void titlesFollowTheFallbacks_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("address");
        QTest::newRow("host and root path") << QUrl(QStringLiteral("https://example.org/")) << "example.org"
                                            << ""
                                            << "https://example.org/";
        // No slash is added: the subtitle is empty as for the root path, but the address ends
        // where the URL ends.
        QTest::newRow("host without path") << QUrl(QStringLiteral("https://example.org")) << "example.org"
                                           << ""
                                           << "https://example.org";
        QTest::newRow("path") << QUrl(QStringLiteral("https://example.org/docs/intro?x=1")) << "example.org"
                              << "/docs/intro"
                              << "https://example.org/docs/intro?x=1";
        QTest::newRow("mail: the scheme in capitals") << QUrl(QStringLiteral("mailto:someone@example.org")) << "MAILTO"
                                                      << "someone@example.org"
                                                      << "mailto:someone@example.org";
        QTest::newRow("neither host nor scheme") << QUrl(QStringLiteral("notes/today")) << "Link"
                                                 << "notes/today"
                                                 << "notes/today";
        QTest::newRow("encoded space: plain in the subtitle, encoded below")
            << QUrl(QStringLiteral("https://example.org/my%20file.txt")) << "example.org"
            << "/my file.txt"
            << "https://example.org/my%20file.txt";
        // The title and the address both show the Punycode form, although the URL is built from
        // the Unicode spelling.
        QTest::newRow("international host stays encoded")
            << QUrl(QStringLiteral("https://bücher.example/")) << "xn--bcher-kva.example"
            << ""
            << "https://xn--bcher-kva.example/";
    }
    void titlesFollowTheFallbacks()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, address);
        const ClipboardLinkTitles titles = ClipboardLinkTitles::of(url);
        QCOMPARE(titles.title, title);
        QCOMPARE(titles.subtitle, subtitle);
        QCOMPARE(titles.openLabel, QStringLiteral("Open ") + address);

        // The widget must repeat what the plain titles object says, so the same address column
        // checks the tooltip, the accessible name and the text below the card.
        ClipboardLinkPreview preview(url, {});
        QCOMPARE(preview.card()->toolTip(), QStringLiteral("Open ") + address);
        QCOMPARE(preview.card()->accessibleName(), QStringLiteral("Open ") + address);
        QCOMPARE(preview.addressView()->toPlainText(), address);
    }

    void longTextsAreElidedInTheMiddle()
    {
        // 7 + 200 + 9 characters make a path of 216, with a long middle that offers no word
        // boundary.
        const QString path = QStringLiteral("/start/") + QString(200, QLatin1Char('m')) + QStringLiteral("/end.html");
        ClipboardLinkPreview preview(QUrl(QStringLiteral("https://example.org") + path), {});
        preview.resize(360, 300);
        preview.show();
        const QString shown = preview.card()->shownSubtitle();
        QVERIFY(shown.startsWith(QStringLiteral("/start")));
        QVERIFY(shown.endsWith(QStringLiteral("end.html")));
        QVERIFY(shown.contains(QChar(0x2026)));
        // A shorter result shows that text was removed, not merely that an ellipsis was inserted.
        QVERIFY(shown.size() < path.size());
        // The address below keeps the whole path.
        QVERIFY(preview.addressView()->toPlainText().endsWith(path));

        const QFont font = panel::styleFont(panel::TextStyle::callout);
        QCOMPARE(elideMiddleToLines(QStringLiteral("short"), font, 200, 2), QStringLiteral("short"));
        const QString elided = elideMiddleToLines(path, font, 200, 2);
        // The result is laid out again at the same width of 200 and its lines are counted,
        // independently of the function under test.
        QTextLayout layout(elided, font);
        QTextOption option;
        // Plain word wrapping would leave the unbroken run of letters on one overlong line, and
        // the count would come out too low.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        // Each line needs its width before the next is created, since the width decides how much
        // text it takes. The count rises after a valid line only, so the invalid line that ends
        // the loop is not counted.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++count)
            line.setLineWidth(200);
        layout.endLayout();
        QVERIFY(count <= 2);
    }

    void hoverBrightensTheCard()
    {
        ClipboardLinkPreview preview(QUrl(QStringLiteral("https://example.org/")), {});
        preview.resize(360, 240);
        preview.show();
        ClipboardLinkCard *card = preview.card();
        QCOMPARE(card->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(card->backgroundOpacity(), 0.4);
        // The enter and leave events are sent straight to the card, so the result does not depend
        // on where the real pointer is.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)));
        QCoreApplication::sendEvent(card, &enter);
        QVERIFY(card->isHovered());
        QCOMPARE(card->backgroundOpacity(), 0.8);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(card, &leave);
        QCOMPARE(card->backgroundOpacity(), 0.4);
    }

    void aClickAnywhereInTheCardOpensOnce_data()
    {
        // The rows carry names instead of points, because the points depend on the card's size,
        // known only once the window is shown.
        QTest::addColumn<QString>("where");
        QTest::newRow("centre") << "centre";
        QTest::newRow("top left inside the corner") << "top-left";
        QTest::newRow("bottom right") << "bottom-right";
        QTest::newRow("on the icon") << "icon";
        QTest::newRow("between title and arrow") << "gap";
    }
    void aClickAnywhereInTheCardOpensOnce()
    {
        QFETCH(QString, where);
        // Declared before the preview, so the counter outlives the connection that refers to it.
        int opened = 0;
        ClipboardLinkPreview preview(QUrl(QStringLiteral("https://example.org/a/path")));
        QObject::connect(&preview, &ClipboardLinkPreview::openRequested, &preview, [&opened] { ++opened; });
        preview.resize(420, 260);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        ClipboardLinkCard *card = preview.card();
        const QRect area = card->rect();
        // The centre is the default, and the row of that name needs no branch below.
        QPoint point = area.center();
        if (where == QLatin1String("top-left"))
            point = QPoint(6, 6);
        else if (where == QLatin1String("bottom-right"))
            point = area.bottomRight() - QPoint(6, 6);
        else if (where == QLatin1String("icon"))
            point = QPoint(40, 40);
        else if (where == QLatin1String("gap"))
            point = QPoint(area.width() - 40, area.height() - 20);
        QTest::mouseClick(card, Qt::LeftButton, {}, point);
        // Exactly one also rules out a second signal from the same press and release.
        QCOMPARE(opened, 1);
    }

    void selectingTheAddressNeverOpens()
    {
        int opened = 0;
        ClipboardLinkPreview preview(QUrl(QStringLiteral("https://example.org/some/long/path")));
        QObject::connect(&preview, &ClipboardLinkPreview::openRequested, &preview, [&opened] { ++opened; });
        preview.resize(420, 260);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        // A scroll area receives its mouse input on the viewport, so the drag has to go there.
        QWidget *address = preview.addressView()->viewport();
        const int y = 14;
        QTest::mousePress(address, Qt::LeftButton, {}, QPoint(2, y));
        // A move has no button that caused it. The held left button goes into the buttons
        // argument, which the text view reads to extend the selection.
        QMouseEvent move(QEvent::MouseMove, QPointF(120, y), address->mapToGlobal(QPointF(120, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(address, &move);
        QTest::mouseRelease(address, Qt::LeftButton, {}, QPoint(120, y));
        // Without a selection the drag would have done nothing, and a count of 0 would prove
        // nothing.
        QVERIFY(preview.addressView()->textCursor().hasSelection());
        QCOMPARE(opened, 0);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestLinkPreview)
#include "tst_linkpreview.moc"
