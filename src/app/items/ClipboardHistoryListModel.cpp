/*
 * Keeps the stored clips in one set of rows and turns loads and published changes into Qt model
 * signals. follow and reload start a load on a worker; runLoad puts its rows on display, then
 * replays the changes that applyChange held back in m_waiting. A change that carries its rows goes
 * through applyRow, one without them starts another load. Metadata for shown rows is read
 * separately and matched by identifier, because positions may shift during the read. Inserts,
 * removals, moves and whole replacements of rows are bracketed by the matching begin and end
 * calls.
 */
#include "app/items/ClipboardHistoryListModel.h"

#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QPointer>
#include <algorithm>

namespace lumetra {

namespace {

QCoro::Task<ClipboardListRows> runRowsLoad(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                           CancellationToken token)
{
    // Named before the await (see RunBlocking.h).
    const auto load = [history](std::stop_token stop) { return ClipboardHistoryListModel::loadRows(*history, stop); };
    ClipboardListRows rows = co_await runBlocking(*pool, token, load);
    co_return rows;
}

QCoro::Task<QHash<QUuid, ClipboardListMetadata>>
runMetadataRead(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, QSet<QUuid> ids, CancellationToken token)
{
    const auto load = [history, ids](std::stop_token stop) {
        // Checked before the store call, which is given no stop token and so cannot be told to
        // stop once it has begun.
        if (stop.stop_requested())
            throw OperationCancelled();
        return history->listMetadata(ids, ClipboardDataSource::history);
    };
    QHash<QUuid, ClipboardListMetadata> metadata = co_await runBlocking(*pool, token, load);
    co_return metadata;
}

} // namespace

ClipboardHistoryListModel::Loaders ClipboardHistoryListModel::Loaders::over(std::shared_ptr<ClipboardHistory> history,
                                                                            WorkerPool *pool)
{
    // Both functions hold the shared pointer, so the history lives at least as long as the loaders
    // do; the pool is a bare pointer and must outlive their work.
    return {std::bind_front(&runRowsLoad, history, pool), std::bind_front(&runMetadataRead, history, pool)};
}

ClipboardHistoryListModel::ClipboardHistoryListModel(Loaders loaders, const CancellationToken &lifetime,
                                                     QObject *parent)
    : QAbstractListModel(parent), m_loaders(std::move(loaders)), m_lifetime(lifetime)
{}

// Destroying the lifetime source cancels the loads; their coroutines find the model gone.
ClipboardHistoryListModel::~ClipboardHistoryListModel() = default;

ClipboardListRows ClipboardHistoryListModel::loadRows(ClipboardHistory &history, std::stop_token stop,
                                                      qsizetype metadataRows)
{
    // Snippets are loaded first and history rows appended after them: snippetCount and
    // historyPlace search by halves and rely on this order.
    ClipboardListRows rows(ClipboardListItem::loadItems(QString(), history, ClipboardDataSource::snippets, stop));
    appendHistoryRows(rows, QString(), history, stop, metadataRows);
    return rows;
}

void ClipboardHistoryListModel::follow(const ClipboardChanges &changes)
{
    // The old subscription goes first, so that a second follow never leaves two streams feeding
    // applyChange.
    disconnect(m_following);
    m_updates = changes.updates;
    m_revision = changes.revision;
    if (m_updates)
        m_following = connect(m_updates.get(), &ClipboardRevisionStream::listChanged, this,
                              &ClipboardHistoryListModel::applyChange, Qt::QueuedConnection);
    // Runs after the connection is made: a change published while the load reads is delivered to
    // applyChange and waits there, so none falls between the load and the subscription.
    reload();
}

void ClipboardHistoryListModel::reload()
{
    if (m_loadTask)
        m_loadTask->cancel();
    m_loadRunning = true;
    m_loadTask = startJob(m_lifetime.token(), &ClipboardHistoryListModel::runLoad, this);
}

QCoro::Task<> ClipboardHistoryListModel::runLoad(CancellationToken token)
{
    // The model may be destroyed during the await, so after it this guard is tested before any
    // member is touched.
    const QPointer<ClipboardHistoryListModel> self(this);
    std::optional<ClipboardListRows> read;
    try {
        QCoro::Task<ClipboardListRows> load = m_loaders.loadRows(token);
        ClipboardListRows rows = co_await load;
        read = std::move(rows);
    } catch (const std::exception &) {
        // Reported below, unless overtaken.
    }
    // An overtaken load returns without clearing m_loadRunning: the newer load owns the flag now,
    // and changes must go on waiting for it.
    if (!self || token.isCancelled())
        co_return;
    m_loadRunning = false;
    if (!read) {
        Q_EMIT loadFailed();
    } else {
        beginResetModel();
        m_rows = std::move(*read);
        m_loaded = true;
        ++m_resets;
        endResetModel();
        Q_EMIT loaded();
    }
    // What came meanwhile, on top of what was read.
    const QList<ClipboardListChange> waiting = std::exchange(m_waiting, {});
    // One of these changes may itself start a reload. m_loadRunning is then set again and
    // applyChange appends the remaining ones to m_waiting, in order, for the new load; taking the
    // list out beforehand keeps that from disturbing this loop.
    for (const ClipboardListChange &change : waiting)
        applyChange(change);
    loadShownMetadata();
}

void ClipboardHistoryListModel::applyChange(const ClipboardListChange &change)
{
    if (m_loadRunning) {
        m_waiting.append(change);
        return;
    }
    // Each half keeps its maximum, so an older change never moves the revision back: history 7
    // stays 7 when a change with 5 arrives.
    m_revision.history = std::max(m_revision.history, change.revision.history);
    m_revision.snippets = std::max(m_revision.snippets, change.revision.snippets);
    // This path emits no changeApplied; the reload answers with loaded or loadFailed instead.
    if (!change.rows || !change.scope) {
        reload();
        return;
    }
    for (const ClipboardRowChange &row : *change.rows)
        applyRow(row);
    // The order comes after the rows, so that a snippet inserted by this same change is found and
    // takes its place.
    if (change.snippetOrder)
        applySnippetOrder(*change.snippetOrder);
    m_rows.compact();
    Q_EMIT changeApplied();
}

void ClipboardHistoryListModel::applyRow(const ClipboardRowChange &change)
{
    const std::optional<qsizetype> found = m_rows.indexOf(change.id);
    // A change without a row counts as a removal, and removing an identifier that is not listed
    // does nothing, so a deletion the load already read can be applied again.
    if (!change.row || change.kind == ClipboardRowChange::Kind::removed) {
        if (found)
            removeRow(*found);
        return;
    }
    const ClipboardListItem item{*change.row, change.sourceApp, change.metadata};
    const qsizetype snippets = snippetCount();
    // A row that changed collection leaves its old place first.
    if (found && m_rows.isSnippet(*found) != item.isSnippet()) {
        // The recursion goes one level deep: with the old row gone, the second call finds nothing
        // and inserts the item in its new collection.
        removeRow(*found);
        applyRow(change);
        return;
    }
    if (item.isSnippet()) {
        if (found) {
            if (!(m_rows.at(*found) == item)) {
                m_rows.replaceAt(*found, item);
                Q_EMIT dataChanged(index(int(*found)), index(int(*found)));
            }
            return;
        }
        // With 3 snippets in rows 0 to 2, the new one goes to row 3 and pushes the first history
        // row to 4.
        beginInsertRows({}, int(snippets), int(snippets));
        m_rows.insertAt(snippets, item);
        endInsertRows();
        return;
    }
    if (!found) {
        const qsizetype place = historyPlace(item.record(), -1);
        beginInsertRows({}, int(place), int(place));
        m_rows.insertAt(place, item);
        endInsertRows();
        return;
    }
    const qsizetype current = *found;
    if (!(m_rows.at(current) == item)) {
        m_rows.replaceAt(current, item);
        Q_EMIT dataChanged(index(int(current)), index(int(current)));
    }
    // `place` counts the row itself when it lies after it.
    const qsizetype place = historyPlace(item.record(), current);
    // Taking the row out shifts the later ones up by one. A row at 5 that belongs before row 9
    // gets place 9 and moves to 8; one that belongs before row 2 moves to 2. If it already lies
    // right, place is 6, which gives 5 again and no move.
    const qsizetype to = place > current ? place - 1 : place;
    if (to != current)
        moveRow(current, to);
}

void ClipboardHistoryListModel::applySnippetOrder(const QList<QUuid> &order)
{
    // The listed snippets first, in the order given; any other stays after them as it was.
    qsizetype next = 0;
    for (const QUuid &id : order) {
        const std::optional<qsizetype> found = m_rows.indexOf(id);
        // Skipped identifiers use up no place, so `next` stays within the snippet rows and no
        // history row is moved among them.
        if (!found || !m_rows.isSnippet(*found))
            continue;
        // Rows above `next` are settled. With A, B, C listed and the order C, A, the first step
        // gives C, A, B, the second finds A at 1 already, and B stays last.
        if (*found != next)
            moveRow(*found, next);
        ++next;
    }
}

void ClipboardHistoryListModel::removeRow(qsizetype index)
{
    beginRemoveRows({}, int(index), int(index));
    m_rows.removeAt(index);
    endRemoveRows();
}

// `to` is the row's final index and must differ from `from`, since beginMoveRows refuses a move
// onto the same place.
void ClipboardHistoryListModel::moveRow(qsizetype from, qsizetype to)
{
    // beginMoveRows names the destination before the move: past the row when it moves down.
    beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
    // The final index is used here: a move from 2 to 5 is announced to Qt as 6 but carried out as
    // 5.
    m_rows.moveRow(from, to);
    endMoveRows();
}

qsizetype ClipboardHistoryListModel::historyPlace(const ClipboardRecord &record, qsizetype skip) const
{
    // The history rows are in order, but for the one at `skip`: a binary search over the others.
    const qsizetype first = snippetCount();
    const qsizetype others = m_rows.size() - first - (skip >= 0 ? 1 : 0);
    // Turns a position among the other history rows into a row number. With 3 snippets, 10 rows
    // and `skip` 5 there are 6 others: positions 0 and 1 are rows 3 and 4, and position 2 is row
    // 6.
    const auto at = [&](qsizetype position) {
        const qsizetype index = first + position;
        return skip >= 0 && index >= skip ? index + 1 : index;
    };
    qsizetype low = 0;
    qsizetype high = others;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (m_rows.listedBefore(record, at(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low == others ? m_rows.size() : at(low);
}

qsizetype ClipboardHistoryListModel::snippetCount() const
{
    // Snippet rows come first: the first history row by a binary search.
    qsizetype low = 0;
    // Starting at the size lets the search return it when there are only snippets; an empty list
    // gives 0.
    qsizetype high = m_rows.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (m_rows.isSnippet(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::optional<int> ClipboardHistoryListModel::rowOf(const QUuid &id) const
{
    const std::optional<qsizetype> found = m_rows.indexOf(id);
    if (!found)
        return std::nullopt;
    return int(*found);
}

void ClipboardHistoryListModel::showRows(const QSet<QUuid> &ids)
{
    m_shownRows = ids;
    loadShownMetadata();
}

void ClipboardHistoryListModel::loadShownMetadata()
{
    if (!m_loaders.loadMetadata || m_shownRows.isEmpty())
        return;
    if (m_metadataTask && !m_metadataTask->isFinished()) {
        m_metadataAsked = true;
        return;
    }
    QSet<QUuid> missing = m_rows.missingMetadataAround(m_shownRows, metadataMargin);
    if (missing.isEmpty())
        return;
    m_metadataTask =
        startJob(m_lifetime.token(), &ClipboardHistoryListModel::runMetadataLoad, this, std::move(missing));
}

QCoro::Task<> ClipboardHistoryListModel::runMetadataLoad(QSet<QUuid> ids, CancellationToken token)
{
    const QPointer<ClipboardHistoryListModel> self(this);
    QHash<QUuid, ClipboardListMetadata> loaded;
    try {
        QCoro::Task<QHash<QUuid, ClipboardListMetadata>> load = m_loaders.loadMetadata(ids, token);
        QHash<QUuid, ClipboardListMetadata> read = co_await load;
        loaded = std::move(read);
    } catch (const std::exception &) {
        // The rows stay bare of it: they draw and act on their kind alone.
    }
    if (!self || token.isCancelled())
        co_return;
    // By identifier, into rows that still have none: rows replaced meanwhile came with their own.
    for (auto entry = loaded.cbegin(); entry != loaded.cend(); ++entry) {
        const std::optional<qsizetype> found = m_rows.indexOf(entry.key());
        // The snippet test leaves out an entry that turned into a snippet during the read, because
        // the metadata was read for the history collection.
        if (!found || m_rows.hasMetadata(*found) || m_rows.isSnippet(*found))
            continue;
        m_rows.setMetadata(*found, entry.value());
        Q_EMIT dataChanged(index(int(*found)), index(int(*found)));
    }
    if (std::exchange(m_metadataAsked, false))
        loadShownMetadata();
}

int ClipboardHistoryListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which is one of its rows, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ClipboardHistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const qsizetype row = index.row();
    switch (role) {
    case IdRole:
        return m_rows.id(row);
    case IsSnippetRole:
        return m_rows.isSnippet(row);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_rows.at(row).title();
    default:
        return {};
    }
}

} // namespace lumetra
