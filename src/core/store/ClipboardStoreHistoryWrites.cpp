// The write side of the clipboard store for the history: saving (and refreshing) entries with their
// payload and resource rows, finding a stored duplicate, marking a use, updating content and
// protection, and the row writers and resource clean-up that the other write families share.
#include "core/model/ClipboardTypingContent.h"
#include "core/model/Log.h"
#include "core/store/ClipboardStore.h"
#include "core/store/EntryRows.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

#include <QCoreApplication>

namespace lumetra {

namespace {

using entryrows::kHistory;
using entryrows::kSnippets;

// Row keys are written and looked up in this one form. QUuid prints its hex digits in lower case,
// so key text built without toUpper would differ from what the rows hold.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Keeps the milliseconds as a fraction: 1500 ms becomes 1.5. Capture times, and the timestamps of
// snippets, are stored this way.
double exactSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// History timestamps are whole seconds, truncated toward zero (integer division does that).
double wholeSeconds(const QDateTime &date)
{
    // The division has to happen on the integer, before the cast: 1999 ms gives 1.0 and -1500 ms
    // gives -1.0. Dividing as double would keep the fraction.
    return double(date.toMSecsSinceEpoch() / 1000);
}

} // namespace

// Translated at the moment of the call, so a stored row keeps the wording of the language that was
// active when it was saved.
QString ClipboardStore::secureItemTitle()
{
    return QCoreApplication::translate("ClipboardCore", "Secure Item");
}

// Writes only the row in entries. Payload and resource rows depend on it, so a save calls this
// first and keeps all of them in one transaction.
void ClipboardStore::writeEntryRow(const ClipboardRecord &record, const QString &contentText,
                                   ClipboardDataSource source, SqlConnection &connection)
{
    const bool snippets = source == ClipboardDataSource::snippets;
    // The engine has no upsert, and INSERT OR REPLACE would delete the row first, and with it (by
    // cascade) the payload, resource and snippet rows that depend on it. So: update in place, and
    // insert only when no row has this key.
    std::optional<QString> title;
    // A secure history record gets the fixed title here, whatever title the caller passed, so its
    // own title does not reach the title column. For a snippet the title stays unset.
    if (!snippets)
        title = record.isSecure ? secureItemTitle() : record.title;
    const double timestamp = snippets ? exactSeconds(record.date) : wholeSeconds(record.date);
    // One binder serves both statements, because ?1 to ?10 mean the same columns in each.
    // Renumbering a parameter in one SQL text means changing the other and this lambda too.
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
    // The count belongs to the update just run, so it must be read before any other write on this
    // connection. SQLite counts a matched row even if its values did not change, so saving
    // identical data again does not fall through to the insert.
    if (connection.changes() > 0)
        return;
    SqlStatement insert = connection.prepare(
        QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, requiresAuthentication, capturedAt, "
                       "contentType, accessedCount, sourceAppBundleID, timestamp) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    bindRow(insert);
    insert.run();
}

// The fingerprint is passed in rather than computed here, because it comes from the items as
// captured, not from storedItems. The encoded bytes are returned so that the caller can derive the
// list metadata without encoding again.
QByteArray ClipboardStore::writeHistoryPayload(const QString &uuid, const QList<ClipboardItem> &storedItems,
                                               const QString &fingerprint, SqlConnection &connection)
{
    // Update in place, insert only when there is no row (see writeEntryRow).
    const QByteArray payload = encodeClipboardItems(storedItems);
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
    replaceResourceRows(uuid, storedItems, connection, ClipboardDataSource::history);
    return payload;
}

// Replaces the whole set: an entry whose new items name no resources ends with no rows. The former
// paths are lost here, so a caller that wants to clean up their files must read them with
// storedResourcePaths first.
void ClipboardStore::replaceResourceRows(const QString &uuid, const QList<ClipboardItem> &storedItems,
                                         SqlConnection &connection, ClipboardDataSource source)
{
    const bool snippets = source == ClipboardDataSource::snippets;
    const QString collection = snippets ? kSnippets : kHistory;
    connection.execute(QStringLiteral("DELETE FROM entry_resources WHERE entryID = ?1 AND collection = ?2"), uuid,
                       collection);
    const ClipboardResourceStore &resources = snippets ? m_snippetResources : m_historyResources;
    SqlStatement insert = connection.prepare(
        QStringLiteral("INSERT INTO entry_resources (entryID, collection, resourcePath) VALUES (?1, ?2, ?3)"));
    for (const QString &path : resources.resourcePaths(storedItems)) {
        insert.bindAll(uuid, collection, path);
        insert.run();
        // SQLite does not accept new bindings on a statement that has been stepped and not reset,
        // so the reset must come before the next path.
        insert.reset();
    }
}

// Returns an empty set for an entry that has no resource rows, such as one being saved for the
// first time; removeUnusedResources then returns at once.
QSet<QString> ClipboardStore::storedResourcePaths(const QString &uuid, SqlConnection &connection,
                                                  ClipboardDataSource source)
{
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT DISTINCT resourcePath FROM entry_resources WHERE entryID = ?1 AND collection = ?2"));
    statement.bindAll(uuid, source == ClipboardDataSource::snippets ? kSnippets : kHistory);
    QSet<QString> paths;
    while (statement.step())
        paths.insert(statement.text(0));
    return paths;
}

// Runs after the rows are committed, so a failure is logged and not thrown: the save has already
// succeeded, and at worst files are left over. A candidate is kept as long as any entry of the
// same scope still names it.
void ClipboardStore::removeUnusedResources(const QSet<QString> &candidates, SqlConnection &connection,
                                           ClipboardResourceScope scope) noexcept
{
    if (m_storage == ClipboardStorage::inMemory || candidates.isEmpty())
        return;
    try {
        QSet<QString> referenced;
        // The scope's raw value is compared with the collection column, so the two must use the
        // same text. A row in the other collection does not keep a file, since each scope has its
        // own resource store.
        SqlStatement exists = connection.prepare(QStringLiteral(
            "SELECT EXISTS (SELECT * FROM entry_resources WHERE collection = ?1 AND resourcePath = ?2)"));
        for (const QString &candidate : candidates) {
            exists.bindAll(toRaw(scope), candidate);
            if (exists.step() && exists.int64(0) != 0)
                referenced.insert(candidate);
            exists.reset();
        }
        const ClipboardResourceStore &resources =
            scope == ClipboardResourceScope::snippets ? m_snippetResources : m_historyResources;
        resources.removeUnused(candidates, referenced);
    } catch (const std::exception &error) {
        logUnusedResourcesNotRemoved(LogLevel::warn, error);
    }
}

// The match is by fingerprint alone; the items are not compared. The query sets no order, so with
// several matches the result is simply the first one that can be loaded, and nullopt means none
// could.
std::optional<ClipboardEntry> ClipboardStore::duplicateHistoryEntry(const QList<ClipboardItem> &items)
{
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    const QString fingerprint = payloadFingerprint(items);
    SqlStatement payloads = connection.prepare(
        QStringLiteral("SELECT entryID, collection, formatVersion, payload, fingerprint FROM entry_payloads "
                       "WHERE collection = 'history' AND fingerprint = ?1"));
    payloads.bind(1, fingerprint);
    SqlStatement entry = connection.prepare(
        QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' AND uuid = ?1 LIMIT 1")
            .arg(entryColumns()));
    while (payloads.step()) {
        const PayloadRow row = readPayloadRow(payloads);
        // Reset at the top of the loop because the previous pass may have left through a continue
        // or an exception, with the statement still on its row.
        entry.reset();
        entry.bind(1, row.entryID);
        if (!entry.step())
            continue;
        const std::optional<ClipboardRecord> stored = record(readEntryRow(entry));
        if (!stored)
            continue;
        // A damaged stored row must not stop this content from being recorded again: it is passed
        // over, and the capture is saved as a new entry.
        try {
            return ClipboardEntry{*stored, decodeItems(row)};
        } catch (const std::exception &error) {
            logEntryNotLoaded(LogLevel::warn, error);
        }
    }
    return std::nullopt;
}

ClipboardEntry ClipboardStore::saveHistoryEntry(const ClipboardEntry &entry)
{
    refuseGuiThread();
    // Reading the content for its text may take a while; the store is not held meanwhile.
    return saveHistoryEntry(entry, storedPreview(entry.items, m_configuration));
}

// The order matters: resource files are stored first, then the rows that name them are committed,
// and only then are old files removed. If the transaction throws, caches, clean-up and
// notification are skipped. Other methods call this while already holding the operation lock, so
// beginOperation must allow nesting.
ClipboardEntry ClipboardStore::saveHistoryEntry(const ClipboardEntry &entry, const ClipboardPreview &preview)
{
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    const QString uuid = uuidText(entry.record.id);
    // Taken from the items as given, before storeItems returns its stored form.
    // duplicateHistoryEntry does the same with incoming items, so the two fingerprints can be
    // compared.
    const QString fingerprint = payloadFingerprint(entry.items);
    const QList<ClipboardItem> storedItems =
        m_historyResources.storeItems(entry.items, entry.record.context.sourceAppBundleID);
    // Must be read before the transaction, which deletes these rows and writes the new ones.
    const QSet<QString> oldPaths = storedResourcePaths(uuid, connection, ClipboardDataSource::history);

    QByteArray payload;
    connection.transaction(SqlTransactionMode::deferred, [&] {
        writeEntryRow(entry.record, preview.textRepresentation, ClipboardDataSource::history, connection);
        // Checked before the payload and resource rows are written, so a throw here stops the save
        // before any row names these resources.
        if (m_storage == ClipboardStorage::disk)
            m_historyResources.validateResourceScopes(storedItems, ClipboardResourceScope::history);
        payload = writeHistoryPayload(uuid, storedItems, fingerprint, connection);
    });

    // The caches change only after the commit; otherwise a failed save could leave list metadata
    // for a payload that was not stored.
    m_contentCache.remove(entry.record.id);
    m_listMetadataCache.written(entry.record.id, listMetadataOfPayload(payload));
    // The new rows are already in place, so shared files survive. With old paths {a, b} and new
    // paths {b, c}, b is found referenced and only a can be removed, provided no other history
    // entry names it.
    removeUnusedResources(oldPaths, connection, ClipboardResourceScope::history);
    notifyChanged(ClipboardResourceScope::history, QList<QUuid>{entry.record.id});

    // The returned title must match the row, where writeEntryRow replaced the title of a secure
    // record.
    ClipboardRecord saved = entry.record;
    if (saved.isSecure)
        saved.title = secureItemTitle();
    return ClipboardEntry{saved, storedItems};
}

// The increment happens inside the SQL statement, so no earlier read of the count is needed. An
// unknown id changes no row and sends no notification.
void ClipboardStore::markCopied(const QUuid &id)
{
    const auto lock = beginOperation();
    const int changed =
        openConnection().execute(QStringLiteral("UPDATE entries SET accessedCount = accessedCount + 1, timestamp = ?1 "
                                                "WHERE entries.collection = 'history' AND uuid = ?2"),
                                 wholeSeconds(m_clock->currentDateTime()), uuidText(id));
    if (changed > 0)
        notifyChanged(ClipboardResourceScope::history, QList<QUuid>{id});
}

// For an existing entry, only the id of the passed record is used; the other fields come from the
// stored row, so outdated counts or dates held by the caller cannot overwrite it. Content, title,
// preview kind and, if given, protection are then replaced.
ClipboardRecord ClipboardStore::updateHistoryEntry(const ClipboardRecord &record, const QList<ClipboardItem> &items,
                                                   std::optional<bool> isSecure)
{
    refuseGuiThread();
    if (!isTextContent(items))
        throw FileError(FileErrorCode::fileReadUnsupportedScheme);
    // The new content is read before the store is locked.
    const ClipboardPreview preview = storedPreview(items, m_configuration);
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();

    ClipboardRecord base;
    // The typed-text id is a shared marker, not the key of one entry. A fresh id gives each typed
    // text its own row; keeping the marker would make each save overwrite the last.
    if (record.id == ClipboardRecord::typedTextID()) {
        base = record;
        base.id = QUuid::createUuid();
    } else {
        SqlStatement statement = connection.prepare(
            QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' AND uuid = ?1 LIMIT 1")
                .arg(entryColumns()));
        statement.bind(1, uuidText(record.id));
        std::optional<ClipboardRecord> stored;
        if (statement.step())
            stored = ClipboardStore::record(readEntryRow(statement));
        if (!stored)
            throw FileError(FileErrorCode::fileNoSuchFile);
        const std::optional<QList<ClipboardItem>> storedItems = this->items(record.id);
        if (!storedItems)
            throw FileError(FileErrorCode::fileNoSuchFile);
        // The stored content must be text as well, so this path cannot replace, for example, an
        // image entry with text.
        if (!isTextContent(*storedItems))
            throw FileError(FileErrorCode::fileReadUnsupportedScheme);
        base = *stored;
    }

    ClipboardRecord updated = base;
    // No value means keep the current protection: a secure entry stays secure with nullopt and is
    // opened only by an explicit false.
    updated.isSecure = isSecure.value_or(base.isSecure);
    updated.title = preview.title();
    // The empty case is tested first because first() must not be called on an empty list.
    updated.previewKind = preview.items.isEmpty() ? ClipboardPreviewKind::unknown : preview.items.first().kind();
    return saveHistoryEntry(ClipboardEntry{updated, items}, preview).record;
}

// The lock is held from the read to the save, so no other store operation can change the entry in
// between and have its change overwritten.
ClipboardRecord ClipboardStore::setHistoryProtection(const QUuid &id, bool isSecure)
{
    const auto lock = beginOperation();
    const std::optional<ClipboardEntryDetails> details = historyDetails(id, true);
    if (!details)
        throw FileError(FileErrorCode::fileNoSuchFile);
    ClipboardRecord updated = details->record();
    updated.isSecure = isSecure;
    // Built from the content, so an entry whose protection is removed gets its real title back.
    updated.title = details->preview.title();
    // The id is unchanged, so the existing rows are updated in place, and the preview already
    // loaded is passed on to avoid reading the content again. When protection is switched on,
    // writeEntryRow stores the fixed title instead of the one set above.
    return saveHistoryEntry(ClipboardEntry{updated, details->items}, details->preview).record;
}

} // namespace lumetra
