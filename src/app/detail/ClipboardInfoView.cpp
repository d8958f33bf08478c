/*
 * Builds the clip card as a fixed-width popup and fills it from one clip record, its source
 * application and optional metadata. `setContent` stores copies and runs `rebuild`, which rewrites
 * the labels, replaces the statistic cells and ends in `restyle`; palette and font changes reach
 * `restyle` directly. Two painted widgets draw the kind symbol and the statistics, while the other
 * texts are labels made once in the constructor. The popup functions size the card, place it
 * beside its anchor and give it focus, and hiding it emits `dismissed`. The text getters read back
 * from the widgets, so they report what was last put there.
 */
#include "app/detail/ClipboardInfoView.h"

#include "app/detail/DetailStrings.h"
#include "app/ui/ClipboardDateText.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SourceAppIcons.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace detail {

// The kind symbol in the accent colour on a faint accent tile. Drawn, so it is no element of its own
// for assistive technology.
class KindTile : public QWidget {
public:
    explicit KindTile(QWidget *parent) : QWidget(parent) { setFixedSize(48, 48); }
    void setSymbol(const QString &name)
    {
        // Only the name is kept. The pixmap is fetched at paint time, so a new palette or device
        // pixel ratio takes effect on the next repaint without setting the symbol again.
        m_symbol = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = panel::accentColor(palette());
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(tile, panel::withOpacity(accent, 0.1));
        // A 22 px symbol in the 48 px tile leaves (48 - 22) / 2 = 13 px on each side. The pixmap
        // is requested for the device pixel ratio and drawn into a logical 22 px square, so it
        // keeps its size on dense screens.
        constexpr int side = 22;
        const QPixmap symbol = panel::symbolPixmap(m_symbol, side, accent, devicePixelRatioF());
        painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), symbol);
    }

private:
    QString m_symbol;
};

// One statistic: its value large on one line, shrunk down to 0.7 of its size before it is shortened,
// and its title below. Drawn as one element, named "Title: value".
class StatisticCell : public QWidget {
public:
    // `scale` stops here and returns this value even when the text is still too wide; `paintEvent`
    // then elides it.
    static constexpr qreal minimumScale = 0.7;
    static constexpr int padding = 14;

    StatisticCell(const QString &title, const QString &value, QWidget *parent)
        : QWidget(parent), m_title(title), m_value(value)
    {
        // Cells share the box's width but keep the height of their size hint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Both texts are painted rather than held in labels, so this name is what a screen reader
        // gets for the cell.
        setAccessibleName(argumentText("%@: %@", {title, value}));
    }
    const QString &title() const { return m_title; }
    const QString &value() const { return m_value; }

    QFont valueFont(qreal scale = 1.0) const { return panel::systemFont(20 * scale, QFont::DemiBold); }
    QFont titleFont() const { return panel::styleFont(panel::TextStyle::caption); }

    // The largest scale (in steps of a pixel) at which the value fits the cell's width.
    qreal scale() const
    {
        // Clamped at zero, because a cell narrower than its two 14 px paddings would give a
        // negative width.
        const int room = std::max(0, width() - 2 * padding);
        // Tries whole pixel sizes from 20 down to 14 (20 * 0.7). A value that first fits at 17 px
        // returns 17 / 20 = 0.85, which `valueFont` turns back into 17 px. Whole pixels keep the
        // measured font the same as the drawn one.
        for (int pixels = 20; pixels >= int(std::ceil(20 * minimumScale)); --pixels) {
            if (QFontMetrics(panel::systemFont(pixels, QFont::DemiBold)).horizontalAdvance(m_value) <= room)
                return pixels / 20.0;
        }
        return minimumScale;
    }

    QSize sizeHint() const override
    {
        // Measured at full size, so a layout with enough room never has to shrink the value. The 4
        // is the gap between value and title and must match the one in `paintEvent`.
        const QFontMetrics value(valueFont()), title(titleFont());
        return {std::max(value.horizontalAdvance(m_value), title.horizontalAdvance(m_title)) + 2 * padding,
                value.height() + 4 + title.height()};
    }
    // The width may fall to the bare padding of 28 px, which lets the row squeeze a long number
    // and leaves the fitting to `scale`. The height stays that of the full size.
    QSize minimumSizeHint() const override { return {2 * padding, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Must be the same room that `scale` measures against, or a value judged to fit would be
        // elided.
        const int room = std::max(0, width() - 2 * padding);
        const QFont full = valueFont();
        const QFont font = valueFont(scale());
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(panel::primaryLabelColor(palette()));
        // The shrunk value keeps the full line's height and baseline.
        const int lineHeight = QFontMetrics(full).height();
        const int baseline = QFontMetrics(full).ascent();
        // `drawText` with a point takes the baseline, hence the ascent. Eliding changes the text
        // only if it is too wide even at the smallest scale.
        painter.drawText(QPoint(padding, baseline), metrics.elidedText(m_value, Qt::ElideRight, room));
        const QFont caption = titleFont();
        painter.setFont(caption);
        painter.setPen(panel::secondaryLabelColor(palette()));
        painter.drawText(QPoint(padding, lineHeight + 4 + QFontMetrics(caption).ascent()),
                         QFontMetrics(caption).elidedText(m_title, Qt::ElideRight, room));
    }

private:
    QString m_title;
    QString m_value;
};

} // namespace detail

namespace {

// Plain text format shows application names and summaries literally, even when they contain
// something that looks like markup.
QLabel *selectableLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Being a `QFrame` matters: the style sheet in `restyle` colours the direct `QFrame` children of
// the statistics box. The cells derive from `QWidget` and are not matched.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    return line;
}

} // namespace

// The source icon gets a token from the card's own `m_lifetime`, which is built from `parent`,
// rather than the parent's token itself.
ClipboardInfoView::ClipboardInfoView(SourceAppIcons *icons, const CancellationToken &parent, QWidget *parentWidget)
    : QFrame(parentWidget, Qt::Popup), m_icons(icons), m_lifetime(parent)
{
    setFixedWidth(cardWidth);
    setFrameShape(QFrame::StyledPanel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_tile = new detail::KindTile(this);
    header->addWidget(m_tile, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_caption = new QLabel(strings::interface("Clip Info"), this);
    m_kind = new QLabel(this);
    m_kind->setTextFormat(Qt::PlainText);
    m_kind->setAccessibleDescription(QStringLiteral("heading"));
    m_summary = selectableLabel(this);
    m_summary->setWordWrap(true);
    titles->addWidget(m_caption);
    titles->addWidget(m_kind);
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    outer->addLayout(header);

    m_statistics = new QFrame(this);
    // The selectors in `restyle` refer to this object name; renaming it here alone would lose the
    // box's background and the divider colour.
    m_statistics->setObjectName(QStringLiteral("statistics"));
    m_statisticsLayout = new QHBoxLayout(m_statistics);
    // No side margins, since each cell brings its own 14 px of padding.
    m_statisticsLayout->setContentsMargins(0, 14, 0, 14);
    m_statisticsLayout->setSpacing(0);
    outer->addWidget(m_statistics);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(20);
    m_grid->setVerticalSpacing(14);
    m_grid->setColumnStretch(1, 1);
    {
        auto *source = new QWidget(this);
        auto *row = new QHBoxLayout(source);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // Without an icon provider `m_sourceIcon` stays null, so later uses check it first.
        if (m_icons) {
            m_sourceIcon = new SourceAppIcon(*m_icons, m_lifetime.token(), source);
            m_sourceIcon->setFixedSize(16, 16);
            row->addWidget(m_sourceIcon, 0, Qt::AlignTop);
        }
        m_source = selectableLabel(source);
        m_source->setWordWrap(true);
        row->addWidget(m_source, 1, Qt::AlignTop);
        // The `addRow` calls run in row order because `m_rowLabels` is later read by index.
        QLabel *label = addRow(0, "Source");
        m_grid->addWidget(label, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        m_grid->addWidget(source, 0, 1, Qt::AlignTop);
    }
    m_captured = selectableLabel(this);
    m_grid->addWidget(addRow(1, "Captured"), 1, 0, Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_captured, 1, 1, Qt::AlignTop);
    m_lastActivity = selectableLabel(this);
    QLabel *lastLabel = addRow(2, "Last activity");
    // This tooltip explains the row's title. The value beside it gets a separate one with the
    // complete date in `rebuild`.
    lastLabel->setToolTip(strings::text("Most recent capture or reuse of this clip."));
    m_grid->addWidget(lastLabel, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_lastActivity, 2, 1, Qt::AlignTop);
    m_reused = selectableLabel(this);
    m_grid->addWidget(addRow(3, "Reused"), 3, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(m_reused, 3, 1, Qt::AlignVCenter);
    outer->addLayout(m_grid);

    // Has to come last, as `restyle` dereferences the labels and the statistics box made above.
    restyle();
}

ClipboardInfoView::~ClipboardInfoView() = default;

// Creates and records the title but does not place it: the caller adds it to the grid. Its index
// in `m_rowLabels` follows from the order of the calls, not from the number passed.
QLabel *ClipboardInfoView::addRow(int, const char *label)
{
    auto *title = new QLabel(strings::text(label), this);
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_rowLabels.append(title);
    return title;
}

void ClipboardInfoView::setContent(const ClipboardEntryDetails &item, const std::optional<SourceApp> &sourceApp,
                                   const std::optional<ClipboardMetadata> &metadata)
{
    // All three parts are replaced together, so passing no metadata also drops the counts and
    // summary of the clip shown before.
    m_item = item;
    m_sourceApp = sourceApp;
    m_metadata = metadata;
    rebuild();
}

QString ClipboardInfoView::symbolName(ClipboardPreviewKind kind, const std::optional<ClipboardMetadata> &metadata)
{
    // The item count wins over the kind: three PNG items give the stacked squares, not the photo.
    // A count of zero takes this branch too.
    if (metadata && metadata->itemCount != 1)
        return QStringLiteral("square.on.square");
    switch (kind) {
    case ClipboardPreviewKind::plainText:
        return QStringLiteral("text.alignleft");
    case ClipboardPreviewKind::url:
        return QStringLiteral("link");
    case ClipboardPreviewKind::file:
        return QStringLiteral("doc");
    case ClipboardPreviewKind::rtf:
    case ClipboardPreviewKind::rtfd:
        return QStringLiteral("doc.richtext");
    case ClipboardPreviewKind::tiff:
    case ClipboardPreviewKind::png:
        return QStringLiteral("photo");
    case ClipboardPreviewKind::pdf:
        return QStringLiteral("doc.text");
    case ClipboardPreviewKind::html:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    // Leaves the switch for the generic clipboard symbol. With no `default` label, a compiler can
    // warn when a new kind is not handled.
    case ClipboardPreviewKind::unknown:
        break;
    }
    return QStringLiteral("clipboard");
}

void ClipboardInfoView::rebuild()
{
    // Nothing to show until the first `setContent`.
    if (!m_item)
        return;
    const ClipboardRecord &record = m_item->record();
    m_symbol = symbolName(record.previewKind, m_metadata);
    m_tile->setSymbol(m_symbol);
    m_kind->setText(m_metadata ? m_metadata->kind : ClipboardMetadata::kindLabel(record.previewKind, 1));
    // A text clip shows its counts in the box instead of a summary; a link keeps its host line.
    const bool summaryLeftOut = m_metadata && m_metadata->textCounts && record.previewKind != ClipboardPreviewKind::url;
    // Without metadata the line stays visible but empty, so `summaryText` returns an empty string
    // then, not none.
    m_summary->setText(m_metadata ? m_metadata->summary : QString());
    m_summary->setVisible(!summaryLeftOut);

    // The old cells go later: this may run while Qt walks the box's children.
    for (QWidget *old : m_statistics->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Dividers are direct children too, so they go along with the cells. Hiding takes effect
        // at once and keeps old cells from showing beside the new ones until the event loop
        // deletes them.
        m_statisticsLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Cleared now, because these pointers dangle once the deferred deletion has run.
    m_cells.clear();
    const bool hasCounts = m_metadata && m_metadata->textCounts;
    if (hasCounts) {
        const QLocale locale;
        // Each cell gets stretch 1 and the dividers none, so the cells share the width evenly.
        // Numbers are written in the default locale, with its digit grouping.
        const auto addCell = [this, &locale](const char *title, qint64 value) {
            auto *cell = new detail::StatisticCell(strings::text(title), locale.toString(value), m_statistics);
            m_statisticsLayout->addWidget(cell, 1);
            m_cells.append(cell);
        };
        // Three items give three cells and two dividers; a single item gives two cells and one
        // divider.
        if (m_metadata->itemCount > 1) {
            addCell("Items", m_metadata->itemCount);
            m_statisticsLayout->addWidget(divider(m_statistics));
        }
        addCell("Characters", m_metadata->textCounts->characters);
        m_statisticsLayout->addWidget(divider(m_statistics));
        addCell("Words", m_metadata->textCounts->words);
    }
    m_statistics->setVisible(hasCounts);

    if (m_sourceApp) {
        m_source->setText(m_sourceApp->name);
        if (m_sourceIcon)
            m_sourceIcon->setApp(*m_sourceApp);
    } else {
        // Falls back to the recorded bundle identifier, then to a fixed text when the record has
        // none.
        m_source->setText(record.context.sourceAppBundleID.value_or(strings::text("Unknown source")));
    }
    // Without an application `setApp` is not called, so hiding the icon keeps an earlier clip's
    // icon from standing beside this source.
    if (m_sourceIcon)
        m_sourceIcon->setVisible(m_sourceApp.has_value());

    m_captured->setText(abbreviatedDateTimeText(record.capturedAt));
    m_lastActivity->setText(abbreviatedDateTimeText(record.date));
    m_lastActivity->setToolTip(completeDateTimeText(record.date));
    m_reused->setText(record.accessedCount == 0 ? strings::text("Not yet")
                                                : detail::countText("%lld times", record.accessedCount));
    restyle();
}

// Colours are computed from the card's palette and written into the labels, so they do not follow
// a theme change by themselves; `changeEvent` calls this again. It may be repeated at any time
// after construction.
void ClipboardInfoView::restyle()
{
    const QPalette base = palette();
    // Starts from the label's own palette and replaces just the text colour, leaving its other
    // roles alone.
    const auto colour = [](QLabel *label, const QColor &color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    const QColor secondary = panel::secondaryLabelColor(base);
    m_caption->setFont(panel::styleFont(panel::TextStyle::caption));
    colour(m_caption, secondary);
    QFont kind = panel::styleFont(panel::TextStyle::title3);
    kind.setWeight(QFont::DemiBold);
    m_kind->setFont(kind);
    m_summary->setFont(panel::styleFont(panel::TextStyle::callout));
    colour(m_summary, secondary);
    const QFont callout = panel::styleFont(panel::TextStyle::callout);
    for (QLabel *label : std::as_const(m_rowLabels)) {
        label->setFont(callout);
        colour(label, secondary);
    }
    for (QLabel *label : {m_source, m_captured, m_lastActivity, m_reused})
        label->setFont(callout);
    // `HexArgb` carries the alpha into the style sheet; the default `name()` would drop it and
    // paint the faint background opaque.
    m_statistics->setStyleSheet(QStringLiteral("QFrame#statistics { background: %1; border-radius: 10px; }"
                                               "QFrame#statistics > QFrame { background: %2; border: none; }")
                                    .arg(panel::withOpacity(panel::primaryLabelColor(base), 0.05).name(QColor::HexArgb),
                                         panel::separatorColor(base).name(QColor::HexArgb)));
}

QPoint ClipboardInfoView::anchoredPosition(const QRect &anchor, const QSize &size, const QRect &available)
{
    constexpr int gap = 4;
    // Centred above the anchor. For an anchor at (100, 500) of 20 x 20 and a card of 360 x 200, x
    // is 100 + 10 - 180 = -70 and y is 500 - 4 - 200 = 296. On a screen area starting at (0, 0),
    // the clamp below then moves x to 0.
    QPoint position(anchor.x() + anchor.width() / 2 - size.width() / 2, anchor.y() - gap - size.height());
    if (!available.isValid())
        return position;
    // With the same anchor at y 100, the card would start at -104, so it goes below instead, at
    // 100 + 20 + 4 = 124.
    if (position.y() < available.top())
        position.setY(anchor.y() + anchor.height() + gap);
    // `right()` is the last pixel inside the area, hence the + 1. The inner `max` keeps the upper
    // bound from falling under the lower one, which `std::clamp` does not allow; a card wider than
    // the screen is aligned to its left edge.
    position.setX(
        std::clamp(position.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    position.setY(
        std::clamp(position.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return position;
}

void ClipboardInfoView::popUpAt(const QWidget *anchor)
{
    // The card takes its size before it is placed, so that the placing uses the size it shows at.
    adjustSize();
    // With no screen an invalid rectangle is passed, and `anchoredPosition` returns the spot above
    // the anchor unclamped.
    const QScreen *screen = anchor->screen();
    const QRect area(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    popup(anchoredPosition(area, size(), screen ? screen->availableGeometry() : QRect()));
}

void ClipboardInfoView::popup(const QPoint &globalPosition)
{
    // Repeated here because callers may use this function directly, without `popUpAt`. Moving
    // before showing lets the card appear in its place instead of jumping there.
    adjustSize();
    move(globalPosition);
    show();
    activateWindow();
    // Focus on the card itself lets `keyPressEvent` receive Escape.
    setFocus(Qt::PopupFocusReason);
}

void ClipboardInfoView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closing hides the card, so `dismissed` is emitted from `hideEvent` and not here.
        close();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Escape, a click elsewhere and a `hide` from code all end in this event, which makes it the one
// place that has to signal.
void ClipboardInfoView::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT dismissed();
}

void ClipboardInfoView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // `restyle` changes fonts and palettes of child widgets, whose change events go to them and
    // not to the card, so this does not loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

QString ClipboardInfoView::kindText() const
{
    return m_kind->text();
}

std::optional<QString> ClipboardInfoView::summaryText() const
{
    // `isHidden` reflects what `rebuild` set even while the card is off screen; `isVisible` would
    // be false for its children then.
    if (m_summary->isHidden())
        return std::nullopt;
    return m_summary->text();
}

QList<ClipboardInfoView::Statistic> ClipboardInfoView::statistics() const
{
    QList<Statistic> statistics;
    if (m_statistics->isHidden())
        return statistics;
    for (const detail::StatisticCell *cell : m_cells)
        statistics.append({cell->title(), cell->value(), cell->accessibleName()});
    return statistics;
}

QString ClipboardInfoView::sourceText() const
{
    return m_source->text();
}

bool ClipboardInfoView::showsSourceIcon() const
{
    return m_sourceIcon && !m_sourceIcon->isHidden();
}

QString ClipboardInfoView::capturedText() const
{
    return m_captured->text();
}

QString ClipboardInfoView::lastActivityText() const
{
    return m_lastActivity->text();
}

QString ClipboardInfoView::lastActivityToolTip() const
{
    return m_lastActivity->toolTip();
}

QString ClipboardInfoView::lastActivityRowToolTip() const
{
    // Index 2 is the "Last activity" title, the third `addRow` call in the constructor.
    return m_rowLabels.size() > 2 ? m_rowLabels[2]->toolTip() : QString();
}

QString ClipboardInfoView::reusedText() const
{
    return m_reused->text();
}

qreal ClipboardInfoView::statisticScale(int index) const
{
    // An index outside the cells yields full size. The result depends on the cell's current width,
    // so it is meaningful once the card has been laid out.
    return index >= 0 && index < m_cells.size() ? m_cells[index]->scale() : 1.0;
}

} // namespace lumetra
