// Legible rich text: WCAG luminance and contrast, OKLab with its published constants, the contrast
// repair, and the restyling of a document's runs for a light and a dark appearance.
#include "app/detail/PreviewColor.h"
#include "app/detail/RichTextPreviewStyle.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace lumetra;

namespace {

// The colour must be valid, since composited returns an empty optional for an invalid one and the
// result is dereferenced unchecked. An opaque colour comes through as itself; a translucent one
// would be blended with the default PreviewColor.
PreviewColor fromQColor(const QColor &color)
{
    return *PreviewColor::composited(color, PreviewColor{});
}

// The order of the two colours does not matter, as the ratio gives the same value both ways.
double contrast(const PreviewColor &a, const PreviewColor &b)
{
    return contrastRatio(a.relativeLuminance(), b.relativeLuminance());
}

// A fixed palette and font, so that the expected values do not depend on the desktop's settings.
PreviewAppearance appearance(bool dark)
{
    PreviewAppearance result;
    result.dark = dark;
    result.text = dark ? QColor(0xe8, 0xe8, 0xea) : QColor(Qt::black);
    result.textBackground = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white);
    result.link = dark ? QColor(0x8a, 0xb4, 0xf8) : QColor(0x1a, 0x5f, 0xb4);
    result.bodyFont = QFont(QStringLiteral("DejaVu Sans"));
    // The floor that the font size test measures against.
    result.bodyFont.setPixelSize(13);
    return result;
}

// A document of runs, each inserted with its own format.
std::unique_ptr<QTextDocument> documentOf(const QList<std::pair<QString, QTextCharFormat>> &runs)
{
    auto document = std::make_unique<QTextDocument>();
    // The cursor moves on with each insertion, so a run starts at the summed length of the runs
    // before it.
    QTextCursor cursor(document.get());
    for (const auto &[text, format] : runs)
        cursor.insertText(text, format);
    return document;
}

// The format of the run that holds the character at `position`.
QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    // The cursor's constructor takes a non-const document; the cast serves reading only.
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    // charFormat describes the character before the cursor, hence the step of one. For position 5
    // the cursor stands at 6 and reports the character at 5.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// A run without a foreground reads as black here, the colour of an empty brush, so an expected
// black alone does not prove that one was set.
PreviewColor foregroundAt(const QTextDocument &document, int position)
{
    return fromQColor(formatAt(document, position).foreground().color());
}

PreviewColor backgroundAt(const QTextDocument &document, int position)
{
    return fromQColor(formatAt(document, position).background().color());
}

} // namespace

// The first tests check the colour arithmetic alone: luminance, contrast, OKLab, compositing and
// legibleColor. The later ones build a small document from formatted runs, pass it with a fixed
// appearance to RichTextPreviewStyle::make, and read single characters of the styled result
// through the helpers above. Expected values there partly come from legibleColor itself, so those
// tests rely on the earlier ones to establish that it is right. No test depends on another's
// state.
class TestRichTextLegibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void luminanceAndContrastFollowWcag()
    {
        QCOMPARE(PreviewColor({1, 1, 1}).relativeLuminance(), 1.0);
        QCOMPARE(PreviewColor({0, 0, 0}).relativeLuminance(), 0.0);
        // (1 + 0.05) / (0 + 0.05) is 21, the largest ratio WCAG knows. The swapped call below
        // shows that the lighter value is found whichever argument holds it.
        QCOMPARE(contrastRatio(1, 0), 21.0);
        QCOMPARE(contrastRatio(0, 1), 21.0);
        // Mid grey #777777 on white is the classic 4.48.
        QVERIFY(qAbs(contrast(fromQColor(QColor(0x77, 0x77, 0x77)), {1, 1, 1}) - 4.478) < 0.001);
    }

    void oklabRoundTrips_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("black") << QColor(Qt::black);
        QTest::newRow("red") << QColor(Qt::red);
        QTest::newRow("green") << QColor(Qt::green);
        QTest::newRow("blue") << QColor(Qt::blue);
        QTest::newRow("orange") << QColor(0xff, 0x8c, 0x00);
        QTest::newRow("dark teal") << QColor(0x0b, 0x4f, 0x5c);
        QTest::newRow("pale pink") << QColor(0xfa, 0xd4, 0xe0);
    }
    void oklabRoundTrips()
    {
        QFETCH(QColor, color);
        const PreviewColor original = fromQColor(color);
        const auto [l, a, b] = original.oklab();
        // fromOKLab takes the chroma scale first and the lightness last, unlike the order in which
        // oklab returns its values. A scale of 1 keeps the chroma, so the original colour must
        // come back.
        const PreviewColor back = PreviewColor::encoded(PreviewColor::fromOKLab(1, a, b, l));
        // The published matrices are inverses to their ten decimals.
        QVERIFY2(qAbs(back.red - original.red) < 1e-6 && qAbs(back.green - original.green) < 1e-6 &&
                     qAbs(back.blue - original.blue) < 1e-6,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(back.red).arg(back.green).arg(back.blue)));
        // Greys have no chroma; a chroma scale of 0 gives the grey of the lightness.
        const auto grey = PreviewColor::fromOKLab(0, a, b, l);
        QVERIFY(qAbs(grey[0] - grey[1]) < 1e-6 && qAbs(grey[1] - grey[2]) < 1e-6);
    }

    void oklabKnownValues()
    {
        // Reference values of the OKLab definition for sRGB white and red.
        const auto white = PreviewColor{1, 1, 1}.oklab();
        // White has lightness 1 and no chroma. The tolerance fits references given to five
        // decimals.
        QVERIFY(qAbs(white[0] - 1.0) < 1e-4 && qAbs(white[1]) < 1e-4 && qAbs(white[2]) < 1e-4);
        const auto red = PreviewColor{1, 0, 0}.oklab();
        QVERIFY(qAbs(red[0] - 0.62796) < 1e-4 && qAbs(red[1] - 0.22486) < 1e-4 && qAbs(red[2] - 0.12585) < 1e-4);
    }

    void compositingBlendsOverTheBase_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("red");
        QTest::newRow("opaque") << QColor(Qt::red) << true << 1.0;
        // Black at alpha 128 over white leaves 1 - 128/255, about 0.498, in each channel.
        QTest::newRow("half alpha over white") << QColor(0, 0, 0, 128) << true << 1 - 128 / 255.0;
        // Fully transparent is still a valid colour: the result is present and equals the base.
        // Only the invalid colour in the next row gives no result.
        QTest::newRow("transparent") << QColor(0, 0, 0, 0) << true << 1.0;
        QTest::newRow("invalid") << QColor() << false << 0.0;
        QTest::newRow("extended above 1 is clamped") << QColor::fromRgbF(1.5f, 0, 0).toExtendedRgb() << true << 1.0;
    }
    void compositingBlendsOverTheBase()
    {
        QFETCH(QColor, color);
        QFETCH(bool, present);
        QFETCH(double, red);
        const std::optional<PreviewColor> result = PreviewColor::composited(color, PreviewColor{1, 1, 1});
        QCOMPARE(result.has_value(), present);
        // The red value is read only when there is a result; for the invalid row the column is a
        // filler.
        if (present)
            QVERIFY(qAbs(result->red - red) < 1e-6);
    }

    // The shape column names the extra check for a repaired colour and is empty where the colour
    // stays.
    void repairKeepsOrMovesTheColour_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<QString>("shape");
        QTest::newRow("black on white stays") << QColor(Qt::black) << QColor(Qt::white) << true << "";
        // Black on this page has a contrast of about 1.26. It has no chroma, so the lightened
        // result must be a neutral grey.
        QTest::newRow("black on a dark page becomes grey")
            << QColor(Qt::black) << QColor(0x1e, 0x1e, 0x1e) << false << "grey";
        // Pure red on white reaches about 4.0, just short of the bar, so a small darkening is
        // enough.
        QTest::newRow("red on white darkens, stays red") << QColor(Qt::red) << QColor(Qt::white) << false << "red";
        QTest::newRow("yellow on white darkens, keeps hue")
            << QColor(Qt::yellow) << QColor(Qt::white) << false << "yellow";
        QTest::newRow("blue on black lightens") << QColor(Qt::blue) << QColor(Qt::black) << false << "lighter";
        // The contrast is about 4.54, which also clears the 4.51 that repaired colours must reach.
        QTest::newRow("grey passing at 4.5 stays") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << true << "";
    }
    void repairKeepsOrMovesTheColour()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(bool, unchanged);
        QFETCH(QString, shape);
        const PreviewColor f = fromQColor(foreground), b = fromQColor(background);
        const PreviewColor repaired = legibleColor(f, b);
        if (unchanged) {
            QCOMPARE(repaired, f);
            return;
        }
        QVERIFY(repaired != f);
        // Repaired colours must reach 4.51, a small margin over the 4.5 that WCAG asks of normal
        // text.
        QVERIFY(contrast(repaired, b) >= 4.51);
        // The bisection finds the passing colour nearest the original: barely above the bar.
        QVERIFY2(contrast(repaired, b) < 4.6, qPrintable(QString::number(contrast(repaired, b))));
        if (shape == QLatin1String("grey")) {
            QVERIFY(qAbs(repaired.red - repaired.green) < 1e-6 && qAbs(repaired.green - repaired.blue) < 1e-6);
        } else if (shape == QLatin1String("red")) {
            // The bounds are loose on purpose of hue: red must still dominate, while its exact
            // shade may shift with the lightness.
            QVERIFY(repaired.red > 0.5 && repaired.green < 0.2 && repaired.blue < 0.2);
            QVERIFY(repaired.relativeLuminance() < f.relativeLuminance());
        } else if (shape == QLatin1String("yellow")) {
            QVERIFY(repaired.red > repaired.blue + 0.2 && repaired.green > repaired.blue + 0.2);
        } else if (shape == QLatin1String("lighter")) {
            QVERIFY(repaired.relativeLuminance() > f.relativeLuminance());
        }
    }

    void bothWaysPassTheNearerWins()
    {
        // Against a background of luminance about 0.18 both black and white reach 4.51.
        const PreviewColor background = fromQColor(QColor(0x76, 0x76, 0x76));
        // Black reaches 4.51 from a luminance of about 0.1755 upwards, and white up to about
        // 0.1828. This grey has about 0.181, giving 4.62 against black and 4.54 against white, so
        // both directions are open.
        QVERIFY(background.relativeLuminance() > 0.176 && background.relativeLuminance() < 0.183);
        const PreviewColor darkish = fromQColor(QColor(0x60, 0x60, 0x60));
        const PreviewColor lightish = fromQColor(QColor(0x90, 0x90, 0x90));
        // A result below the background's luminance means the search went towards black, one above
        // it means towards white. Each text colour must move further to the side it already lies
        // on.
        QVERIFY(legibleColor(darkish, background).relativeLuminance() < background.relativeLuminance());
        QVERIFY(legibleColor(lightish, background).relativeLuminance() > background.relativeLuminance());
    }

    void backgroundsOutsideTheRangeGetBlackOrWhite()
    {
        // A luminance no real colour has: neither black nor white reaches 4.51 against it.
        const PreviewColor impossible{-0.8, -0.8, -0.8};
        // The light grey is neither kept nor adjusted; the result is exactly black.
        QCOMPARE(legibleColor(PreviewColor{0.9, 0.9, 0.9}, impossible), (PreviewColor{0, 0, 0}));
    }

    void pairsHashAlikeForSignedZero()
    {
        const PreviewColorPair positive{{0, 0, 0}, {1, 1, 1}};
        // -0.0 equals 0.0 but differs in its bits. Equal keys must hash alike, or a hash lookup
        // could miss a pair already stored.
        const PreviewColorPair negative{{-0.0, 0, 0}, {1, 1, 1}};
        QCOMPARE(positive, negative);
        QCOMPARE(qHash(positive), qHash(negative));
    }

    // ---- restyling ----

    void runsAreRestyledForTheAppearance_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void runsAreRestyledForTheAppearance()
    {
        QFETCH(bool, dark);
        QTextCharFormat black;
        black.setForeground(QColor(Qt::black));
        QTextCharFormat highlighted;
        highlighted.setForeground(QColor(Qt::white));
        highlighted.setBackground(QColor(Qt::yellow));
        QTextCharFormat halfRed;
        // Over the white page this blends to about (1, 0.498, 0.498) with a contrast near 2.4, and
        // over the dark page it reaches about 1.8, so it needs repair in both appearances.
        halfRed.setForeground(QColor(255, 0, 0, 128));
        QTextCharFormat sameRed = halfRed;
        // The italic keeps this run distinct from the one before it, while both have the same
        // colours.
        sameRed.setFontItalic(true);
        QTextCharFormat plain;
        // The runs start at positions 0, 5, 9, 12 and 16, which the checks below use to pick a
        // character of each.
        const auto input = documentOf({{QStringLiteral("black"), black},
                                       {QStringLiteral("mark"), highlighted},
                                       {QStringLiteral("red"), halfRed},
                                       {QStringLiteral("red2"), sameRed},
                                       {QStringLiteral("none"), plain}});
        const QString before = input->toHtml();
        const PreviewAppearance look = appearance(dark);
        const RichTextPreviewStyle style = RichTextPreviewStyle::make(*input, look);
        // The reference points into the style, which has to stay alive for the rest of the test.
        const QTextDocument &out = *style.text;

        // The input is only read.
        QCOMPARE(input->toHtml(), before);
        const PreviewColor page = fromQColor(style.backgroundColor);
        QCOMPARE(page, fromQColor(look.textBackground));
        QCOMPARE(style.backgroundColor.alphaF(), 1.0f);

        // Black text: kept on the white page, a grey on the dark one.
        const PreviewColor blackOut = foregroundAt(out, 0);
        // This run came without a background, yet it must carry the page colour itself. In the
        // light case an unset brush would read as black and fail here.
        QCOMPARE(backgroundAt(out, 0), page);
        if (!dark) {
            QCOMPARE(blackOut, (PreviewColor{0, 0, 0}));
        } else {
            QVERIFY(qAbs(blackOut.red - blackOut.green) < 1e-6 && blackOut.red > 0.3);
            QVERIFY(contrast(blackOut, page) >= 4.5);
        }
        // The highlight stays opaque yellow and the text is repaired against it, not the page.
        QCOMPARE(backgroundAt(out, 5), (PreviewColor{1, 1, 0}));
        // (Colours in a document are stored in 16 bits per channel: 4.5 is what survives of 4.51.)
        QVERIFY(contrast(foregroundAt(out, 5), PreviewColor{1, 1, 0}) >= 4.5);
        // Half-transparent red is blended with the page before it is tested; two runs of one pair
        // get the identical repair.
        QVERIFY(contrast(foregroundAt(out, 9), page) >= 4.5);
        // The italic must not influence the colour, only the foreground and background pair may.
        QCOMPARE(foregroundAt(out, 12), foregroundAt(out, 9));
        // A run without colours gets the appearance's text colour.
        QCOMPARE(foregroundAt(out, 17), fromQColor(look.text));
        QCOMPARE(formatAt(out, 12).fontItalic(), true);
    }

    void linksGetColourAndUnderline_data()
    {
        QTest::addColumn<int>("underline");
        QTest::addColumn<int>("expected");
        // -1 stands for a format with no underline property at all, as opposed to the next row,
        // where no underline is set explicitly. Both must end with a single underline.
        QTest::newRow("none") << -1 << int(QTextCharFormat::SingleUnderline);
        QTest::newRow("style 0") << int(QTextCharFormat::NoUnderline) << int(QTextCharFormat::SingleUnderline);
        QTest::newRow("a wave stays") << int(QTextCharFormat::WaveUnderline) << int(QTextCharFormat::WaveUnderline);
        QTest::newRow("dashes stay") << int(QTextCharFormat::DashUnderline) << int(QTextCharFormat::DashUnderline);
    }
    void linksGetColourAndUnderline()
    {
        QFETCH(int, underline);
        QFETCH(int, expected);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(QStringLiteral("https://example.org"));
        // Skipping the call leaves the property absent, which setting NoUnderline would not.
        if (underline >= 0)
            link.setUnderlineStyle(QTextCharFormat::UnderlineStyle(underline));
        const auto input = documentOf({{QStringLiteral("link"), link}});
        const PreviewAppearance look = appearance(false);
        const RichTextPreviewStyle style = RichTextPreviewStyle::make(*input, look);
        QCOMPARE(int(formatAt(*style.text, 0).underlineStyle()), expected);
        const PreviewColor linkColor = fromQColor(look.link);
        // The link colour passes through the same repair as other text. This one has a contrast of
        // about 6.3 on white and therefore stays as it is.
        QCOMPARE(foregroundAt(*style.text, 0), legibleColor(linkColor, PreviewColor{1, 1, 1}));
    }

    void outlinedTextSharesTheRepairedColour()
    {
        QTextCharFormat outlined;
        outlined.setForeground(QColor(Qt::yellow));
        // The outline starts in the same yellow as the fill. If only the fill were repaired, the
        // edges of the letters would keep the illegible colour.
        outlined.setTextOutline(QPen(QColor(Qt::yellow), 1));
        const auto input = documentOf({{QStringLiteral("outline"), outlined}});
        const RichTextPreviewStyle style = RichTextPreviewStyle::make(*input, appearance(false));
        const QTextCharFormat format = formatAt(*style.text, 0);
        // This comes first because two untouched yellows would also satisfy the comparison below.
        QVERIFY(fromQColor(format.foreground().color()) != (PreviewColor{1, 1, 0}));
        QCOMPARE(format.textOutline().color(), format.foreground().color());
    }

    void smallFontsGrowToTheBodySize_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("pixels");
        // At 96 dots per inch 9 pt is 9 * 96 / 72 = 12 px, below the body's 13. The 18 pt row
        // gives 24 px and is left alone.
        QTest::newRow("9 pt grows to 13 px") << "pt" << 9.0 << 13.0;
        QTest::newRow("24 px stays") << "px" << 24.0 << 24.0;
        QTest::newRow("18 pt stays") << "pt" << 18.0 << 24.0;
        QTest::newRow("10 px grows") << "px" << 10.0 << 13.0;
        QTest::newRow("no size: body") << "" << 0.0 << 13.0;
    }
    void smallFontsGrowToTheBodySize()
    {
        QFETCH(QString, unit);
        QFETCH(double, size);
        QFETCH(double, pixels);
        QTextCharFormat format;
        // A family other than the body font's, so that replacing the whole font instead of its
        // size would show.
        format.setFontFamilies({QStringLiteral("DejaVu Serif")});
        format.setFontWeight(QFont::Bold);
        // An empty unit sets neither property, which is the case of a run without a size.
        if (unit == QLatin1String("pt"))
            format.setFontPointSize(size);
        else if (unit == QLatin1String("px"))
            format.setProperty(QTextFormat::FontPixelSize, int(size));
        const auto input = documentOf({{QStringLiteral("text"), format}});
        const RichTextPreviewStyle style = RichTextPreviewStyle::make(*input, appearance(false));
        const QTextCharFormat out = formatAt(*style.text, 0);
        // The result may hold its size in pixels or in points, so points are converted before
        // comparing: 18 pt counts as 24 px. A run left without any size would read as 0 and fail.
        const double shown = out.hasProperty(QTextFormat::FontPixelSize) ? out.intProperty(QTextFormat::FontPixelSize)
                                                                         : out.fontPointSize() * 96.0 / 72.0;
        QCOMPARE(shown, pixels);
        // Family and traits stay.
        QCOMPARE(out.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
        QCOMPARE(out.fontWeight(), int(QFont::Bold));
    }
};

// No window is shown here, so the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(TestRichTextLegibility)
#include "tst_richtextlegibility.moc"
