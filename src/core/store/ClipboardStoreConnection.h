#pragma once
// The store's connection and its one operation lock, shared by every part of the store (the history
// table, the snippet table, the resource files, list metadata, deletion and the welcome content):
// opening the database within a deadline while another process holds it, the reset of a storage
// that cannot be opened, closing, the reader connections, the background fill of the history's
// mirror (ClipboardHistoryList.h), the caches that every write empties, and giving memory back
// when idle.
//
// Threading: one operation at a time, through one recursive mutex that every blocking operation of
// every part holds for its whole run (`beginOperation`; recursive, so an operation may call another
// one, of its own part or of another). Those operations block on the database, the key and the
// files, so a call on the GUI thread is a programming error and throws std::logic_error; callers run
// them on a worker. `open` holds the mutex only during each attempt, never while it waits, so other
// operations run meanwhile. The accessors do not take the mutex and may be used from any thread. A
// thread of its own gives memory back once no operation ran for a while (`releaseMemory`), taking
// the mutex like an operation.
//
// Reads never hold writes up: on disk, list metadata and the text scan of a search run on the reader
// connections (WAL: each read sees the last committed state) under a mutex of the readers alone
// (`readerMutex`), not the operation mutex, so a save runs while they read. The readers' mutex is
// only ever taken after the operation mutex, never before. In memory there are no readers, and those
// reads are operations like any other.
//
// How a part adds an operation: begin with `const auto lock = connection.beginOperation();`, reach
// the database through `openConnection()` (`openHistoryList()` for reads of the history's mirror,
// after `awaitHistoryList()` before the lock), run writes in one `SqlConnection::transaction`, and
// only after the commit publish the change (ClipboardChangePublisher), update the caches and remove
// unused resource files (ClipboardResourceFiles).
#include "core/store/ClipboardContentCache.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardHistoryList.h"
#include "core/store/ClipboardListMetadata.h"
#include "core/store/ClipboardStorage.h"
#include "core/store/EncryptedClipboardDatabase.h"
#include "core/store/HeldDatabaseKey.h"
#include "core/store/IdleRelease.h"
#include "platform/sqlite/SqlConnection.h"
#include "platform/support/Clock.h"

#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace lumetra {

// What a part of the store keeps for the connection's lifetime (a search's state, say): told when a
// connection is being kept (before anything reads it), when it closes and when memory is given back.
// Called under the operation mutex.
class ClipboardConnectionListener {
public:
    virtual ~ClipboardConnectionListener() = default;
    // Registers what the part needs on `connection` (SQL functions, hooks); a throw closes it again.
    virtual void connectionOpening(SqlConnection &connection) = 0;
    // Right after a disk database that existed before this open was opened, under its lease.
    virtual void existingDatabaseOpened(SqlConnection &connection) noexcept = 0;
    virtual void connectionClosed() = 0;
    virtual void memoryReleased() = 0;
};

class ClipboardStoreConnection {
public:
    using ContentCache = ClipboardContentCache<ClipboardCachedContent>;

    // Touches no file. For disk storage the configuration's key source is wrapped so that, while the
    // database is open, the key that opened it answers every key request (`configuration()` carries
    // the wrapped source). `clock` dates what the store dates itself and times the waits of `open`;
    // the system clock when absent.
    ClipboardStoreConnection(ClipboardStorage storage, ClipboardDatabaseConfiguration configuration,
                             std::shared_ptr<const Clock> clock = {});
    // Shuts down (see shutDown).
    ~ClipboardStoreConnection();
    ClipboardStoreConnection(const ClipboardStoreConnection &) = delete;
    ClipboardStoreConnection &operator=(const ClipboardStoreConnection &) = delete;

    ClipboardStorage storage() const { return m_storage; }
    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }
    const std::shared_ptr<const Clock> &clock() const { return m_clock; }

    // Adds a part to be told of the connection's life; before the first open, from the owner.
    void addListener(ClipboardConnectionListener &listener) { m_listeners.push_back(&listener); }

    // Opens the connection unless it is open. While another process holds the database (inUse), it
    // tries again every 0.1 s on the continuous clock until `timeout` has passed, then throws inUse;
    // a zero timeout makes exactly one attempt. Any other open or schema error is thrown at once.
    // Throws OperationCancelled when `stop` is requested before an attempt or during a wait.
    void open(std::chrono::nanoseconds timeout, const std::stop_token &stop = {});

    // Saves a copy of the storage into `copyFolder`, removes it and opens a fresh, empty database.
    // Allowed only for disk storage without an open connection: otherwise ClipboardStorageError
    // inUse and nothing changes. Empties the caches; the change counters stay as they are.
    void resetStorage(const QUrl &copyFolder, const std::stop_token &stop = {});

    // Closes the connection (the listeners are told: the change streams end), releases the lease,
    // wipes the held key and empties the caches. It can be opened again; later subscriptions work.
    // Not from inside an operation (it first ends the background fill of the history's mirror).
    void close();

    bool isConnected() const { return m_connected.load(); }

    // For the owner going away, from any thread: ends the idle release and the mirror's fill, closes
    // the connection (the listeners are told), releases the lease and the key, and forgets the
    // listeners, so that the parts may go before this object.
    void shutDown();

    // Gives memory back: the unused pages of every connection's page cache and the free memory of
    // the process's heap (malloc_trim). Done by itself once no operation has run for
    // `idleMemoryReleaseDelay()`. The history's mirror (see ClipboardHistoryList.h) stays.
    void releaseMemory();
    static constexpr std::chrono::milliseconds defaultIdleMemoryReleaseDelay{10'000};
    std::chrono::milliseconds idleMemoryReleaseDelay() const { return m_idleReleaseDelay.load(); }
    void setIdleMemoryReleaseDelay(std::chrono::milliseconds delay);
    // How often memory was given back after the store went idle (for tests and benchmarks).
    std::uint64_t idleMemoryReleases() const { return m_idleReleases.load(); }

    // Runs on the reading thread whenever a read on a reader connection has its first row, while the
    // read holds its snapshot (list metadata, a search's text scan, the fill of the history's mirror
    // after the open); for tests that hold a read open. Set it before the open or while no read runs.
    void setReadProbe(std::function<void()> probe);

    // The connections that read the whole history in parallel (searches, building the mirror): up
    // to four readers on disk, opened with the connection; none in memory, where the connection
    // reads alone.
    static int readerCount();
    // The readers keep the pages they read only while the whole database fits this many KiB (split
    // between them): repeated searches of a small history then decrypt nothing, while a larger one
    // streams through their small caches, which it would only cycle through.
    static constexpr int readerCacheBudgetKiB = 48 * 1024;

    // Runs `work` with the encrypted database's configuration as one operation while this process
    // holds the database's lease, keeping the lease until `work` returns. Without a lease (not opened
    // yet, in-memory storage, or the database is another process's) nothing runs and the answer is
    // false. `work` must not throw.
    bool whileHoldingLease(const std::function<void(const ClipboardDatabaseConfiguration &)> &work);

    // Runs `work` with the connection (opened now, one attempt, when it is not open yet) as one
    // operation, with the history's mirror complete. What `work` writes is beyond the caches of list
    // metadata, so that cache starts again.
    template <typename Work> auto withConnection(Work &&work) -> decltype(work(std::declval<SqlConnection &>()))
    {
        awaitHistoryList();
        const auto lock = beginOperation();
        m_listMetadataCache.removeAll();
        return std::forward<Work>(work)(openHistoryList());
    }

    // ---- For the parts of the store ----

    // The operation mutex, held for one operation; counts the operation as activity when it ends.
    class OperationLock {
    public:
        OperationLock(std::recursive_mutex &mutex, IdleRelease &idle) : m_lock(mutex), m_idle(&idle) {}
        OperationLock(OperationLock &&other) noexcept
            : m_lock(std::move(other.m_lock)), m_idle(std::exchange(other.m_idle, nullptr))
        {}
        OperationLock(const OperationLock &) = delete;
        OperationLock &operator=(const OperationLock &) = delete;
        OperationLock &operator=(OperationLock &&) = delete;
        ~OperationLock()
        {
            if (m_idle)
                m_idle->noteActivity(); // before the mutex is released, so an idle release sees it
        }

    private:
        std::unique_lock<std::recursive_mutex> m_lock;
        IdleRelease *m_idle;
    };

    // Throws std::logic_error on the GUI thread.
    static void refuseGuiThread();
    // Refuses the GUI thread, then takes the operation mutex.
    OperationLock beginOperation() const;
    // The open connection, or one new attempt to open it; never waits. Errors of the attempt pass
    // on and leave the store unconnected. Only inside an operation.
    SqlConnection &openConnection();
    // The open connection, or nothing; opens none. Inside an operation.
    SqlConnection *connectionIfOpen() { return m_connection ? &*m_connection : nullptr; }
    // openConnection, then awaitHistoryListFill: for the reads of the mirror, before they take the
    // operation mutex. A read that comes before the open thus opens the store first and waits for
    // the fill that the open started without holding the mutex, so that the wait holds no save up.
    void awaitHistoryList();
    // Waits until the history's mirror is complete (completing it when its rows are read). Inside an
    // operation or before one: called before the operation mutex, the wait holds no save up.
    void awaitHistoryListFill();
    // openConnection, then awaitHistoryListFill: for the reads of the mirror, inside an operation.
    SqlConnection &openHistoryList();
    // Whether the connection is open with its history mirror complete (no wait). Inside an operation.
    bool isHistoryListComplete();

    // The readers' mutex; the readers and their cache size change under both mutexes.
    std::mutex &readerMutex() const { return m_readerMutex; }
    // The readers, or none (in memory); under the readers' mutex (or the operation mutex, to count).
    std::vector<SqlConnection *> readers();
    std::size_t readerConnectionCount() const { return m_readers.size(); }
    // The page cache size of each reader for the database's current size (readerCacheBudgetKiB).
    static int readerCacheKiBFor(SqlConnection &connection, std::size_t readerCount);
    // Sets the readers' page caches to `kib` each; under the readers' mutex.
    void applyReaderCacheKiB(int kib);
    // Calls the read probe, when one is set; `probe()` is empty without one.
    void probeRead() const;
    std::function<void()> readProbe() const;

    // Decoded content of recently shown unprotected history entries: 32 values, 32 MiB in all.
    // Under the operation mutex.
    ContentCache &contentCache() { return m_contentCache; }
    // The history's list metadata of recent entries (see ClipboardListMetadataCache).
    ClipboardListMetadataCache &listMetadataCache() { return m_listMetadataCache; }

private:
    void attemptOpen();
    // Calls the listeners, opens the readers (disk) and installs the history's mirror (on disk:
    // prepares it and starts its fill); keeps the connection. Closes everything on failure.
    void keepConnection(SqlConnection connection);
    void closeConnection();
    // The history's mirror on disk is filled after the open, by a thread of its own: it reads the
    // rows through the readers (under their mutex only), then completes the mirror as an operation.
    // Saves go on meanwhile (the mirror's triggers take them in); every read of the mirror first
    // waits for the fill with awaitHistoryList, which completes the mirror itself when the rows are
    // read but not yet in place. A failed fill leaves it to the next read of the mirror, which then
    // fills it from the table through the store's connection.
    enum class HistoryListFill { complete, reading, read };
    void startHistoryListFill();
    void fillHistoryList();
    // Ends a running fill and waits for its thread; never with the operation mutex held.
    void stopHistoryListFill();
    // Releases memory when no operation ran since the idle wait saw `activity` operations.
    void releaseMemoryWhenIdle(std::uint64_t activity);
    void releaseMemoryLocked();

    const ClipboardStorage m_storage;
    const std::shared_ptr<const Clock> m_clock;
    const std::shared_ptr<HeldDatabaseKey> m_heldKey; // disk storage only
    const ClipboardDatabaseConfiguration m_configuration;
    EncryptedClipboardDatabase m_encryptedDatabase;
    std::vector<ClipboardConnectionListener *> m_listeners;

    mutable std::recursive_mutex m_mutex;
    std::optional<SqlConnection> m_connection;
    // The readers and their cache size are changed under both mutexes and used under the readers'.
    mutable std::mutex m_readerMutex;
    std::vector<SqlConnection> m_readers;
    int m_readerCacheKiB = EncryptedClipboardDatabase::readerCacheKiB;
    // Set before reads start.
    std::function<void()> m_readProbe;
    // The fill of the history's mirror (see startHistoryListFill); its state and rows under its mutex.
    std::mutex m_historyListMutex;
    std::condition_variable m_historyListChanged;
    HistoryListFill m_historyListFill = HistoryListFill::complete;
    std::optional<historylist::Snapshot> m_historyListRows;
    std::atomic<bool> m_historyListStop{false};
    std::thread m_historyListThread;
    std::atomic<bool> m_connected{false};
    ContentCache m_contentCache;
    ClipboardListMetadataCache m_listMetadataCache; // of history entries
    std::atomic<std::chrono::milliseconds> m_idleReleaseDelay{defaultIdleMemoryReleaseDelay};
    std::atomic<std::uint64_t> m_idleReleases{0};
    // Last member: destroyed (its thread joined) first.
    mutable IdleRelease m_idleRelease;
};

} // namespace lumetra
