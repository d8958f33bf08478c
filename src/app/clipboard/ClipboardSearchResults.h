#pragma once
// The values a search hands around: the results of one finished search, and the resolved entry an
// item action runs on. Plain values, safe to copy between threads.
#include "app/items/ClipboardActionTarget.h"
#include "app/items/ClipboardListItem.h"
#include "core/model/ClipboardEntry.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

namespace lumetra {

struct ClipboardSearchResults {
    // The query the results were loaded for; "" lists everything.
    QString query;
    // The rows, in display order.
    QList<ClipboardListItem> items;
    // The details of the selected row: the loaders put in the first row's (nothing without rows or
    // when they could not be loaded); applying the results may replace them.
    std::optional<ClipboardEntryDetails> selectedItem;
    // The sentence the list shows with "Try Again" when the search or a part of it failed.
    std::optional<QString> error;
    // The position in `items` of each row, by the identifier of the row's record.
    QHash<QUuid, qsizetype> itemIndices;

    // Results over `items`, with the index of their identifiers built from them.
    static ClipboardSearchResults make(QString query, QList<ClipboardListItem> items,
                                       std::optional<ClipboardEntryDetails> selectedItem = std::nullopt,
                                       std::optional<QString> error = std::nullopt);

    // The row with this identifier; nothing when it is not among the rows.
    std::optional<ClipboardListItem> item(const QUuid &id) const;

    bool operator==(const ClipboardSearchResults &other) const;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardSearchResults)
