#pragma once
// Paints the rows of the editor's list from what each row shows (ClipboardEditorRowPresentation,
// made when the row arrived): the selection as a rounded highlight, the row label, and a snippet's
// shortcut badge at the end at its natural width, which the label gives way to.
//
// Threading: GUI thread only.
#include "app/editor/ClipboardEditorRowPresentation.h"

#include <QStyledItemDelegate>
#include <functional>

namespace lumetra {

class ClipboardEditorListModel;

class ClipboardEditorRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using IconOf = std::function<QPixmap(const QString &bundleID)>;

    // The editor list's spacing, in pixels: above and below each row, between the label and the badge.
    static constexpr int kRowVerticalPadding = 6;
    static constexpr int kRowHorizontalPadding = 8;
    static constexpr int kListPadding = 6;
    static constexpr int kBadgeSpacing = 8;
    static constexpr int kRowRadius = 6;

    ClipboardEditorRowDelegate(ClipboardEditorListModel *model, IconOf icon, QObject *parent = nullptr);

    // Where the loaded icons of source applications come from (none: the generic symbol).
    void setIconSource(IconOf icon) { m_icon = std::move(icon); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QFont badgeFont();
    // The row's own rectangle inside the item rectangle the view gives (the list's padding off).
    static QRect rowRect(const QRect &itemRect);
    // Where the badge and the label go in a row's item rectangle.
    static QRect badgeRect(const QRect &itemRect, const ClipboardEditorRowBadge &badge);
    static QRect labelRect(const QRect &itemRect, const std::optional<ClipboardEditorRowBadge> &badge);

private:
    ClipboardEditorListModel *m_model;
    IconOf m_icon;
};

} // namespace lumetra
