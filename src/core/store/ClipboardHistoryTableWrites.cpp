// The write side of the clipboard store for the history: saving (and refreshing) entries with their
// payload and resource rows, finding a stored duplicate, marking a use, updating content and
// protection, and the row writers and resource clean-up that the other write families share.
#include "core/model/ClipboardTypingContent.h"
#include "core/model/Log.h"
#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardHistoryTable.h"
#include "core/store/ClipboardResourceFiles.h"
#include "core/store/ClipboardSnippetTable.h"
#include "core/store/EntryRows.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

#include <QCoreApplication>

namespace lumetra {

namespace {

using entryrows::kHistory;
using entryrows::kSnippets;

// Rows are looked up by comparing this text, so reads and writes must spell an identifier the same
// way: upper case, without braces. An identifier bound in another spelling would miss its row and
// be inserted a second time.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

double exactSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// History timestamps are whole seconds, truncated toward zero (integer division does that).
double wholeSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() / 1000);
}

} // namespace

// The text is translated when it is called and then stored in the row, so a saved title stays in
// the language that was in use at the write.
QString ClipboardHistoryTable::secureItemTitle()
{
    return QCoreApplication::translate("ClipboardCore", "Secure Item");
}

// Returns true when a row was inserted and false when an existing one was updated;
// saveHistoryEntry turns this into the kind of change it announces. The update and the insert are
// two statements, so the caller wraps them in its own transaction.
bool ClipboardHistoryTable::writeEntryRow(const ClipboardRecord &record, const QString &contentText,
                                          ClipboardDataSource source, SqlConnection &connection)
{
    const bool snippets = source == ClipboardDataSource::snippets;
    // The engine has no upsert, and INSERT OR REPLACE would delete the row first, and with it (by
    // cascade) the payload, resource and snippet rows that depend on it. So: update in place, and
    // insert only when no row has this key.
    std::optional<QString> title;
    // A snippet's title is left without a value here. A protected history entry gets the
    // placeholder whatever title the record carries, so callers may set the real title and leave
    // the hiding to this line.
    if (!snippets)
        title = record.isSecure ? secureItemTitle() : record.title;
    const double timestamp = snippets ? exactSeconds(record.date) : wholeSeconds(record.date);
    // Both statements share this binding, so ?1 to ?10 must mean the same column in each. A new
    // column has to be added to the update, the insert and this list together.
    const auto bindRow = [&](SqlStatement &statement) {
        statement.bind(1, uuidText(record.id));
        statement.bind(2, snippets ? kSnippets : kHistory);
        statement.bind(3, title);
        statement.bind(4, contentText);
        statement.bind(5, record.isSecure);
        statement.bind(6, exactSeconds(record.capturedAt));
        statement.bind(7, toRaw(record.previewKind));
        statement.bind(8, std::int64_t(record.accessedCount));
        statement.bind(9, record.context.sourceAppBundleID);
        statement.bind(10, timestamp);
    };
    SqlStatement update = connection.prepare(
        QStringLiteral("UPDATE entries SET title = ?3, contentText = ?4, requiresAuthentication = ?5, capturedAt = ?6, "
                       "contentType = ?7, accessedCount = ?8, sourceAppBundleID = ?9, timestamp = ?10 "
                       "WHERE uuid = ?1 AND collection = ?2"));
    bindRow(update);
    update.run();
    // SQLite counts the rows that the WHERE clause matched, even when the new values equal the old
    // ones, so zero means that the key does not exist. The count belongs to the latest write on
    // the connection and must be read before another one runs.
    if (connection.changes() > 0)
        return false;
    SqlStatement insert = connection.prepare(
        QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, requiresAuthentication, capturedAt, "
                       "contentType, accessedCount, sourceAppBundleID, timestamp) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    bindRow(insert);
    insert.run();
    return true;
}

// Returns the encoded bytes so that the caller can derive the list metadata from exactly what was
// stored, without reading it back. The entry row must be written first, because the payload row
// depends on it.
QByteArray ClipboardHistoryTable::writeHistoryPayload(const QString &uuid, const QList<ClipboardItem> &storedItems,
                                                      const QString &fingerprint, SqlConnection &connection)
{
    // Update in place, insert only when there is no row (see writeEntryRow).
    const QByteArray payload = encodeClipboardItems(storedItems);
    // Format version 1 is what the list metadata reader accepts; it passes over rows with any
    // other version.
    SqlStatement update =
        connection.prepare(QStringLiteral("UPDATE entry_payloads SET formatVersion = 1, payload = ?3, fingerprint = ?4 "
                                          "WHERE entryID = ?1 AND collection = ?2"));
    update.bindAll(uuid, kHistory, payload, fingerprint);
    update.run();
    if (connection.changes() == 0) {
        connection.execute(QStringLiteral("INSERT INTO entry_payloads (entryID, collection, formatVersion, "
                                          "payload, fingerprint) VALUES (?1, ?2, 1, ?3, ?4)"),
                           uuid, kHistory, payload, fingerprint);
    }
    // The resource rows come from the same stored items as the payload, so the two describe the
    // same content. They belong in the caller's transaction for that reason.
    m_resources.replaceResourceRows(uuid, storedItems, connection, ClipboardDataSource::history);
    return payload;
}

// The match is by fingerprint alone, and the first candidate that has an entry row and can be
// decoded is returned. Nothing is returned when there is no candidate or each one is passed over.
std::optional<ClipboardEntry> ClipboardHistoryTable::duplicateHistoryEntry(const QList<ClipboardItem> &items)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    // Computed from the items as given, before any of them is turned into its stored form.
    // saveHistoryEntry does the same, and the two would not match otherwise.
    const QString fingerprint = payloadFingerprint(items);
    SqlStatement payloads = connection.prepare(
        QStringLiteral("SELECT entryID, collection, formatVersion, payload, fingerprint FROM entry_payloads "
                       "WHERE collection = 'history' AND fingerprint = ?1"));
    payloads.bind(1, fingerprint);
    SqlStatement entry = connection.prepare(
        QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' AND uuid = ?1 LIMIT 1")
            .arg(entryrows::entryColumns()));
    while (payloads.step()) {
        const entryrows::PayloadRow row = entryrows::readPayloadRow(payloads);
        // The statement is used again for each candidate, and SQLite refuses new bindings on a
        // statement that has been stepped and not reset.
        entry.reset();
        entry.bind(1, row.entryID);
        if (!entry.step())
            continue;
        const std::optional<ClipboardRecord> stored = entryrows::historyRecord(entryrows::readEntryRow(entry));
        if (!stored)
            continue;
        // A damaged stored row must not stop this content from being recorded again: it is passed
        // over, and the capture is saved as a new entry.
        try {
            return ClipboardEntry{*stored, m_resources.decodeItems(row)};
        } catch (const std::exception &error) {
            logEntryNotLoaded(LogLevel::warn, error);
        }
    }
    return std::nullopt;
}

ClipboardEntry ClipboardHistoryTable::saveHistoryEntry(const ClipboardEntry &entry)
{
    ClipboardStoreConnection::refuseGuiThread();
    // Reading the content for its text may take a while; the store is not held meanwhile.
    return saveHistoryEntry(entry, storedPreview(entry.items, m_database.configuration()));
}

// The order matters: resources are stored first to obtain the items to encode, the rows are
// written in one transaction, and only then are the caches, old files and listeners dealt with. An
// exception that leaves the transaction skips those later steps, so nothing is announced for a
// failed save.
ClipboardEntry ClipboardHistoryTable::saveHistoryEntry(const ClipboardEntry &entry, const ClipboardPreview &preview)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    const QString uuid = uuidText(entry.record.id);
    const QString fingerprint = payloadFingerprint(entry.items);
    const QList<ClipboardItem> storedItems =
        m_resources.historyResources().storeItems(entry.items, entry.record.context.sourceAppBundleID);
    // Must be read before the transaction, which replaces the resource rows. Afterwards the
    // earlier paths could no longer be found, and the clean-up below would not know what to look
    // at.
    const QSet<QString> oldPaths =
        ClipboardResourceFiles::storedResourcePaths(uuid, connection, ClipboardDataSource::history);

    QByteArray payload;
    bool inserted = false;
    connection.transaction(SqlTransactionMode::deferred, [&] {
        inserted = writeEntryRow(entry.record, preview.textRepresentation, ClipboardDataSource::history, connection);
        // Done inside the transaction and ahead of the payload, so a failed check stops the write
        // before any payload row refers to these resources.
        if (m_database.storage() == ClipboardStorage::disk)
            m_resources.historyResources().validateResourceScopes(storedItems, ClipboardResourceScope::history);
        payload = writeHistoryPayload(uuid, storedItems, fingerprint, connection);
    });

    // The cached content is dropped, while the list metadata is replaced at once from the bytes
    // just written. Both wait for the end of the transaction, so that neither reflects a write
    // that did not go through.
    m_database.contentCache().remove(entry.record.id);
    m_database.listMetadataCache().written(entry.record.id, listMetadataOfPayload(payload));
    // Only now do the rows name the new resources. Before the transaction the old paths would
    // still have counted as used.
    m_resources.removeUnusedResources(oldPaths, connection, ClipboardResourceScope::history);
    m_publisher.notifyRowsChanged(ClipboardResourceScope::history, {entry.record.id},
                                  inserted ? ClipboardRowChange::Kind::inserted : ClipboardRowChange::Kind::refreshed,
                                  connection);

    // The returned record repeats the title replacement made in writeEntryRow, so the caller sees
    // what the row holds. The items are the stored ones, not those passed in.
    ClipboardRecord saved = entry.record;
    if (saved.isSecure)
        saved.title = secureItemTitle();
    return ClipboardEntry{saved, storedItems};
}

// The count is raised inside the statement, so no earlier read is needed. An unknown identifier
// changes no row and sends no notice. The payload is untouched, so the cached list metadata stays
// valid.
void ClipboardHistoryTable::markCopied(const QUuid &id)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    const int changed =
        connection.execute(QStringLiteral("UPDATE entries SET accessedCount = accessedCount + 1, timestamp = ?1 "
                                          "WHERE entries.collection = 'history' AND uuid = ?2"),
                           wholeSeconds(m_database.clock()->currentDateTime()), uuidText(id));
    if (changed > 0)
        m_publisher.notifyRowsChanged(ClipboardResourceScope::history, {id}, ClipboardRowChange::Kind::refreshed,
                                      connection);
}

// Either records typed text as a new entry or replaces the content of an existing one. Both the
// new content and the content it replaces must be text. Leaving isSecure empty keeps the present
// protection.
ClipboardRecord ClipboardHistoryTable::updateHistoryEntry(const ClipboardRecord &record,
                                                          const QList<ClipboardItem> &items,
                                                          std::optional<bool> isSecure)
{
    ClipboardStoreConnection::refuseGuiThread();
    if (!isTextContent(items))
        throw FileError(FileErrorCode::fileReadUnsupportedScheme);
    // The new content is read before the store is locked.
    const ClipboardPreview preview = storedPreview(items, m_database.configuration());
    // Held until the save is done, so the entry cannot change between the check and the write.
    // saveHistoryEntry begins an operation of its own inside this one, so operations have to nest
    // on one thread.
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();

    ClipboardRecord base;
    if (record.id == ClipboardRecord::typedTextID()) {
        base = record;
        // The typed-text identifier is shared by all such records. Without a fresh one, each typed
        // text would overwrite the one before it.
        base.id = QUuid::createUuid();
    } else {
        SqlStatement statement = connection.prepare(
            QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' AND uuid = ?1 LIMIT 1")
                .arg(entryrows::entryColumns()));
        statement.bind(1, uuidText(record.id));
        std::optional<ClipboardRecord> stored;
        if (statement.step())
            stored = entryrows::historyRecord(entryrows::readEntryRow(statement));
        if (!stored)
            throw FileError(FileErrorCode::fileNoSuchFile);
        const std::optional<QList<ClipboardItem>> storedItems = this->items(record.id);
        if (!storedItems)
            throw FileError(FileErrorCode::fileNoSuchFile);
        if (!isTextContent(*storedItems))
            throw FileError(FileErrorCode::fileReadUnsupportedScheme);
        // For an existing entry only the identifier of the passed record is used. Its other
        // fields, such as the use count and the dates, come from the stored row, so a stale copy
        // held by the caller cannot overwrite them.
        base = *stored;
    }

    ClipboardRecord updated = base;
    updated.isSecure = isSecure.value_or(base.isSecure);
    updated.title = preview.title();
    updated.previewKind = preview.items.isEmpty() ? ClipboardPreviewKind::unknown : preview.items.first().kind();
    // Handing over the preview made earlier avoids reading the content a second time while the
    // store is held.
    return saveHistoryEntry(ClipboardEntry{updated, items}, preview).record;
}

// Goes through the full save, so the payload and resource rows are rewritten along with the flag.
// With protection on, the title set below is replaced by the placeholder during the save.
ClipboardRecord ClipboardHistoryTable::setHistoryProtection(const QUuid &id, bool isSecure)
{
    const auto lock = m_database.beginOperation();
    const std::optional<ClipboardEntryDetails> details = historyDetails(id, true);
    if (!details)
        throw FileError(FileErrorCode::fileNoSuchFile);
    ClipboardRecord updated = details->record();
    updated.isSecure = isSecure;
    // Built from the content, so an entry whose protection is removed gets its real title back.
    updated.title = details->preview.title();
    return saveHistoryEntry(ClipboardEntry{updated, details->items}, details->preview).record;
}

} // namespace lumetra
