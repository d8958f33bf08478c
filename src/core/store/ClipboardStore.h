#pragma once
// The one owner of the clipboard database: its connection (opened within a deadline while another
// process holds the database), the reset of a storage that cannot be opened, the change token of
// each collection and the cache of decoded history content. Every SQL statement and resource-file
// operation of the system runs inside one of its operations.
//
// Threading: one operation at a time, through one recursive mutex that every blocking public
// operation holds for its whole run (recursive, so an operation may call another one: the history
// reads call openConnection). Those operations block on the database, the key and the files, so a
// call on the GUI thread is a programming error and throws std::logic_error; callers run them on a
// worker. `open` holds the mutex only during each attempt, never while it waits, so other operations
// run meanwhile. The change token (`changes`, `revision`, `notifyChanged`) and the accessors do not
// take the mutex and may be used from any thread, the GUI thread included.
//
// Later operation families live in files of their own (ClipboardStoreHistoryReads.cpp, …): each
// public operation begins with `const auto lock = beginOperation();`, reaches the database through
// `openConnection()`, runs writes through `SqlConnection::transaction`, and only after the commit
// calls `notifyChanged`, updates `m_contentCache` and removes unused resource files.
#include "core/store/ClipboardChanges.h"
#include "core/store/ClipboardContentCache.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardResourceStore.h"
#include "core/store/ClipboardStorage.h"
#include "core/store/EncryptedClipboardDatabase.h"
#include "core/store/HeldDatabaseKey.h"
#include "platform/sqlite/SqlConnection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace lumetra {

class ClipboardStore {
public:
    using ContentCache = ClipboardContentCache<ClipboardCachedContent>;

    // Touches no file. For disk storage the configuration's key source is wrapped so that, while the
    // store is open, the key that opened the database answers every key request (`configuration()`
    // and both resource stores carry the wrapped source).
    ClipboardStore(ClipboardStorage storage, ClipboardDatabaseConfiguration configuration);
    // Ends every change stream, then closes the connection and releases the lease and the key.
    ~ClipboardStore();
    ClipboardStore(const ClipboardStore &) = delete;
    ClipboardStore &operator=(const ClipboardStore &) = delete;

    ClipboardStorage storage() const { return m_storage; }
    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }
    const ClipboardResourceStore &historyResources() const { return m_historyResources; }
    const ClipboardResourceStore &snippetResources() const { return m_snippetResources; }

    // Opens the connection unless it is open. While another process holds the database (inUse), it
    // tries again every 0.1 s on the continuous clock until `timeout` has passed, then throws inUse;
    // a zero timeout makes exactly one attempt. Any other open or schema error is thrown at once.
    // Throws OperationCancelled when `stop` is requested before an attempt or during a wait.
    void open(std::chrono::nanoseconds timeout, const std::stop_token &stop = {});

    // Saves a copy of the storage into `copyFolder`, removes it and opens a fresh, empty database.
    // Allowed only for disk storage without an open connection: otherwise ClipboardStorageError
    // inUse and nothing changes. Empties the content cache; the change counters stay as they are.
    void resetStorage(const QUrl &copyFolder, const std::stop_token &stop = {});

    // Ends every change stream made so far, closes the connection, releases the lease, wipes the held
    // key and empties the content cache. The store can be opened again; later subscriptions work.
    void close();

    bool isConnected() const { return m_connected.load(); }

    // A new subscription: the current revision and the stream of later ones.
    ClipboardChanges changes() { return m_changeObservers->subscribe(); }
    ClipboardRevision revision() const { return m_changeObservers->revision(); }
    // Counts one change of `scope` (both collections when absent) and publishes the new revision.
    // Operations call it after every committed change of a collection.
    void notifyChanged(std::optional<ClipboardResourceScope> scope = std::nullopt)
    {
        m_changeObservers->notifyChanged(scope);
    }

    // Runs `work` with the connection (opened now, one attempt, when it is not open yet) as one
    // operation of the store.
    template <typename Work> auto withConnection(Work &&work) -> decltype(work(std::declval<SqlConnection &>()))
    {
        const auto lock = beginOperation();
        return std::forward<Work>(work)(openConnection());
    }

private:
    using OperationLock = std::unique_lock<std::recursive_mutex>;

    // Throws std::logic_error on the GUI thread.
    static void refuseGuiThread();
    // Refuses the GUI thread, then takes the operation mutex.
    OperationLock beginOperation() const;
    // The open connection, or one new attempt to open it; never waits. Errors of the attempt pass
    // on and leave the store unconnected. Only inside an operation.
    SqlConnection &openConnection();
    void attemptOpen();
    void closeConnection();

    const ClipboardStorage m_storage;
    const std::shared_ptr<HeldDatabaseKey> m_heldKey; // disk storage only
    const ClipboardDatabaseConfiguration m_configuration;
    EncryptedClipboardDatabase m_encryptedDatabase;
    const ClipboardResourceStore m_historyResources;
    const ClipboardResourceStore m_snippetResources;

    mutable std::recursive_mutex m_mutex;
    std::optional<SqlConnection> m_connection;
    std::atomic<bool> m_connected{false};
    const std::shared_ptr<ClipboardChangeObservers> m_changeObservers;
    // Decoded content of recently shown unprotected history entries: 32 values, 32 MiB in all.
    ContentCache m_contentCache;
};

} // namespace lumetra
