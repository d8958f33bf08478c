/*
 * Holds the access and loaded details of unlocked items in memory until they are locked, which
 * happens at the latest when the last open surface closes. authenticate() obtains an access, loads
 * the details and stores both; refreshDetails() reads the details again through the stored access.
 * Other calls can change the entries during each wait, so counters decide whether a result still
 * counts: the lock generation rises with every lock, the request number marks the newest refresh
 * of an entry, and the revision rises with every lock and every stored unlock. After a wait,
 * entries are looked up again and not reached through old pointers.
 */
#include "app/access/ItemUnlockSession.h"

#include "app/access/SnippetLibrary.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/support/Errors.h"

#include <QPointer>
#include <functional>
#include <stop_token>

namespace lumetra {

namespace {

// Parameters are taken by value because the coroutine keeps them in its frame during the wait. The
// pool is a bare pointer and must outlive the task.
QCoro::Task<std::optional<ItemAccess>> unlockOnPool(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                    QUuid id, ClipboardDataSource source,
                                                    std::shared_ptr<ItemAuthenticationRequest> request,
                                                    CancellationToken token)
{
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    const auto unlock = [history, id, source, request](std::stop_token stop) {
        return history->unlock(id, source, request, stop);
    };
    std::optional<ItemAccess> access = co_await runBlocking(*pool, token, unlock);
    co_return access;
}

QCoro::Task<std::optional<ClipboardEntryDetails>> detailsOnPool(WorkerPool *pool, ItemAccess access,
                                                                CancellationToken token)
{
    // The access reads the details itself, so neither the history nor an identifier is needed
    // here.
    const auto load = [access](std::stop_token stop) { return access.details(stop); };
    std::optional<ClipboardEntryDetails> details = co_await runBlocking(*pool, token, load);
    co_return details;
}

} // namespace

ItemUnlockSession::ItemUnlockSession(std::shared_ptr<ClipboardHistory> history, Unlock unlock, LoadDetails loadDetails,
                                     QObject *parent)
    : QObject(parent), m_history(std::move(history)), m_unlock(std::move(unlock)), m_loadDetails(std::move(loadDetails))
{}

// The history is copied, not moved, because two arguments of the same call use it and their order
// of evaluation is not fixed.
ItemUnlockSession::ItemUnlockSession(std::shared_ptr<ClipboardHistory> history, WorkerPools &pools, QObject *parent)
    : ItemUnlockSession(history, unlockThroughHistory(history, pools.waits), loadAccessDetails(pools.data), parent)
{}

ItemUnlockSession::Unlock ItemUnlockSession::unlockThroughHistory(std::shared_ptr<ClipboardHistory> history,
                                                                  WorkerPool &pool)
{
    // Binds the first two parameters; identifier, source, request and token are supplied when
    // authenticate() calls m_unlock.
    return std::bind_front(&unlockOnPool, std::move(history), &pool);
}

ItemUnlockSession::LoadDetails ItemUnlockSession::loadAccessDetails(WorkerPool &pool)
{
    return std::bind_front(&detailsOnPool, &pool);
}

void ItemUnlockSession::beginPresentation(Presentation presentation)
{
    m_presentations.insert(presentation);
    Q_EMIT presentationsChanged();
}

void ItemUnlockSession::endPresentation(Presentation presentation)
{
    // Remembers whether this call closed the surface. With two surfaces open, closing the first
    // keeps the unlocks and closing the second locks everything.
    const bool wasOpen = m_presentations.remove(presentation);
    Q_EMIT presentationsChanged();
    // A surface that was not open locks nothing, even when none is open.
    if (wasOpen && m_presentations.isEmpty())
        lock();
}

void ItemUnlockSession::endAllPresentations()
{
    m_presentations.clear();
    Q_EMIT presentationsChanged();
    // Locks even when no surface was open, unlike endPresentation().
    lock();
}

// Without an identifier everything is locked and the source is ignored; with an identifier but no
// source, both the history entry and the snippet of that identifier go. Generation and revision
// rise even when nothing was removed, because an unlock that is still being granted has no entry
// yet and can be stopped only through the generation.
void ItemUnlockSession::lock(const std::optional<QUuid> &id, std::optional<ClipboardDataSource> source)
{
    if (!id) {
        m_entries.clear();
    } else {
        m_entries.removeIf([&](const QHash<Key, UnlockedEntry>::iterator &it) {
            return it.key().id == *id && (!source || it.key().source == *source);
        });
    }
    Q_EMIT entriesChanged();
    ++m_lockGeneration;
    Q_EMIT lockGenerationChanged();
    bumpRevision();
}

bool ItemUnlockSession::isUnlocked(const QUuid &id, ClipboardDataSource source) const
{
    return entry({id, source}) != nullptr;
}

std::optional<ItemAccess> ItemUnlockSession::unlockedAccess(const QUuid &id, ClipboardDataSource source) const
{
    if (const UnlockedEntry *found = entry({id, source}))
        return found->access;
    return std::nullopt;
}

// Can be empty for an item that is unlocked: reloadDetails() clears the details while they are
// read again, and they stay empty if that fails.
std::optional<ClipboardEntryDetails> ItemUnlockSession::unlockedDetails(const QUuid &id,
                                                                        ClipboardDataSource source) const
{
    if (const UnlockedEntry *found = entry({id, source}))
        return found->details;
    return std::nullopt;
}

QCoro::Task<std::optional<ItemAccess>>
ItemUnlockSession::authenticate(QUuid id, ClipboardDataSource source,
                                std::shared_ptr<ItemAuthenticationRequest> request, CancellationToken token,
                                BeforePrompt beforePrompt)
{
    const QPointer<ItemUnlockSession> self(this);
    const Key key{id, source};
    // A live unlock is returned without calling beforePrompt or asking again.
    if (const UnlockedEntry *found = entry(key))
        co_return found->access;
    // Noted before the prompt. If it is 4 here and any item is locked while the user answers, it
    // is 5 afterwards and the granted unlock is discarded.
    const qint64 generation = m_lockGeneration;

    if (beforePrompt) {
        beforePrompt();
        // The callback is the caller's code and may have destroyed the session.
        if (!self)
            throw OperationCancelled();
    }
    QCoro::Task<std::optional<ItemAccess>> unlocking = m_unlock(id, source, request, token);
    const std::optional<ItemAccess> access = co_await unlocking;
    if (!self)
        throw OperationCancelled();
    if (!access)
        co_return std::nullopt;
    QCoro::Task<std::optional<ClipboardEntryDetails>> loading = m_loadDetails(*access, token);
    std::optional<ClipboardEntryDetails> details = co_await loading;
    if (!self)
        throw OperationCancelled();
    // An access whose details cannot be found is not kept, and the caller gets the same empty
    // result as for a missing entry.
    if (!details)
        co_return std::nullopt;
    // An unlock granted before a later lock is never stored.
    if (token.isCancelled() || m_lockGeneration != generation)
        throw OperationCancelled();
    store(key, {*access, generation, std::move(details), std::nullopt});
    co_return access;
}

QCoro::Task<std::optional<ClipboardEntryDetails>>
ItemUnlockSession::refreshDetails(QUuid id, ClipboardDataSource source, CancellationToken token)
{
    const QPointer<ItemUnlockSession> self(this);
    const Key key{id, source};
    const UnlockedEntry *start = entry(key);
    if (!start)
        co_return std::nullopt;
    // Access and generation are copied because the pointer into the hash does not survive changes
    // made during the wait.
    const ItemAccess access = start->access;
    const qint64 startGeneration = start->generation;
    // The newest refresh overwrites the stamp of an older one. With refreshes 8 and 9 running, 8
    // finds 9 in the entry, so its result goes to its caller but not into the entry; 9 stores its
    // own.
    const qint64 request = ++m_requestGeneration;
    m_entries.find(key)->request = request;
    Q_EMIT entriesChanged();

    std::optional<ClipboardEntryDetails> loaded;
    try {
        QCoro::Task<std::optional<ClipboardEntryDetails>> loading = m_loadDetails(access, token);
        loaded = co_await loading;
    } catch (...) {
        if (!self)
            throw;
        // A stamp left behind would make reloadUnlockedDetails() and reconcileSnippets() skip this
        // entry as already being refreshed.
        clearStamp(key, request);
        // A cancelled refresh returns nothing; any other failure reaches the caller.
        if (token.isCancelled())
            co_return std::nullopt;
        throw;
    }
    if (!self)
        co_return std::nullopt;
    if (token.isCancelled()) {
        clearStamp(key, request);
        co_return std::nullopt;
    }
    // Looked up again, since the item may have been locked, or locked and unlocked anew, during
    // the wait. A new unlock carries a higher generation than the one noted at the start.
    const auto current = m_entries.find(key);
    // Details loaded for an earlier unlock of the same item never go into a later one.
    if (current == m_entries.end() || current->generation != startGeneration) {
        clearStamp(key, request);
        co_return std::nullopt;
    }
    const bool newest = current->request == request;
    if (loaded && loaded->itemRecord.isSecure()) {
        if (newest) {
            current->details = loaded;
            current->request.reset();
            Q_EMIT entriesChanged();
        }
        co_return loaded;
    }
    // Gone, or no longer secure.
    if (newest)
        lock(id, source);
    else
        clearStamp(key, request);
    // Empty when the item is gone, but filled when it merely lost its protection. A caller that
    // needs a live unlock must therefore check isUnlocked() as well, as authorize() does.
    co_return loaded;
}

QCoro::Task<> ItemUnlockSession::reloadDetails(QUuid id, ClipboardDataSource source, CancellationToken token)
{
    const auto found = m_entries.find(Key{id, source});
    if (found == m_entries.end())
        co_return;
    // Cleared before the wait so that outdated content is not shown while the new details load.
    found->details.reset();
    Q_EMIT entriesChanged();
    try {
        QCoro::Task<std::optional<ClipboardEntryDetails>> refresh = refreshDetails(id, source, token);
        co_await refresh;
    } catch (...) {
        // The entry stays, without details, until the next refresh.
    }
}

QCoro::Task<> ItemUnlockSession::keepUnlocked(ItemAccess access, qint64 expectedRevision, CancellationToken token)
{
    const QPointer<ItemUnlockSession> self(this);
    // Compared before loading and again afterwards, because a lock or another unlock can happen in
    // either wait.
    if (m_revision != expectedRevision)
        co_return;
    std::optional<ClipboardEntryDetails> loaded;
    try {
        QCoro::Task<std::optional<ClipboardEntryDetails>> loading = m_loadDetails(access, token);
        loaded = co_await loading;
    } catch (...) {
        co_return;
    }
    // The session is tested first, as the last comparison reads a member. An item that is not
    // secure is never stored.
    if (!self || !loaded || !loaded->itemRecord.isSecure() || token.isCancelled() || m_revision != expectedRevision)
        co_return;
    store({access.id(), access.source()}, {access, m_lockGeneration, std::move(loaded), std::nullopt});
}

QCoro::Task<> ItemUnlockSession::reloadUnlockedDetails(CancellationToken token)
{
    const QPointer<ItemUnlockSession> self(this);
    // A copy: later changes of the entries do not change the walk.
    const QList<Key> keys = m_entries.keys();
    for (const Key &key : keys) {
        // Snippets are reconciled with the library instead.
        if (key.source == ClipboardDataSource::snippets)
            continue;
        if (!self || token.isCancelled())
            co_return;
        // An entry with a stamp is already being refreshed. One that was locked during an earlier
        // reload is not found, and reloadDetails() then returns at once.
        const UnlockedEntry *found = entry(key);
        if (found && found->request)
            continue;
        QCoro::Task<> reload = reloadDetails(key.id, ClipboardDataSource::history, token);
        co_await reload;
    }
}

QCoro::Task<> ItemUnlockSession::reconcileSnippets(const SnippetLibrary *library, CancellationToken token)
{
    const QPointer<ItemUnlockSession> self(this);
    const QPointer<const SnippetLibrary> source(library);
    // Without a snapshot, or after a load error, a missing snippet proves nothing, so no unlock is
    // dropped.
    if (!source || !source->snapshot() || source->error())
        co_return;
    // A copy, compared with the library's present snapshot before each further step to notice that
    // it has changed during a reload.
    const QList<ClipboardListItem> snapshot = *source->snapshot();
    QHash<QUuid, SnippetRecord> stored;
    for (const SnippetRecord &snippet : source->snippets())
        stored.insert(snippet.id(), snippet);

    const QList<Key> keys = m_entries.keys();
    for (const Key &key : keys) {
        if (key.source == ClipboardDataSource::history)
            continue;
        if (!self || token.isCancelled())
            co_return;
        // A newer snapshot has its own reconciliation coming.
        if (!source || source->snapshot() != snapshot || source->error())
            co_return;
        const auto record = stored.constFind(key.id);
        // Deleted from the library or no longer protected: the unlock has no purpose left.
        if (record == stored.constEnd() || !record->record.isSecure) {
            lock(key.id, ClipboardDataSource::snippets);
            continue;
        }
        const UnlockedEntry *found = entry(key);
        if (!found || found->request)
            continue;
        if (found->details) {
            const std::optional<SnippetRecord> cached = found->details->snippetRecord();
            // Equal times count as up to date. Details cached at 10:00 stay for a record of 10:00
            // and are reloaded for one of 10:05; an entry without details is always reloaded.
            if (cached && !(cached->updatedAt < record->updatedAt))
                continue;
        }
        QCoro::Task<> reload = reloadDetails(key.id, ClipboardDataSource::snippets, token);
        co_await reload;
    }
}

// The pointer leads into the hash and is valid only until the entries change, so it must not be
// kept across a co_await or a lock.
const ItemUnlockSession::UnlockedEntry *ItemUnlockSession::entry(const Key &key) const
{
    const auto found = m_entries.constFind(key);
    return found == m_entries.constEnd() ? nullptr : &*found;
}

// Replaces an earlier unlock of the same item. The lock generation stays as it is, so unlocks of
// other items in progress can still complete.
void ItemUnlockSession::store(const Key &key, UnlockedEntry unlocked)
{
    m_entries.insert(key, std::move(unlocked));
    Q_EMIT entriesChanged();
    bumpRevision();
}

void ItemUnlockSession::clearStamp(const Key &key, qint64 request)
{
    const auto found = m_entries.find(key);
    // Only the refresh that set the stamp may clear it; a newer refresh or a new unlock of the
    // item is left alone.
    if (found == m_entries.end() || found->request != request)
        return;
    found->request.reset();
    Q_EMIT entriesChanged();
}

void ItemUnlockSession::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

} // namespace lumetra
