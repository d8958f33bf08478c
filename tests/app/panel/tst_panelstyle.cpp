/*
 * Checks the helpers behind the panel's look: font sizes derived from a body font, colours derived
 * from a palette, symbols as icons and pixmaps, and the widget for an empty state. The first three
 * are plain functions that take their font, palette or colour as arguments, so the tests hand in
 * made-up values and need no window on screen. The widget keeps state between calls, so the order
 * of the calls in its test matters.
 */
#include "app/ui/PanelStyle.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

using namespace lumetra;
using namespace lumetra::panel;

class TestPanelStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sizes grow in step with the body font and come out as whole pixels: a caption is 10 at a
    // body of 13 and 20 at 26.
    void textStylesScaleWithTheBodyFont_data()
    {
        QTest::addColumn<int>("body");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("expected");
        QTest::newRow("caption of 13") << 13 << int(TextStyle::caption) << 10;
        QTest::newRow("title3 of 13") << 13 << int(TextStyle::title3) << 15;
        QTest::newRow("callout of 13") << 13 << int(TextStyle::callout) << 12;
        QTest::newRow("caption of 26") << 26 << int(TextStyle::caption) << 20;
        QTest::newRow("body keeps its size") << 17 << int(TextStyle::body) << 17;
    }
    void textStylesScaleWithTheBodyFont()
    {
        QFETCH(int, body);
        QFETCH(int, style);
        QFETCH(int, expected);
        QFont font;
        font.setPixelSize(body);
        QCOMPARE(styleFont(TextStyle(style), font).pixelSize(), expected);
    }

    void pointSizesAreReadAsPixels()
    {
        QFont font;
        // At 96 dots per inch a point is 96 / 72 pixels, so 9.75 points are 13 pixels.
        font.setPointSizeF(9.75);
        QCOMPARE(pixelSize(font), 13.0);
    }

    void darknessFollowsTheWindowColour()
    {
        QPalette light;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        light.setColor(QPalette::WindowText, Qt::black);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, Qt::white);
        QVERIFY(!isDark(light));
        QVERIFY(isDark(dark));
        // Secondary text lies between the text and the background, on both.
        QVERIFY(secondaryLabelColor(light).lightness() > 0);
        // 240 is the lightness of the light window and 40 that of the dark one, so the bounds are
        // the text and background themselves, both excluded.
        QVERIFY(secondaryLabelColor(light).lightness() < 240);
        QVERIFY(secondaryLabelColor(dark).lightness() < 255);
        QVERIFY(secondaryLabelColor(dark).lightness() > 40);
    }

    void symbolsComeFromTheThemeOrOurDrawings()
    {
        QVERIFY(hasBundledSymbol(QStringLiteral("lock.fill")));
        QVERIFY(!symbolIcon(QStringLiteral("lock.fill")).isNull());
        QVERIFY(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
        // The size is in logical pixels: 16 at a ratio of 2.0 gives an image of 32 x 32.
        const QPixmap pixmap = symbolPixmap(QStringLiteral("xmark"), 16, QColor(255, 0, 0), 2.0);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        // Every drawn pixel carries the requested colour.
        const QImage image = pixmap.toImage();
        bool drawn = false;
        // Only fully opaque pixels are compared, since smoothed edges are partly transparent and
        // their colour may be rounded.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    drawn = true;
                    QCOMPARE(qRed(image.pixel(x, y)), 255);
                    QCOMPARE(qGreen(image.pixel(x, y)), 0);
                }
        // Without this, an empty image would pass, as no pixel would have been compared.
        QVERIFY(drawn);
    }

    void emptyStateShowsOnlyWhatItIsGiven()
    {
        EmptyStateWidget view;
        view.setSymbol(QStringLiteral("clipboard"));
        view.setTitle(QStringLiteral("No Clips"));
        QVERIFY(!view.actionButton());
        QCOMPARE(view.title(), QStringLiteral("No Clips"));
        QPushButton *button = view.setAction(QStringLiteral("Try Again"));
        QVERIFY(button);
        // A second text reuses the same button, so connections made to it stay valid. An empty
        // text takes the button away again.
        QCOMPARE(view.setAction(QStringLiteral("Retry")), button);
        QCOMPARE(button->text(), QStringLiteral("Retry"));
        view.setAction(QString());
        QVERIFY(!view.actionButton());
    }
};

QTEST_MAIN(TestPanelStyle)
#include "tst_panelstyle.moc"
