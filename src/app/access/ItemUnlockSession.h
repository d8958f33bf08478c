#pragma once
// The one record of which secure items the user has unlocked: for each, the access to its
// protected content and a cached copy of its full details, kept current while the history and the
// snippets change, and dropped when the item is deleted or no longer secure. Unlocks live only while
// some surface that can show protected content is open (the panel, the editor, an editor being
// opened, a running snippet shortcut): ending the last one locks every item. There is no timer.
//
// Counters guard the waits (authentication, detail loads), during which other GUI code may lock,
// unlock or load: `lockGeneration` (+1 on every lock), each entry's generation and load stamp, and
// `revision` (+1 on every lock and every newly stored unlock), which observers watch to learn that
// the set of unlocks changed.
//
// Threading: GUI thread only. Authentication and detail loads run through the given functions; the
// application's run the blocking history calls on worker pools with the caller's stop token.
#include "app/tasks/Cancellation.h"
#include "core/history/ItemAccess.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class ClipboardHistory;
class ItemAuthenticationRequest;
class SnippetLibrary;
class WorkerPool;
struct WorkerPools;

class ItemUnlockSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 lockGeneration READ lockGeneration NOTIFY lockGenerationChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)

public:
    // The surfaces that keep unlocked items unlocked while they are in use.
    enum class Presentation { clipboard, editor, openingEditor, shortcut };

    // Authenticates the user for an item and answers its access; nothing when the item does not
    // exist. Throws the authentication's failures, the store's, and OperationCancelled.
    using Unlock = std::function<QCoro::Task<std::optional<ItemAccess>>(
        QUuid id, ClipboardDataSource source, std::shared_ptr<ItemAuthenticationRequest> request,
        CancellationToken token)>;
    // The full details of an unlocked item, protected content included; nothing once it is gone.
    using LoadDetails =
        std::function<QCoro::Task<std::optional<ClipboardEntryDetails>>(ItemAccess access, CancellationToken token)>;
    // Called on the GUI thread right before the user is asked to authenticate (the caller shows that
    // an unlock is under way).
    using BeforePrompt = std::function<void()>;

    // Nothing unlocked, no presentation, every counter 0.
    ItemUnlockSession(std::shared_ptr<ClipboardHistory> history, Unlock unlock, LoadDetails loadDetails,
                      QObject *parent = nullptr);
    // The application's: unlocks through unlockThroughHistory on the waits pool and loads the
    // details through loadAccessDetails on the data pool.
    ItemUnlockSession(std::shared_ptr<ClipboardHistory> history, WorkerPools &pools, QObject *parent = nullptr);

    // The application's functions: `ClipboardHistory::unlock` on `pool` (the user may take long to
    // answer), and `ItemAccess::details` on `pool`.
    static Unlock unlockThroughHistory(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool);
    static LoadDetails loadAccessDetails(WorkerPool &pool);

    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    const QSet<Presentation> &presentations() const { return m_presentations; }
    qint64 lockGeneration() const { return m_lockGeneration; }
    qint64 revision() const { return m_revision; }

    // Opens a surface; unlocks nothing. Observers are told even when it was open already.
    void beginPresentation(Presentation presentation);
    // Closes a surface; when it was open and none is left, every item is locked.
    void endPresentation(Presentation presentation);
    // Closes every surface and locks every item, always.
    void endAllPresentations();

    // Without an id every item; with an id that item in both collections, or in the one
    // `source` names. Counts as a lock even when nothing was unlocked.
    void lock(const std::optional<QUuid> &id = std::nullopt, std::optional<ClipboardDataSource> source = std::nullopt);

    bool isUnlocked(const QUuid &id, ClipboardDataSource source) const;
    std::optional<ItemAccess> unlockedAccess(const QUuid &id, ClipboardDataSource source) const;
    // Nothing while the item is locked or its details are being reloaded.
    std::optional<ClipboardEntryDetails> unlockedDetails(const QUuid &id, ClipboardDataSource source) const;

    // Unlocks the item: an unlocked one answers its access at once; otherwise the user
    // authenticates (through `request` when given) and the details are loaded. Nothing when the
    // item does not exist or vanished meanwhile. Throws what authentication and loading throw, and
    // OperationCancelled when the token was cancelled or any lock happened meanwhile; then nothing
    // is stored. `beforePrompt` runs just before the user is asked, never for a live unlock.
    QCoro::Task<std::optional<ItemAccess>> authenticate(QUuid id, ClipboardDataSource source,
                                                        std::shared_ptr<ItemAuthenticationRequest> request,
                                                        CancellationToken token, BeforePrompt beforePrompt = {});
    // Reloads an unlocked item's details and answers them; only the newest load of an entry stores
    // them. An item found gone or no longer secure is locked (its unprotected details answered).
    // Nothing for an item that is not unlocked, was locked and unlocked again meanwhile, or when
    // the token was cancelled. Load failures are thrown; the cached details stay.
    QCoro::Task<std::optional<ClipboardEntryDetails>> refreshDetails(QUuid id, ClipboardDataSource source,
                                                                     CancellationToken token);
    // Drops the cached details (unlockedDetails answers nothing until the reload lands), then
    // refreshes them. Never throws.
    QCoro::Task<> reloadDetails(QUuid id, ClipboardDataSource source, CancellationToken token);
    // Records a secure item as unlocked again after the caller wrote it through `access`, unless a
    // lock or another unlock happened since the caller read `expectedRevision`. Never throws.
    QCoro::Task<> keepUnlocked(ItemAccess access, qint64 expectedRevision, CancellationToken token);
    // Reloads the details of every unlocked history item without a load in flight, one at a time.
    QCoro::Task<> reloadUnlockedDetails(CancellationToken token);
    // Brings the unlocked snippets in line with the library's snapshot: locks those gone or no
    // longer secure, reloads those edited since (a newer update date). Nothing while the library
    // has no snapshot or an error.
    QCoro::Task<> reconcileSnippets(const SnippetLibrary *library, CancellationToken token);

Q_SIGNALS:
    void entriesChanged();
    void presentationsChanged();
    void lockGenerationChanged();
    void revisionChanged();

private:
    struct Key {
        QUuid id;
        ClipboardDataSource source = ClipboardDataSource::history;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept { return qHashMulti(seed, key.id, int(key.source)); }

    struct UnlockedEntry {
        ItemAccess access;
        qint64 generation = 0;
        std::optional<ClipboardEntryDetails> details;
        std::optional<qint64> request;
    };

    const UnlockedEntry *entry(const Key &key) const;
    void store(const Key &key, UnlockedEntry unlocked);
    // Clears the entry's load stamp when it is still `request`; a newer stamp is left alone.
    void clearStamp(const Key &key, qint64 request);
    void bumpRevision();

    const std::shared_ptr<ClipboardHistory> m_history;
    QHash<Key, UnlockedEntry> m_entries;
    QSet<Presentation> m_presentations;
    qint64 m_lockGeneration = 0;
    qint64 m_revision = 0;
    qint64 m_requestGeneration = 0;
    const Unlock m_unlock;
    const LoadDetails m_loadDetails;
};

inline size_t qHash(ItemUnlockSession::Presentation presentation, size_t seed = 0) noexcept
{
    return ::qHash(int(presentation), seed);
}

} // namespace lumetra
