/*
 * Measures one list row and paints it from plain values. `layout` turns a rectangle into the
 * places of the icon, title, markers and subtitle, and `paint` starts from that result, so the
 * title is cut once and drawn as it was measured. The height functions use the same fonts and
 * spacings without needing a label, which lets a list size its rows beforehand. Tinted symbols
 * come from one pixmap cache shared by all labels.
 */
#include "app/panel/ClipboardItemLabel.h"

#include "app/ui/IsolatedText.h"
#include "app/ui/PanelStyle.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>

namespace lumetra {

namespace {

constexpr int kIconSize = 24;
constexpr int kSymbolSize = 18;
constexpr int kSpacing = 8;
constexpr int kLineSpacing = 3;
constexpr int kMarkerSpacing = 6;
constexpr int kDirtySize = 5;
constexpr int kLockSize = 12;

// Tinted symbols by name, size, colour and pixel ratio: a row repaints many times while scrolling.
QPixmap cachedSymbol(const QString &name, int pixels, const QColor &color, qreal dpr)
{
    // The key holds every input that changes the pixels, with the colour as hex including its
    // alpha, so a new palette or screen ratio misses the cache and never gets a stale picture.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(pixels).arg(color.rgba(), 0, 16).arg(dpr);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // Tested before the insert, so the cache grows to 257 entries at most; the next miss empties
    // it and starts again at one. Pixmaps already returned are copies and survive the clearing.
    if (cache.size() > 256)
        cache.clear();
    const QPixmap pixmap = panel::symbolPixmap(name, pixels, color, dpr);
    cache.insert(key, pixmap);
    return pixmap;
}

void drawSymbol(QPainter *painter, const QRect &frame, const QString &name, int pixels, const QColor &color)
{
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = cachedSymbol(name, pixels, color, dpr);
    if (symbol.isNull())
        return;
    // The target is in logical pixels whatever the device ratio. An 18 px symbol in a 24 px frame
    // starting at 0 lands at 3, leaving 3 px on each side.
    QRect target(0, 0, pixels, pixels);
    target.moveCenter(frame.center());
    painter->drawPixmap(target, symbol);
}

// A title as one line of the list: the tabs that stand for its line breaks become spaces (a tab
// would jump to a tab stop and cut the title short), and direction marks in it reorder neither the
// title nor what the row draws beside it.
QString oneLine(const QString &title)
{
    QString line = title;
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return ui::isolatedText(line);
}

} // namespace

QString ClipboardItemLabel::shownTitle(const QString &title, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    const QString line = oneLine(title);
    // The spare pixel matches the one `layout` adds to the title's width: a line measuring 100
    // needs 101 to stay whole.
    if (metrics.size(Qt::TextSingleLine, line).width() + 1 <= width)
        return line;
    // The isolate of a cut title ends with the line: it keeps its ellipsis last.
    QString cut = metrics.elidedText(line, Qt::ElideRight, width);
    // U+2069 closes an isolate. Bidirectional text closes an open isolate at the end of the
    // paragraph anyway, so dropping the mark does not change the order.
    if (cut.endsWith(QChar(0x2069)))
        cut.chop(1);
    return cut;
}

// The order of the tests matters: a snippet that also has a source application shows the snippet
// symbol. `sourceApp` is returned only when the field is set, which `paint` relies on when it
// dereferences it.
ClipboardItemLabel::Icon ClipboardItemLabel::icon() const
{
    if (isTypedText)
        return Icon::typedText;
    if (isSnippet)
        return Icon::snippet;
    if (sourceApp)
        return Icon::sourceApp;
    return Icon::clipboard;
}

QFont ClipboardItemLabel::titleFont(bool isSnippet)
{
    return panel::systemFont(14, isSnippet ? QFont::Medium : QFont::Normal);
}

QFont ClipboardItemLabel::subtitleFont()
{
    return panel::styleFont(panel::TextStyle::caption);
}

int ClipboardItemLabel::height(bool hasSubtitle)
{
    return heightWithSubtitleLines(hasSubtitle ? 1 : 0);
}

int ClipboardItemLabel::heightWithSubtitleLines(int subtitleLines)
{
    // Measured with the snippet's font for every row, so snippets and history clips get equal
    // heights. With a title of 17 and a subtitle line of 13 the column is 17 + 3 + 13 = 33;
    // without a subtitle the 24 px icon decides.
    int column = QFontMetrics(titleFont(true)).height();
    if (subtitleLines > 0)
        column += kLineSpacing + subtitleLines * QFontMetrics(subtitleFont()).height();
    return std::max(kIconSize, column);
}

int ClipboardItemLabel::subtitleLineCount() const
{
    // "a\nb" gives 2, and a subtitle that is present but empty still gives 1, the same count as
    // the split in `paint`.
    return subtitle ? int(subtitle->count(QLatin1Char('\n'))) + 1 : 0;
}

ClipboardItemLabel::Layout ClipboardItemLabel::layout(const QRect &rect) const
{
    Layout layout;
    layout.icon = QRect(rect.left(), rect.top() + (rect.height() - kIconSize) / 2, kIconSize, kIconSize);

    const QFontMetrics titleMetrics(titleFont(isSnippet));
    const int titleHeight = titleMetrics.height();
    const int subtitleHeight = subtitleLineCount() * QFontMetrics(subtitleFont()).height();
    const int column = titleHeight + (subtitle ? kLineSpacing + subtitleHeight : 0);
    // `QRect::right()` is the last pixel inside, hence the + 1 here and below. For a rectangle 200
    // wide at 0 the icon ends at 23, the text starts at 32 and has 168 left.
    const int left = layout.icon.right() + 1 + kSpacing;
    const int width = std::max(0, rect.right() + 1 - left);
    const int top = rect.top() + (rect.height() - column) / 2;

    // The markers get their space before the title does, so a long title is cut and never pushes
    // them out of the row. Both together take 11 + 18 = 29, leaving 139 of 168 for the title.
    int markers = 0;
    if (isDirty)
        markers += kMarkerSpacing + kDirtySize;
    if (requiresAuthentication)
        markers += kMarkerSpacing + kLockSize;
    // Measured as laid out (with fallback fonts for characters the font lacks, such as the narrow
    // spaces of some locales' times), so that the markers follow the text and nothing is cut early;
    // a cut title is measured as cut, so that the markers follow its ellipsis.
    const int room = std::max(0, width - markers);
    layout.shownTitle = shownTitle(title, titleFont(isSnippet), room);
    // `room` is never negative, which `std::clamp` needs for its bounds to be in order.
    const int titleWidth = std::clamp(titleMetrics.size(Qt::TextSingleLine, layout.shownTitle).width() + 1, 0, room);
    layout.title = QRect(left, top, titleWidth, titleHeight);
    // With an empty title rectangle `right()` is `left - 1`, so the markers then start from the
    // text's left edge. For a title 60 wide at 32, x is 92, the dot goes to 98 and the lock to
    // 109.
    int x = layout.title.right() + 1;
    if (isDirty) {
        x += kMarkerSpacing;
        layout.dirtyMarker = QRect(x, top + (titleHeight - kDirtySize) / 2, kDirtySize, kDirtySize);
        x += kDirtySize;
    }
    if (requiresAuthentication) {
        x += kMarkerSpacing;
        layout.lockMarker = QRect(x, top + (titleHeight - kLockSize) / 2, kLockSize, kLockSize);
    }
    // The subtitle takes the full width, since the markers stand only on the title's line.
    if (subtitle)
        layout.subtitle = QRect(left, top + titleHeight + kLineSpacing, width, subtitleHeight);
    return layout;
}

QColor ClipboardItemLabel::snippetIconColor(const QPalette &palette, bool increasedBackgroundProminence)
{
    return increasedBackgroundProminence ? panel::primaryLabelColor(palette) : panel::accentColor(palette);
}

void ClipboardItemLabel::paint(QPainter *painter, const QRect &rect, const QPalette &palette, const QPixmap &appIcon,
                               bool increasedBackgroundProminence) const
{
    const Layout parts = layout(rect);
    const QColor secondary = panel::secondaryLabelColor(palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    switch (icon()) {
    case Icon::typedText:
        drawSymbol(painter, parts.icon, QStringLiteral("text.cursor"), kSymbolSize, panel::accentColor(palette));
        break;
    case Icon::snippet:
        drawSymbol(painter, parts.icon, QStringLiteral("text.quote"), kSymbolSize,
                   snippetIconColor(palette, increasedBackgroundProminence));
        break;
    case Icon::sourceApp:
        // A loaded icon wins and is scaled to the frame. Without one, the universal clipboard has
        // its own symbol and any other application gets the generic one.
        if (!appIcon.isNull())
            painter->drawPixmap(parts.icon, appIcon);
        else if (sourceApp->bundleID == SourceApp::universalClipboard().bundleID)
            drawSymbol(painter, parts.icon, QStringLiteral("macbook.and.iphone"), kIconSize, secondary);
        else
            drawSymbol(painter, parts.icon, QStringLiteral("app"), kIconSize, secondary);
        break;
    case Icon::clipboard:
        drawSymbol(painter, parts.icon, QStringLiteral("doc.on.clipboard"), kSymbolSize, secondary);
        break;
    }

    painter->setFont(titleFont(isSnippet));
    painter->setPen(panel::primaryLabelColor(palette));
    // Drawn unclipped from the title's start: the measured width only places the markers.
    QRect titleRect = parts.title;
    // The text is left-aligned, so the extra 8 px do not move it; they only keep the last glyph
    // from being clipped at the measured edge.
    titleRect.setWidth(parts.title.width() + 8);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts.shownTitle);

    if (isDirty) {
        // Without this the title's pen would outline the dot and make it larger than its 5 px.
        painter->setPen(Qt::NoPen);
        painter->setBrush(secondary);
        painter->drawEllipse(parts.dirtyMarker);
    }
    if (requiresAuthentication)
        drawSymbol(painter, parts.lockMarker, QStringLiteral("lock.fill"), kLockSize, secondary);

    if (subtitle) {
        const QFont font = subtitleFont();
        painter->setFont(font);
        painter->setPen(secondary);
        const QFontMetrics metrics(font);
        // One line high and moved down for each part. The split keeps empty parts, so the lines
        // fill exactly the height that `layout` reserved, and each is cut on its own.
        QRect line(parts.subtitle.topLeft(), QSize(parts.subtitle.width(), metrics.height()));
        for (const QString &text : subtitle->split(QLatin1Char('\n'))) {
            const QString shown = metrics.elidedText(text, Qt::ElideRight, line.width());
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            line.translate(0, metrics.height());
        }
    }
    painter->restore();
}

} // namespace lumetra
