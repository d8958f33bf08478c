#pragma once
// The history list's mirror: "temp.history_list", a table of the connection's temporary database
// (kept in memory, never in the file) that holds, for every history row of "entries", the columns
// a list row needs: the entries rowid ("entryRowid") and the columns of a record. "entries" keeps
// its list columns after "contentText", so reading them there walks every large text's overflow
// pages (hundreds of megabytes at 100,000 entries); the mirror answers lists without touching the
// texts. TEMP triggers on "entries" keep it equal to the table through every insert, update and
// delete of this connection, inside the same transaction (a rollback undoes both). Writes of other
// connections would not reach it: the store writes only through its own connection.
#include "platform/sqlite/SqlConnection.h"

#include <QString>
#include <vector>

namespace lumetra::historylist {

// The mirror's columns in the order of the store's entry rows (uuid, collection, title,
// contentType, accessedCount, sourceAppBundleID, timestamp, requiresAuthentication, capturedAt);
// the collection is always 'history'.
const QString &recordColumns();

// Creates the mirror on `connection` and fills it from "entries", reading through `readers` in
// parallel when given (other connections to the same database), else through `connection`; then
// creates its order index (timestamp DESC, uuid DESC, as the history is listed) and the triggers.
// Call inside an operation of the store, before anything else writes.
void install(SqlConnection &connection, const std::vector<SqlConnection *> &readers);

} // namespace lumetra::historylist
