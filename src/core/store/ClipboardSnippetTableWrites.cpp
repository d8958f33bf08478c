// Snippet writes: saving with content (and the rows of one snippet, which the welcome content
// reuses), name, protection and shortcut, removing the shortcut, recording a use, the check that
// keeps one snippet per key combination, and the check that stored files of new content can be
// read. Runs inside the store's operations (see ClipboardSnippetTable.h).
#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardHistoryTable.h"
#include "core/store/ClipboardResourceFiles.h"
#include "core/store/ClipboardSnippetTable.h"

#include "core/model/SnippetName.h"
#include "core/store/EntryRows.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

#include <algorithm>

namespace lumetra {

namespace {

using namespace entryrows;

// Shared by saving and renaming: an update that carries a value replaces the stored shortcut, any
// other leaves it as it was.
std::optional<SnippetShortcut> resolvedShortcut(const SnippetShortcutUpdate &update,
                                                const std::optional<SnippetShortcut> &existing)
{
    if (const SnippetShortcutUpdate::Set *set = update.setValue())
        return set->shortcut;
    return existing;
}

} // namespace

// snippetRecord applies the same rule when reading a name, so a name stored through here and one
// read back follow one form.
QString ClipboardSnippetTable::trimmedSnippetName(const QString &name)
{
    return snippetNameAsKept(name);
}

// Works in a fixed order: check the arguments, look up the stored snippet, check the shortcut,
// read the old content, write the files, write the rows in one transaction, remove files no longer
// used, read the snippet back and publish it. Refusals of the arguments, an unknown snippet or a
// conflicting shortcut come before the first file is written.
SnippetRecord ClipboardSnippetTable::saveSnippet(const std::optional<QUuid> &givenID, const QString &name,
                                                 const QList<ClipboardItem> &items, const ClipboardContext &context,
                                                 std::optional<bool> requiresAuthentication,
                                                 const SnippetShortcutUpdate &shortcutUpdate)
{
    // These checks need no database and run before the operation begins. The kept form of the name
    // is tested, so a name that is reduced to nothing counts as empty.
    const QString trimmed = trimmedSnippetName(name);
    const bool itemWithoutContent = std::any_of(
        items.cbegin(), items.cend(), [](const ClipboardItem &item) { return item.representations().isEmpty(); });
    if (trimmed.isEmpty() || items.isEmpty() || itemWithoutContent)
        throw FileError(FileErrorCode::validationMissingMandatoryProperty, QStringLiteral("incomplete snippet"));

    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    // A new snippet gets a fresh identifier, so the lookup below finds nothing and `existing` is
    // what separates replacing from inserting in the rest of the method.
    const QUuid id = givenID.value_or(QUuid::createUuid());
    const QString uuid = idText(id);
    const std::optional<SnippetRecord> existing = snippetRecord(id, connection);
    // An identifier that was given but is not stored is an error; it never creates a snippet under
    // that identifier.
    if (givenID && !existing)
        throw FileError(FileErrorCode::fileNoSuchFile, QStringLiteral("no such snippet"));
    const std::optional<SnippetShortcut> shortcut =
        resolvedShortcut(shortcutUpdate, existing ? existing->shortcut : std::nullopt);
    // The snippet's own identifier is excluded, so saving it again with an unchanged shortcut is
    // no conflict with itself.
    checkSnippetShortcut(shortcut, id, connection);

    // Loaded for the comparison below: content equal to what is stored skips the check of its
    // stored files.
    const std::optional<QList<ClipboardItem>> stored =
        m_resources.loadItems(uuid, ClipboardDataSource::snippets, connection);
    if (existing && !stored)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("stored snippet without payload"));
    // Content that points at stored encrypted files (an entry that becomes a snippet) must be
    // readable before any file is copied or any row changes.
    if (!stored || *stored != items)
        m_resources.verifyStoredResources(items);
    // Must be read before writeSnippet replaces the resource rows, because afterwards the database
    // no longer tells which files the old content used.
    const QSet<QString> oldPaths =
        ClipboardResourceFiles::storedResourcePaths(uuid, connection, ClipboardDataSource::snippets);
    // The files are written before the transaction, so committed rows do not refer to files still
    // to be written. From here on the stored form of the items is used, for the preview as well as
    // the payload.
    const QList<ClipboardItem> storedItems =
        m_resources.snippetResources().storeItems(items, context.sourceAppBundleID);
    const ClipboardPreview preview = storedPreview(storedItems, m_database.configuration());

    const QDateTime now = m_database.clock()->currentDateTime();
    SnippetRecord snippet;
    ClipboardRecord &record = snippet.record;
    record.id = id;
    record.title = trimmed;
    record.context = context;
    // Replacing content keeps date, capture date and use count; only updatedAt moves to now. A new
    // snippet starts with the same instant in all three dates and a count of 0.
    record.date = existing ? existing->record.date : now;
    record.capturedAt = existing ? existing->record.capturedAt : now;
    record.accessedCount = existing ? existing->record.accessedCount : 0;
    record.previewKind = preview.items.isEmpty() ? ClipboardPreviewKind::unknown : preview.items.first().kind();
    // Absent and false differ here: for a protected snippet, absent keeps the protection and false
    // removes it. A new snippet without a value is unprotected.
    record.isSecure = requiresAuthentication.value_or(existing ? existing->record.isSecure : false);
    // Carries the full text even for a protected snippet, because the entries row keeps it.
    // writeSnippet leaves it out of the search text, and the record read back below leaves it out
    // too.
    snippet.contentText = preview.textRepresentation;
    snippet.updatedAt = now;
    snippet.shortcut = shortcut;

    connection.transaction(SqlTransactionMode::deferred, [&] { writeSnippet(snippet, storedItems, connection); });
    // Runs after the commit, when the resource rows describe the new content; removing files
    // earlier would leave the old rows without them if the transaction failed.
    m_resources.removeUnusedResources(oldPaths, connection, ClipboardResourceScope::snippets);

    // Returns what the rows say and not the record built above, so a protected snippet comes back
    // with an empty contentText.
    std::optional<SnippetRecord> result = snippetRecord(id, connection);
    if (!result)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("saved snippet not readable"));
    m_publisher.notifyRowsChanged(ClipboardResourceScope::snippets, {id},
                                  existing ? ClipboardRowChange::Kind::refreshed : ClipboardRowChange::Kind::inserted,
                                  connection);
    return std::move(*result);
}

// Writes the four kinds of rows in sequence and relies on the caller's transaction to make them
// one change. The record must hold the real text, even when protected: one obtained from
// snippetRecord has it blanked, and writing that back would erase the stored text.
void ClipboardSnippetTable::writeSnippet(const SnippetRecord &snippet, const QList<ClipboardItem> &storedItems,
                                         SqlConnection &connection)
{
    // The engine has no upsert and INSERT OR REPLACE would delete dependent rows by cascade: every
    // row is updated in place and inserted only when it does not exist.
    const QString uuid = idText(snippet.id());
    // An existing snippet keeps its place. Only one without a stored integer gets a new value at
    // the end, and finding that value may renumber all the others, which is another reason for the
    // transaction.
    const std::optional<SqlValue> storedOrder = connection.queryValue(
        QStringLiteral("SELECT \"sortOrder\" FROM \"snippet_details\" WHERE \"entryID\" = ? LIMIT 1"), uuid);
    std::int64_t sortOrder = 0;
    if (const auto *value = storedOrder ? std::get_if<std::int64_t>(&*storedOrder) : nullptr)
        sortOrder = *value;
    else
        sortOrder = nextSortOrder(connection);

    // The entries row goes first, since the rows written after it belong to that entry.
    ClipboardHistoryTable::writeEntryRow(snippet.record, snippet.contentText, ClipboardDataSource::snippets,
                                         connection);

    const std::optional<SnippetShortcut> &shortcut = snippet.shortcut;
    // One binding serves both statements below: the numbered parameters ?1 to ?9 let the UPDATE
    // use the identifier last and the INSERT use it first. A change in the order of these values
    // has to be made in both SQL texts.
    const auto bindDetails = [&](SqlStatement &statement) {
        // The search text of a protected snippet is stored empty, so its content is not kept in a
        // second, searchable column; its name remains searchable. The three shortcut columns are
        // set or cleared together, as shortcutOf reads no shortcut unless all three hold values.
        statement.bindAll(uuid, snippet.title(), sortOrder, normalizedSnippetText(snippet.title()),
                          snippet.record.isSecure ? QString() : normalizedSnippetText(snippet.contentText),
                          shortcut ? std::optional(std::int64_t(shortcut->keyCode)) : std::nullopt,
                          shortcut ? std::optional(std::int64_t(shortcut->modifiers)) : std::nullopt,
                          shortcut ? std::optional(toRaw(shortcut->action)) : std::nullopt,
                          secondsFromDate(snippet.updatedAt));
    };
    SqlStatement update = connection.prepare(QStringLiteral(
        "UPDATE \"snippet_details\" SET \"name\" = ?2, \"sortOrder\" = ?3, \"normalizedName\" = ?4, "
        "\"normalizedText\" = ?5, \"shortcutKeyCode\" = ?6, \"shortcutModifiers\" = ?7, \"shortcutAction\" = ?8, "
        "\"updatedAt\" = ?9 WHERE \"entryID\" = ?1 AND \"collection\" = 'snippets'"));
    bindDetails(update);
    update.run();
    // The count belongs to the latest statement, so it must be read directly after the update.
    // SQLite counts matched rows even when their values stay the same, so 0 means that the row
    // does not exist.
    if (connection.changes() == 0) {
        SqlStatement insert = connection.prepare(QStringLiteral(
            "INSERT INTO \"snippet_details\" (\"entryID\", \"collection\", \"name\", \"sortOrder\", "
            "\"normalizedName\", \"normalizedText\", \"shortcutKeyCode\", \"shortcutModifiers\", "
            "\"shortcutAction\", \"updatedAt\") VALUES (?1, 'snippets', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
        bindDetails(insert);
        insert.run();
    }

    // Checked only for storage on disk, before the payload that refers to these resources is
    // written.
    if (m_database.storage() == ClipboardStorage::disk)
        m_resources.snippetResources().validateResourceScopes(storedItems, ClipboardResourceScope::snippets);

    const QByteArray payload = encodeClipboardItems(storedItems);
    // Follows the same pattern as the details: the returned row count decides whether an insert is
    // needed. The fingerprint is NULL in both statements.
    if (connection.execute(QStringLiteral("UPDATE \"entry_payloads\" SET \"formatVersion\" = 1, \"payload\" = ?2, "
                                          "\"fingerprint\" = NULL WHERE \"entryID\" = ?1 AND \"collection\" = "
                                          "'snippets'"),
                           uuid, payload) == 0) {
        connection.execute(QStringLiteral("INSERT INTO \"entry_payloads\" (\"entryID\", \"collection\", "
                                          "\"formatVersion\", \"payload\", \"fingerprint\") "
                                          "VALUES (?1, 'snippets', 1, ?2, NULL)"),
                           uuid, payload);
    }

    // Brings the resource rows in line with the payload just written; saveSnippet relies on them
    // when it looks for unused files after the commit.
    m_resources.replaceResourceRows(uuid, storedItems, connection, ClipboardDataSource::snippets);
}

// Only reads, so the answer holds as long as the caller stays in the same operation. saveSnippet
// and renameSnippet call it before they write, also for a shortcut that was merely kept.
void ClipboardSnippetTable::checkSnippetShortcut(const std::optional<SnippetShortcut> &shortcut, const QUuid &excluding,
                                                 SqlConnection &connection)
{
    if (!shortcut)
        return;
    // Both ends of the range are valid, so key codes 0 and 127 pass while −1 and 128 are refused.
    if (shortcut->keyCode < 0 || shortcut->keyCode > 127 || shortcut->modifiers < 0)
        throw FileError(FileErrorCode::validationMissingMandatoryProperty, QStringLiteral("invalid shortcut"));
    // The action is not part of the comparison: two snippets with the same key and modifiers
    // conflict even when one would do something else. Rows without a shortcut never match, because
    // NULL equals nothing in SQL.
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT \"name\" FROM \"snippet_details\" WHERE \"entryID\" != ? AND \"shortcutKeyCode\" = ? "
                       "AND \"shortcutModifiers\" = ? LIMIT 1"));
    statement.bindAll(idText(excluding), std::int64_t(shortcut->keyCode), std::int64_t(shortcut->modifiers));
    // One match is enough, and its name goes into the error so that the user can be told which
    // snippet holds the combination.
    if (statement.step())
        throw SnippetSaveError::shortcutConflict(statement.text(0));
}

// Changes only columns of the entries and details rows, so no payload or file is touched. It does
// not go through writeSnippet, which would need the items and the full text.
SnippetRecord ClipboardSnippetTable::renameSnippet(const QUuid &id, const QString &name,
                                                   std::optional<bool> requiresAuthentication,
                                                   const SnippetShortcutUpdate &shortcutUpdate)
{
    const QString trimmed = trimmedSnippetName(name);
    if (trimmed.isEmpty())
        throw FileError(FileErrorCode::validationMissingMandatoryProperty, QStringLiteral("empty snippet name"));

    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    const std::optional<SnippetRecord> existing = snippetRecord(id, connection);
    if (!existing)
        throw FileError(FileErrorCode::fileNoSuchFile, QStringLiteral("no such snippet"));
    const std::optional<SnippetShortcut> shortcut = resolvedShortcut(shortcutUpdate, existing->shortcut);
    checkSnippetShortcut(shortcut, id, connection);
    // An absent value keeps the stored protection, while an explicit one sets it either way.
    const bool secure = requiresAuthentication.value_or(existing->record.isSecure);

    // The record's text is empty for a protected snippet; the stored one is what unprotecting needs.
    const std::optional<SqlValue> storedText = connection.queryValue(
        QStringLiteral("SELECT \"contentText\" FROM \"entries\" WHERE \"collection\" = 'snippets' AND \"uuid\" = ? "
                       "LIMIT 1"),
        idText(id));
    // Feeds only the search text. When protection is removed, the text has to become searchable
    // again, and the stored column is the one place that still has it, since `existing` carries an
    // empty string.
    const QString text =
        storedText && std::holds_alternative<QString>(*storedText) ? std::get<QString>(*storedText) : QString();

    // One transaction keeps the protection flag and the search text in step: protecting a snippet
    // sets the flag and empties normalizedText together, and unprotecting fills it again.
    connection.transaction(SqlTransactionMode::deferred, [&] {
        // contentText is left alone, so protecting a snippet loses nothing and can be undone
        // later.
        connection.execute(QStringLiteral("UPDATE \"entries\" SET \"requiresAuthentication\" = ? "
                                          "WHERE \"collection\" = 'snippets' AND \"uuid\" = ?"),
                           secure, idText(id));
        connection.execute(
            QStringLiteral("UPDATE \"snippet_details\" SET \"shortcutKeyCode\" = ?, \"shortcutModifiers\" = ?, "
                           "\"shortcutAction\" = ?, \"normalizedText\" = ?, \"name\" = ?, \"normalizedName\" = ?, "
                           "\"updatedAt\" = ? WHERE \"entryID\" = ? AND \"collection\" = 'snippets'"),
            shortcut ? std::optional(std::int64_t(shortcut->keyCode)) : std::nullopt,
            shortcut ? std::optional(std::int64_t(shortcut->modifiers)) : std::nullopt,
            shortcut ? std::optional(toRaw(shortcut->action)) : std::nullopt,
            secure ? QString() : normalizedSnippetText(text), trimmed, normalizedSnippetText(trimmed),
            secondsFromDate(m_database.clock()->currentDateTime()), idText(id));
    });

    // Reads the rows again so that the caller gets the new name, shortcut and update time as
    // stored, with the text blanked when the snippet is now protected.
    std::optional<SnippetRecord> result = snippetRecord(id, connection);
    if (!result)
        throw FileError(FileErrorCode::fileNoSuchFile, QStringLiteral("renamed snippet not readable"));
    m_publisher.notifyRowsChanged(ClipboardResourceScope::snippets, {id}, ClipboardRowChange::Kind::refreshed,
                                  connection);
    return std::move(*result);
}

void ClipboardSnippetTable::removeSnippetShortcut(const QUuid &id)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    // A single statement clears all three columns at once, so no row is left with half a shortcut.
    // An unknown identifier matches no row, which is why it raises no error.
    connection.execute(QStringLiteral("UPDATE \"snippet_details\" SET \"shortcutKeyCode\" = NULL, "
                                      "\"shortcutModifiers\" = NULL, \"shortcutAction\" = NULL, \"updatedAt\" = ? "
                                      "WHERE \"entryID\" = ?"),
                       secondsFromDate(m_database.clock()->currentDateTime()), idText(id));
    m_publisher.notifyRowsChanged(ClipboardResourceScope::snippets, {id}, ClipboardRowChange::Kind::refreshed,
                                  connection);
}

void ClipboardSnippetTable::markSnippetCopied(const QUuid &id)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    // The count is raised inside the SQL statement, so no value has to be read first. Only the
    // entry's timestamp moves; updatedAt and sortOrder stay, so using a snippet neither marks it
    // as edited nor changes its place.
    connection.execute(QStringLiteral("UPDATE \"entries\" SET \"accessedCount\" = \"accessedCount\" + 1, "
                                      "\"timestamp\" = ? WHERE \"collection\" = 'snippets' AND \"uuid\" = ?"),
                       secondsFromDate(m_database.clock()->currentDateTime()), idText(id));
    m_publisher.notifyRowsChanged(ClipboardResourceScope::snippets, {id}, ClipboardRowChange::Kind::refreshed,
                                  connection);
}

} // namespace lumetra
