#pragma once
// The list of the editor's list column: rows painted by ClipboardEditorRowDelegate over a
// ClipboardEditorListModel, several selectable at once. It turns the person's gestures into
// requests and decides nothing about the editor: a right click asks for the menu of the rows it
// names and never changes the selection; the Delete key asks to delete the selection; a drop of
// our own rows asks to move them, as the visible positions of the moved rows and the position
// before which they go (counted before they are taken out). A drop of anything else, or one that
// would leave every row where it is, asks nothing.
//
// Threading: GUI thread only.
#include <QListView>
#include <QSet>
#include <QUuid>
#include <set>

namespace lumetra {

class ClipboardEditorListModel;
class ClipboardEditorRowDelegate;

class ClipboardEditorListView : public QListView {
    Q_OBJECT
public:
    explicit ClipboardEditorListView(ClipboardEditorListModel *model, QWidget *parent = nullptr);

    ClipboardEditorListModel *listModel() const { return m_model; }
    ClipboardEditorRowDelegate *rowDelegate() const { return m_delegate; }
    // The identifiers of the selected rows.
    QSet<QUuid> selectedIDs() const;
    // The rows a right click on `row` names: the whole selection when it holds that row, else that
    // row alone; none off the rows.
    QSet<QUuid> clickedIDs(const QModelIndex &row) const;
    // The move a drop of `ids` before the visible position `destination` asks for: the positions of
    // the moved rows; nothing when a row is not in the list or every row would stay in its place.
    // The tooltip at a point of the viewport: the action of the shortcut whose badge is there.
    QString toolTipAt(const QPoint &position) const;
    std::optional<std::set<qsizetype>> moveFor(const QList<QUuid> &ids, qsizetype destination) const;

    void keyboardSearch(const QString &) override {}

Q_SIGNALS:
    void contextMenuRequested(const QSet<QUuid> &ids, const QPoint &globalPosition);
    void deleteRequested();
    void moveRequested(const std::set<qsizetype> &offsets, qsizetype destination);

protected:
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool acceptsDrag(const QDropEvent *event) const;

    ClipboardEditorListModel *m_model;
    ClipboardEditorRowDelegate *m_delegate;
};

} // namespace lumetra
