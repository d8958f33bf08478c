/*
 * Keeps one shared list of snippet rows up to date with coroutines on the GUI thread. reload()
 * reads everything, while update() merges a few changed rows into the published ones;
 * observeChanges() waits for revisions and picks between them. Both take a number from
 * m_generation before they wait and compare it with m_publishedGeneration afterwards, so that an
 * old result can't replace a newer one. The library may be destroyed during a wait, so each
 * coroutine holds a QPointer to it and checks that before touching members again.
 */
#include "app/access/SnippetLibrary.h"

#include "app/tasks/RevisionWait.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardChanges.h"
#include "platform/support/Errors.h"

#include <QHash>
#include <QPointer>
#include <exception>
#include <functional>
#include <stop_token>
#include <utility>

namespace lumetra {

namespace {

// The history is taken by value, so the coroutine keeps it alive while a worker reads it. The pool
// is only pointed to and must outlive the loader and its reads.
QCoro::Task<QList<ClipboardListItem>> loadFromHistory(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                      CancellationToken token)
{
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    const auto load = [history](std::stop_token stop) {
        return ClipboardListItem::loadItems(QString(), *history, ClipboardDataSource::snippets, stop);
    };
    const QList<ClipboardListItem> rows = co_await runBlocking(*pool, token, load);
    co_return rows;
}

QCoro::Task<ClipboardListItem::SnippetChanges> loadChangesFromHistory(std::shared_ptr<ClipboardHistory> history,
                                                                      WorkerPool *pool, QSet<QUuid> ids,
                                                                      CancellationToken token)
{
    const auto load = [history, ids](std::stop_token stop) {
        return ClipboardListItem::loadSnippetChanges(ids, *history, stop);
    };
    ClipboardListItem::SnippetChanges changes = co_await runBlocking(*pool, token, load);
    co_return changes;
}

// An exception_ptr shows its type only when rethrown. The pointer must not be null.
bool isOperationCancelled(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

SnippetLibrary::SnippetLibrary(std::shared_ptr<ClipboardHistory> history, LoadItems loadItems, QObject *parent)
    : SnippetLibrary(std::move(history), std::move(loadItems), LoadChanges(), parent)
{}

SnippetLibrary::SnippetLibrary(std::shared_ptr<ClipboardHistory> history, LoadItems loadItems, LoadChanges loadChanges,
                               QObject *parent)
    : QObject(parent), m_history(std::move(history)), m_loadItems(std::move(loadItems)),
      m_loadChanges(std::move(loadChanges))
{}

// The history is copied into each argument, not moved: arguments are evaluated in no fixed order,
// and a move could leave another one with null.
SnippetLibrary::SnippetLibrary(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool, QObject *parent)
    : SnippetLibrary(history, loadSnippetItems(history, pool), loadSnippetChanges(history, pool), parent)
{}

SnippetLibrary::LoadItems SnippetLibrary::loadSnippetItems(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool)
{
    // Binds the first two parameters, so the result takes just the token.
    return std::bind_front(&loadFromHistory, std::move(history), &pool);
}

SnippetLibrary::LoadChanges SnippetLibrary::loadSnippetChanges(std::shared_ptr<ClipboardHistory> history,
                                                               WorkerPool &pool)
{
    return std::bind_front(&loadChangesFromHistory, std::move(history), &pool);
}

QList<SnippetRecord> SnippetLibrary::snippets() const
{
    QList<SnippetRecord> records;
    if (!m_snapshot)
        return records;
    for (const ClipboardListItem &row : *m_snapshot) {
        // Rows without a snippet record are skipped, so an index here need not match one in the
        // snapshot.
        if (std::optional<SnippetRecord> snippet = row.itemRecord.snippetRecord())
            records.append(std::move(*snippet));
    }
    return records;
}

QCoro::Task<QList<ClipboardListItem>> SnippetLibrary::reload(CancellationToken token)
{
    const QPointer<SnippetLibrary> self(this);
    // Numbered before the wait, by start and not by finish. If loads 1 and 2 overlap and 2 ends
    // first, the published generation is 2; load 1 then fails the test 2 < 1 and only hands its
    // rows to its caller.
    const qint64 generation = ++m_generation;
    QList<ClipboardListItem> rows;
    std::exception_ptr failure;
    try {
        // Called inside the try, so that a loader that throws before its first wait is handled
        // like one that fails later.
        QCoro::Task<QList<ClipboardListItem>> load = m_loadItems(token);
        QList<ClipboardListItem> loaded = co_await load;
        rows = std::move(loaded);
        // A load may finish although its token was cancelled meanwhile; its rows are then dropped
        // as a cancellation.
        if (token.isCancelled())
            throw OperationCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && m_publishedGeneration < generation) {
        if (!failure) {
            m_publishedGeneration = generation;
            // Equal rows without an error notify nobody.
            setSnapshot(rows);
            setError(std::nullopt);
        } else if (!token.isCancelled() && !isOperationCancelled(failure)) {
            // A failure takes the generation too, but leaves the earlier rows in place beside the
            // error. A cancellation takes nothing, so an older load still running may publish.
            m_publishedGeneration = generation;
            setError(strings::text("Snippets couldn’t be loaded. Try again."));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return rows;
}

QCoro::Task<bool> SnippetLibrary::update(QSet<QUuid> ids, CancellationToken token)
{
    const QPointer<SnippetLibrary> self(this);
    const qint64 generation = ++m_generation;
    QCoro::Task<ClipboardListItem::SnippetChanges> load = m_loadChanges(ids, token);
    // A failure of the loader leaves here with rows and error untouched; observeChanges() answers
    // it with a reload.
    const ClipboardListItem::SnippetChanges changes = co_await load;
    if (!self || token.isCancelled())
        throw OperationCancelled();
    // A load started later has published: its rows are newer than these, unless it failed.
    if (m_publishedGeneration >= generation)
        co_return !m_error;
    if (!m_snapshot)
        co_return false;
    // The published rows come first from a load started before this one, after the last change
    // taken in: every row but the changed ones is current.
    QHash<QUuid, qsizetype> kept;
    kept.reserve(m_snapshot->size());
    for (qsizetype index = 0; index < m_snapshot->size(); ++index) {
        // Changed ids are left out, so that an old row can't stand in for one that was asked for
        // and not found.
        if (!ids.contains(m_snapshot->at(index).id()))
            kept.insert(m_snapshot->at(index).id(), index);
    }
    QHash<QUuid, qsizetype> read;
    read.reserve(changes.rows.size());
    for (qsizetype index = 0; index < changes.rows.size(); ++index)
        read.insert(changes.rows.at(index).id(), index);
    QList<ClipboardListItem> rows;
    rows.reserve(changes.order.size());
    // The order decides what remains. With A, B, C published, ids B, C, D, rows read for B and D
    // and the order D, A, B, the result is the new D, the held A and the new B; C is gone. An id
    // found in neither map means the published rows lack something, so nothing is published.
    for (const QUuid &id : changes.order) {
        if (const auto found = read.constFind(id); found != read.constEnd())
            rows.append(changes.rows.at(*found));
        else if (const auto held = kept.constFind(id); held != kept.constEnd())
            rows.append(m_snapshot->at(*held));
        else
            co_return false;
    }
    // There is no wait between the generation check and this line, so on the GUI thread the check
    // still holds.
    m_publishedGeneration = generation;
    setSnapshot(std::move(rows));
    setError(std::nullopt);
    co_return true;
}

QCoro::Task<> SnippetLibrary::observeChanges(CancellationToken token)
{
    const QPointer<SnippetLibrary> self(this);
    // Subscribed before the first load, so that no revision published meanwhile goes unnoticed.
    const ClipboardChanges changes = m_history->changes();
    qint64 last = changes.revision.snippets;
    // Whether the published rows hold every change up to `last`: after this loop's own load
    // succeeded (a later load that publishes reads later still).
    bool current = false;
    try {
        co_await reload(token);
        current = true;
    } catch (...) {
        // The failure is in `error` already, or it was a cancellation.
    }
    if (!self)
        co_return;
    while (!token.isCancelled()) {
        const std::optional<ClipboardRevision> revision = co_await nextRevision(changes.updates, token);
        if (!self || !revision || token.isCancelled())
            co_return;
        // A change of the history alone, or one an update took in already, leaves the snippets.
        if (revision->snippets <= last)
            continue;
        std::optional<ClipboardEntryChanges> changed;
        // The changes since `last` suffice only if the rows hold everything before it. Say the
        // reload for revision 7 fails: `last` becomes 7 all the same, and the changes for 8 would
        // miss those of 7, so `current` forces a full reload.
        if (m_loadChanges && current && m_snapshot) {
            changed = m_history->store()->publisher().snippetChangesSince(last, kUpdatedSnippetLimit);
        }
        if (changed) {
            bool updated = false;
            try {
                QCoro::Task<bool> updating = update(changed->ids, token);
                updated = co_await updating;
            } catch (...) {
                // A cancellation ends the loop below; any other failure is left to a reload.
            }
            if (!self)
                co_return;
            if (updated) {
                // Taken from the store's answer, which may be later than the revision that woke
                // the loop; revisions it covers are then skipped above.
                last = changed->revision;
                continue;
            }
            if (token.isCancelled())
                co_return;
        }
        current = false;
        try {
            co_await reload(token);
            current = true;
        } catch (...) {
        }
        if (!self)
            co_return;
        // Moves on even after a failed reload, so the loop waits for the next snippet change and
        // doesn't retry at once.
        last = revision->snippets;
    }
}

void SnippetLibrary::reset()
{
    // Raises both numbers together. With load 3 running, both become 4: load 3 can no longer
    // publish, and the next load, 5, can.
    m_publishedGeneration = ++m_generation;
    setSnapshot(std::nullopt);
    setError(std::nullopt);
}

void SnippetLibrary::setSnapshot(std::optional<QList<ClipboardListItem>> rows)
{
    if (m_snapshot == rows)
        return;
    m_snapshot = std::move(rows);
    // Emitted after the member is set, so that slots already read the new rows.
    Q_EMIT snapshotChanged();
}

void SnippetLibrary::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

} // namespace lumetra
