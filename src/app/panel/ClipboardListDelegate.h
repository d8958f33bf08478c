#pragma once
// Paints the rows of the panel's list: section headers, and rows of a clip (the label, the
// highlight of the selected row, the shortcut badge at the end). Also the pure rules of the list's
// look: which badge a row shows and the selected row's highlight colour.
//
// Threading: GUI thread only.
#include "app/panel/ClipboardItemLabel.h"

#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace lumetra {

class ClipboardListModel;
struct ClipboardListItem;

// The small key hint at the end of a row, with the label that is its tooltip and accessible name.
struct ClipboardListBadge {
    QString text;
    QString label;
    bool operator==(const ClipboardListBadge &) const = default;
};

// What decides a row's badge.
struct ClipboardBadgeFacts {
    bool isSelected = false;
    // Ctrl alone is held.
    bool isCommandOnlyPressed = false;
    bool isBlocked = false;
    // The model's number hint for the row ("Ctrl+1" …), nothing when it has none.
    std::optional<QString> numberHint;
    // The search's loaded details belong to this row.
    bool detailsBelongToRow = false;
    bool hasTypingContent = false;
};

// First match wins: the Type Text shortcut on the selected row while Ctrl alone is held (when its
// details are loaded and it can be typed); the number hint; "↩" on the selected row while Ctrl is
// not held; else nothing. A blocked model shows none.
std::optional<ClipboardListBadge> clipboardListBadge(const ClipboardBadgeFacts &facts);

// The fill of the selected row: the primary colour at 0.25 in increased contrast, else white at
// 0.14 in a dark appearance and black at 0.08 in a light one.
QColor clipboardRowHighlight(const QPalette &palette, bool increasedContrast);

class ClipboardListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct RowState {
        bool isSelected = false;
        std::optional<ClipboardListBadge> badge;
    };
    using StateOf = std::function<RowState(int row)>;
    using IconOf = std::function<QPixmap(const QString &bundleID)>;

    // The list's paddings, in pixels.
    static constexpr int kRowVerticalPadding = 6;
    static constexpr int kRowHorizontalPadding = 10;
    static constexpr int kListPadding = 8;
    static constexpr int kBadgeSpacing = 8;
    static constexpr int kHeaderTopPadding = 6;
    static constexpr int kRowRadius = 10;

    ClipboardListDelegate(ClipboardListModel *model, StateOf state, IconOf icon, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Forgets the sizes measured from the fonts (after a font change).
    void invalidateSizes();

    // The label of a row of the panel's list.
    static ClipboardItemLabel labelFor(const ClipboardListItem &item);
    // The row's own rectangle inside the item rectangle the view gives (the list's padding off).
    static QRect rowRect(const QRect &itemRect);
    // Where the badge and the label go in a row's item rectangle.
    static QRect badgeRect(const QRect &itemRect, const ClipboardListBadge &badge);
    static QRect labelRect(const QRect &itemRect, const std::optional<ClipboardListBadge> &badge);
    static QFont badgeFont();
    static QFont headerFont();

private:
    ClipboardListModel *m_model;
    StateOf m_state;
    IconOf m_icon;
    mutable int m_rowHeight = 0;
    mutable int m_rowWithSubtitleHeight = 0;
    mutable int m_headerHeight = 0;
};

} // namespace lumetra
