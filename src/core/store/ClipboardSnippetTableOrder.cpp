// The user's order of snippets: sortOrder values handed out 1024 apart, moves that rewrite only the
// moved snippets while their new neighbours leave room, and renumbering when they do not. Runs
// inside the store's operations (see ClipboardSnippetTable.h).
#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardHistoryTable.h"
#include "core/store/ClipboardResourceFiles.h"
#include "core/store/ClipboardSnippetTable.h"
#include "core/store/EntryRows.h"
#include "platform/support/Errors.h"

#include <limits>

namespace lumetra {

namespace {

using namespace entryrows;

// count · 1024 stays below 2^63 exactly up to this count.
constexpr std::int64_t largestSteppedCount = 9007199254740991; // 2^53 − 1

FileError corrupt(const char *detail)
{
    return FileError(FileErrorCode::coderReadCorrupt, QString::fromUtf8(detail));
}

} // namespace

// Joins and orders exactly as the snippet query and the unranked search do, so a position in this
// list is the position the user sees. Equal sortOrder values fall back to the identifier text,
// which keeps the order stable.
QList<ClipboardSnippetTable::SnippetOrderEntry> ClipboardSnippetTable::snippetOrder(SqlConnection &connection)
{
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT entries.uuid, snippet_details.sortOrder FROM \"snippet_details\" INNER JOIN \"entries\" "
                       "ON snippet_details.entryID = entries.uuid AND snippet_details.collection = entries.collection "
                       "WHERE snippet_details.collection = 'snippets' "
                       "ORDER BY snippet_details.sortOrder ASC, snippet_details.entryID ASC"));
    QList<SnippetOrderEntry> order;
    while (statement.step()) {
        // The values are held in locals because the pointers taken below point into them.
        const SqlValue uuid = statement.value(0);
        const SqlValue sortOrder = statement.value(1);
        const auto *uuidText = std::get_if<QString>(&uuid);
        const auto *sortOrderValue = std::get_if<std::int64_t>(&sortOrder);
        const std::optional<QUuid> id = uuidText ? parseID(*uuidText) : std::nullopt;
        // An unreadable row stops the whole read instead of being skipped: moveSnippets would
        // otherwise treat a stored snippet as unknown, and a renumbering would leave it out.
        if (!id || !sortOrderValue)
            throw corrupt("unreadable snippet order row");
        order.append({*id, *sortOrderValue});
    }
    return order;
}

// Pure arithmetic in three cases: between two bounds the gap is shared evenly, without an upper
// bound the values climb from `lower` (or 0), and with only an upper bound they end 1024 below it.
// The values always ascend, so callers can pair them with snippets in order. An absent result
// means there is no room, which moveSnippets answers by renumbering; an empty list means nothing
// was asked for.
std::optional<QList<std::int64_t>> ClipboardSnippetTable::sortOrderValues(std::int64_t count,
                                                                          std::optional<std::int64_t> lower,
                                                                          std::optional<std::int64_t> upper)
{
    if (count <= 0)
        return QList<std::int64_t>();

    QList<std::int64_t> values;
    if (lower && upper) {
        std::int64_t gap = 0;
        // A gap of n has n − 1 integers strictly inside, so count must be below it. Equal or
        // reversed bounds give a gap of 0 or less and are refused by the same test.
        if (__builtin_sub_overflow(*upper, *lower, &gap) || count >= gap)
            return std::nullopt;
        // count < gap, so count + 1 cannot overflow and every value lies strictly inside.
        const std::int64_t step = gap / (count + 1);
        values.reserve(count);
        // Between 1024 and 2048, one value gives step 512 and 1536; three give step 256 and 1280,
        // 1536, 1792. Repeatedly placing one snippet directly after the same neighbour halves the
        // gap each time, so a gap of 1024 lasts ten moves and the eleventh finds a gap of 1.
        for (std::int64_t index = 1; index <= count; ++index)
            values.append(*lower + index * step);
        return values;
    }

    if (count > largestSteppedCount)
        return std::nullopt;
    // The count check above keeps this product in range, so only adding it to or subtracting it
    // from a bound still needs an overflow check.
    const std::int64_t span = count * snippetSortOrderStep;
    if (!upper) {
        const std::int64_t base = lower.value_or(0);
        std::int64_t last = 0;
        // The last value is the largest, so checking it covers the whole run. After 3072, two
        // values are 4096 and 5120; without a lower bound they are 1024 and 2048.
        if (__builtin_add_overflow(base, span, &last))
            return std::nullopt;
        values.reserve(count);
        for (std::int64_t index = 1; index <= count; ++index)
            values.append(base + index * snippetSortOrderStep);
        return values;
    }
    // Counts down from the upper bound, and negative values are allowed. Two values before 1024
    // have a span of 2048 and start at −1024, giving −1024 and 0.
    std::int64_t start = 0;
    if (__builtin_sub_overflow(*upper, span, &start))
        return std::nullopt;
    values.reserve(count);
    for (std::int64_t index = 0; index < count; ++index)
        values.append(start + index * snippetSortOrderStep);
    return values;
}

// Pairs identifiers and values by position with one prepared statement, reset after each run so it
// can be bound again. Needs a surrounding transaction, since a partly applied list would mix old
// and new positions.
void ClipboardSnippetTable::assignSortOrders(const QList<QUuid> &ids, const QList<std::int64_t> &values,
                                             SqlConnection &connection)
{
    SqlStatement update =
        connection.prepare(QStringLiteral("UPDATE \"snippet_details\" SET \"sortOrder\" = ? WHERE \"entryID\" = ?"));
    const qsizetype count = std::min(ids.size(), values.size());
    for (qsizetype index = 0; index < count; ++index) {
        update.bindAll(values.at(index), idText(ids.at(index)));
        update.run();
        update.reset();
    }
}

// Rewrites the row of each snippet given, so callers pass the complete order; a snippet left out
// would keep a value from the old numbering.
std::int64_t ClipboardSnippetTable::renumberSnippets(const QList<QUuid> &ids, SqlConnection &connection)
{
    const std::optional<QList<std::int64_t>> values = sortOrderValues(ids.size(), std::nullopt, std::nullopt);
    if (!values)
        throw corrupt("snippets cannot be renumbered");
    assignSortOrders(ids, *values, connection);
    return values->isEmpty() ? 0 : values->last();
}

std::int64_t ClipboardSnippetTable::nextSortOrder(SqlConnection &connection)
{
    // max over an empty table yields NULL, which leaves maximum at 0 and gives the first snippet
    // 1024.
    const std::optional<SqlValue> largest =
        connection.queryValue(QStringLiteral("SELECT max(\"sortOrder\") FROM \"snippet_details\""));
    std::int64_t maximum = 0;
    if (largest && !std::holds_alternative<std::monostate>(*largest)) {
        const auto *value = std::get_if<std::int64_t>(&*largest);
        if (!value)
            throw corrupt("unreadable snippet sortOrder");
        maximum = *value;
    }
    // Compares against the limit minus one step, because adding first could already overflow.
    if (maximum <= std::numeric_limits<std::int64_t>::max() - snippetSortOrderStep)
        return maximum + snippetSortOrderStep;

    // Renumbering closes the gaps and brings the largest value down: three snippets become 1024,
    // 2048 and 3072, and the new one gets 4096. This path writes rows, so it belongs in the
    // transaction that inserts the snippet.
    QList<QUuid> ids;
    for (const SnippetOrderEntry &entry : snippetOrder(connection))
        ids.append(entry.first);
    const std::int64_t last = renumberSnippets(ids, connection);
    std::int64_t next = 0;
    if (__builtin_add_overflow(last, snippetSortOrderStep, &next))
        throw corrupt("no sortOrder is left for a new snippet");
    return next;
}

void ClipboardSnippetTable::moveSnippets(const QList<QUuid> &ids, const std::optional<QUuid> &before)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();

    // The new order and the moved snippets, for the change's publication.
    QList<QUuid> newOrder;
    QList<QUuid> moved;
    // Immediate mode takes the write lock before the order is read, so no other connection can
    // change it between the reading and the update.
    const bool changed = connection.transaction(SqlTransactionMode::immediate, [&] {
        const QList<SnippetOrderEntry> order = snippetOrder(connection);
        QSet<QUuid> stored;
        for (const SnippetOrderEntry &entry : order)
            stored.insert(entry.first);

        // A set smaller than the list reveals a repeated identifier.
        const QSet<QUuid> moving(ids.begin(), ids.end());
        const auto notStored = [&](const QUuid &id) { return !stored.contains(id); };
        if (ids.isEmpty() || moving.size() != ids.size() || std::any_of(ids.begin(), ids.end(), notStored) ||
            (before && notStored(*before)))
            throw FileError(FileErrorCode::fileNoSuchFile, QStringLiteral("no such snippet to move"));
        // A target that is itself being moved gives no position among the others, so the call ends
        // without a change.
        if (before && moving.contains(*before))
            return false;

        // Splitting the stored order, not `ids`, keeps the moved snippets in their current
        // relative order. With A, B, C, D and a move of D, B before A, the moved list is B, D and
        // the result is B, D, A, C.
        QList<SnippetOrderEntry> movedEntries;
        QList<SnippetOrderEntry> remaining;
        for (const SnippetOrderEntry &entry : order)
            (moving.contains(entry.first) ? movedEntries : remaining).append(entry);

        qsizetype index = remaining.size();
        if (before) {
            index = std::find_if(remaining.begin(), remaining.end(),
                                 [&](const SnippetOrderEntry &entry) { return entry.first == *before; }) -
                    remaining.begin();
        }

        QList<QUuid> sequence;
        sequence.reserve(order.size());
        for (qsizetype position = 0; position < remaining.size(); ++position) {
            if (position == index)
                for (const SnippetOrderEntry &entry : movedEntries)
                    sequence.append(entry.first);
            sequence.append(remaining.at(position).first);
        }
        // The loop above never reaches a position equal to the size, so a move to the end is
        // appended here.
        if (index == remaining.size())
            for (const SnippetOrderEntry &entry : movedEntries)
                sequence.append(entry.first);

        // Both lists hold the same snippets, so comparing them by position is enough. An unchanged
        // order ends here without a write or a notification.
        bool unchanged = true;
        for (qsizetype position = 0; position < order.size() && unchanged; ++position)
            unchanged = order.at(position).first == sequence.at(position);
        if (unchanged)
            return false;

        // The bounds come from the snippets that stay, since the moved ones give up their old
        // values. At either end one bound is absent.
        const std::optional<std::int64_t> lower =
            index > 0 ? std::optional(remaining.at(index - 1).second) : std::nullopt;
        const std::optional<std::int64_t> upper =
            index < remaining.size() ? std::optional(remaining.at(index).second) : std::nullopt;
        for (const SnippetOrderEntry &entry : movedEntries)
            moved.append(entry.first);
        if (const auto values = sortOrderValues(movedEntries.size(), lower, upper))
            assignSortOrders(moved, *values, connection);
        else
            renumberSnippets(sequence, connection);
        newOrder = std::move(sequence);
        return true;
    });

    // Only the order changed: the moved snippets' rows are the same.
    if (changed)
        m_publisher.notifyRowsChanged(ClipboardResourceScope::snippets, moved, ClipboardRowChange::Kind::moved,
                                      connection, std::move(newOrder));
}

} // namespace lumetra
