// Snippet writes that leave the content alone: name, protection and shortcut, removing the
// shortcut, recording a use, and the check that keeps one snippet per key combination. Runs inside
// the store's operations (see ClipboardStore.h).
#include "core/store/ClipboardStore.h"
#include "core/store/EntryRows.h"
#include "platform/support/Errors.h"

namespace lumetra {

namespace {

using namespace entryrows;

double nowSeconds()
{
    return secondsFromDate(QDateTime::currentDateTimeUtc());
}

// An update without a set value keeps the shortcut the snippet already has, so a plain rename does
// not lose it.
std::optional<SnippetShortcut> resolvedShortcut(const SnippetShortcutUpdate &update,
                                                const std::optional<SnippetShortcut> &existing)
{
    if (const SnippetShortcutUpdate::Set *set = update.setValue())
        return set->shortcut;
    return existing;
}

} // namespace

// Having no shortcut passes at once, since any number of snippets may go without one. `excluding`
// is the snippet being saved: its own row must not count, or saving it again with an unchanged
// shortcut would conflict with itself.
void ClipboardStore::checkSnippetShortcut(const std::optional<SnippetShortcut> &shortcut, const QUuid &excluding,
                                          SqlConnection &connection)
{
    if (!shortcut)
        return;
    // Key codes 0 to 127 pass, so 0 is a real key and 128 is refused; modifiers only have to be
    // non-negative.
    if (shortcut->keyCode < 0 || shortcut->keyCode > 127 || shortcut->modifiers < 0)
        throw FileError(FileErrorCode::validationMissingMandatoryProperty, QStringLiteral("invalid shortcut"));
    // The action is not compared: two snippets with the same key and modifiers conflict even when
    // their actions differ. Rows without a shortcut hold NULL here, which never equals a bound
    // number. The name is selected because the error reports which snippet holds the combination.
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT \"name\" FROM \"snippet_details\" WHERE \"entryID\" != ? AND \"shortcutKeyCode\" = ? "
                       "AND \"shortcutModifiers\" = ? LIMIT 1"));
    statement.bindAll(idText(excluding), std::int64_t(shortcut->keyCode), std::int64_t(shortcut->modifiers));
    if (statement.step())
        throw SnippetSaveError::shortcutConflict(statement.text(0));
}

// Writes name, protection and shortcut together. Arguments that bring no new value fall back to
// what is stored, and the result is read back from the database rather than assembled from the
// arguments.
SnippetRecord ClipboardStore::renameSnippet(const QUuid &id, const QString &name,
                                            std::optional<bool> requiresAuthentication,
                                            const SnippetShortcutUpdate &shortcutUpdate)
{
    // Trimming comes before the check, so a name of spaces alone is refused, and "  Mail " is
    // stored as "Mail".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw FileError(FileErrorCode::validationMissingMandatoryProperty, QStringLiteral("empty snippet name"));

    // Held until the return, so no other operation can take the same shortcut between the check
    // and the write.
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    // Supplies the fallback values, and turns an unknown id into an error where the updates below
    // would just match no row.
    const std::optional<SnippetRecord> existing = snippetRecord(id, connection);
    if (!existing)
        throw FileError(FileErrorCode::fileNoSuchFile, QStringLiteral("no such snippet"));
    const std::optional<SnippetShortcut> shortcut = resolvedShortcut(shortcutUpdate, existing->shortcut);
    // Runs before the transaction, so a conflict leaves the snippet as it was. A shortcut that was
    // kept is checked again as well.
    checkSnippetShortcut(shortcut, id, connection);
    const bool secure = requiresAuthentication.value_or(existing->record.isSecure);

    // The record's text is empty for a protected snippet; the stored one is what unprotecting needs.
    const std::optional<SqlValue> storedText = connection.queryValue(
        QStringLiteral("SELECT \"contentText\" FROM \"entries\" WHERE \"collection\" = 'snippets' AND \"uuid\" = ? "
                       "LIMIT 1"),
        idText(id));
    // A missing row or a value that is not text counts as empty text.
    const QString text =
        storedText && std::holds_alternative<QString>(*storedText) ? std::get<QString>(*storedText) : QString();

    // The two tables must change together: the protection flag is in one, the normalized text that
    // depends on it in the other.
    connection.transaction(SqlTransactionMode::deferred, [&] {
        connection.execute(QStringLiteral("UPDATE \"entries\" SET \"requiresAuthentication\" = ? "
                                          "WHERE \"collection\" = 'snippets' AND \"uuid\" = ?"),
                           secure, idText(id));
        // Without a shortcut all three columns become NULL rather than 0, because 0 is a valid key
        // code. A protected snippet gets an empty normalized text, so its content does not stay
        // readable there; unprotecting builds it again from the stored text.
        connection.execute(
            QStringLiteral("UPDATE \"snippet_details\" SET \"shortcutKeyCode\" = ?, \"shortcutModifiers\" = ?, "
                           "\"shortcutAction\" = ?, \"normalizedText\" = ?, \"name\" = ?, \"normalizedName\" = ?, "
                           "\"updatedAt\" = ? WHERE \"entryID\" = ? AND \"collection\" = 'snippets'"),
            shortcut ? std::optional(std::int64_t(shortcut->keyCode)) : std::nullopt,
            shortcut ? std::optional(std::int64_t(shortcut->modifiers)) : std::nullopt,
            shortcut ? std::optional(toRaw(shortcut->action)) : std::nullopt,
            secure ? QString() : normalizedSnippetText(text), trimmed, normalizedSnippetText(trimmed), nowSeconds(),
            idText(id));
    });

    std::optional<SnippetRecord> result = snippetRecord(id, connection);
    if (!result)
        throw FileError(FileErrorCode::fileNoSuchFile, QStringLiteral("renamed snippet not readable"));
    notifyChanged(ClipboardResourceScope::snippets);
    return std::move(*result);
}

void ClipboardStore::removeSnippetShortcut(const QUuid &id)
{
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    // The three columns are cleared together, which frees the combination for another snippet, as
    // the conflict query does not match NULL. An unknown id changes no row and raises no error
    // here.
    connection.execute(QStringLiteral("UPDATE \"snippet_details\" SET \"shortcutKeyCode\" = NULL, "
                                      "\"shortcutModifiers\" = NULL, \"shortcutAction\" = NULL, \"updatedAt\" = ? "
                                      "WHERE \"entryID\" = ?"),
                       nowSeconds(), idText(id));
    notifyChanged(ClipboardResourceScope::snippets);
}

void ClipboardStore::markSnippetCopied(const QUuid &id)
{
    const auto lock = beginOperation();
    SqlConnection &connection = openConnection();
    // The count is raised inside the statement, so no earlier read is needed. The time of use
    // replaces the entry's timestamp, while the snippet's "updatedAt" stays, since using it is not
    // an edit.
    connection.execute(QStringLiteral("UPDATE \"entries\" SET \"accessedCount\" = \"accessedCount\" + 1, "
                                      "\"timestamp\" = ? WHERE \"collection\" = 'snippets' AND \"uuid\" = ?"),
                       nowSeconds(), idText(id));
    notifyChanged(ClipboardResourceScope::snippets);
}

} // namespace lumetra
