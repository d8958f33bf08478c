#pragma once
// The store's change token and its subscriptions. `ClipboardChangeObservers` counts the changes of
// each collection and hands every subscription the newest revision; a subscription
// (`ClipboardRevisionStream`) keeps only the newest undelivered revision and signals when one is
// waiting. Beside the revision, every subscription is handed what each change did to the lists
// (`ClipboardListChange`: the rows inserted, refreshed, moved and removed, as now stored), one
// signal per change in commit order, so that a list follows the store without reading it again.
// Both are thread-safe: the store publishes on its own thread, consumers read on theirs.
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardListMetadata.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace lumetra {

// How often each collection changed since the store was made. Both counters only ever grow, by
// exactly one per change of their collection; nothing of it is stored.
struct ClipboardRevision {
    std::int64_t history = 0;
    std::int64_t snippets = 0;

    bool operator==(const ClipboardRevision &) const = default;
};

class ClipboardChangeObservers;

// One row of a list that a committed change touched. `row` is the row as stored after the change
// (the record a list reads, a protected history entry under its stored title), for every kind but
// `removed`. A list applies a change to whatever state it has (an insert of a row it holds already
// refreshes it; a removal of a row it lacks does nothing), so changes it saw already in a read do
// no harm when they arrive later.
struct ClipboardRowChange {
    enum class Kind : quint8 {
        // A new entry.
        inserted,
        // An entry saved again in place: its content, title, date, use count or protection changed
        // (a history row then moves to its date's place).
        refreshed,
        // A snippet put at another place of the user's order; nothing else of it changed.
        moved,
        // The entry is gone.
        removed,
    };
    Kind kind = Kind::refreshed;
    QUuid id;
    std::optional<ClipboardItemRecord> row;
    // The application the row's record names, as the store's lookup resolves it; absent without a
    // lookup, without an application or when it is not known.
    std::optional<SourceApp> sourceApp;
    // The row's list metadata (item count, typing content, conversions); absent when its payload
    // does not read.
    std::optional<ClipboardListMetadata> metadata;

    bool operator==(const ClipboardRowChange &) const = default;
};

// What one committed change did to the lists of one collection (both without `scope`).
struct ClipboardListChange {
    std::optional<ClipboardResourceScope> scope;
    // The store's revision right after the change: the collection's counter names the change.
    ClipboardRevision revision;
    // The rows the change touched, in the order it touched them; nothing when they are unknown (a
    // clear, a deletion of many entries, the welcome content, a change of both collections): a list
    // then reads the collection again.
    std::optional<QList<ClipboardRowChange>> rows;
    // After a move of snippets: every snippet's identifier in the user's new order.
    std::optional<QList<QUuid>> snippetOrder;

    bool operator==(const ClipboardListChange &) const = default;
};

// One subscription to the store's changes. It holds at most one revision: a revision published while
// an earlier one still waits replaces it, so a slow consumer only ever sees the newest. It ends when
// the store closes or goes away, or when its consumer cancels it or drops it.
//
// Use from the GUI thread: connect `revisionAvailable` (queued, it comes from the store's thread) to
// a slot that calls `takeNext()`. Use from a worker: call `next()`, which blocks.
class ClipboardRevisionStream : public QObject {
    Q_OBJECT

public:
    ~ClipboardRevisionStream() override;

    // The waiting revision, taken out of the stream; nothing when none waits.
    std::optional<ClipboardRevision> takeNext();
    // Waits for the next revision and takes it. Nothing when the stream has ended (after its last
    // waiting revision was taken) or `stop` was requested. Blocks, so it refuses the GUI thread with
    // std::logic_error.
    std::optional<ClipboardRevision> next(const std::stop_token &stop = {});
    // True once the stream has ended; a revision that waited when it ended can still be taken.
    bool isFinished() const;
    // The consumer stops: the stream ends and the store forgets the subscription.
    void cancel();

Q_SIGNALS:
    // A revision now waits where none did. Emitted on the publishing thread, never with a lock held.
    void revisionAvailable();
    // The stream has ended.
    void finished();
    // A change was committed: what it did to the lists. Emitted on the publishing thread for every
    // change, never merged, in commit order (publications are serialised), and never with a lock of
    // the observers held; connect it queued (a slot on another thread's object), so that it runs
    // after the store's operation ended, and never publish from a slot connected directly.
    void listChanged(const lumetra::ClipboardListChange &change);

private:
    friend class ClipboardChangeObservers;

    ClipboardRevisionStream(std::weak_ptr<ClipboardChangeObservers> observers, QUuid id);
    // Keeps `revision` as the waiting one; true when the caller should emit `revisionAvailable`.
    bool offer(const ClipboardRevision &revision);
    // Ends the stream; true when it was still running.
    bool finish();

    const std::weak_ptr<ClipboardChangeObservers> m_observers;
    const QUuid m_id;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::optional<ClipboardRevision> m_waiting;
    bool m_finished = false;
};

// The entries of one collection that changed (saved, changed or deleted) between a revision of its
// counter and a later one, and the later revision they bring a reader to.
struct ClipboardEntryChanges {
    std::int64_t revision = 0;
    QSet<QUuid> ids;
};
using ClipboardHistoryChanges = ClipboardEntryChanges;

// What a subscription gives: the revision at the moment of subscribing, and the revisions published
// after it (nothing until the next change).
struct ClipboardChanges {
    ClipboardRevision revision;
    std::shared_ptr<ClipboardRevisionStream> updates;
};

// The revision and the live subscriptions of one store. Every operation holds one mutex; signals go
// out after it is released, so a slot may call back in.
class ClipboardChangeObservers : public std::enable_shared_from_this<ClipboardChangeObservers> {
public:
    ClipboardRevision revision() const;
    // A new subscription, registered under a new random identifier.
    ClipboardChanges subscribe();
    // history: the history counter + 1; snippets: the snippets counter + 1; nothing: both (history
    // first). The whole new revision goes to every live subscription; ended ones ignore it.
    // `ids` names the entries of the `scope` collection that the change saved, changed or deleted
    // (an empty list: none, as when only the snippets' order changed); without it, or without a
    // scope, the change is one whose entries are unknown (a clear, say).
    // Subscriptions are told of the change with its rows unknown.
    void notifyChanged(std::optional<ClipboardResourceScope> scope, std::optional<QList<QUuid>> ids = std::nullopt);
    // The same for a change of `scope` whose rows are known: `rows` name its entries (in the journal
    // as the ids above, but for moved rows: a move changes only the order) and go to every
    // subscription with `snippetOrder` (see ClipboardListChange).
    void notifyChanged(ClipboardResourceScope scope, QList<ClipboardRowChange> rows,
                       std::optional<QList<QUuid>> snippetOrder = std::nullopt);
    // The history entries that changed after history revision `since`, up to the current one;
    // nothing when they are not known: a change in between named no entries, `since` lies further
    // back than the last kJournalLength history changes (or ahead of the current revision), or more
    // than `limit` entries changed.
    std::optional<ClipboardHistoryChanges> historyChangesSince(std::int64_t since, qsizetype limit) const;
    // The same for the snippets, after snippets revision `since`.
    std::optional<ClipboardEntryChanges> snippetChangesSince(std::int64_t since, qsizetype limit) const;
    // How many changes of each collection the observers remember the entries of.
    static constexpr std::size_t kJournalLength = 256;
    // Ends every subscription made so far and forgets them; later subscriptions work as before.
    void finishAll();
    qsizetype subscriptionCount() const;

private:
    friend class ClipboardRevisionStream;
    void remove(const QUuid &id);

    // Publishes one change: the revision counted, the journal, the offers and the signals.
    void publish(std::optional<ClipboardResourceScope> scope, std::optional<QList<QUuid>> ids,
                 std::optional<QList<ClipboardRowChange>> rows, std::optional<QList<QUuid>> snippetOrder);

    // Held for a whole publication, signals included, so that every subscription sees the changes in
    // the order of their revisions. Taken before m_mutex, never after it.
    std::mutex m_publishMutex;
    mutable std::mutex m_mutex;
    ClipboardRevision m_revision;
    QHash<QUuid, std::weak_ptr<ClipboardRevisionStream>> m_streams;
    // The entries of the last changes of one collection, oldest first: the revision each one made,
    // and its entries (nothing when unknown). Kept in memory only.
    using Journal = std::deque<std::pair<std::int64_t, std::optional<QList<QUuid>>>>;
    static void record(Journal &journal, std::int64_t revision, std::optional<QList<QUuid>> ids);
    static std::optional<ClipboardEntryChanges> changesSince(const Journal &journal, std::int64_t current,
                                                             std::int64_t since, qsizetype limit);
    Journal m_historyJournal;
    Journal m_snippetJournal;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardRevision)
Q_DECLARE_METATYPE(lumetra::ClipboardRowChange)
Q_DECLARE_METATYPE(lumetra::ClipboardListChange)
