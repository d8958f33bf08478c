#include "app/clipboard/ClipboardSearchResults.h"

#include "core/model/ClipboardItem.h"

namespace lumetra {

ClipboardSearchResults ClipboardSearchResults::make(QString query, QList<ClipboardListItem> items,
                                                    std::optional<ClipboardEntryDetails> selectedItem,
                                                    std::optional<QString> error)
{
    ClipboardSearchResults results;
    results.query = std::move(query);
    results.items = std::move(items);
    results.selectedItem = std::move(selectedItem);
    results.error = std::move(error);
    results.itemIndices.reserve(results.items.size());
    for (qsizetype index = 0; index < results.items.size(); ++index)
        results.itemIndices.insert(results.items.at(index).id(), index);
    return results;
}

std::optional<ClipboardListItem> ClipboardSearchResults::item(const QUuid &id) const
{
    const auto found = itemIndices.constFind(id);
    // A loader's index that points past its rows names no row.
    if (found == itemIndices.cend() || *found < 0 || *found >= items.size())
        return std::nullopt;
    return items.at(*found);
}

bool ClipboardSearchResults::operator==(const ClipboardSearchResults &other) const
{
    const bool sameError = error.has_value() == other.error.has_value() && (!error || textEquals(*error, *other.error));
    return textEquals(query, other.query) && items == other.items && selectedItem == other.selectedItem && sameError &&
           itemIndices == other.itemIndices;
}

} // namespace lumetra
