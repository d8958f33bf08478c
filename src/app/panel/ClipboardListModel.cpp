/*
 * Maps the rows of a search onto list-model rows, adds section headers while the history is
 * searched, and keeps the row count in step with the search. A new result runs a full reset around
 * layOut, which sets the header positions and the count that the lookups read. Edits in place
 * arrive through the connections made in followEdits, as a begin call before the search changes
 * its rows and an end call after, and the rebuild that follows them is skipped once. The clips
 * themselves are read from the search, so the row arithmetic has to agree with it whenever views
 * are told of a change.
 */
#include "app/panel/ClipboardListModel.h"

#include "app/clipboard/ClipboardSearchModel.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/SourceAppIcons.h"
#include "platform/support/Errors.h"

#include <algorithm>

namespace lumetra {

ClipboardListModel::ClipboardListModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(&m_icons, &SourceAppPixmaps::loaded, this, &ClipboardListModel::iconLoaded);
}

ClipboardListModel::~ClipboardListModel() = default;

ClipboardSearchModel *ClipboardListModel::search() const
{
    return m_search;
}

// The old connections go first, so that a former search can no longer drive the rows. The closing
// rebuild also runs for a null search and leaves the list empty.
void ClipboardListModel::setSearch(ClipboardSearchModel *search)
{
    if (search == m_search)
        return;
    disconnect(m_itemsConnection);
    disconnect(m_rowsConnection);
    for (const QMetaObject::Connection &connection : std::as_const(m_editConnections))
        disconnect(connection);
    m_editConnections.clear();
    m_search = search;
    if (search) {
        followEdits(search);
        m_itemsConnection = connect(search, &ClipboardSearchModel::itemsChanged, this, &ClipboardListModel::rebuild);
        // Rows that took their metadata are drawn anew (their badges read it).
        m_rowsConnection = connect(search, &ClipboardSearchModel::rowsUpdated, this, [this] {
            // With no rows the last index would be index(-1), which is invalid and must not go
            // into dataChanged.
            if (m_rowCount > 0)
                Q_EMIT dataChanged(index(0), index(m_rowCount - 1));
        });
    }
    // A flag left over from the former search would make rebuild return early and keep the old
    // count and headers.
    m_followedEdits = false;
    rebuild();
}

void ClipboardListModel::setIcons(SourceAppIcons *icons, const CancellationToken &lifetime)
{
    m_icons.reset(icons, lifetime);
}

bool ClipboardListModel::isTypedText(const ClipboardListItem &item)
{
    return item.id() == ClipboardRecord::typedTextID();
}

// Each pair of signals brackets one change of the search's rows. The count changes before
// endInsertRows or endRemoveRows, because these notify the views at once and the views then ask
// rowCount.
void ClipboardListModel::followEdits(ClipboardSearchModel *search)
{
    ClipboardRowEdits *edits = search->rowEdits();
    m_editConnections = {
        connect(edits, &ClipboardRowEdits::editsAboutToBegin, this,
                [this] {
                    m_followedEdits = true;
                    // The single-row signals use the search's positions as model rows, which holds
                    // only without headers. A searched history is reset even when it has no
                    // headers yet, since the first row put into an empty result brings one.
                    m_resettingForEdits =
                        !m_headerRows.isEmpty() ||
                        (m_search->source() == ClipboardDataSource::history && !m_search->snapshot().query.isEmpty());
                    if (m_resettingForEdits)
                        beginResetModel();
                }),
        connect(edits, &ClipboardRowEdits::editsFinished, this,
                [this] {
                    if (std::exchange(m_resettingForEdits, false)) {
                        // The headers are laid out from the edited rows while the reset is still
                        // open, so views see the old layout or the new one, not a mix.
                        layOut();
                        endResetModel();
                    }
                }),
        connect(edits, &ClipboardRowEdits::rowAboutToBeInserted, this,
                [this](int row) {
                    if (!m_resettingForEdits)
                        beginInsertRows({}, row, row);
                }),
        connect(edits, &ClipboardRowEdits::rowInserted, this,
                [this] {
                    if (m_resettingForEdits)
                        return;
                    ++m_rowCount;
                    endInsertRows();
                }),
        connect(edits, &ClipboardRowEdits::rowsAboutToBeAppended, this,
                [this](int first, int last) {
                    if (!m_resettingForEdits)
                        beginInsertRows({}, first, last);
                }),
        connect(edits, &ClipboardRowEdits::rowsAppended, this,
                [this] {
                    if (m_resettingForEdits)
                        return;
                    // Without headers the model has as many rows as the search, so the size is the
                    // count.
                    m_rowCount = int(m_search->items().size());
                    endInsertRows();
                }),
        connect(edits, &ClipboardRowEdits::rowAboutToBeRemoved, this,
                [this](int row) {
                    if (!m_resettingForEdits)
                        beginRemoveRows({}, row, row);
                }),
        connect(edits, &ClipboardRowEdits::rowRemoved, this,
                [this] {
                    if (m_resettingForEdits)
                        return;
                    --m_rowCount;
                    endRemoveRows();
                }),
        connect(edits, &ClipboardRowEdits::rowAboutToBeMoved, this,
                [this](int from, int destination) {
                    // The destination follows Qt's rule: the row before which the moved one lands,
                    // counted before the move. Taking row 1 to just below row 3 needs destination
                    // 4; 1 or 2 would be refused as no move.
                    if (!m_resettingForEdits)
                        beginMoveRows({}, from, from, {}, destination);
                }),
        connect(edits, &ClipboardRowEdits::rowMoved, this,
                [this] {
                    if (!m_resettingForEdits)
                        endMoveRows();
                }),
        connect(edits, &ClipboardRowEdits::rowChanged, this,
                [this](int row) {
                    if (!m_resettingForEdits)
                        Q_EMIT dataChanged(index(row), index(row));
                }),
    };
}

void ClipboardListModel::rebuild()
{
    // Rows followed edit by edit are in place already.
    if (std::exchange(m_followedEdits, false))
        return;
    beginResetModel();
    layOut();
    endResetModel();
}

// Must run inside a model reset, as it changes the count without any other notice. With two
// snippets, three history items and the typed-text row, the headers land on rows 0, 3 and 7 and
// the count is 6 + 3 = 9.
void ClipboardListModel::layOut()
{
    m_headerRows.clear();
    m_headerTexts.clear();
    m_rowCount = 0;
    if (m_search) {
        const ClipboardListRows &items = m_search->items();
        // Sections only while the history is searched: the history then lists the matching
        // snippets, the matching history items and the typed-text row last.
        if (m_search->source() == ClipboardDataSource::history && !m_search->snapshot().query.isEmpty()) {
            for (qsizetype index = 0; index < items.size(); ++index) {
                const bool typedText = items.isTypedText(index);
                const bool snippet = items.isSnippet(index);
                if (index == 0 || typedText || items.isSnippet(index - 1) != snippet) {
                    // The headers placed so far push this one down: the first history item at
                    // index 2, after one header, gives row 3.
                    m_headerRows.append(int(index) + int(m_headerRows.size()));
                    m_headerTexts.append(typedText ? strings::text("Typed Text")
                                         : snippet ? strings::text("Snippets")
                                                   : strings::text("History"));
                }
            }
        }
        m_rowCount = int(items.size() + m_headerRows.size());
    }
}

int ClipboardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

bool ClipboardListModel::isHeader(int row) const
{
    return m_headerRows.contains(row);
}

QString ClipboardListModel::headerText(int row) const
{
    // Both header lists are filled together in layOut, so a position in one is valid in the other.
    const qsizetype at = m_headerRows.indexOf(row);
    return at < 0 ? QString() : m_headerTexts[at];
}

std::optional<int> ClipboardListModel::itemIndex(int row) const
{
    if (row < 0 || row >= m_rowCount || isHeader(row))
        return std::nullopt;
    // The number of headers above the row is what separates it from its index. With headers at 0,
    // 3 and 7, row 5 has two above it and shows index 3.
    const auto before = std::lower_bound(m_headerRows.cbegin(), m_headerRows.cend(), row);
    return row - int(before - m_headerRows.cbegin());
}

std::optional<ClipboardListItem> ClipboardListModel::item(int row) const
{
    const std::optional<int> index = itemIndex(row);
    // The search pointer clears itself when the search is destroyed, while the row count stays
    // until the next layout; both checks keep such a row from being read.
    if (!index || !m_search || *index >= m_search->items().size())
        return std::nullopt;
    return m_search->items().at(*index);
}

std::optional<int> ClipboardListModel::rowOf(const QUuid &id) const
{
    if (!m_search)
        return std::nullopt;
    const std::optional<qsizetype> found = m_search->items().indexOf(id);
    if (!found)
        return std::nullopt;
    int row = int(*found);
    // Undoes itemIndex. Index 3 with headers at 0, 3 and 7 becomes 4, then 5, and stops before 7.
    // The headers must be in ascending order, since each one passed shifts the row that the next
    // is compared with.
    for (const int header : m_headerRows) {
        if (header <= row)
            ++row;
    }
    return row;
}

QVariant ClipboardListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return {};
    const int row = index.row();
    switch (role) {
    case IsHeaderRole:
        return isHeader(row);
    case ItemIndexRole:
        if (const std::optional<int> at = itemIndex(row))
            return *at;
        return {};
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (isHeader(row))
            return headerText(row);
        if (const std::optional<ClipboardListItem> shown = item(row))
            return shown->title();
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags ClipboardListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headers are neither selectable nor clickable.
    return isHeader(index.row()) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QPixmap ClipboardListModel::sourceIcon(const QString &bundleID)
{
    return m_icons.pixmap(bundleID);
}

} // namespace lumetra
