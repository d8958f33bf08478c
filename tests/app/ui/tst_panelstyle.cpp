/*
 * Checks the fonts, colours, symbols and empty-state widget that panels are built from. The font
 * and colour tests hand a font or palette made on the spot to a free function and compare what
 * comes back, so no state passes from one test to another. Sizes are followed in pixels from the
 * body font to a text style, and label colours are held to a contrast computed here. The last two
 * tests look at drawn pixels and at a widget whose action button comes and goes.
 */
#include "app/ui/PanelStyle.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cmath>

using namespace lumetra;
using namespace lumetra::panel;

class TestPanelStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textStylesScaleWithTheBodyFont_data()
    {
        QTest::addColumn<int>("body");
        // The enum travels through the table as an int and is cast back to TextStyle in the test.
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("expected");
        QTest::newRow("caption of 13") << 13 << int(TextStyle::caption) << 10;
        QTest::newRow("title3 of 13") << 13 << int(TextStyle::title3) << 15;
        QTest::newRow("callout of 13") << 13 << int(TextStyle::callout) << 12;
        // Twice the body size gives twice the caption, 20 instead of 10, so a style is a
        // proportion of the body and not a fixed size.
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

    void readableTextsAreNeverTiny()
    {
        QFont body;
        body.setPixelSize(13);
        // By proportion alone this caption would be 10 pixels, as in the table above; readableFont
        // has to return the lower limit instead.
        QCOMPARE(readableFont(TextStyle::caption, body).pixelSize(), kLeastReadablePixels);
        body.setPixelSize(26);
        // Here the proportional size is already above the limit and must come through unchanged.
        QCOMPARE(readableFont(TextStyle::caption, body).pixelSize(), 20);
    }

    // Every label colour against the window and the field background, in a light and a dark
    // palette: at least 4.5:1, the figure for body text.
    void labelColoursAreLegible_data()
    {
        QTest::addColumn<QPalette>("palette");
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        light.setColor(QPalette::WindowText, Qt::black);
        light.setColor(QPalette::Base, Qt::white);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x27));
        dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
        dark.setColor(QPalette::Base, QColor(0x36, 0x36, 0x3b));
        QTest::newRow("light") << light;
        QTest::newRow("dark") << dark;
    }

    void labelColoursAreLegible()
    {
        QFETCH(QPalette, palette);
        // Relative luminance from the sRGB channels, worked out without the panel's own functions,
        // so an error there cannot hide itself here.
        const auto luminance = [](const QColor &colour) {
            // Undoes the sRGB curve, which is a straight line near black: 10/255 = 0.039 is
            // divided by 12.92, while 11/255 = 0.043 already takes the power branch.
            const auto channel = [](double value) {
                return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
                   0.0722 * channel(colour.blueF());
        };
        const auto contrast = [&luminance](const QColor &a, const QColor &b) {
            // The 0.05 keeps the divisor above zero for black, and taking max over min makes the
            // order of the colours irrelevant.
            const double first = luminance(a) + 0.05;
            const double second = luminance(b) + 0.05;
            return std::max(first, second) / std::min(first, second);
        };
        for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base}) {
            for (const QColor &text :
                 {primaryLabelColor(palette), secondaryLabelColor(palette), tertiaryLabelColor(palette)}) {
                const double ratio = contrast(text, palette.color(background));
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                      .arg(text.name(), palette.color(background).name())
                                                      .arg(ratio, 0, 'f', 2)));
            }
        }
    }

    void pointSizesAreReadAsPixels()
    {
        QFont font;
        // A font set in points reports a pixelSize() of -1, so the size has to be converted: at 96
        // dots per inch, 9.75 * 96 / 72 = 13.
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
        // 240 is the lightness of the light window and 40 that of the dark one. The bounds are
        // strict, so secondary text equal to the text or the background colour fails.
        QVERIFY(secondaryLabelColor(light).lightness() < 240);
        QVERIFY(secondaryLabelColor(dark).lightness() < 255);
        QVERIFY(secondaryLabelColor(dark).lightness() > 40);
    }

    void symbolsComeFromTheThemeOrOurDrawings()
    {
        QVERIFY(hasBundledSymbol(QStringLiteral("lock.fill")));
        QVERIFY(!symbolIcon(QStringLiteral("lock.fill")).isNull());
        QVERIFY(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
        // 16 is the size in logical pixels; at a ratio of 2.0 the pixmap holds 32 by 32 real ones.
        const QPixmap pixmap = symbolPixmap(QStringLiteral("xmark"), 16, QColor(255, 0, 0), 2.0);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        // Every drawn pixel carries the requested colour.
        const QImage image = pixmap.toImage();
        // Without this flag an empty pixmap would pass, as the loop would find nothing to compare.
        // Only fully opaque pixels are checked, because the colour of a partly transparent one may
        // come back rounded.
        bool drawn = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    drawn = true;
                    QCOMPARE(qRed(image.pixel(x, y)), 255);
                    QCOMPARE(qGreen(image.pixel(x, y)), 0);
                }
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
        // A second call renames the existing button, so a pointer or connection the caller already
        // holds stays good.
        QCOMPARE(view.setAction(QStringLiteral("Retry")), button);
        QCOMPARE(button->text(), QStringLiteral("Retry"));
        // An empty text takes the action away. The old pointer is not used after this.
        view.setAction(QString());
        QVERIFY(!view.actionButton());
    }
};

QTEST_MAIN(TestPanelStyle)
#include "tst_panelstyle.moc"
