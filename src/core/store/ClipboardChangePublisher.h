#pragma once
// The publication of the store's committed changes (ClipboardChanges.h): the change revision of each
// collection, the subscriptions that follow it, and with every committed change the rows it touched
// (`ClipboardRevisionStream::listChanged` with a ClipboardListChange), read right after the commit
// through the store's connection, in commit order. The revision journal names the entries of recent
// changes for readers that catch up (historyChangesSince, snippetChangesSince).
//
// Threading: `changes`, `revision`, `notifyChanged`, the journal and `setSourceAppLookup` take no
// store mutex and may be used from any thread, the GUI thread included. `notifyRowsChanged` and
// `notifyRowsRemoved` run inside the operation that committed, after the commit. The change streams
// end when the connection closes (the publisher listens to ClipboardStoreConnection) or when the
// publisher goes.
#include "core/model/ClipboardRecord.h"
#include "core/store/ClipboardChanges.h"
#include "core/store/ClipboardStoreConnection.h"

#include <QList>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumetra {

class ClipboardListMetadataReader;

class ClipboardChangePublisher final : public ClipboardConnectionListener {
public:
    // Reads the metadata of the rows it publishes through `metadata`; listens to `connection`.
    ClipboardChangePublisher(ClipboardStoreConnection &connection, ClipboardListMetadataReader &metadata);
    // Ends every change stream.
    ~ClipboardChangePublisher() override;
    ClipboardChangePublisher(const ClipboardChangePublisher &) = delete;
    ClipboardChangePublisher &operator=(const ClipboardChangePublisher &) = delete;

    // A new subscription: the current revision and the stream of later ones.
    ClipboardChanges changes() { return m_observers->subscribe(); }
    ClipboardRevision revision() const { return m_observers->revision(); }

    // What publishes a row's source application with it (see ClipboardRowChange); set by the owner
    // that knows the applications, cleared (nothing) before it goes. Called on the writing thread
    // inside the store's operations: it must not call the store. Any thread; a clear waits for a
    // call under way.
    using SourceAppLookup = std::function<std::optional<SourceApp>(const ClipboardRecord &record)>;
    void setSourceAppLookup(SourceAppLookup lookup);

    // Counts one change of `scope` (both collections when absent) and publishes the new revision,
    // with its rows unknown (see notifyRowsChanged for a change whose rows go with it). A change of
    // one collection names the entries it saved, changed or deleted in `ids` when it knows them.
    // Operations call it after every committed change of a collection.
    void notifyChanged(std::optional<ClipboardResourceScope> scope = std::nullopt,
                       std::optional<QList<QUuid>> ids = std::nullopt)
    {
        m_observers->notifyChanged(scope, std::move(ids));
    }
    // Counts one change of `scope` that touched the entries `ids` and publishes their rows as now
    // stored (ClipboardListChange): each one found as `kind`, each one gone as removed; after a
    // snippet move `snippetOrder` is the whole new order. Inside the operation, after the commit. A
    // row that cannot be read makes the rows unknown; the change is counted all the same.
    void notifyRowsChanged(ClipboardResourceScope scope, const QList<QUuid> &ids, ClipboardRowChange::Kind kind,
                           SqlConnection &connection, std::optional<QList<QUuid>> snippetOrder = std::nullopt);
    // Counts one change of `scope` that deleted the entries `ids` (nothing: more than a list follows
    // row by row) and publishes their removal.
    void notifyRowsRemoved(ClipboardResourceScope scope, const std::optional<QList<QUuid>> &ids);

    // The history entries saved, changed or deleted after history revision `since`, with the
    // revision that brings a reader up to date; nothing when they are unknown or more than `limit`
    // (see ClipboardChangeObservers::historyChangesSince). Any thread.
    std::optional<ClipboardHistoryChanges> historyChangesSince(std::int64_t since, qsizetype limit) const
    {
        return m_observers->historyChangesSince(since, limit);
    }
    // A deletion of more history entries than this names none of them (a large pruning, say).
    static constexpr qsizetype namedHistoryChangeLimit = 512;
    // The snippets saved, changed or deleted after snippets revision `since`, as
    // historyChangesSince; a change of the snippets' order alone names none. Any thread.
    std::optional<ClipboardEntryChanges> snippetChangesSince(std::int64_t since, qsizetype limit) const
    {
        return m_observers->snippetChangesSince(since, limit);
    }
    // A deletion of more snippets than this names none of them.
    static constexpr qsizetype namedSnippetChangeLimit = 512;

    // The connection closed: every change stream made so far ends.
    void connectionClosed() override { m_observers->finishAll(); }
    void connectionOpening(SqlConnection &) override {}
    void existingDatabaseOpened(SqlConnection &) noexcept override {}
    void memoryReleased() override {}

private:
    ClipboardStoreConnection &m_database;
    ClipboardListMetadataReader &m_metadata;
    const std::shared_ptr<ClipboardChangeObservers> m_observers;
    // Held while the lookup is called or replaced.
    std::mutex m_sourceAppLookupMutex;
    SourceAppLookup m_sourceAppLookup;
};

} // namespace lumetra
