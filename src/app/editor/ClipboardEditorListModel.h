#pragma once
// The rows of the editor's list as an item model: a copy of the editor model's visible rows, each
// with what it shows made once when the row arrives (ClipboardEditorRowPresentation), so painting
// never reads the editor model. setRows brings the copy in line with new rows by difference:
// removals, moves and insertions of row ranges, and a change signal for a row whose value changed,
// so the view keeps its selection, scroll position and focus across reloads. Only when the rows
// differ in many scattered places (a new search over a long history) is the model reset instead.
//
// Rows are dragged as the identifiers of the dragged rows under our own MIME type; the model only
// encodes and decodes them, the list decides what a drop does.
//
// Threading: GUI thread only.
#include "app/editor/ClipboardEditorRowPresentation.h"
#include "app/items/ClipboardEditorListItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>
#include <memory>
#include <optional>

class QMimeData;

namespace lumetra {

class ClipboardEditorListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The MIME type of dragged rows: their identifiers, one per line, in list order.
    static const QString rowsMimeType;
    // Above this many separate removals, moves and insertions the model resets instead.
    static constexpr int kMaxEdits = 64;

    enum Role {
        // The row's identifier (QUuid).
        IdRole = Qt::UserRole + 1,
    };

    explicit ClipboardEditorListModel(QObject *parent = nullptr);

    // Makes the rows `rows`, by difference from the current ones.
    void setRows(const QList<ClipboardEditorListItem> &rows);
    // Whether rows may be dragged (the collection can be reordered now).
    void setDragEnabled(bool enabled) { m_dragEnabled = enabled; }
    bool isDragEnabled() const { return m_dragEnabled; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    const ClipboardEditorListItem &item(int row) const { return m_rows.at(row)->item; }
    const ClipboardEditorRowPresentation &presentation(int row) const { return m_rows.at(row)->shown; }
    // The number of subtitle lines of a row, known without its presentation's texts.
    static int subtitleLines(const ClipboardEditorListItem &item);
    // The row showing `id`.
    std::optional<int> rowOf(const QUuid &id) const;
    QList<QUuid> ids() const;

    // The identifiers a drag carried; nothing for data of another kind or that does not parse.
    static std::optional<QList<QUuid>> decodeRows(const QMimeData *data);

    // How many times the rows were replaced by a reset (for tests and benchmarks).
    int resets() const { return m_resets; }

private:
    struct Row {
        ClipboardEditorListItem item;
        ClipboardEditorRowPresentation shown;
    };
    // Rows are held by pointer: removing or moving a range of a long list moves pointers only.
    using RowPointer = std::shared_ptr<const Row>;
    // The row of `item`: the one made before for an equal row (a search narrowing and widening
    // again shows the same rows), else made now.
    RowPointer makeRow(const ClipboardEditorListItem &item);
    void reset(const QList<ClipboardEditorListItem> &rows);
    void reindex();

    QList<RowPointer> m_rows;
    QHash<QUuid, int> m_index;
    // Rows made lately, shown or not, by identifier; cut back to the shown ones when it grows past
    // twice the most rows shown at once.
    QHash<QUuid, RowPointer> m_made;
    qsizetype m_mostRows = 0;
    bool m_dragEnabled = false;
    int m_resets = 0;
};

} // namespace lumetra
