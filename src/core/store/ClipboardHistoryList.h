#pragma once
// The history list's mirror: "temp.history_list", a table of the connection's temporary database
// (kept in memory, never in the file) that holds, for every history row of "entries", the columns
// a list row needs: the entries rowid ("entryRowid") and the columns of a record. "entries" keeps
// its list columns after "contentText", so reading them there walks every large text's overflow
// pages (hundreds of megabytes at 100,000 entries); the mirror answers lists without touching the
// texts. TEMP triggers on "entries" keep it equal to the table through every insert, update and
// delete of this connection, inside the same transaction (a rollback undoes both). Writes of other
// connections would not reach it: the store writes only through its own connection. On disk the
// store prepares the mirror empty when it opens, so that saves go on at once, and fills it in the
// background (`read` on the readers, then `complete`); every read of the mirror waits for that.
#include "platform/sqlite/SqlConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace lumetra::historylist {

// The mirror's columns in the order of the store's entry rows (uuid, collection, title,
// contentType, accessedCount, sourceAppBundleID, timestamp, requiresAuthentication, capturedAt);
// the collection is always 'history'.
const QString &recordColumns();

// The history rows of "entries" as readers copied them, in rowid order: one buffer per reader.
struct Snapshot {
    QList<QByteArray> buffers;
    QList<int> rowCounts;
};

// Creates the mirror on `connection`, empty, with the triggers that keep it equal to "entries"
// from now on, and starts a record of every "entries" row this connection writes
// ("temp.history_list_written"), which `complete` ends. Call inside an operation of the store.
void prepare(SqlConnection &connection);

// The history rows of "entries", read through `readers` in parallel (each sees what was committed
// when its read began); every row a write changes after `prepare` is in the record of written
// rows. `firstRow` runs on the first reader after its first row (for tests that hold the read).
// Nothing when `stop` was set meanwhile. Throws the readers' errors.
std::optional<Snapshot> read(const std::vector<SqlConnection *> &readers, const std::function<void()> &firstRow,
                             const std::atomic<bool> &stop);

// Fills the prepared mirror: every row of `snapshot` that no write changed since `prepare` (the
// written ones are in the mirror already, as they are now), or, without a snapshot, every history
// row of "entries" read through `connection` itself; then ends the record of written rows. One
// transaction: a failure changes nothing. Call inside an operation of the store.
void complete(SqlConnection &connection, std::optional<Snapshot> snapshot);

// prepare and complete from the connection's own read, at once (a store in memory has no readers).
void install(SqlConnection &connection);

} // namespace lumetra::historylist
