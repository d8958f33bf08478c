#pragma once
// Removing entries of either collection (by identifier, by a condition such as the pruning cut-off,
// the whole history) with their dependent rows and the resource files only they used.
//
// Threading: every method is an operation of the store (ClipboardStoreConnection.h): it refuses the
// GUI thread and holds the operation mutex. A deletion publishes the removed rows after the commit
// (ClipboardChangePublisher); more than the collection's limit of named changes publish none.
#include "core/model/ClipboardDataSource.h"
#include "core/store/ClipboardStoreConnection.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace lumetra {

class ClipboardChangePublisher;
class ClipboardResourceFiles;

class ClipboardEntryDeletion {
public:
    ClipboardEntryDeletion(ClipboardStoreConnection &connection, ClipboardResourceFiles &resources,
                           ClipboardChangePublisher &publisher)
        : m_database(connection), m_resources(resources), m_publisher(publisher)
    {}

    // A condition on rows of "entries" with the values of its "?" parameters, in order.
    struct RowCondition {
        QString sql;
        QList<SqlValue> values;
    };
    // Deletes the entries of one collection, with their dependent rows, in chunks of at most 400
    // identifiers inside one transaction. Nothing at all (no connection, no change counted) for an
    // empty set.
    void deleteEntries(const QSet<QUuid> &ids, ClipboardDataSource source);
    // Deletes the entries of one collection that match any of the conditions, in one transaction.
    // When something was deleted: the history's caches are emptied, resource files that no entry of
    // the collection uses any more are removed (failures logged), and one change is counted.
    // Deleting the last snippet removes the snippets' whole resource folder; an error of that (or of
    // counting what remains) is thrown after the change was counted.
    void deleteMatchingEntries(const QList<RowCondition> &conditions, ClipboardDataSource source);
    // Deletes the history entries captured strictly before `cutOff`.
    void pruneHistory(const QDateTime &cutOff);
    // Deletes every history entry and the history's resource folder; counts a history change even
    // when the history was empty. An error removing the folder is thrown after that.
    void clearHistory();

private:
    ClipboardStoreConnection &m_database;
    ClipboardResourceFiles &m_resources;
    ClipboardChangePublisher &m_publisher;
};

} // namespace lumetra
