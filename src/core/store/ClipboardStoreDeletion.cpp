// Removing entries (by identifier, by condition such as the pruning cut-off, the whole history) with
// the resource files only they used, and the one-time welcome content. Runs inside the store's
// operations (see ClipboardStore.h).
#include "core/store/ClipboardStore.h"
#include "core/store/EntryRows.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

namespace lumetra {

namespace {

using namespace entryrows;

// Whether `collection` holds at least one entry; reads one row of the index at most.
bool anyEntryIn(SqlConnection &connection, const QString &collection)
{
    const std::optional<SqlValue> value = connection.queryValue(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM entries WHERE collection = ?1)"), collection);
    // EXISTS answers with the integer 0 or 1 in a single row, so a missing value or another type
    // means the database could not be read properly; it throws rather than passing for an empty
    // collection.
    const auto *exists = value ? std::get_if<std::int64_t>(&*value) : nullptr;
    if (!exists)
        throw FileError(FileErrorCode::coderReadCorrupt, QStringLiteral("unreadable answer"));
    return *exists != 0;
}

} // namespace

void ClipboardStore::deleteEntries(const QSet<QUuid> &ids, ClipboardDataSource source)
{
    // Returns before the operation mutex is taken, so an empty set neither waits for another
    // operation nor opens the database.
    if (ids.isEmpty())
        return;
    QList<RowCondition> conditions;
    // Each chunk becomes one condition with its own placeholders, which keeps the number of
    // parameters per statement bounded. A chunk of three gives "uuid IN (?, ?, ?)" with three
    // values in the same order.
    for (const QStringList &chunk : idStringChunks(ids)) {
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

// Runs three statements per condition in one transaction: name the entries, collect their resource
// paths, delete them. Caches, files and the announcement follow only after the commit. The
// conditions may overlap: an entry deleted by an earlier one is gone when a later one runs, so it
// is neither named nor counted twice.
void ClipboardStore::deleteMatchingEntries(const QList<RowCondition> &conditions, ClipboardDataSource source)
{
    const bool forSnippets = source == ClipboardDataSource::snippets;
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    // The collection is one of two fixed names; the conditions are the program's own text with
    // every value bound.
    const QString collection = forSnippets ? QStringLiteral("'snippets'") : QStringLiteral("'history'");
    // Parameters count from 1, list positions from 0. Each of the three statements holds the
    // condition's text exactly once and takes its other parts as text, so the same numbering fits
    // all of them. A new bound parameter placed before the condition would shift it.
    const auto bindValues = [](SqlStatement &statement, const RowCondition &condition) {
        for (qsizetype index = 0; index < condition.values.size(); ++index)
            statement.bind(int(index) + 1, condition.values.at(index));
    };

    QSet<QString> candidates;
    std::int64_t deleted = 0;
    // The entries deleted, for readers that follow the collection's changes; nothing once more than
    // the collection's limit of named changes go.
    const qsizetype namedLimit = forSnippets ? namedSnippetChangeLimit : namedHistoryChangeLimit;
    // A present list, even an empty one, names every entry deleted so far; an absent one means
    // there were too many to name.
    std::optional<QList<QUuid>> deletedIDs;
    deletedIDs.emplace();
    connection.transaction(SqlTransactionMode::deferred, [&] {
        for (const RowCondition &condition : conditions) {
            if (deletedIDs) {
                // Asks for one row more than there is room for, which is enough to notice an
                // overflow without reading every match. With a limit of 100 and 40 already named,
                // LIMIT is 61: 60 rows fill the list exactly, a 61st makes 101 and drops it. Later
                // conditions then skip this query.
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
            // Has to run before the deletion: the subquery finds the paths through the entries
            // rows, which are gone afterwards.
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
    // Nothing matched, so the caches stay warm and no change is announced.
    if (deleted == 0)
        return;

    if (!forSnippets) {
        // Emptied whole, not by identifier, because the list of deleted entries may have been
        // dropped above.
        m_contentCache.removeAll();
        m_listMetadataCache.removeAll();
        removeUnusedResources(candidates, connection, ClipboardResourceScope::history);
        notifyChanged(ClipboardResourceScope::history, std::move(deletedIDs));
        return;
    }
    // The deletion is committed: whatever fails below, the snippet change is announced first.
    try {
        // While snippets remain, only the collected paths are candidates for removal; once none is
        // left, the whole set of snippet files can go without looking at single paths.
        if (anyEntryIn(connection, QStringLiteral("snippets")))
            removeUnusedResources(candidates, connection, ClipboardResourceScope::snippets);
        else
            m_snippetResources.removeAll();
    } catch (...) {
        notifyChanged(ClipboardResourceScope::snippets, deletedIDs);
        throw;
    }
    // Outside the try block, so an error thrown while announcing does not lead to a second
    // announcement.
    notifyChanged(ClipboardResourceScope::snippets, std::move(deletedIDs));
}

void ClipboardStore::pruneHistory(const QDateTime &cutOff)
{
    // Strictly earlier: an entry stamped exactly at the cut-off stays.
    deleteMatchingEntries({RowCondition{QStringLiteral("timestamp < ?"), {secondsFromDate(cutOff)}}},
                          ClipboardDataSource::history);
}

// Needs no list of paths or identifiers: with no history entry left, all history files go, and the
// change is announced without names. The lock spans the commit and the file removal, so no save
// can add an entry whose files would then be removed.
void ClipboardStore::clearHistory()
{
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    connection.transaction(SqlTransactionMode::deferred, [&] {
        connection.execute(QStringLiteral("DELETE FROM entries WHERE entries.collection = 'history'"));
    });
    m_contentCache.removeAll();
    m_listMetadataCache.removeAll();
    try {
        m_historyResources.removeAll();
    } catch (...) {
        notifyChanged(ClipboardResourceScope::history);
        throw;
    }
    notifyChanged(ClipboardResourceScope::history);
}

bool ClipboardStore::needsWelcomeContent()
{
    const auto lock = beginOperation();
    const std::optional<SqlValue> seeded =
        openConnection().queryValue(QStringLiteral("SELECT welcomeSeeded FROM app_metadata WHERE id = 1 LIMIT 1"));
    // No metadata row counts as not needing the content; a row whose value is NULL or not an
    // integer throws instead.
    if (!seeded)
        return false;
    const auto *value = std::get_if<std::int64_t>(&*seeded);
    if (!value)
        throw FileError(FileErrorCode::coderReadCorrupt, QStringLiteral("unreadable welcomeSeeded"));
    return *value == 0;
}

void ClipboardStore::insertWelcomeContent(const QList<ClipboardEntry> &entries, const QString &snippetName,
                                          const QList<ClipboardItem> &snippetItems, const std::stop_token &stop)
{
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    // Checked under the same lock as the insertion, so of two callers the second finds the flag
    // set and leaves. The nested call is possible because the mutex is recursive.
    if (!needsWelcomeContent())
        return;
    // The snippet below takes its context from the first entry, so the list must not be empty. An
    // empty list is an error only while the content is still needed.
    if (entries.isEmpty())
        throw FileError(FileErrorCode::validationMissingMandatoryProperty, QStringLiteral("no welcome entries"));
    if (stop.stop_requested())
        throw OperationCancelled();

    connection.transaction(SqlTransactionMode::deferred, [&] {
        // Whether a row exists, not how many: counting would read the whole index of a long history.
        if (!anyEntryIn(connection, QStringLiteral("history"))) {
            for (const ClipboardEntry &entry : entries) {
                const QList<ClipboardItem> storedItems =
                    m_historyResources.storeItems(entry.items, entry.record.context.sourceAppBundleID, stop);
                const ClipboardPreview preview = storedPreview(entry.items, m_configuration);
                writeEntryRow(entry.record, preview.textRepresentation, ClipboardDataSource::history, connection);
                // Computed from the items as given, whereas the payload holds the stored ones.
                const QString fingerprint = payloadFingerprint(entry.items);
                // decodeItems makes the same check when it reads from disk; a failure here ends
                // the transaction before the seeded flag is set.
                if (m_storage == ClipboardStorage::disk)
                    m_historyResources.validateResourceScopes(storedItems, ClipboardResourceScope::history);
                writeHistoryPayload(idText(entry.record.id), storedItems, fingerprint, connection);
            }
        }

        if (!anyEntryIn(connection, QStringLiteral("snippets"))) {
            const ClipboardContext &context = entries.first().record.context;
            const QList<ClipboardItem> storedItems =
                m_snippetResources.storeItems(snippetItems, context.sourceAppBundleID, stop);
            const ClipboardPreview preview = storedPreview(storedItems, m_configuration);
            // Read once, so the snippet's three dates are equal.
            const QDateTime now = m_clock->currentDateTime();
            SnippetRecord snippet;
            snippet.record.id = QUuid::createUuid();
            snippet.record.title = snippetName;
            snippet.record.context = context;
            snippet.record.date = now;
            snippet.record.capturedAt = now;
            snippet.record.accessedCount = 0;
            snippet.record.previewKind =
                preview.items.isEmpty() ? ClipboardPreviewKind::unknown : preview.items.first().kind();
            snippet.record.isSecure = false;
            snippet.contentText = preview.textRepresentation;
            snippet.updatedAt = now;
            writeSnippet(snippet, storedItems, connection);
        }

        // Committed together with the content, and set even when both collections already held
        // entries, so emptying them later does not bring the welcome content back.
        connection.execute(QStringLiteral("UPDATE app_metadata SET welcomeSeeded = 1 WHERE id = 1"));
    });
    m_listMetadataCache.removeAll();
    // Given no scope, since either collection may have gained entries.
    notifyChanged();
}

} // namespace lumetra
