// The read side of the snippet collection: the snippet query and its rows, the lookup by
// identifier and the ranked search. Runs inside the store's operations (see ClipboardSnippetTable.h).
#include "core/store/ClipboardSnippetTable.h"
#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardHistoryTable.h"
#include "core/store/ClipboardResourceFiles.h"

#include "core/model/SnippetName.h"
#include "core/store/EntryRows.h"
#include "platform/support/Errors.h"
#include "platform/text/TextFolding.h"

namespace lumetra {

namespace {

using namespace entryrows;

// Columns of a snippet row, in the order snippetRecord(from:) reads them.
enum SnippetColumn {
    uuidColumn,
    nameColumn,
    contentTextColumn,
    contentTypeColumn,
    sourceAppColumn,
    updatedAtColumn,
    requiresAuthenticationColumn,
    shortcutKeyCodeColumn,
    shortcutModifiersColumn,
    shortcutActionColumn,
    timestampColumn,
    accessedCountColumn,
    capturedAtColumn,
    snippetColumnCount,
};

const char *const snippetColumns =
    "entries.uuid, snippet_details.name, entries.contentText, entries.contentType, "
    "entries.sourceAppBundleID, snippet_details.updatedAt, entries.requiresAuthentication, "
    "snippet_details.shortcutKeyCode, snippet_details.shortcutModifiers, snippet_details.shortcutAction, "
    "entries.timestamp, entries.accessedCount, entries.capturedAt";
// A snippet is a snippet_details row together with its entries row; either alone is none.
const char *const snippetSource = "FROM \"snippet_details\" INNER JOIN \"entries\" ON snippet_details.entryID = "
                                  "entries.uuid AND snippet_details.collection = entries.collection "
                                  "WHERE snippet_details.collection = 'snippets'";

// The rank of a snippet for a non-empty normalised query; NULL when it does not match at all. The
// applications of rank 4 come from a temporary table, so each bundle identifier is bound exactly
// once and their number meets no limit on bound parameters.
const char *const rankExpression = "CASE WHEN normalizedName = ? THEN 0\n"
                                   "  WHEN substr(normalizedName, 1, length(?)) = ? THEN 1\n"
                                   "  WHEN instr(normalizedName, ?) > 0 THEN 2\n"
                                   "  WHEN requiresAuthentication = 0 AND instr(normalizedText, ?) > 0 THEN 3\n"
                                   "  WHEN ifnull(sourceAppBundleID, ?) IN "
                                   "(SELECT \"bundleID\" FROM temp.\"snippet_search_bundle_ids\") THEN 4 END";

bool isText(const SqlStatement &row, int column)
{
    return std::holds_alternative<QString>(row.value(column));
}

bool isNumber(const SqlStatement &row, int column)
{
    const SqlValue value = row.value(column);
    return std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value);
}

std::optional<SnippetShortcut> shortcutOf(const SqlStatement &row)
{
    const SqlValue keyCode = row.value(shortcutKeyCodeColumn);
    const SqlValue modifiers = row.value(shortcutModifiersColumn);
    const SqlValue action = row.value(shortcutActionColumn);
    const auto *keyCodeValue = std::get_if<std::int64_t>(&keyCode);
    const auto *modifiersValue = std::get_if<std::int64_t>(&modifiers);
    const auto *actionText = std::get_if<QString>(&action);
    if (!keyCodeValue || !modifiersValue || !actionText)
        return std::nullopt;
    const std::optional<SnippetShortcut::Action> parsedAction = snippetShortcutActionFromRaw(*actionText);
    if (!parsedAction)
        return std::nullopt;
    return SnippetShortcut{*keyCodeValue, *modifiersValue, *parsedAction};
}

QList<SnippetRecord> readSnippets(SqlStatement &statement)
{
    QList<SnippetRecord> snippets;
    while (statement.step()) {
        std::optional<SnippetRecord> snippet = ClipboardSnippetTable::snippetRecord(statement);
        if (!snippet)
            throw FileError(FileErrorCode::coderReadCorrupt, QStringLiteral("unreadable snippet row"));
        snippets.append(std::move(*snippet));
    }
    return snippets;
}

} // namespace

QString ClipboardSnippetTable::normalizedSnippetText(const QString &text)
{
    return text::foldCaseAndDiacritics(text);
}

QString ClipboardSnippetTable::snippetQuery()
{
    return QStringLiteral("SELECT ") + QLatin1String(snippetColumns) + QLatin1Char(' ') + QLatin1String(snippetSource);
}

std::optional<SnippetRecord> ClipboardSnippetTable::snippetRecord(const SqlStatement &row)
{
    if (row.columnCount() < snippetColumnCount || !isText(row, uuidColumn))
        return std::nullopt;
    const std::optional<QUuid> id = parseID(row.text(uuidColumn));
    if (!id)
        return std::nullopt;
    // The schema declares these NOT NULL; a row that holds something else anyway is unreadable
    // rather than guessed at.
    if (!isText(row, nameColumn) || !isText(row, contentTextColumn) || !isText(row, contentTypeColumn) ||
        !isNumber(row, updatedAtColumn) || !isNumber(row, requiresAuthenticationColumn) ||
        !isNumber(row, timestampColumn) || !isNumber(row, accessedCountColumn) || !isNumber(row, capturedAtColumn))
        return std::nullopt;
    const SqlValue sourceApp = row.value(sourceAppColumn);
    if (!std::holds_alternative<std::monostate>(sourceApp) && !std::holds_alternative<QString>(sourceApp))
        return std::nullopt;

    SnippetRecord snippet;
    ClipboardRecord &record = snippet.record;
    record.id = *id;
    // A name written before names were held to one bounded line is shown by the same rule; one
    // made only of control characters still needs a visible name.
    record.title = snippetNameAsKept(row.text(nameColumn));
    if (record.title.isEmpty())
        record.title = QString(QChar::ReplacementCharacter);
    record.context.sourceAppBundleID =
        std::holds_alternative<QString>(sourceApp) ? std::optional(std::get<QString>(sourceApp)) : std::nullopt;
    record.date = dateFromSeconds(row.real(timestampColumn));
    record.capturedAt = dateFromSeconds(row.real(capturedAtColumn));
    record.accessedCount = row.int64(accessedCountColumn);
    record.previewKind =
        clipboardPreviewKindFromRaw(row.text(contentTypeColumn)).value_or(ClipboardPreviewKind::unknown);
    record.isSecure = row.int64(requiresAuthenticationColumn) != 0;
    // A protected snippet's text stays in the database for renaming, but never leaves it in a record.
    snippet.contentText = record.isSecure ? QString() : row.text(contentTextColumn);
    snippet.updatedAt = dateFromSeconds(row.real(updatedAtColumn));
    snippet.shortcut = shortcutOf(row);
    return snippet;
}

std::optional<SnippetRecord> ClipboardSnippetTable::snippetRecord(const QUuid &id, SqlConnection &connection)
{
    SqlStatement statement =
        connection.prepare(snippetQuery() + QStringLiteral(" AND snippet_details.entryID = ? LIMIT 1"));
    statement.bind(1, idText(id));
    if (!statement.step())
        return std::nullopt;
    return snippetRecord(statement);
}

std::optional<ClipboardEntryDetails> ClipboardSnippetTable::snippetDetails(const QUuid &id, bool includingSecureContent)
{
    const auto lock = m_database.beginOperation();
    std::optional<SnippetRecord> snippet = snippetRecord(id, m_database.openConnection());
    if (!snippet)
        return std::nullopt;
    return m_history.itemDetails(ClipboardItemRecord::snippet(std::move(*snippet)), includingSecureContent);
}

ClipboardSnippetTable::SnippetsAmong ClipboardSnippetTable::snippetsAmong(const QSet<QUuid> &ids)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    SnippetsAmong among;
    const QList<SnippetOrderEntry> order = snippetOrder(connection);
    among.order.reserve(order.size());
    for (const SnippetOrderEntry &entry : order) {
        among.order.append(entry.first);
        if (!ids.contains(entry.first))
            continue;
        std::optional<SnippetRecord> snippet = snippetRecord(entry.first, connection);
        // Listed in the order, so it is stored: a row that reads as none is damaged.
        if (!snippet)
            throw FileError(FileErrorCode::coderReadCorrupt, QStringLiteral("unreadable snippet row"));
        among.records.append(std::move(*snippet));
    }
    return among;
}

QList<SnippetRecord> ClipboardSnippetTable::searchSnippets(const QString &query, const QSet<QString> &bundleIDs)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    const QString q = normalizedSnippetText(query);

    if (q.isEmpty()) {
        SqlStatement statement = connection.prepare(
            snippetQuery() + QStringLiteral(" ORDER BY snippet_details.sortOrder ASC, snippet_details.entryID ASC"));
        return readSnippets(statement);
    }

    // The rank is computed once per row in the inner query, so its parameters (and the bundle
    // identifiers) are bound once although it both filters and orders. The temporary table lives in
    // memory (SQLCipher keeps temporary storage there) and is emptied again before the transaction ends.
    return connection.transaction(SqlTransactionMode::deferred, [&] {
        connection.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS \"snippet_search_bundle_ids\" "
                                          "(\"bundleID\" TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID"));
        connection.execute(QStringLiteral("DELETE FROM temp.\"snippet_search_bundle_ids\""));
        if (!bundleIDs.isEmpty()) {
            SqlStatement insert = connection.prepare(
                QStringLiteral("INSERT OR IGNORE INTO temp.\"snippet_search_bundle_ids\" (\"bundleID\") VALUES (?)"));
            for (const QString &bundleID : bundleIDs) {
                insert.bind(1, bundleID);
                insert.run();
                insert.reset();
            }
        }

        QList<SnippetRecord> snippets;
        {
            SqlStatement statement = connection.prepare(
                QStringLiteral("SELECT * FROM (SELECT ") + QLatin1String(snippetColumns) +
                QStringLiteral(", snippet_details.sortOrder AS \"rowSortOrder\", snippet_details.entryID AS "
                               "\"rowEntryID\", (") +
                QLatin1String(rankExpression) + QStringLiteral(") AS \"rowRank\" ") + QLatin1String(snippetSource) +
                QStringLiteral(") WHERE \"rowRank\" IS NOT NULL "
                               "ORDER BY \"rowRank\" ASC, \"rowSortOrder\" ASC, \"rowEntryID\" ASC"));
            for (int index = 1; index <= 5; ++index)
                statement.bind(index, q);
            statement.bind(6, QString(QLatin1String("")));
            snippets = readSnippets(statement);
        }
        connection.execute(QStringLiteral("DELETE FROM temp.\"snippet_search_bundle_ids\""));
        return snippets;
    });
}

} // namespace lumetra
