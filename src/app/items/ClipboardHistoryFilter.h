#pragma once
// A view of the one list of stored clips (ClipboardHistoryListModel) that lets through the rows of
// one collection, and of those the snippets with a shortcut or protected ones when asked, and the
// rows a search found when it is given their identifiers. The order stays the list's; a change of
// the list reaches the view as the same inserted, moved and removed rows, never as a reset.
//
// Threading: GUI thread only.
#include "app/items/ClipboardHistoryListModel.h"
#include "core/model/ClipboardDataSource.h"

#include <QSet>
#include <QSortFilterProxyModel>
#include <QUuid>
#include <optional>

namespace lumetra {

class ClipboardHistoryFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    // Lets through every history row of `list` until told otherwise.
    explicit ClipboardHistoryFilter(ClipboardHistoryListModel *list, QObject *parent = nullptr);

    ClipboardHistoryListModel *list() const { return m_list; }

    ClipboardDataSource collection() const { return m_collection; }
    void setCollection(ClipboardDataSource collection);
    // Snippets only: rows without a shortcut, or without protection, are left out.
    bool requiresShortcut() const { return m_requiresShortcut; }
    void setRequiresShortcut(bool required);
    bool requiresProtection() const { return m_requiresProtection; }
    void setRequiresProtection(bool required);
    // The rows a search found; nothing lets every row of the collection through.
    const std::optional<QSet<QUuid>> &ids() const { return m_ids; }
    void setIDs(std::optional<QSet<QUuid>> ids);

    // The list's row shown at `row`.
    ClipboardListItem item(int row) const;
    // The row that shows the list's row with this identifier.
    std::optional<int> rowOf(const QUuid &id) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    ClipboardHistoryListModel *const m_list;
    ClipboardDataSource m_collection = ClipboardDataSource::history;
    bool m_requiresShortcut = false;
    bool m_requiresProtection = false;
    std::optional<QSet<QUuid>> m_ids;
};

} // namespace lumetra
