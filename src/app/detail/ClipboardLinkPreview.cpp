/*
 * Shows a link as a clickable card above its full address in a selectable, read-only text box.
 * `ClipboardLinkTitles::of` splits the URL into the card's texts, and the card shortens each to
 * two lines in the middle. One function computes the card's geometry for a width, and the size
 * hints, painting and text getters all go through it, so they agree. A click is passed on as
 * `openRequested`; the URL is not opened here. Colours and fonts are taken from the current
 * palette and style, and `restyle` refreshes them after a change.
 */
#include "app/detail/ClipboardLinkPreview.h"

#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"

#include <QEnterEvent>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int kLinkPadding = 16;
constexpr int kSpacing = 12;
constexpr int kIconSide = 48;
constexpr int kArrowSide = 12;
constexpr int kTextSpacing = 4;
constexpr qreal kLinkCornerRadius = 12;
const QChar kEllipsis(0x2026);

QFont titleFont()
{
    QFont font = panel::styleFont(panel::TextStyle::title3);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subtitleFont()
{
    return panel::styleFont(panel::TextStyle::callout);
}

// The card's fill and border: the label colour at a tenth, like a quaternary fill.
QColor quaternaryColor(const QPalette &palette)
{
    return panel::withOpacity(panel::primaryLabelColor(palette), 0.1);
}

// Lays out `text` at `width`, breaking anywhere a word does not fit.
void layoutText(QTextLayout &layout, int width)
{
    // Hosts and paths often have no spaces, so a break inside a word must be possible or a long
    // one would run past the width.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // `createLine` works only between `beginLayout` and `endLayout` and returns an invalid line
    // once the text is used up. Each line is moved down by the heights before it; without that
    // they would lie on top of each other.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

int lineCount(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    layoutText(layout, width);
    return layout.lineCount();
}

int textHeight(const QString &text, const QFont &font, int width)
{
    // An empty text must take no height, so that no blank line is reserved for it.
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    layoutText(layout, width);
    // Rounded up, so a fractional line height does not cut off the last line.
    return int(std::ceil(layout.boundingRect().height()));
}

// Uses the same `layoutText` as the measuring functions, so the lines break where they were
// counted. The colour is the painter's current pen.
void drawText(QPainter &painter, const QString &text, const QFont &font, const QRect &area)
{
    QTextLayout layout(text, font);
    layoutText(layout, area.width());
    layout.draw(&painter, area.topLeft());
}

} // namespace

ClipboardLinkTitles ClipboardLinkTitles::of(const QUrl &url)
{
    ClipboardLinkTitles titles;
    // The encoded form shows a non-ASCII host in its ASCII spelling. A URL without a host, such as
    // a `mailto:` one, falls back to its scheme, "MAILTO".
    titles.title = url.host(QUrl::FullyEncoded);
    if (titles.title.isEmpty())
        titles.title = url.scheme().toUpper();
    if (titles.title.isEmpty())
        titles.title = strings::text("Link");
    // Decoded for reading: `/a%20b` shows as `/a b`. Query and fragment are not part of it; they
    // appear in the open label and the full address. A bare "/" gives no subtitle.
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        titles.subtitle = path;
    // The URL goes in with the last `arg` call. A further `arg` after it would take an escape such
    // as `%20` inside the URL for a place marker.
    titles.openLabel = strings::text("Open %1").arg(url.toString(QUrl::FullyEncoded));
    return titles;
}

QString elideMiddleToLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (lineCount(text, font, width) <= maxLines)
        return text;
    // The longest kept length (split between both ends) that still fits.
    const auto shortened = [&text](qsizetype kept) {
        QString head = text.left(kept - kept / 2);
        QString tail = text.right(kept / 2);
        if (!head.isEmpty() && head.back().isHighSurrogate())
            head.chop(1);
        if (!tail.isEmpty() && tail.front().isLowSurrogate())
            tail.remove(0, 1);
        return head + kEllipsis + tail;
    };
    // Binary search for the largest kept length that fits. For 10 characters of which 6 fit, it
    // tries 5 (fits), 8 (too long), 6 (fits) and 7 (too long), and ends at 6.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        // Rounds up on purpose: with low 5 and high 6, rounding down would try 5 again and never
        // finish.
        const qsizetype mid = (low + high + 1) / 2;
        if (lineCount(shortened(mid), font, width) <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    // If nothing fits, low stays 0 and the ellipsis alone is returned.
    return shortened(low);
}

// ---- ClipboardLinkCard ----

struct ClipboardLinkCard::Layout {
    // Rectangles are in the card's own coordinates. Without a subtitle its rectangle and text stay
    // empty.
    QRect icon;
    QRect arrow;
    QRect title;
    QRect subtitle;
    QString titleText;
    QString subtitleText;
    int height = 0;
};

ClipboardLinkCard::ClipboardLinkCard(const ClipboardLinkTitles &titles, QWidget *parent)
    : QAbstractButton(parent), m_titles(titles)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(ui::plainToolTip(titles.openLabel));
    setAccessibleName(titles.openLabel);
    // The card is reached with Tab, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes layouts ask `heightForWidth`, since a narrower card may need a second line and so more
    // height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ClipboardLinkCard::Layout ClipboardLinkCard::layoutFor(int width) const
{
    Layout layout;
    // At width 360 the text starts at 16 + 48 + 12 = 76 and is 360 - 76 - 12 - 12 - 16 = 244 wide.
    // It ends at 320, one 12 px gap before the arrow at 332.
    const int textLeft = kLinkPadding + kIconSide + kSpacing;
    const int textWidth = qMax(1, width - textLeft - kSpacing - kArrowSide - kLinkPadding);
    layout.icon = QRect(kLinkPadding, kLinkPadding, kIconSide, kIconSide);
    layout.arrow = QRect(width - kLinkPadding - kArrowSide, kLinkPadding, kArrowSide, kArrowSide);

    layout.titleText = elideMiddleToLines(m_titles.title, titleFont(), textWidth, 2);
    const int titleHeight = textHeight(layout.titleText, titleFont(), textWidth);
    layout.title = QRect(textLeft, kLinkPadding, textWidth, titleHeight);
    // `bottom()` is the last row inside the rectangle, so + 1 gives the first free one.
    int textBottom = layout.title.bottom() + 1;
    if (!m_titles.subtitle.isEmpty()) {
        layout.subtitleText = elideMiddleToLines(m_titles.subtitle, subtitleFont(), textWidth, 2);
        const int subtitleHeight = textHeight(layout.subtitleText, subtitleFont(), textWidth);
        layout.subtitle = QRect(textLeft, textBottom + kTextSpacing, textWidth, subtitleHeight);
        textBottom = layout.subtitle.bottom() + 1;
    }
    // The icon sets the least height, 16 + 48 + 16 = 80; taller texts extend the card downwards.
    layout.height = qMax(kLinkPadding + kIconSide, textBottom) + kLinkPadding;
    return layout;
}

QString ClipboardLinkCard::shownTitle() const
{
    // Computed for the present width, so the answer can change after a resize.
    return layoutFor(width()).titleText;
}

QString ClipboardLinkCard::shownSubtitle() const
{
    return layoutFor(width()).subtitleText;
}

QSize ClipboardLinkCard::sizeHint() const
{
    const int width = qMax(320, this->width());
    return QSize(width, heightForWidth(width));
}

QSize ClipboardLinkCard::minimumSizeHint() const
{
    // Adds up to 156 px, which leaves 40 px for the texts.
    const int width = 2 * kLinkPadding + kIconSide + 2 * kSpacing + kArrowSide + 40;
    return QSize(width, heightForWidth(width));
}

int ClipboardLinkCard::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

void ClipboardLinkCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const Layout layout = layoutFor(width());

    // Inset by half a pixel so the 1 px border lies fully inside the widget instead of being cut
    // at its edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, kLinkCornerRadius, kLinkCornerRadius);
    painter.fillPath(shape, panel::withOpacity(quaternaryColor(colors), backgroundOpacity()));
    painter.setPen(QPen(quaternaryColor(colors), 1));
    painter.drawPath(shape);

    const QColor accent = panel::accentColor(colors);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(layout.icon), kLinkCornerRadius, kLinkCornerRadius);
    painter.fillPath(tile, panel::withOpacity(accent, 0.1));
    const qreal dpr = devicePixelRatioF();
    // The 22 here and the offset of 11 below belong together; change them as a pair to keep the
    // symbol centred.
    const QPixmap link = panel::symbolPixmap(QStringLiteral("link"), 22, accent, dpr);
    if (!link.isNull())
        painter.drawPixmap(layout.icon.center() - QPoint(11, 11), link);
    const QPixmap arrow =
        panel::symbolPixmap(QStringLiteral("arrow.up.right"), kArrowSide, panel::secondaryLabelColor(colors), dpr);
    if (!arrow.isNull())
        painter.drawPixmap(layout.arrow.topLeft(), arrow);

    painter.setPen(panel::primaryLabelColor(colors));
    drawText(painter, layout.titleText, titleFont(), layout.title);
    // Without a subtitle the pen keeps the title's colour and nothing more is drawn.
    if (!layout.subtitleText.isEmpty()) {
        painter.setPen(panel::secondaryLabelColor(colors));
        drawText(painter, layout.subtitleText, subtitleFont(), layout.subtitle);
    }
}

void ClipboardLinkCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    // Requests a repaint, so that drawing which depends on the hover state follows; leaving does
    // the same.
    update();
    QAbstractButton::enterEvent(event);
}

void ClipboardLinkCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool ClipboardLinkCard::hitButton(const QPoint &position) const
{
    // The whole card takes the click, gaps between its texts included.
    return rect().contains(position);
}

// ---- ClipboardLinkPreview ----

ClipboardLinkPreview::ClipboardLinkPreview(QUrl url, QWidget *parent) : QWidget(parent), m_url(std::move(url))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    m_card = new ClipboardLinkCard(ClipboardLinkTitles::of(m_url), this);
    // Connects signal to signal, so the owner decides what opening means.
    connect(m_card, &QAbstractButton::clicked, this, &ClipboardLinkPreview::openRequested);
    layout->addWidget(m_card);

    auto *section = new QVBoxLayout;
    section->setSpacing(0);
    m_caption = new QLabel(strings::text("Full URL"), this);
    section->addWidget(m_caption);

    m_address = new QTextEdit(this);
    m_address->setReadOnly(true);
    // Must follow `setReadOnly`, which sets the interaction flags itself and would drop the
    // keyboard selection added here.
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_address->setFrameShape(QFrame::NoFrame);
    m_address->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The indicator shows whenever the address overflows; a short one shows no empty scroll bar.
    m_address->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the horizontal bar switched off, wrapping anywhere keeps the whole address reachable.
    m_address->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_address->setMinimumHeight(48);
    m_address->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_address->viewport()->setAutoFillBackground(false);
    // Encoded like the address in the open label, and set as plain text so that no part of it is
    // read as markup.
    m_address->setPlainText(m_url.toString(QUrl::FullyEncoded));
    QTextDocument *document = m_address->document();
    document->setUndoRedoEnabled(false);
    // Sets the margin on all four sides, so it comes before the frame format below, which puts
    // back 8 px at the top and bottom only.
    document->setDocumentMargin(0);
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setTopMargin(8);
    frame.setBottomMargin(8);
    document->rootFrame()->setFrameFormat(frame);
    section->addWidget(m_address, 1);
    layout->addLayout(section, 1);
    // Last, because it uses the caption, the address box and the card.
    restyle();
}

void ClipboardLinkPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange)
        restyle();
}

void ClipboardLinkPreview::restyle()
{
    QFont caption = panel::styleFont(panel::TextStyle::caption);
    caption.setWeight(QFont::Medium);
    m_caption->setFont(caption);
    QPalette captionColors = m_caption->palette();
    captionColors.setColor(QPalette::WindowText, panel::secondaryLabelColor(palette()));
    m_caption->setPalette(captionColors);
    // Monospaced, but at the pixel size of the body font, so the address matches the surrounding
    // text in size.
    m_address->setFont(panel::monospacedFont(panel::pixelSize(panel::bodyFont())));
    // The card looks up its colours and fonts while painting and stores none, so a repaint is
    // enough to restyle it.
    m_card->update();
}

} // namespace lumetra
