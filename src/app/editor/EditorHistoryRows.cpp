#include "app/editor/EditorHistoryRows.h"

#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QSet>

namespace lumetra {

EditorHistoryRows::EditorHistoryRows(std::shared_ptr<ClipboardHistory> history) : m_history(std::move(history)) {}

qsizetype EditorHistoryRows::keptCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_kept.size();
}

std::int64_t EditorHistoryRows::forgetChanged()
{
    const ClipboardStore &store = *m_history->store();
    const std::int64_t current = store.publisher().revision().history;
    if (!m_revision || *m_revision == current) {
        m_revision = current;
        return current;
    }
    // The journal answers up to its newest revision, which may be newer than `current` by now.
    if (const std::optional<ClipboardHistoryChanges> changes =
            store.publisher().historyChangesSince(*m_revision, kChangedLimit)) {
        for (const QUuid &id : changes->ids)
            m_kept.remove(id);
        m_revision = changes->revision;
    } else {
        m_kept.clear();
        m_revision = current;
    }
    return *m_revision;
}

QList<ClipboardListItem> EditorHistoryRows::load(const QString &query, std::stop_token stop)
{
    std::int64_t revision = 0;
    {
        const std::lock_guard lock(m_mutex);
        revision = forgetChanged();
    }
    // The rows without metadata, then the metadata: what is kept, and one store read for the rest.
    QList<ClipboardListItem> rows =
        ClipboardListItem::loadItems(query, *m_history, ClipboardDataSource::history, stop, 0);
    QSet<QUuid> missing;
    {
        const std::lock_guard lock(m_mutex);
        for (ClipboardListItem &row : rows) {
            if (const auto kept = m_kept.constFind(row.id()); kept != m_kept.constEnd())
                row.metadata = *kept;
            else if (row.id() != ClipboardRecord::typedTextID())
                missing.insert(row.id());
        }
    }
    if (missing.isEmpty())
        return rows;
    if (stop.stop_requested())
        throw OperationCancelled();
    const QHash<QUuid, ClipboardListMetadata> read = m_history->listMetadata(missing, ClipboardDataSource::history);
    for (ClipboardListItem &row : rows) {
        if (const auto found = read.constFind(row.id()); found != read.constEnd())
            row.metadata = *found;
    }
    const std::lock_guard lock(m_mutex);
    // Another load learned of changes meanwhile: what this one read may be older than them.
    if (m_revision == revision) {
        for (const QUuid &id : std::as_const(missing)) {
            const auto found = read.constFind(id);
            m_kept.insert(id, found == read.constEnd() ? std::nullopt : std::optional(*found));
        }
    }
    return rows;
}

} // namespace lumetra
