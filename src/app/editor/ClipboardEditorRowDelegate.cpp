/*
 * Measures and paints the rows of the editor's list. The static rectangle functions build on each
 * other: rowRect() takes off the list's padding, badgeRect() places the badge at the row's end,
 * and labelRect() ends the label in front of it. paint() uses the same functions, so a caller
 * asking where a badge lies gets the place where it was drawn.
 */
#include "app/editor/ClipboardEditorRowDelegate.h"

#include "app/editor/ClipboardEditorListModel.h"
#include "app/ui/PanelStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

ClipboardEditorRowDelegate::ClipboardEditorRowDelegate(ClipboardEditorListModel *model, IconOf icon, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_icon(std::move(icon))
{}

QFont ClipboardEditorRowDelegate::badgeFont()
{
    return panel::systemFont(11, QFont::Medium);
}

QRect ClipboardEditorRowDelegate::rowRect(const QRect &itemRect)
{
    return itemRect.adjusted(kListPadding, 0, -kListPadding, 0);
}

QRect ClipboardEditorRowDelegate::badgeRect(const QRect &itemRect, const ClipboardEditorRowBadge &badge)
{
    const QFontMetrics metrics(badgeFont());
    const QSize size(metrics.horizontalAdvance(badge.text) + 1, metrics.height());
    const QRect row = rowRect(itemRect).adjusted(kRowHorizontalPadding, 0, -kRowHorizontalPadding, 0);
    // QRect::right() is the last pixel inside, hence the + 1. An item 300 wide and 40 high at 0,0
    // gives a padded row from 14 to 285; a badge of 50 by 14 then starts at x = 286 - 50 = 236 and
    // y = 13.
    return QRect(QPoint(row.right() + 1 - size.width(), row.top() + (row.height() - size.height()) / 2), size);
}

QRect ClipboardEditorRowDelegate::labelRect(const QRect &itemRect, const std::optional<ClipboardEditorRowBadge> &badge)
{
    QRect label = rowRect(itemRect).adjusted(kRowHorizontalPadding, kRowVerticalPadding, -kRowHorizontalPadding,
                                             -kRowVerticalPadding);
    // For a badge starting at 236 the label's last pixel is 236 - 8 - 1 = 227, which leaves the 8
    // pixels from 228 to 235 free.
    if (badge)
        label.setRight(badgeRect(itemRect, *badge).left() - kBadgeSpacing - 1);
    return label;
}

QSize ClipboardEditorRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Asked for every row when the list is laid out: the height follows from the subtitle's line
    // count alone, which needs none of the row's texts.
    static thread_local QList<int> heights;
    if (heights.isEmpty()) {
        // Filled on a thread's first call, indexed by line count. A subtitle of three lines would
        // need a larger table, since at() requires a valid index.
        for (int lines = 0; lines <= 2; ++lines)
            heights.append(ClipboardItemLabel::heightWithSubtitleLines(lines) + 2 * kRowVerticalPadding);
    }
    const int lines = ClipboardEditorListModel::subtitleLines(m_model->item(index.row()));
    return {1, heights.at(lines)};
}

void ClipboardEditorRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const ClipboardEditorRowPresentation &shown = m_model->presentation(index.row());
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // An emphasised selection: the list holds the keyboard focus in the active window.
    const bool emphasised =
        selected && option.state.testFlag(QStyle::State_Active) && option.state.testFlag(QStyle::State_HasFocus);
    // A copy, so the changes for an emphasised row stay within this call.
    QPalette palette = option.palette;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rowRect(option.rect)), kRowRadius, kRowRadius);
        // Without keyboard focus the selection is a faint tint of the text colour, and the normal
        // text colours stay in use on it.
        const QColor fill = emphasised ? palette.color(QPalette::Active, QPalette::Highlight)
                                       : panel::withOpacity(panel::primaryLabelColor(palette), 0.12);
        painter->fillPath(shape, fill);
        if (emphasised) {
            const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
            // The label and the badge below take their colours from this palette, so both follow
            // the highlight. setColor() without a group writes every colour group.
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::Window, palette.color(QPalette::Active, QPalette::Highlight));
        }
    }

    const ClipboardItemLabel &label = shown.label;
    // label.sourceApp is dereferenced only when the label asks for that kind of icon and an icon
    // source is set; otherwise a null pixmap is passed on.
    const QPixmap appIcon =
        label.icon() == ClipboardItemLabel::Icon::sourceApp && m_icon ? m_icon(label.sourceApp->bundleID) : QPixmap();
    label.paint(painter, labelRect(option.rect, shown.badge), palette, appIcon, emphasised);

    if (shown.badge) {
        painter->setFont(badgeFont());
        painter->setPen(panel::secondaryLabelColor(palette));
        painter->drawText(badgeRect(option.rect, *shown.badge), Qt::AlignCenter | Qt::TextSingleLine,
                          shown.badge->text);
    }
    painter->restore();
}

} // namespace lumetra
