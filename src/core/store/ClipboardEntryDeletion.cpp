// Removing entries (by identifier, by condition such as the pruning cut-off, the whole history) with
// the resource files only they used (see ClipboardEntryDeletion.h).
#include "core/store/ClipboardEntryDeletion.h"

#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardResourceFiles.h"
#include "core/store/EntryRows.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

namespace lumetra {

using namespace entryrows;

// Deletes rows of "entries" from one collection, then clears what was kept beside them.
// Identifiers and the pruning cut-off both become row conditions for deleteMatchingEntries, while
// clearHistory has a shorter path of its own. Either way the operation lock is held throughout,
// the rows go in one transaction, and caches, resource files and the publisher follow after the
// commit.
void ClipboardEntryDeletion::deleteEntries(const QSet<QUuid> &ids, ClipboardDataSource source)
{
    if (ids.isEmpty())
        return;
    QList<RowCondition> conditions;
    // One condition per chunk keeps each statement's parameters under the engine's limit. Three
    // identifiers give "uuid IN (?, ?, ?)" with three values in the same order.
    for (const QStringList &chunk : entryrows::idStringChunks(ids)) {
        QStringList placeholders;
        placeholders.fill(QStringLiteral("?"), chunk.size());
        RowCondition condition{
            QStringLiteral("uuid IN (") + placeholders.join(QStringLiteral(", ")) + QStringLiteral(")"), {}};
        for (const QString &text : chunk)
            condition.values.append(text);
        conditions.append(std::move(condition));
    }
    deleteMatchingEntries(conditions, source);
}

void ClipboardEntryDeletion::deleteMatchingEntries(const QList<RowCondition> &conditions, ClipboardDataSource source)
{
    const bool forSnippets = source == ClipboardDataSource::snippets;
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    // The collection is one of two fixed names; the conditions are the program's own text with
    // every value bound.
    const QString collection = forSnippets ? QStringLiteral("'snippets'") : QStringLiteral("'history'");
    const auto bindValues = [](SqlStatement &statement, const RowCondition &condition) {
        // SQL parameters count from 1, the list from 0.
        for (qsizetype index = 0; index < condition.values.size(); ++index)
            statement.bind(int(index) + 1, condition.values.at(index));
    };

    QSet<QString> candidates;
    std::int64_t deleted = 0;
    // The entries deleted, for readers that follow the collection's changes; nothing once more than
    // the collection's limit of named changes go.
    const qsizetype namedLimit = forSnippets ? ClipboardChangePublisher::namedSnippetChangeLimit
                                             : ClipboardChangePublisher::namedHistoryChangeLimit;
    // An empty list means nothing named so far; no list at all means too many to name.
    std::optional<QList<QUuid>> deletedIDs;
    deletedIDs.emplace();
    connection.transaction(SqlTransactionMode::deferred, [&] {
        // Each condition is finished before the next starts, so an entry matching two of them is
        // already gone at the second: it is named once and counted once.
        for (const RowCondition &condition : conditions) {
            if (deletedIDs) {
                // Asks for one row more than there is room for, so that an overflow shows. Were
                // the limit 100 with 30 named already, it would read up to 71, and reaching 101
                // drops the list for all later conditions too.
                SqlStatement uuids = connection.prepare(
                    QStringLiteral("SELECT uuid FROM entries WHERE collection = %1 AND (%2) LIMIT %3")
                        .arg(collection, condition.sql)
                        .arg(namedLimit + 1 - deletedIDs->size()));
                bindValues(uuids, condition);
                while (uuids.step())
                    deletedIDs->append(QUuid::fromString(uuids.text(0)));
                if (deletedIDs->size() > namedLimit)
                    deletedIDs.reset();
            }
            // Must run before the DELETE: the subquery finds the paths through the entries that
            // are about to go.
            SqlStatement paths = connection.prepare(
                QStringLiteral("SELECT DISTINCT resourcePath FROM entry_resources WHERE collection = %1 AND entryID "
                               "IN (SELECT uuid FROM entries WHERE collection = %1 AND (%2))")
                    .arg(collection, condition.sql));
            bindValues(paths, condition);
            while (paths.step())
                candidates.insert(paths.text(0));

            SqlStatement deletion = connection.prepare(
                QStringLiteral("DELETE FROM entries WHERE collection = %1 AND (%2)").arg(collection, condition.sql));
            bindValues(deletion, condition);
            deletion.run();
            deleted += connection.changes();
        }
    });
    if (deleted == 0)
        return;

    if (!forSnippets) {
        // Details are answered from the content cache before the rows are asked, so a deleted
        // entry would still show its content if this stayed.
        m_database.contentCache().removeAll();
        m_database.listMetadataCache().removeAll();
        // Files go only after the commit, as a rollback could bring back rows but not their files.
        m_resources.removeUnusedResources(candidates, connection, ClipboardResourceScope::history);
        m_publisher.notifyRowsRemoved(ClipboardResourceScope::history, deletedIDs);
        return;
    }
    // The deletion is committed: whatever fails below, the snippet change is announced first.
    try {
        // With no snippet left, no path can still be in use, so the candidates need no checking.
        if (anyEntryIn(connection, QStringLiteral("snippets")))
            m_resources.removeUnusedResources(candidates, connection, ClipboardResourceScope::snippets);
        else
            m_resources.snippetResources().removeAll();
    } catch (...) {
        m_publisher.notifyRowsRemoved(ClipboardResourceScope::snippets, deletedIDs);
        throw;
    }
    m_publisher.notifyRowsRemoved(ClipboardResourceScope::snippets, deletedIDs);
}

// The cut-off is bound in seconds, as the column stores it: for 1000, an entry at 999.5 goes.
void ClipboardEntryDeletion::pruneHistory(const QDateTime &cutOff)
{
    // Strictly earlier: an entry stamped exactly at the cut-off stays.
    deleteMatchingEntries({RowCondition{QStringLiteral("timestamp < ?"), {secondsFromDate(cutOff)}}},
                          ClipboardDataSource::history);
}

void ClipboardEntryDeletion::clearHistory()
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    connection.transaction(SqlTransactionMode::deferred, [&] {
        connection.execute(QStringLiteral("DELETE FROM entries WHERE entries.collection = 'history'"));
    });
    // Emptied before the folder removal, which may throw and would otherwise leave cached content
    // of deleted entries.
    m_database.contentCache().removeAll();
    m_database.listMetadataCache().removeAll();
    try {
        m_resources.historyResources().removeAll();
    } catch (...) {
        m_publisher.notifyChanged(ClipboardResourceScope::history);
        throw;
    }
    // Names no rows, since none were collected before the deletion.
    m_publisher.notifyChanged(ClipboardResourceScope::history);
}

} // namespace lumetra
