/*
 * Builds and compares search results, and tells how history changes would alter them before they
 * are applied. The queries firstRowOf, rowOf and changesRowsOf combine the old rows with the
 * change and leave the results as they are, so they belong before applyTo on the same results. All
 * three leave snippet rows out of the changes: an identifier in ids does not take a snippet away.
 */
#include "app/clipboard/ClipboardSearchResults.h"

#include "core/model/ClipboardItem.h"

namespace lumetra {

ClipboardSearchResults ClipboardSearchResults::make(QString query, const QList<ClipboardListItem> &items,
                                                    std::optional<ClipboardEntryDetails> selectedItem,
                                                    std::optional<QString> error)
{
    return fromRows(std::move(query), ClipboardListRows(items), std::move(selectedItem), std::move(error));
}

ClipboardSearchResults ClipboardSearchResults::fromRows(QString query, ClipboardListRows items,
                                                        std::optional<ClipboardEntryDetails> selectedItem,
                                                        std::optional<QString> error)
{
    ClipboardSearchResults results;
    results.query = std::move(query);
    results.items = std::move(items);
    results.selectedItem = std::move(selectedItem);
    results.error = std::move(error);
    return results;
}

std::optional<ClipboardListItem> ClipboardSearchResults::item(const QUuid &id) const
{
    return items.item(id);
}

bool ClipboardSearchResults::operator==(const ClipboardSearchResults &other) const
{
    // Two missing errors are equal, and a missing one never equals a present one. The texts are
    // compared only once both are known to be there.
    const bool sameError = error.has_value() == other.error.has_value() && (!error || textEquals(*error, *other.error));
    return textEquals(query, other.query) && items == other.items && selectedItem == other.selectedItem && sameError;
}

std::optional<ClipboardListItem> ClipboardResultChanges::firstRowOf(const ClipboardSearchResults &results) const
{
    const ClipboardListRows &items = results.items;
    for (qsizetype index = 0; index < items.size(); ++index) {
        // The walk stops at the first old row that decides the answer. With old rows A, B and the
        // change ids {A}, rows {A2}, A is skipped and A2 is then weighed against B.
        if (items.isSnippet(index))
            return items.at(index);
        // No old history row survived ahead of the typed-text row, so a changed row comes first,
        // then the new typed row. The old typed row is never returned.
        if (items.isTypedText(index))
            return rows.isEmpty() ? typed : std::optional(rows.first());
        if (ids.contains(items.id(index)))
            continue;
        // Rows are in history order, so comparing the first one with this surviving row is enough.
        if (!rows.isEmpty() && items.listedBefore(rows.first().record(), index))
            return rows.first();
        return items.at(index);
    }
    return rows.isEmpty() ? typed : std::optional(rows.first());
}

std::optional<ClipboardListItem> ClipboardResultChanges::rowOf(const ClipboardSearchResults &results,
                                                               const QUuid &id) const
{
    if (id == ClipboardRecord::typedTextID())
        return typed;
    for (const ClipboardListItem &row : rows) {
        if (row.id() == id)
            return row;
    }
    const std::optional<qsizetype> index = results.items.indexOf(id);
    // An identifier in ids that was not found among the changed rows has left the list, unless its
    // old row is a snippet.
    if (!index || (ids.contains(id) && !results.items.isSnippet(*index)))
        return std::nullopt;
    return results.items.at(*index);
}

bool ClipboardResultChanges::changesRowsOf(const ClipboardSearchResults &results) const
{
    if (!rows.isEmpty() || typed)
        return true;
    for (const QUuid &id : ids) {
        if (const std::optional<qsizetype> index = results.items.indexOf(id); index && !results.items.isSnippet(*index))
            return true;
    }
    return false;
}

void ClipboardResultChanges::applyTo(ClipboardSearchResults &results) const
{
    results.items.applyHistoryChanges(ids, rows, typed);
}

} // namespace lumetra
