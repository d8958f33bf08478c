// Legibility: the contrast probe finds each text a widget draws, in its place, against the
// background it lands on (so a low-contrast text is named and a legible one is not, and inactive
// controls are exempt); and the application's style draws the edges of unchecked check boxes and
// radio buttons at 3:1 or more against the window, in a light and a dark palette, where the plain
// desktop style does not.
#include "app/ui/LegibleStyle.h"
#include "support/TextContrast.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace lumetra;

namespace {

// Supplies the dark rows of the palette and indicator tests. setColor without a group writes the
// active, inactive and disabled groups alike. Two pairs have to stay below 4.5:1, because
// palettesAreMadeLegible first checks that this palette falls short: white on the highlight gives
// about 3.2:1, and the placeholder on Base about 4.3:1.
QPalette darkDesktopPalette()
{
    QPalette palette;
    const QColor window(0x24, 0x24, 0x27), base(0x36, 0x36, 0x3b), text(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x40));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x5b, 0x8d, 0xef));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    return palette;
}

// Text in one colour over a filled background, drawn by the widget's own paint event.
class PaintedText final : public QWidget {
public:
    PaintedText(const QColor &text, const QColor &background, QWidget *parent)
        : QWidget(parent), m_text(text), m_background(background)
    {
        // A fixed size keeps the layout from stretching or squeezing the panel, so there is dark
        // background all round the words.
        setFixedSize(160, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Covers the whole widget before the words are drawn, so none of the white window shows
        // behind them.
        painter.fillRect(rect(), m_background);
        painter.setPen(m_text);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Painted words"));
    }

private:
    QColor m_text;
    QColor m_background;
};

// Returns the first entry whose text matches exactly, or nullptr, which callers check for before
// reading from it. The pointer leads into the caller's list, so that list has to outlive it and
// stay unchanged.
const test::DrawnText *findText(const QList<test::DrawnText> &texts, const QString &text)
{
    for (const test::DrawnText &drawn : texts) {
        if (drawn.text == text)
            return &drawn;
    }
    return nullptr;
}

// The strongest contrast any pixel of the indicator has against the window: its edge, when unchecked.
double indicatorEdgeContrast(QStyle *style, const QPalette &palette, bool radio)
{
    std::unique_ptr<QAbstractButton> button;
    if (radio)
        button = std::make_unique<QRadioButton>(QStringLiteral("Choice"));
    else
        button = std::make_unique<QCheckBox>(QStringLiteral("Choice"));
    // A widget does not own the style set on it: the caller keeps the style alive, and the button
    // is gone by the time this function returns.
    button->setStyle(style);
    button->setPalette(palette);
    // The button is never shown and sits in no layout, so it gets its size here, and the picture
    // takes the same size.
    button->resize(button->sizeHint());
    QImage picture(button->size(), QImage::Format_ARGB32);
    // Pixels the button leaves untouched keep the window colour and count as 1:1, so they cannot
    // raise the result.
    picture.fill(palette.color(QPalette::Window));
    button->render(&picture);
    QStyleOptionButton option;
    option.initFrom(button.get());
    option.rect = button->rect();
    // The style reports where the indicator lies within the button. The picture has a device pixel
    // ratio of 1, so these widget coordinates are pixel coordinates too. Cutting the rectangle to
    // the picture keeps pixelColor inside the image.
    const QRect indicator =
        style->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option,
                              button.get()) &
        picture.rect();
    // 1:1 is the lowest ratio there can be, and it is what comes back if the rectangle is empty.
    double strongest = 1.0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x)
            strongest =
                qMax(strongest, appearance::contrastRatio(picture.pixelColor(x, y), palette.color(QPalette::Window)));
    }
    return strongest;
}

} // namespace

// A slot with a _data twin runs once for each row the twin adds and reads the values by QFETCH,
// whose names and types must match the columns. Where a palette or style is to be improved, the
// plain one is measured first, so a measure that sees no difference cannot pass.
class TestLegibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contrastFormula_data()
    {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("ratio");
        // The ratio is (lighter luminance + 0.05) / (darker luminance + 0.05), here 1.05 / 0.05 =
        // 21. Grey 0x76 has a luminance of about 0.181, so against white it gives 1.05 / 0.231,
        // about 4.54.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
        QTest::newRow("grey 0x76 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
    }
    void contrastFormula()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, ratio);
        // Compared as whole hundredths, since the expected figures are given to two decimals: 4.54
        // becomes 454.
        QCOMPARE(qRound(appearance::contrastRatio(first, second) * 100), qRound(ratio * 100));
    }

    void probeNamesEachTextAgainstItsOwnBackground()
    {
        QWidget window;
        window.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Colours set here keep the expected ratios independent of the desktop's palette.
        QPalette light;
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        window.setPalette(light);
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(30, 30, 30, 30);
        layout->addWidget(new QLabel(QStringLiteral("Legible"), &window));
        // #aaaaaa on white is about 2.3:1, too faint to pass.
        auto *faint = new QLabel(QStringLiteral("Faint"), &window);
        faint->setStyleSheet(QStringLiteral("color: #aaaaaa"));
        layout->addWidget(faint);
        // At about 1.4:1 this is fainter than the label above, but it is disabled: the probe still
        // has to list it, marked inactive, while illegibleTexts leaves it out.
        auto *inactive = new QLabel(QStringLiteral("Inactive"), &window);
        inactive->setStyleSheet(QStringLiteral("color: #dddddd"));
        inactive->setEnabled(false);
        layout->addWidget(inactive);
        auto *translucent = new QLabel(QStringLiteral("Translucent"), &window);
        // Black at alpha 60 of 255 over white comes out as a grey of about 195, roughly 1.8:1.
        // Taken as opaque black it would measure 21:1, so the check below fails unless the alpha
        // is counted.
        translucent->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 60)"));
        layout->addWidget(translucent);
        // Light words on a dark panel, well inside the white window: measured against the panel.
        layout->addWidget(new PaintedText(QColor(0xee, 0xee, 0xee), QColor(0x20, 0x20, 0x20), &window));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Kept in a named list because the pointers from findText lead into it.
        const QList<test::DrawnText> texts = test::measureTextContrast(&window);
        const test::DrawnText *legible = findText(texts, QStringLiteral("Legible"));
        QVERIFY(legible);
        QVERIFY2(legible->ratio > 20.0, qPrintable(legible->describe()));
        QCOMPARE(legible->background, QColor(Qt::white));
        QCOMPARE(legible->widget, QStringLiteral("QLabel"));

        const test::DrawnText *painted = findText(texts, QStringLiteral("Painted words"));
        QVERIFY(painted);
        QCOMPARE(painted->background, QColor(0x20, 0x20, 0x20));
        // #eeeeee on #202020 is about 14.05:1; against the white window the same words would reach
        // only about 1.2:1.
        QVERIFY2(painted->ratio > 14.0, qPrintable(painted->describe()));
        QVERIFY(window.rect().contains(painted->box));
        // Both rectangles are compared in the window's coordinates: faint is its direct child, and
        // the panel comes further down in the vertical layout.
        QVERIFY(painted->box.top() > faint->geometry().bottom());

        const test::DrawnText *translucentText = findText(texts, QStringLiteral("Translucent"));
        QVERIFY(translucentText);
        QVERIFY2(translucentText->ratio < 2.0, qPrintable(translucentText->describe()));

        const test::DrawnText *inactiveText = findText(texts, QStringLiteral("Inactive"));
        QVERIFY(inactiveText);
        QVERIFY(inactiveText->inactive);

        QStringList named;
        for (const test::DrawnText &text : test::illegibleTexts(texts))
            named.append(text.text);
        // The order counts as well as the members: the names are expected in the order the labels
        // were added.
        QCOMPARE(named, (QStringList{QStringLiteral("Faint"), QStringLiteral("Translucent")}));
    }

    void palettesAreMadeLegible_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void palettesAreMadeLegible()
    {
        QFETCH(bool, dark);
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette desktop = dark ? darkDesktopPalette() : fusion->standardPalette();
        // A placeholder colour may be translucent, so it is laid over Base first. The lower of its
        // ratios against Base and Window counts, so being legible on only one of them is not
        // enough.
        const auto placeholderContrast = [](const QPalette &palette) {
            const QColor base = palette.color(QPalette::Base);
            QColor placeholder = palette.color(QPalette::PlaceholderText);
            placeholder = test::composed(placeholder, base);
            return std::min(appearance::contrastRatio(placeholder, base),
                            appearance::contrastRatio(placeholder, palette.color(QPalette::Window)));
        };
        const auto selectionContrast = [](const QPalette &palette) {
            return appearance::contrastRatio(palette.color(QPalette::HighlightedText),
                                             palette.color(QPalette::Highlight));
        };
        // The desktop's own colours fall short: the fault the palette is mended for.
        QVERIFY(placeholderContrast(desktop) < 4.5);
        QVERIFY(selectionContrast(desktop) < 4.5);

        const QPalette legible = appearance::legiblePalette(desktop);
        QVERIFY2(placeholderContrast(legible) >= 4.5, qPrintable(QString::number(placeholderContrast(legible))));
        QVERIFY2(selectionContrast(legible) >= 4.5, qPrintable(QString::number(selectionContrast(legible))));
        // The selection keeps its hue; text colours stay as the desktop has them.
        QCOMPARE(legible.color(QPalette::Highlight).hsvHue() / 10, desktop.color(QPalette::Highlight).hsvHue() / 10);
        QCOMPARE(legible.color(QPalette::Text), desktop.color(QPalette::Text));
        // Colours that are legible already stay as they are.
        QCOMPARE(appearance::legiblePalette(legible), legible);
    }

    void indicatorEdges_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("radio");
        QTest::newRow("light, check box") << false << false;
        QTest::newRow("light, radio button") << false << true;
        QTest::newRow("dark, check box") << true << false;
        QTest::newRow("dark, radio button") << true << true;
    }
    void indicatorEdges()
    {
        QFETCH(bool, dark);
        QFETCH(bool, radio);
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette palette = dark ? darkDesktopPalette() : fusion->standardPalette();
        // Built on a Fusion instance of its own; the one held by the unique_ptr stays the plain
        // style to compare with.
        appearance::LegibleStyle legible(QStyleFactory::create(QStringLiteral("Fusion")));

        // The plain style's edges are too faint: the measure sees the fault.
        QVERIFY(indicatorEdgeContrast(fusion.get(), palette, radio) < 3.0);
        const double contrast = indicatorEdgeContrast(&legible, palette, radio);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
        // Against the field inside the indicator too.
        QVERIFY(appearance::contrastRatio(appearance::indicatorEdgeColor(palette), palette.color(QPalette::Base)) >=
                3.0);
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLegibility)
#include "tst_legibility.moc"
