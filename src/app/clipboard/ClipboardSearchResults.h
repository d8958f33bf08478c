#pragma once
// The values a search hands around: the results of one finished search, and the resolved entry an
// item action runs on. Plain values, safe to copy between threads.
#include "app/items/ClipboardActionTarget.h"
#include "app/items/ClipboardListItem.h"
#include "app/items/ClipboardListRows.h"
#include "core/model/ClipboardEntry.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace lumetra {

struct ClipboardSearchResults {
    // The query the results were loaded for; "" lists everything.
    QString query;
    // The rows, in display order, with their index by identifier.
    ClipboardListRows items;
    // The details of the selected row: the loaders put in the first row's (nothing without rows or
    // when they could not be loaded); applying the results may replace them.
    std::optional<ClipboardEntryDetails> selectedItem;
    // The sentence the list shows with "Try Again" when the search or a part of it failed.
    std::optional<QString> error;
    // Results over `items`.
    static ClipboardSearchResults make(QString query, const QList<ClipboardListItem> &items,
                                       std::optional<ClipboardEntryDetails> selectedItem = std::nullopt,
                                       std::optional<QString> error = std::nullopt);
    static ClipboardSearchResults fromRows(QString query, ClipboardListRows items,
                                           std::optional<ClipboardEntryDetails> selectedItem = std::nullopt,
                                           std::optional<QString> error = std::nullopt);

    // The row with this identifier; nothing when it is not among the rows.
    std::optional<ClipboardListItem> item(const QUuid &id) const;

    bool operator==(const ClipboardSearchResults &other) const;
};

// What history results need after the history entries `ids` were saved, changed or deleted: the
// rows of those entries that the query still lists, in history order, and the typed-text row made
// anew (none when the results have none).
struct ClipboardResultChanges {
    QSet<QUuid> ids;
    QList<ClipboardListItem> rows;
    std::optional<ClipboardListItem> typed;

    // The first row of `results` once the changes are applied; nothing when none is left.
    std::optional<ClipboardListItem> firstRowOf(const ClipboardSearchResults &results) const;
    // The row with this identifier of `results` once the changes are applied; nothing when none.
    std::optional<ClipboardListItem> rowOf(const ClipboardSearchResults &results, const QUuid &id) const;
    // Whether applying the changes changes the rows of `results`.
    bool changesRowsOf(const ClipboardSearchResults &results) const;
    // Applies the changes to the rows of `results`, in place: the rows of `ids` leave, `rows` go in
    // at their place in history order, the typed-text row is replaced.
    void applyTo(ClipboardSearchResults &results) const;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardSearchResults)
Q_DECLARE_METATYPE(lumetra::ClipboardResultChanges)
