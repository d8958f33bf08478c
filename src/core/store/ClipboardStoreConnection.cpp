#include "core/store/ClipboardStoreConnection.h"

#include "core/model/Log.h"
#include "core/store/ClipboardHistoryList.h"
#include "core/store/ClipboardOpenRetry.h"
#include "core/store/ClipboardSchema.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/support/Errors.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <sqlcipher/sqlite3.h>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace lumetra {

namespace {

std::shared_ptr<HeldDatabaseKey> heldKeyFor(ClipboardStorage storage,
                                            const ClipboardDatabaseConfiguration &configuration)
{
    if (storage != ClipboardStorage::disk || !configuration.keyProvider)
        return nullptr;
    return std::make_shared<HeldDatabaseKey>(configuration.keyProvider);
}

ClipboardDatabaseConfiguration withKeyProvider(ClipboardDatabaseConfiguration configuration,
                                               const std::shared_ptr<HeldDatabaseKey> &heldKey)
{
    if (heldKey)
        configuration.keyProvider = heldKey;
    return configuration;
}

} // namespace

ClipboardStoreConnection::ClipboardStoreConnection(ClipboardStorage storage,
                                                   ClipboardDatabaseConfiguration configuration,
                                                   std::shared_ptr<const Clock> clock)
    : m_storage(storage), m_clock(clock ? std::move(clock) : Clock::system()),
      m_heldKey(heldKeyFor(storage, configuration)),
      m_configuration(withKeyProvider(std::move(configuration), m_heldKey)), m_encryptedDatabase(m_configuration),
      m_idleRelease(defaultIdleMemoryReleaseDelay, [this](std::uint64_t activity) { releaseMemoryWhenIdle(activity); })
{}

ClipboardStoreConnection::~ClipboardStoreConnection()
{
    shutDown();
}

void ClipboardStoreConnection::shutDown()
{
    // First, while no lock is held: an idle release or the mirror's fill may be waiting for the
    // operation mutex.
    m_idleRelease.stop();
    stopHistoryListFill();
    const std::lock_guard lock(m_mutex);
    closeConnection();
    m_listeners.clear();
}

int ClipboardStoreConnection::readerCount()
{
    // Half the cores, at most four: a search finishes sooner without taking the whole machine.
    return std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
}

void ClipboardStoreConnection::refuseGuiThread()
{
    if (auto *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        throw std::logic_error("the clipboard store is never used on the GUI thread");
}

ClipboardStoreConnection::OperationLock ClipboardStoreConnection::beginOperation() const
{
    refuseGuiThread();
    return OperationLock(m_mutex, m_idleRelease);
}

void ClipboardStoreConnection::attemptOpen()
{
    if (m_storage == ClipboardStorage::inMemory) {
        SqlConnection connection = SqlConnection::openInMemory();
        ClipboardSchema::prepare(connection);
        keepConnection(std::move(connection));
        return;
    }
    SqlConnection connection = m_encryptedDatabase.open(ClipboardSchema::prepare);
    // The lease is held from here on: keep the key that opened the file beside it.
    if (auto key = m_encryptedDatabase.heldKey(); key && m_heldKey)
        m_heldKey->hold(std::move(*key));
    keepConnection(std::move(connection));
    // Only a database that existed before this open can have left orphans of its own.
    if (!m_encryptedDatabase.openedNewDatabase()) {
        for (ClipboardConnectionListener *listener : m_listeners)
            listener->existingDatabaseOpened(*m_connection);
    }
}

void ClipboardStoreConnection::keepConnection(SqlConnection connection)
{
    try {
        for (ClipboardConnectionListener *listener : m_listeners)
            listener->connectionOpening(connection);

        std::vector<SqlConnection> readers;
        std::vector<SqlConnection *> readerPointers;
        if (m_storage == ClipboardStorage::disk) {
            for (int i = 0; i < readerCount(); ++i)
                readers.push_back(m_encryptedDatabase.openReader());
            for (SqlConnection &reader : readers)
                readerPointers.push_back(&reader);
        }
        const int readerKiB = readerPointers.empty() ? EncryptedClipboardDatabase::readerCacheKiB
                                                     : readerCacheKiBFor(connection, readerPointers.size());
        if (readerKiB != EncryptedClipboardDatabase::readerCacheKiB) {
            for (SqlConnection *reader : readerPointers)
                reader->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(readerKiB));
        }
        // In memory the mirror is filled at once; on disk after the open, on the readers.
        if (readerPointers.empty())
            historylist::install(connection);
        else
            historylist::prepare(connection);
        {
            const std::lock_guard readersLock(m_readerMutex);
            m_readers = std::move(readers);
            m_readerCacheKiB = readerKiB;
        }
        m_connection.emplace(std::move(connection));
        m_connected = true;
    } catch (...) {
        // Nothing stays half open: the connection closes (the readers are gone already), then the
        // lease and the key go.
        {
            const SqlConnection closing = std::move(connection);
        }
        m_encryptedDatabase.close();
        if (m_heldKey)
            m_heldKey->release();
        try {
            throw;
        } catch (const ClipboardStorageError &) {
            throw;
        } catch (const std::logic_error &) {
            throw;
        } catch (const std::exception &error) {
            log(LogLevel::error,
                [&] { return QStringLiteral("The clipboard database did not open: ") + errorDescription(error); });
            throw ClipboardStorageError::unavailable();
        }
    }
    if (!m_readers.empty())
        startHistoryListFill();
}

void ClipboardStoreConnection::startHistoryListFill()
{
    // A fill of an earlier connection ended when it closed (close, the destructor).
    if (m_historyListThread.joinable())
        m_historyListThread.join();
    {
        const std::lock_guard fill(m_historyListMutex);
        m_historyListFill = HistoryListFill::reading;
        m_historyListRows.reset();
    }
    m_historyListStop = false;
    try {
        m_historyListThread = std::thread([this] { fillHistoryList(); });
    } catch (const std::system_error &) {
        // No thread: the first read of the mirror fills it from the table.
        const std::lock_guard fill(m_historyListMutex);
        m_historyListFill = HistoryListFill::read;
    }
}

void ClipboardStoreConnection::fillHistoryList()
{
    std::optional<historylist::Snapshot> rows;
    try {
        const std::lock_guard readersLock(m_readerMutex);
        rows = historylist::read(readers(), readProbe(), m_historyListStop);
    } catch (const std::exception &error) {
        log(LogLevel::warn, [&] {
            return QStringLiteral("The history list was not read in the background; its first read fills it: ") +
                   errorDescription(error);
        });
    }
    {
        const std::lock_guard fill(m_historyListMutex);
        m_historyListRows = std::move(rows);
        m_historyListFill = HistoryListFill::read;
    }
    m_historyListChanged.notify_all();
    if (m_historyListStop)
        return;
    try {
        awaitHistoryListFill();
    } catch (const std::exception &error) {
        // The next read of the mirror tries again.
        log(LogLevel::warn,
            [&] { return QStringLiteral("The history list was not completed: ") + errorDescription(error); });
    }
}

void ClipboardStoreConnection::awaitHistoryList()
{
    openConnection();
    awaitHistoryListFill();
}

void ClipboardStoreConnection::awaitHistoryListFill()
{
    std::unique_lock fill(m_historyListMutex);
    while (true) {
        m_historyListChanged.wait(fill, [this] { return m_historyListFill != HistoryListFill::reading; });
        if (m_historyListFill == HistoryListFill::complete)
            return;
        // The rows are read: whoever takes the operation mutex first puts them in place.
        fill.unlock();
        const auto lock = beginOperation();
        fill.lock();
        if (m_historyListFill != HistoryListFill::read || !m_connection)
            continue; // done meanwhile, or closed (and perhaps opened again)
        std::optional<historylist::Snapshot> rows = std::exchange(m_historyListRows, std::nullopt);
        fill.unlock();
        // A failure leaves the state as it is, without rows: the next attempt reads the table.
        historylist::complete(*m_connection, std::move(rows));
        fill.lock();
        m_historyListFill = HistoryListFill::complete;
        m_historyListChanged.notify_all();
        return;
    }
}

bool ClipboardStoreConnection::isHistoryListComplete()
{
    const std::lock_guard fill(m_historyListMutex);
    return m_connection && m_historyListFill == HistoryListFill::complete;
}

SqlConnection &ClipboardStoreConnection::openHistoryList()
{
    SqlConnection &connection = openConnection();
    awaitHistoryListFill();
    return connection;
}

void ClipboardStoreConnection::stopHistoryListFill()
{
    m_historyListStop = true;
    if (m_historyListThread.joinable())
        m_historyListThread.join();
}

std::vector<SqlConnection *> ClipboardStoreConnection::readers()
{
    std::vector<SqlConnection *> result;
    for (SqlConnection &reader : m_readers)
        result.push_back(&reader);
    return result;
}

int ClipboardStoreConnection::readerCacheKiBFor(SqlConnection &connection, std::size_t readerCount)
{
    const auto integer = [&](const QString &sql) {
        const std::optional<SqlValue> value = connection.queryValue(sql);
        const auto *number = value ? std::get_if<std::int64_t>(&*value) : nullptr;
        return number ? *number : 0;
    };
    const std::int64_t databaseKiB =
        integer(QStringLiteral("PRAGMA page_count")) * integer(QStringLiteral("PRAGMA page_size")) / 1024;
    return databaseKiB <= readerCacheBudgetKiB && readerCount > 0 ? readerCacheBudgetKiB / int(readerCount)
                                                                  : EncryptedClipboardDatabase::readerCacheKiB;
}

void ClipboardStoreConnection::applyReaderCacheKiB(int kib)
{
    if (kib == m_readerCacheKiB)
        return;
    for (SqlConnection &reader : m_readers)
        reader.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kib));
    m_readerCacheKiB = kib;
}

void ClipboardStoreConnection::setReadProbe(std::function<void()> probe)
{
    m_readProbe = std::move(probe);
}

void ClipboardStoreConnection::probeRead() const
{
    if (m_readProbe)
        m_readProbe();
}

std::function<void()> ClipboardStoreConnection::readProbe() const
{
    return m_readProbe ? [this] { probeRead(); } : std::function<void()>();
}

void ClipboardStoreConnection::releaseMemory()
{
    // Not an operation of its own: giving memory back is no activity that delays the next one.
    refuseGuiThread();
    const std::lock_guard lock(m_mutex);
    releaseMemoryLocked();
}

void ClipboardStoreConnection::releaseMemoryWhenIdle(std::uint64_t activity)
{
    const std::lock_guard lock(m_mutex);
    if (m_idleRelease.activity() != activity)
        return; // an operation ran meanwhile: the idle wait starts again
    releaseMemoryLocked();
    ++m_idleReleases;
}

void ClipboardStoreConnection::releaseMemoryLocked()
{
    for (ClipboardConnectionListener *listener : m_listeners)
        listener->memoryReleased();
    if (m_connection)
        sqlite3_db_release_memory(m_connection->handle());
    // Readers busy with a read keep their pages this time.
    if (const std::unique_lock readersLock(m_readerMutex, std::try_to_lock); readersLock.owns_lock()) {
        for (SqlConnection &reader : m_readers)
            sqlite3_db_release_memory(reader.handle());
    }
    malloc_trim(0);
}

void ClipboardStoreConnection::setIdleMemoryReleaseDelay(std::chrono::milliseconds delay)
{
    m_idleReleaseDelay = delay;
    m_idleRelease.setDelay(delay);
}

SqlConnection &ClipboardStoreConnection::openConnection()
{
    const auto lock = beginOperation();
    if (!m_connection)
        attemptOpen();
    return *m_connection;
}

void ClipboardStoreConnection::open(std::chrono::nanoseconds timeout, const std::stop_token &stop)
{
    // Checked before anything else: the GUI thread must fail even when the store is open already.
    refuseGuiThread();
    retryWhileInUse(
        timeout, stop,
        [this] {
            const auto lock = beginOperation();
            if (!m_connection)
                attemptOpen();
        },
        *m_clock);
}

void ClipboardStoreConnection::resetStorage(const QUrl &copyFolder, const std::stop_token &stop)
{
    const auto lock = beginOperation();
    if (m_storage != ClipboardStorage::disk || m_connection)
        throw ClipboardStorageError::inUse();
    const QList<QUrl> resourceFolders = {m_configuration.resourceDirectory(ClipboardResourceScope::history),
                                         m_configuration.resourceDirectory(ClipboardResourceScope::snippets)};
    SqlConnection connection = m_encryptedDatabase.reset(copyFolder, resourceFolders, ClipboardSchema::prepare,
                                                         [&stop] { return stop.stop_requested(); });
    if (auto key = m_encryptedDatabase.heldKey(); key && m_heldKey)
        m_heldKey->hold(std::move(*key));
    keepConnection(std::move(connection));
    m_contentCache.removeAll();
    m_listMetadataCache.removeAll();
}

bool ClipboardStoreConnection::whileHoldingLease(
    const std::function<void(const ClipboardDatabaseConfiguration &)> &work)
{
    const auto lock = beginOperation();
    const std::shared_ptr<ClipboardDatabaseLease> lease = m_encryptedDatabase.lease();
    if (!lease)
        return false;
    work(m_encryptedDatabase.configuration());
    return true;
}

void ClipboardStoreConnection::close()
{
    refuseGuiThread();
    stopHistoryListFill();
    const auto lock = beginOperation();
    closeConnection();
}

void ClipboardStoreConnection::closeConnection()
{
    for (ClipboardConnectionListener *listener : m_listeners)
        listener->connectionClosed();
    {
        // Waits for reads still running on the readers.
        const std::lock_guard readersLock(m_readerMutex);
        m_readers.clear();
    }
    m_connection.reset();
    m_connected = false;
    {
        // Without a connection there is no mirror: the next open prepares and fills a new one.
        const std::lock_guard fill(m_historyListMutex);
        m_historyListFill = HistoryListFill::complete;
        m_historyListRows.reset();
    }
    m_historyListChanged.notify_all();
    // Only after the connection is gone: another process may open the file once the lease drops.
    m_encryptedDatabase.close();
    if (m_heldKey)
        m_heldKey->release();
    m_contentCache.removeAll();
    m_listMetadataCache.removeAll();
}

} // namespace lumetra
