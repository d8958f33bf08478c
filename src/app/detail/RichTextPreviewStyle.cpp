/*
 * Rewrites the character formats of a document copy for one appearance while its text and blocks
 * stay as they were. make gathers the copy's runs, passes each format through one Restyler and
 * writes the result back over the same positions. Colours are resolved from the bottom up: the
 * page, then the run's background over the page, then the text over that background, since a
 * translucent colour can only be judged over what lies beneath it.
 */
#include "app/detail/RichTextPreviewStyle.h"

#include "app/ui/PanelStyle.h"

#include <QHash>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <vector>

namespace lumetra {

namespace {

// Positions count characters from the start of the document. They stay valid while runs are
// rewritten because only formats change, never text.
struct Run {
    int position = 0;
    int length = 0;
    QTextCharFormat format;
};

// A brush counts as a colour only when it is a plain solid fill.
std::optional<QColor> solidColor(const QTextCharFormat &format, QTextFormat::Property property)
{
    if (!format.hasProperty(property))
        return std::nullopt;
    const QBrush brush = format.brushProperty(property);
    // Gradients, textures and empty brushes have no single colour to measure contrast with, so the
    // caller falls back to the page or the appearance's colours.
    if (brush.style() != Qt::SolidPattern)
        return std::nullopt;
    return brush.color();
}

// Font sizes in one unit: pixels (points are 1/72 inch, Qt's logical pixels 1/96).
std::optional<qreal> runPixelSize(const QTextCharFormat &format)
{
    // A pixel size wins over a point size, and a size of zero or less counts as absent.
    if (format.hasProperty(QTextFormat::FontPixelSize) && format.intProperty(QTextFormat::FontPixelSize) > 0)
        return format.intProperty(QTextFormat::FontPixelSize);
    // For example, 12 points become 12 * 96 / 72 = 16 pixels.
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        return format.fontPointSize() * 96.0 / 72.0;
    return std::nullopt;
}

// Holds what the runs of one document share. It keeps a reference to the appearance, which must
// therefore outlive it.
class Restyler {
public:
    Restyler(const PreviewAppearance &appearance) : m_appearance(appearance)
    {
        // Black or white stands beneath a translucent page colour, and serves as the page itself
        // when compositing gives nothing.
        const PreviewColor base = appearance.dark ? PreviewColor{0, 0, 0} : PreviewColor{1, 1, 1};
        m_page = PreviewColor::composited(appearance.textBackground, base).value_or(base);
        m_defaultText = PreviewColor::composited(appearance.text, m_page)
                            .value_or(appearance.dark ? PreviewColor{1, 1, 1} : PreviewColor{0, 0, 0});
        m_bodyPixels = panel::pixelSize(appearance.bodyFont);
    }

    const PreviewColor &page() const { return m_page; }

    // Works on its own copy of the format, so properties not set here, such as weight or the link
    // target, survive.
    QTextCharFormat restyled(QTextCharFormat format)
    {
        const PreviewColor background =
            compositedOver(solidColor(format, QTextFormat::BackgroundBrush), m_page).value_or(m_page);
        const bool isLink = format.isAnchor() || format.hasProperty(QTextFormat::AnchorHref);
        std::optional<PreviewColor> foreground =
            compositedOver(solidColor(format, QTextFormat::ForegroundBrush), background);
        // A run's own colour wins even on a link; the appearance's colours only fill in for a
        // missing one.
        if (!foreground)
            foreground = PreviewColor::composited(isLink ? m_appearance.link : m_appearance.text, background);
        const PreviewColor text = foreground.value_or(m_defaultText);

        const PreviewColorPair pair{text, background};
        auto cached = m_cache.constFind(pair);
        if (cached == m_cache.constEnd())
            cached = m_cache.insert(pair, legibleColor(text, background));
        const QColor adjusted = cached->toQColor();

        format.setForeground(adjusted);
        // Only an outline that exists is recoloured, keeping its width and style; setting one on
        // other runs would give them an outline.
        if (format.hasProperty(QTextFormat::TextOutline)) {
            QPen outline = format.textOutline();
            outline.setColor(adjusted);
            format.setTextOutline(outline);
        }
        // Written even for runs that had no background, so the colour drawn is the one the
        // contrast was computed against.
        format.setBackground(background.toQColor());

        // A run without a font is shown in the body font; smaller fonts grow to the body size,
        // keeping family and traits; larger ones stay.
        if (!format.hasProperty(QTextFormat::FontFamilies))
            format.setFontFamilies(m_appearance.bodyFont.families());
        const std::optional<qreal> pixels = runPixelSize(format);
        // With a 13 pixel body, a 9 point run (12 pixels) becomes 13 pixels, while a 10 point run
        // (about 13.3) stays. The point size is cleared so that the format does not carry two
        // sizes.
        if (!pixels || *pixels < m_bodyPixels) {
            format.clearProperty(QTextFormat::FontPointSize);
            format.setProperty(QTextFormat::FontPixelSize, int(std::lround(m_bodyPixels)));
        }

        if (isLink && format.underlineStyle() == QTextCharFormat::NoUnderline)
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        return format;
    }

private:
    static std::optional<PreviewColor> compositedOver(const std::optional<QColor> &color, const PreviewColor &base)
    {
        if (!color)
            return std::nullopt;
        return PreviewColor::composited(*color, base);
    }

    const PreviewAppearance &m_appearance;
    PreviewColor m_page;
    PreviewColor m_defaultText;
    qreal m_bodyPixels = 13;
    // One repair per distinct colour pair and text.
    QHash<PreviewColorPair, PreviewColor> m_cache;
};

} // namespace

PreviewAppearance PreviewAppearance::of(const QWidget &widget)
{
    const QPalette &palette = widget.palette();
    return PreviewAppearance{panel::isDark(palette), palette.color(QPalette::Text), palette.color(QPalette::Base),
                             palette.color(QPalette::Link), panel::bodyFont()};
}

RichTextPreviewStyle RichTextPreviewStyle::make(const QTextDocument &text, const PreviewAppearance &appearance)
{
    return make(std::unique_ptr<QTextDocument>(text.clone()), appearance);
}

RichTextPreviewStyle RichTextPreviewStyle::make(std::unique_ptr<QTextDocument> copy,
                                                const PreviewAppearance &appearance)
{
    // A null copy becomes an empty document, so the result holds a document in either case.
    if (!copy)
        copy = std::make_unique<QTextDocument>();
    Restyler restyler(appearance);

    // Every run is read before the first is written, so writing never splits a run still to come.
    std::vector<Run> runs;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (piece.isValid() && piece.length() > 0)
                runs.push_back(Run{piece.position(), piece.length(), piece.charFormat()});
        }
    }

    // Otherwise the document would record every format change below for undo.
    copy->setUndoRedoEnabled(false);
    copy->setDefaultFont(appearance.bodyFont);
    QTextCursor cursor(copy.get());
    cursor.beginEditBlock();
    for (const Run &run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        // setCharFormat replaces the whole format; merging would leave the cleared point size in
        // place.
        cursor.setCharFormat(restyler.restyled(run.format));
    }
    cursor.endEditBlock();

    // Only the thread that owns a QObject may move it away, so it is released here, after the last
    // edit, for another thread to pull.
    copy->moveToThread(nullptr);
    return RichTextPreviewStyle{std::move(copy), restyler.page().toQColor()};
}

} // namespace lumetra
