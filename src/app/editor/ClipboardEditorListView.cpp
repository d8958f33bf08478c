/*
 * Turns mouse, keyboard and drag events on the list into signals that carry row identifiers or
 * positions, and leaves acting on them to the receivers. Dragged rows arrive as QUuid values and
 * are matched to the model's current row numbers only when the drop is handled. Drag enter, drag
 * move and drop share one acceptance check; an accepted drop is decoded, run through the move
 * calculation and then emitted.
 */
#include "app/editor/ClipboardEditorListView.h"

#include "app/editor/ClipboardEditorListModel.h"
#include "app/editor/ClipboardEditorRowDelegate.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

namespace lumetra {

ClipboardEditorListView::ClipboardEditorListView(ClipboardEditorListModel *model, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new ClipboardEditorRowDelegate(model, {}, this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // A sidebar: the rows lie on the column's own background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setUniformItemSizes(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    // Has to come after setDragDropMode(), which switches dragging on for the DragDrop mode.
    setDragEnabled(false);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
}

QSet<QUuid> ClipboardEditorListView::selectedIDs() const
{
    QSet<QUuid> ids;
    const QModelIndexList rows = selectionModel()->selectedRows();
    ids.reserve(rows.size());
    for (const QModelIndex &row : rows)
        ids.insert(m_model->item(row.row()).id);
    return ids;
}

QSet<QUuid> ClipboardEditorListView::clickedIDs(const QModelIndex &row) const
{
    if (!row.isValid())
        return {};
    // The default index means the root, the only parent the rows of a flat list have.
    if (selectionModel()->isRowSelected(row.row(), {}))
        return selectedIDs();
    return {m_model->item(row.row()).id};
}

std::optional<std::set<qsizetype>> ClipboardEditorListView::moveFor(const QList<QUuid> &ids,
                                                                    qsizetype destination) const
{
    // The sorted set makes the first and last elements the outer rows and collapses repeated
    // identifiers, so its size counts distinct rows.
    std::set<qsizetype> offsets;
    for (const QUuid &id : ids) {
        const std::optional<int> row = m_model->rowOf(id);
        if (!row)
            return std::nullopt;
        offsets.insert(*row);
    }
    const qsizetype count = m_model->rowCount();
    // A destination equal to the row count is valid and means after the last row.
    if (offsets.empty() || destination < 0 || destination > count)
        return std::nullopt;
    // The rows stay where they are when they form one run that the destination touches.
    const qsizetype first = *offsets.begin();
    const qsizetype last = *offsets.rbegin();
    // Rows 2, 3 and 4 give 4 - 2 + 1 = 3, the set's size, so they form one run and destinations 2
    // to 5 change nothing. Rows 2 and 4 give 3 against a size of 2, so even destination 3 is a
    // move, because it brings them together.
    const bool contiguous = last - first + 1 == qsizetype(offsets.size());
    if (contiguous && destination >= first && destination <= last + 1)
        return std::nullopt;
    return offsets;
}

QString ClipboardEditorListView::toolTipAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return {};
    const std::optional<ClipboardEditorRowBadge> &badge = m_model->presentation(index.row()).badge;
    // Both the badge's rectangle, derived from visualRect(), and the position are in viewport
    // coordinates.
    if (!badge || !ClipboardEditorRowDelegate::badgeRect(visualRect(index), *badge).contains(position))
        return {};
    return badge->toolTip;
}

bool ClipboardEditorListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        // Reporting the event as handled keeps the base class from showing a tooltip of its own,
        // also when there is no badge under the pointer.
        return true;
    }
    return QListView::viewportEvent(event);
}

void ClipboardEditorListView::mousePressEvent(QMouseEvent *event)
{
    // A right click shows a menu for the rows it names and leaves the selection as it is.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void ClipboardEditorListView::contextMenuEvent(QContextMenuEvent *event)
{
    QSet<QUuid> ids;
    QPoint at = event->globalPos();
    // A menu opened from the keyboard has no row under a pointer, so it takes the selection and
    // opens at the centre of the current row; without a current row it keeps the event's own
    // position.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        ids = selectedIDs();
        const QModelIndex current = currentIndex();
        if (current.isValid())
            at = viewport()->mapToGlobal(visualRect(current).center());
    } else {
        ids = clickedIDs(indexAt(viewport()->mapFromGlobal(event->globalPos())));
    }
    event->accept();
    if (!ids.isEmpty())
        Q_EMIT contextMenuRequested(ids, at);
}

void ClipboardEditorListView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Delete)) {
        event->accept();
        Q_EMIT deleteRequested();
        return;
    }
    QListView::keyPressEvent(event);
}

bool ClipboardEditorListView::acceptsDrag(const QDropEvent *event) const
{
    // Asks the model's drag flag, not the view's dragEnabled property, which the constructor turns
    // off.
    return m_model->isDragEnabled() && event->mimeData()->hasFormat(ClipboardEditorListModel::rowsMimeType);
}

void ClipboardEditorListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    QListView::dragEnterEvent(event);
}

void ClipboardEditorListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    QListView::dragMoveEvent(event);
}

void ClipboardEditorListView::dropEvent(QDropEvent *event)
{
    // Where the drop indicator stood: before the row under the pointer, after it, or at the end.
    const QModelIndex target = indexAt(event->position().toPoint());
    qsizetype destination = m_model->rowCount();
    if (target.isValid()) {
        const QRect rect = visualRect(target);
        // For row 3 with top 40 and height 20 the integer centre is 49: a pointer at 48 gives
        // destination 3, one at 49 gives 4.
        destination = event->position().y() < rect.center().y() ? target.row() : target.row() + 1;
    }
    // The base dropEvent() isn't called, so its cleanup happens here: scrolling stops, the
    // dragging state ends and the indicator is painted over. It precedes the early return so that
    // a refused drop is cleaned up too.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    const std::optional<QList<QUuid>> ids =
        acceptsDrag(event) ? ClipboardEditorListModel::decodeRows(event->mimeData()) : std::nullopt;
    if (!ids) {
        event->ignore();
        return;
    }
    // Accepted as a copy: the list's own rows move once the store has them in their new order, not
    // by the drag.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // A drop that would move nothing has still been accepted; it just emits no request.
    if (const std::optional<std::set<qsizetype>> offsets = moveFor(*ids, destination))
        Q_EMIT moveRequested(*offsets, destination);
}

} // namespace lumetra
