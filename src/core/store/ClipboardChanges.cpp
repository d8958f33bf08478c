/*
 * Counts the changes of the two collections and passes each one to the live subscriptions. A
 * publication raises the counters, adds to the journals and offers the new revision to the streams
 * under the observers' mutex, then emits the signals once that mutex is free. A stream keeps the
 * offered revision until takeNext or next takes it. Observers and streams refer to each other
 * weakly, so neither keeps the other alive. Locks are taken in one order: the publish mutex, the
 * observers' mutex, then a stream's own.
 */
#include "core/store/ClipboardChanges.h"

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>
#include <vector>

namespace lumetra {

// ---- ClipboardRevisionStream ----

ClipboardRevisionStream::ClipboardRevisionStream(std::weak_ptr<ClipboardChangeObservers> observers, QUuid id)
    : m_observers(std::move(observers)), m_id(id)
{}

ClipboardRevisionStream::~ClipboardRevisionStream()
{
    // Dropping the last reference ends the subscription like cancelling it (without signals: no
    // one holds the stream any more).
    if (const auto observers = m_observers.lock())
        observers->remove(m_id);
}

std::optional<ClipboardRevision> ClipboardRevisionStream::takeNext()
{
    std::lock_guard lock(m_mutex);
    // Taking the revision leaves the slot empty, so the next offer reports true and
    // revisionAvailable is emitted again.
    return std::exchange(m_waiting, std::nullopt);
}

std::optional<ClipboardRevision> ClipboardRevisionStream::next(const std::stop_token &stop)
{
    // Without an application object there is no GUI thread to protect, and the wait is allowed on
    // any thread.
    if (auto *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        throw std::logic_error("a change stream is never waited for on the GUI thread");
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock, so an offer or an end that came before the wait is
    // not missed. A stop request also ends the wait.
    m_wake.wait(lock, stop, [this] { return m_waiting || m_finished; });
    // A revision that is already waiting is returned even when the stream has finished or a stop
    // was requested.
    return std::exchange(m_waiting, std::nullopt);
}

bool ClipboardRevisionStream::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void ClipboardRevisionStream::cancel()
{
    // finish() comes first, so any later offer is refused even while the stream is still
    // registered. A second cancel emits nothing, and its removal finds nothing to remove.
    if (finish())
        Q_EMIT finished();
    if (const auto observers = m_observers.lock())
        observers->remove(m_id);
}

// Returns true only when the slot was empty. If revisions 5 and 6 arrive before the consumer
// reads, the first offer gives true, the second false, and takeNext returns 6 after a single
// signal.
bool ClipboardRevisionStream::offer(const ClipboardRevision &revision)
{
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
        wasEmpty = !m_waiting;
        m_waiting = revision;
    }
    m_wake.notify_all();
    return wasEmpty;
}

// Only the first call returns true, so when cancel and finishAll meet, just one of them emits
// finished. A waiting revision is left in place for the consumer.
bool ClipboardRevisionStream::finish()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
        m_finished = true;
    }
    m_wake.notify_all();
    return true;
}

// ---- ClipboardChangeObservers ----

ClipboardRevision ClipboardChangeObservers::revision() const
{
    std::lock_guard lock(m_mutex);
    return m_revision;
}

ClipboardChanges ClipboardChangeObservers::subscribe()
{
    // weak_from_this gives a usable link only when a shared_ptr owns the observers. With an empty
    // link a stream could not unregister itself.
    const QUuid id = QUuid::createUuid();
    // Not make_shared: the constructor is private.
    std::shared_ptr<ClipboardRevisionStream> stream(new ClipboardRevisionStream(weak_from_this(), id));
    std::lock_guard lock(m_mutex);
    // Registered under the same lock that reads the revision, so no change falls between the two.
    m_streams.insert(id, stream);
    return {m_revision, std::move(stream)};
}

// Drops the oldest entry beyond kJournalLength. The caller adds one entry for every step of the
// counter, unknown changes included, so the revisions held have no gaps; changesSince relies on
// that.
void ClipboardChangeObservers::record(Journal &journal, std::int64_t revision, std::optional<QList<QUuid>> ids)
{
    journal.emplace_back(revision, std::move(ids));
    if (journal.size() > kJournalLength)
        journal.pop_front();
}

void ClipboardChangeObservers::notifyChanged(std::optional<ClipboardResourceScope> scope,
                                             std::optional<QList<QUuid>> ids)
{
    publish(scope, std::move(ids), std::nullopt, std::nullopt);
}

void ClipboardChangeObservers::notifyChanged(ClipboardResourceScope scope, QList<ClipboardRowChange> rows,
                                             std::optional<QList<QUuid>> snippetOrder)
{
    // The journal names the entries whose rows changed; a move changed only the order.
    QList<QUuid> ids;
    ids.reserve(rows.size());
    for (const ClipboardRowChange &row : std::as_const(rows)) {
        if (row.kind != ClipboardRowChange::Kind::moved)
            ids.append(row.id);
    }
    // A change made up of moves alone passes an empty list, not nullopt, so readers can still
    // catch up across it.
    publish(scope, std::move(ids), std::move(rows), std::move(snippetOrder));
}

void ClipboardChangeObservers::publish(std::optional<ClipboardResourceScope> scope, std::optional<QList<QUuid>> ids,
                                       std::optional<QList<ClipboardRowChange>> rows,
                                       std::optional<QList<QUuid>> snippetOrder)
{
    // Kept until the last signal is out. Released earlier, a second publisher could emit its
    // listChanged before this one had finished.
    const std::lock_guard publication(m_publishMutex);
    // Declared before the lock: streams whose consumer let go meanwhile are destroyed here, after
    // the lock is released, since their destructor removes them under it.
    std::vector<std::shared_ptr<ClipboardRevisionStream>> streams;
    std::vector<bool> toSignal;
    ClipboardListChange change;
    {
        std::lock_guard lock(m_mutex);
        // Entries are named for one collection only; a change of both names none.
        if (!scope) {
            ids.reset();
            rows.reset();
        }
        // With counters at history 4 and snippets 2, a history change gives 5 and 2, and a change
        // without scope gives 5 and 3 and enters both journals as unknown.
        if (!scope || *scope == ClipboardResourceScope::history) {
            ++m_revision.history;
            record(m_historyJournal, m_revision.history, scope ? ids : std::nullopt);
        }
        if (!scope || *scope == ClipboardResourceScope::snippets) {
            ++m_revision.snippets;
            record(m_snippetJournal, m_revision.snippets, scope ? ids : std::nullopt);
        }
        // Offered under the lock, so concurrent notifications reach each stream in counter order.
        for (const auto &weak : std::as_const(m_streams)) {
            auto stream = weak.lock();
            // The last reference may be gone while the stream's destructor still waits for this
            // mutex to remove its entry.
            if (!stream)
                continue;
            // Both vectors grow together, so an index below means the same stream in each. A
            // finished stream adds false and gets no revisionAvailable.
            toSignal.push_back(stream->offer(m_revision));
            streams.push_back(std::move(stream));
        }
        change.revision = m_revision;
    }
    change.scope = scope;
    change.rows = std::move(rows);
    change.snippetOrder = std::move(snippetOrder);
    for (std::size_t index = 0; index < streams.size(); ++index) {
        if (toSignal[index])
            Q_EMIT streams[index]->revisionAvailable();
        // Asked again at this point because a slot run by an earlier signal, or another thread,
        // may have cancelled the stream since the offer.
        if (!streams[index]->isFinished())
            Q_EMIT streams[index]->listChanged(change);
    }
}

std::optional<ClipboardHistoryChanges> ClipboardChangeObservers::historyChangesSince(std::int64_t since,
                                                                                     qsizetype limit) const
{
    std::lock_guard lock(m_mutex);
    return changesSince(m_historyJournal, m_revision.history, since, limit);
}

std::optional<ClipboardEntryChanges> ClipboardChangeObservers::snippetChangesSince(std::int64_t since,
                                                                                   qsizetype limit) const
{
    std::lock_guard lock(m_mutex);
    return changesSince(m_snippetJournal, m_revision.snippets, since, limit);
}

// Collects the ids from the newest entry back to the one after `since`. With current 10 and since
// 7 it reads the entries 10, 9 and 8, so the oldest entry held must be 8 or lower.
std::optional<ClipboardEntryChanges> ClipboardChangeObservers::changesSince(const Journal &journal,
                                                                            std::int64_t current, std::int64_t since,
                                                                            qsizetype limit)
{
    if (since > current)
        return std::nullopt;
    ClipboardEntryChanges changes;
    changes.revision = current;
    // A reader that is up to date gets an empty set, not nullopt, even when the journal is empty.
    if (since == current)
        return changes;
    // The journal holds consecutive revisions ending at the current one.
    if (journal.empty() || journal.front().first > since + 1)
        return std::nullopt;
    for (auto entry = journal.rbegin(); entry != journal.rend() && entry->first > since; ++entry) {
        if (!entry->second)
            return std::nullopt;
        for (const QUuid &id : *entry->second)
            changes.ids.insert(id);
        // The set counts an entry once however often it changed, so the limit applies to distinct
        // ids.
        if (changes.ids.size() > limit)
            return std::nullopt;
    }
    return changes;
}

void ClipboardChangeObservers::finishAll()
{
    // As in notifyChanged: every stream reference is dropped only after the lock is released.
    std::vector<std::shared_ptr<ClipboardRevisionStream>> ended;
    // Streams that had already ended are kept here too. Were this the last reference, dropping it
    // inside the loop would run the destructor, which locks the same mutex again through remove().
    std::vector<std::shared_ptr<ClipboardRevisionStream>> held;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &weak : std::as_const(m_streams)) {
            auto stream = weak.lock();
            if (!stream)
                continue;
            if (stream->finish())
                ended.push_back(std::move(stream));
            else
                held.push_back(std::move(stream));
        }
        m_streams.clear();
    }
    // Emitted without the mutex, so a directly connected slot may cancel or subscribe again.
    for (const auto &stream : ended)
        Q_EMIT stream->finished();
}

qsizetype ClipboardChangeObservers::subscriptionCount() const
{
    std::lock_guard lock(m_mutex);
    // Counts registered entries, so a stream whose destructor has not yet reached remove() is
    // still included.
    return m_streams.size();
}

void ClipboardChangeObservers::remove(const QUuid &id)
{
    std::lock_guard lock(m_mutex);
    // An unknown id is ignored: a cancelled stream comes here again from its destructor, and
    // finishAll may have cleared the table before.
    m_streams.remove(id);
}

} // namespace lumetra
