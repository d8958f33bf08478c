/*
 * Narrows the list model's rows by collection, identifiers, shortcut and protection, and keeps no
 * rows itself. Each setter stores one condition and has the proxy run filterAcceptsRow again,
 * which reads the conditions together with the list's rows. item and rowOf translate between the
 * view's row numbers and the list's, which differ once an earlier row is left out.
 */
#include "app/items/ClipboardHistoryFilter.h"

namespace lumetra {

ClipboardHistoryFilter::ClipboardHistoryFilter(ClipboardHistoryListModel *list, QObject *parent)
    : QSortFilterProxyModel(parent), m_list(list)
{
    // The list's order is the view's: nothing is sorted, and rows that change are checked again.
    setDynamicSortFilter(true);
    setSourceModel(list);
}

void ClipboardHistoryFilter::setCollection(ClipboardDataSource collection)
{
    if (collection == m_collection)
        return;
    m_collection = collection;
    invalidateRowsFilter();
}

void ClipboardHistoryFilter::setRequiresShortcut(bool required)
{
    if (required == m_requiresShortcut)
        return;
    m_requiresShortcut = required;
    invalidateRowsFilter();
}

void ClipboardHistoryFilter::setRequiresProtection(bool required)
{
    if (required == m_requiresProtection)
        return;
    m_requiresProtection = required;
    invalidateRowsFilter();
}

void ClipboardHistoryFilter::setIDs(std::optional<QSet<QUuid>> ids)
{
    if (ids == m_ids)
        return;
    m_ids = std::move(ids);
    invalidateRowsFilter();
}

ClipboardListItem ClipboardHistoryFilter::item(int row) const
{
    return m_list->item(mapToSource(index(row, 0)).row());
}

std::optional<int> ClipboardHistoryFilter::rowOf(const QUuid &id) const
{
    const std::optional<int> listed = m_list->rowOf(id);
    if (!listed)
        return std::nullopt;
    // A row the filter leaves out maps to an invalid index, so a clip can be in the list and still
    // give nothing here.
    const QModelIndex shown = mapFromSource(m_list->index(*listed));
    if (!shown.isValid())
        return std::nullopt;
    return shown.row();
}

bool ClipboardHistoryFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const ClipboardListRows &rows = m_list->rows();
    const bool snippet = rows.isSnippet(sourceRow);
    if (snippet != (m_collection == ClipboardDataSource::snippets))
        return false;
    if (m_ids && !m_ids->contains(rows.id(sourceRow)))
        return false;
    // History rows are accepted here whatever the two flags say; the whole item is asked for only
    // when a snippet has a flag to meet.
    if (!snippet || (!m_requiresShortcut && !m_requiresProtection))
        return true;
    const ClipboardListItem item = rows.at(sourceRow);
    if (m_requiresProtection && !item.record().isSecure)
        return false;
    if (m_requiresShortcut) {
        const std::optional<SnippetRecord> record = item.itemRecord.snippetRecord();
        if (!record || !record->shortcut)
            return false;
    }
    return true;
}

} // namespace lumetra
