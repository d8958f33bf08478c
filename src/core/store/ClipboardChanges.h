#pragma once
// The store's change token and its subscriptions. `ClipboardChangeObservers` counts the changes of
// each collection and hands every subscription the newest revision; a subscription
// (`ClipboardRevisionStream`) keeps only the newest undelivered revision and signals when one is
// waiting. Both are thread-safe: the store publishes on its own thread, consumers read on theirs.
#include "core/model/ClipboardItem.h"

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
    void notifyChanged(std::optional<ClipboardResourceScope> scope, std::optional<QList<QUuid>> ids = std::nullopt);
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
