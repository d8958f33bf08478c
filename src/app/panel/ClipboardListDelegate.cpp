/*
 * Sizes and paints the rows and section headers of the clip list, and decides which key hint a row
 * shows as its badge. Row content comes from the model, while selection, badge and application
 * icons come through the two callbacks given to the constructor. Painting goes from the highlight
 * to the label to the badge, and the static rectangle functions give all of them the same
 * geometry. Row heights are cached until `invalidateSizes` clears them.
 */
#include "app/panel/ClipboardListDelegate.h"

#include "app/items/ClipboardItemAction.h"
#include "app/panel/ClipboardListModel.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

// The first rule that holds wins, so a row has one badge at most. Typing outranks the number hint,
// which outranks Return. A selected row with Ctrl held, nothing to type and no number shows none.
std::optional<ClipboardListBadge> clipboardListBadge(const ClipboardBadgeFacts &facts)
{
    if (facts.isBlocked)
        return std::nullopt;
    // The details may still be those of another row, so they count only when they belong to this
    // one; otherwise the badge would offer to type content the row does not have.
    if (facts.isSelected && facts.isCommandOnlyPressed && facts.detailsBelongToRow && facts.hasTypingContent) {
        // The in-app Command is Ctrl: "Ctrl+Return", as the menus show it.
        return ClipboardListBadge{shortcut(ClipboardItemAction::typeText)->displayText(),
                                  help(ClipboardItemAction::typeText)};
    }
    if (facts.numberHint)
        return ClipboardListBadge{*facts.numberHint, strings::text("Press %1 to copy").arg(*facts.numberHint)};
    if (facts.isSelected && !facts.isCommandOnlyPressed)
        return ClipboardListBadge{QStringLiteral("↩"), strings::text("Press Return to copy")};
    return std::nullopt;
}

// Increased contrast is tested first and so overrides the light and dark cases. The colour is
// translucent: whoever needs the resulting background must lay it over the window colour, as
// `paint` does.
QColor clipboardRowHighlight(const QPalette &palette, bool increasedContrast)
{
    if (increasedContrast)
        return panel::withOpacity(panel::primaryLabelColor(palette), 0.25);
    if (panel::isDark(palette))
        return panel::withOpacity(Qt::white, 0.14);
    return panel::withOpacity(Qt::black, 0.08);
}

ClipboardListDelegate::ClipboardListDelegate(ClipboardListModel *model, StateOf state, IconOf icon, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_state(std::move(state)), m_icon(std::move(icon))
{}

void ClipboardListDelegate::invalidateSizes()
{
    // Zero means not measured. `sizeHint` tests only the row height and then measures all three,
    // so they must be cleared together, and a change of font shows in the heights only after this
    // call.
    m_rowHeight = m_rowWithSubtitleHeight = m_headerHeight = 0;
}

QFont ClipboardListDelegate::badgeFont()
{
    return panel::systemFont(11, QFont::Medium);
}

QFont ClipboardListDelegate::headerFont()
{
    QFont font = panel::styleFont(panel::TextStyle::caption);
    font.setWeight(QFont::DemiBold);
    return font;
}

ClipboardItemLabel ClipboardListDelegate::labelFor(const ClipboardListItem &item)
{
    ClipboardItemLabel label;
    label.title = item.title();
    label.sourceApp = item.sourceApp;
    label.isSnippet = item.isSnippet();
    label.isTypedText = ClipboardListModel::isTypedText(item);
    // Rows of this list never show the marker for unsaved changes.
    label.isDirty = false;
    label.requiresAuthentication = item.record().isSecure;
    label.subtitle = item.subtitle();
    return label;
}

QRect ClipboardListDelegate::rowRect(const QRect &itemRect)
{
    return itemRect.adjusted(kListPadding, 0, -kListPadding, 0);
}

QRect ClipboardListDelegate::badgeRect(const QRect &itemRect, const ClipboardListBadge &badge)
{
    const QFontMetrics metrics(badgeFont());
    // The text gets 4 px at each side and 2 px above and below: 40 by 14 becomes 48 by 18. The
    // badge ends where the row's inner padding begins and is centred vertically.
    const QSize size(metrics.horizontalAdvance(badge.text) + 2 * 4, metrics.height() + 2 * 2);
    const QRect row = rowRect(itemRect).adjusted(kRowHorizontalPadding, 0, -kRowHorizontalPadding, 0);
    return QRect(QPoint(row.right() + 1 - size.width(), row.top() + (row.height() - size.height()) / 2), size);
}

QRect ClipboardListDelegate::labelRect(const QRect &itemRect, const std::optional<ClipboardListBadge> &badge)
{
    QRect label = rowRect(itemRect).adjusted(kRowHorizontalPadding, kRowVerticalPadding, -kRowHorizontalPadding,
                                             -kRowVerticalPadding);
    if (badge)
        label.setRight(badgeRect(itemRect, *badge).left() - kBadgeSpacing - 1);
    return label;
}

QSize ClipboardListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Asked for every row when the list is laid out: the heights are measured once per font.
    if (m_rowHeight == 0) {
        m_rowHeight = ClipboardItemLabel::height(false) + 2 * kRowVerticalPadding;
        m_rowWithSubtitleHeight = ClipboardItemLabel::height(true) + 2 * kRowVerticalPadding;
        // `paint` moves the header's text down by the same top padding, so the two must change
        // together.
        m_headerHeight = kHeaderTopPadding + QFontMetrics(headerFont()).height();
    }
    const int row = index.row();
    // The width is only a placeholder, as painting takes its geometry from `option.rect`.
    if (m_model->isHeader(row))
        return {1, m_headerHeight};
    const std::optional<ClipboardListItem> item = m_model->item(row);
    // Only a snippet with content text has a subtitle; asking a history row costs nothing.
    const bool hasSubtitle = item && item->isSnippet() && item->subtitle().has_value();
    return {1, hasSubtitle ? m_rowWithSubtitleHeight : m_rowHeight};
}

void ClipboardListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    const QPalette &palette = option.palette;
    // Headers are handled first and return, so the code below deals only with clips.
    if (m_model->isHeader(row)) {
        painter->save();
        painter->setFont(headerFont());
        painter->setPen(panel::secondaryLabelColor(palette));
        const QRect text =
            rowRect(option.rect).adjusted(kRowHorizontalPadding, kHeaderTopPadding, -kRowHorizontalPadding, 0);
        painter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(painter->font()).elidedText(m_model->headerText(row), Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    const std::optional<ClipboardListItem> item = m_model->item(row);
    if (!item)
        return;
    // Called without a test, so a state callback is required, whereas the icon callback may be
    // empty.
    const RowState state = m_state(row);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The row's texts take their colours from the fill they stand on.
    QPalette rowPalette = palette;
    if (state.isSelected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rowRect(option.rect)), kRowRadius, kRowRadius);
        const QColor highlight = clipboardRowHighlight(palette, panel::kIncreasedContrast);
        painter->fillPath(shape, highlight);
        // Only the copy is changed. Its window colour becomes the solid result of the highlight
        // over the list's background, so that label colours derived from it suit the selected row.
        rowPalette.setColor(QPalette::Window, panel::laidOver(highlight, palette.color(QPalette::Window)));
    }

    const ClipboardItemLabel label = labelFor(*item);
    // The icon is asked for only when the label will show it, and that case guarantees that
    // `sourceApp` is set. A null pixmap makes the label draw a symbol instead.
    const QPixmap appIcon =
        label.icon() == ClipboardItemLabel::Icon::sourceApp && m_icon ? m_icon(label.sourceApp->bundleID) : QPixmap();
    // The highlight is no system selection: the snippet symbol keeps its accent colour.
    label.paint(painter, labelRect(option.rect, state.badge), rowPalette, appIcon, false);

    if (state.badge) {
        // Computed from the same badge that `labelRect` received, so the title ends before it.
        const QRect badge = badgeRect(option.rect, *state.badge);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(badge), 6, 6);
        const QColor fill = panel::withOpacity(panel::primaryLabelColor(palette), 0.08);
        painter->fillPath(shape, fill);
        painter->setFont(badgeFont());
        // Both fills are translucent, so the text is judged against the badge's fill laid over the
        // row's background. On a selected row that means window, highlight and badge fill
        // together.
        painter->setPen(panel::legibleOn(panel::secondaryLabelColor(rowPalette),
                                         panel::laidOver(fill, rowPalette.color(QPalette::Window)),
                                         panel::primaryLabelColor(palette)));
        painter->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, state.badge->text);
    }
    painter->restore();
}

} // namespace lumetra
