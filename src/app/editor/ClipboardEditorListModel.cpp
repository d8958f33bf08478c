/*
 * Turns each new list of items into the removals, moves, insertions and change signals that lead
 * there from the rows held now, or into a reset when that takes too many steps. makeRow supplies
 * the shared, unchangeable rows, from m_made where an equal one is kept, and reindex then rebuilds
 * the positions that rowOf looks up. Painting and accessibility read the finished rows. For
 * dragging, mimeData writes identifiers in the form that decodeRows reads back.
 */
#include "app/editor/ClipboardEditorListModel.h"

#include <QMimeData>
#include <QSet>
#include <algorithm>

namespace lumetra {

const QString ClipboardEditorListModel::rowsMimeType = QStringLiteral("application/x-lumetra-editor-rows");

ClipboardEditorListModel::ClipboardEditorListModel(QObject *parent) : QAbstractListModel(parent) {}

// A kept row is reused only if the whole item is equal, not just its identifier. A changed item
// replaces the entry, while the old row lives on for as long as m_rows still points to it.
ClipboardEditorListModel::RowPointer ClipboardEditorListModel::makeRow(const ClipboardEditorListItem &item)
{
    if (const auto found = m_made.constFind(item.id); found != m_made.constEnd() && (*found)->item == item)
        return *found;
    RowPointer made = std::make_shared<const Row>(Row{item, ClipboardEditorRowPresentation::make(item)});
    m_made.insert(item.id, made);
    return made;
}

// A secure record has no subtitle line, whatever else holds; a snippet that needs no
// authentication has two; history items and the remaining snippets have one.
int ClipboardEditorListModel::subtitleLines(const ClipboardEditorListItem &item)
{
    if (item.clipboardItem && item.clipboardItem->record().isSecure)
        return 0;
    return !item.isHistoryItem() && !item.requiresAuthentication ? 2 : 1;
}

// Each identifier may occur once in the new rows, as rows are matched by it. From A B C D to B D A
// E: C is removed, leaving A B D; B and D move up together, giving B D A; A matches; E is
// inserted. That makes three edits, each a finished step that leaves the model valid for the
// views.
void ClipboardEditorListModel::setRows(const QList<ClipboardEditorListItem> &rows)
{
    QSet<QUuid> wanted;
    wanted.reserve(rows.size());
    for (const ClipboardEditorListItem &row : rows)
        wanted.insert(row.id);
    int edits = 0;

    // Rows that are gone, a run at a time from the end, so the positions before stay valid.
    for (qsizetype end = m_rows.size(); end > 0;) {
        if (wanted.contains(m_rows.at(end - 1)->item.id)) {
            --end;
            continue;
        }
        qsizetype first = end - 1;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1)->item.id))
            --first;
        // The edit past the limit is not begun, so the reset starts from a consistent state even
        // after 64 edits have been signalled.
        if (++edits > kMaxEdits) {
            reset(rows);
            return;
        }
        beginRemoveRows({}, int(first), int(end - 1));
        m_rows.remove(first, end - first);
        endRemoveRows();
        end = first;
    }

    // The rows left are all wanted: walk the new order, moving runs up and inserting new runs.
    QSet<QUuid> present;
    present.reserve(m_rows.size());
    for (const RowPointer &row : std::as_const(m_rows))
        present.insert(row->item.id);
    for (qsizetype i = 0; i < rows.size();) {
        // Rows before i already match the new order, and the steps below keep it so.
        if (i < m_rows.size() && m_rows.at(i)->item.id == rows.at(i).id) {
            ++i;
            continue;
        }
        if (++edits > kMaxEdits) {
            reset(rows);
            return;
        }
        if (present.contains(rows.at(i).id)) {
            // The wanted row is present, differs from the one at i and cannot lie before i, so the
            // search starts after i and ends at a match.
            qsizetype from = i + 1;
            while (m_rows.at(from)->item.id != rows.at(i).id)
                ++from;
            qsizetype count = 1;
            while (i + count < rows.size() && from + count < m_rows.size() &&
                   m_rows.at(from + count)->item.id == rows.at(i + count).id)
                ++count;
            // Both ends of the range are inclusive, and the target i lies before it, as a valid
            // move requires. The rotation brings the run to i and shifts the rows between down by
            // count, keeping their order.
            beginMoveRows({}, int(from), int(from + count - 1), {}, int(i));
            std::rotate(m_rows.begin() + i, m_rows.begin() + from, m_rows.begin() + from + count);
            endMoveRows();
            i += count;
        } else {
            qsizetype count = 1;
            while (i + count < rows.size() && !present.contains(rows.at(i + count).id))
                ++count;
            beginInsertRows({}, int(i), int(i + count - 1));
            QList<RowPointer> made;
            made.reserve(count);
            for (qsizetype k = i; k < i + count; ++k)
                made.append(makeRow(rows.at(k)));
            // One insertion opens the whole gap, so the rows behind it are shifted once and not
            // once per new row.
            m_rows.insert(i, count, RowPointer());
            std::move(made.begin(), made.end(), m_rows.begin() + i);
            endInsertRows();
            i += count;
        }
    }
    Q_ASSERT(m_rows.size() == rows.size());

    // Rows that stayed but whose value changed: made again, one change signal per run.
    for (qsizetype i = 0; i < rows.size();) {
        if (m_rows.at(i)->item == rows.at(i)) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        // Neighbouring changed rows are collected, so changes in rows 3, 4 and 5 give one signal
        // for 3 to 5.
        while (i < rows.size() && !(m_rows.at(i)->item == rows.at(i))) {
            m_rows[i] = makeRow(rows.at(i));
            ++i;
        }
        Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
    }
    // The positions are rebuilt after the signals above, so a slot that runs during them cannot
    // rely on rowOf yet; data already reads the new rows.
    reindex();
}

void ClipboardEditorListModel::reset(const QList<ClipboardEditorListItem> &rows)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (const ClipboardEditorListItem &row : rows)
        m_rows.append(makeRow(row));
    // Done before endResetModel, so that rowOf answers correctly when the views react to the
    // reset.
    reindex();
    ++m_resets;
    endResetModel();
}

void ClipboardEditorListModel::reindex()
{
    // Kept for as many rows as the list has shown at once: a search narrowed and widened again over
    // a long history shows the same rows, and making them anew (their dates' texts above all) is
    // what widening would otherwise spend its time on.
    m_mostRows = std::max(m_mostRows, m_rows.size());
    // With at most 1000 rows shown so far the limit is 8192 kept rows; with 10000 it is 20000.
    // Past it, only the rows shown now are kept.
    if (m_made.size() > 2 * std::max<qsizetype>(m_mostRows, 4096)) {
        m_made.clear();
        for (const RowPointer &row : std::as_const(m_rows))
            m_made.insert(row->item.id, row);
    }
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows.at(i)->item.id, int(i));
}

std::optional<int> ClipboardEditorListModel::rowOf(const QUuid &id) const
{
    const auto found = m_index.constFind(id);
    if (found == m_index.constEnd())
        return std::nullopt;
    return *found;
}

QList<QUuid> ClipboardEditorListModel::ids() const
{
    QList<QUuid> result;
    result.reserve(m_rows.size());
    for (const RowPointer &row : m_rows)
        result.append(row->item.id);
    return result;
}

int ClipboardEditorListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ClipboardEditorListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = *m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.item.name;
    // Subtitle lines and the badge become one phrase: "a" and "b" on two lines with the badge text
    // "c" read "a, b, c".
    case Qt::AccessibleDescriptionRole: {
        QStringList parts;
        if (row.shown.label.subtitle)
            parts.append(row.shown.label.subtitle->split(QLatin1Char('\n')));
        if (row.shown.badge)
            parts.append(row.shown.badge->accessibleText);
        return parts.join(QStringLiteral(", "));
    }
    case IdRole:
        return QVariant::fromValue(row.item.id);
    default:
        return {};
    }
}

Qt::ItemFlags ClipboardEditorListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the space outside the rows. Drops are allowed there and not on
    // a row, so a drag lands between rows.
    if (!index.isValid())
        return m_dragEnabled ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_dragEnabled)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList ClipboardEditorListModel::mimeTypes() const
{
    return {rowsMimeType};
}

QMimeData *ClipboardEditorListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.row() < m_rows.size())
            rows.append(index.row());
    }
    // A selection can list its indexes in any order, so they are sorted to carry the list's order,
    // and a row named twice is written once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray encoded;
    for (const int row : std::as_const(rows))
        encoded += m_rows.at(row)->item.id.toByteArray(QUuid::WithoutBraces).toUpper() + '\n';
    auto *data = new QMimeData;
    data->setData(rowsMimeType, encoded);
    return data;
}

// Accepts a payload whole or not at all: one line that is no identifier, or no identifier in
// total, gives nothing.
std::optional<QList<QUuid>> ClipboardEditorListModel::decodeRows(const QMimeData *data)
{
    if (!data || !data->hasFormat(rowsMimeType))
        return std::nullopt;
    const QByteArray encoded = data->data(rowsMimeType);
    // Far more than any list holds: a bigger payload is not ours.
    if (encoded.size() > 64 * 1024 * 1024)
        return std::nullopt;
    QList<QUuid> ids;
    // mimeData ends each line with a newline, so the split leaves an empty last piece, which is
    // skipped.
    for (const QByteArray &line : encoded.split('\n')) {
        if (line.isEmpty())
            continue;
        const QUuid id = QUuid::fromString(QLatin1String(line));
        if (id.isNull())
            return std::nullopt;
        ids.append(id);
    }
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

Qt::DropActions ClipboardEditorListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions ClipboardEditorListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

} // namespace lumetra
