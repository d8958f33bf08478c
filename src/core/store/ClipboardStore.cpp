#include "core/store/ClipboardStore.h"

#include "core/store/ClipboardOpenRetry.h"
#include "core/store/ClipboardSchema.h"
#include "core/store/ClipboardStorageError.h"

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>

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

ClipboardStore::ClipboardStore(ClipboardStorage storage, ClipboardDatabaseConfiguration configuration,
                               std::shared_ptr<const Clock> clock)
    : m_storage(storage), m_clock(clock ? std::move(clock) : Clock::system()),
      m_heldKey(heldKeyFor(storage, configuration)),
      m_configuration(withKeyProvider(std::move(configuration), m_heldKey)), m_encryptedDatabase(m_configuration),
      m_historyResources(ClipboardResourceScope::history, storage, m_configuration),
      m_snippetResources(ClipboardResourceScope::snippets, storage, m_configuration),
      m_changeObservers(std::make_shared<ClipboardChangeObservers>())
{}

ClipboardStore::~ClipboardStore()
{
    const std::lock_guard lock(m_mutex);
    closeConnection();
}

void ClipboardStore::refuseGuiThread()
{
    if (auto *app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        throw std::logic_error("the clipboard store is never used on the GUI thread");
}

ClipboardStore::OperationLock ClipboardStore::beginOperation() const
{
    refuseGuiThread();
    return OperationLock(m_mutex);
}

void ClipboardStore::attemptOpen()
{
    if (m_storage == ClipboardStorage::inMemory) {
        SqlConnection connection = SqlConnection::openInMemory();
        ClipboardSchema::prepare(connection);
        m_connection.emplace(std::move(connection));
        m_connected = true;
        return;
    }
    SqlConnection connection = m_encryptedDatabase.open(ClipboardSchema::prepare);
    // The lease is held from here on: keep the key that opened the file beside it.
    if (auto key = m_encryptedDatabase.heldKey(); key && m_heldKey)
        m_heldKey->hold(std::move(*key));
    m_connection.emplace(std::move(connection));
    m_connected = true;
    removeOrphanedResourceFiles(*m_connection);
}

SqlConnection &ClipboardStore::openConnection()
{
    const auto lock = beginOperation();
    if (!m_connection)
        attemptOpen();
    return *m_connection;
}

void ClipboardStore::open(std::chrono::nanoseconds timeout, const std::stop_token &stop)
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

void ClipboardStore::resetStorage(const QUrl &copyFolder, const std::stop_token &stop)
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
    m_connection.emplace(std::move(connection));
    m_connected = true;
    m_contentCache.removeAll();
}

bool ClipboardStore::whileHoldingLease(const std::function<void(const ClipboardDatabaseConfiguration &)> &work)
{
    const auto lock = beginOperation();
    const std::shared_ptr<ClipboardDatabaseLease> lease = m_encryptedDatabase.lease();
    if (!lease)
        return false;
    work(m_encryptedDatabase.configuration());
    return true;
}

void ClipboardStore::close()
{
    const auto lock = beginOperation();
    closeConnection();
}

void ClipboardStore::closeConnection()
{
    m_changeObservers->finishAll();
    m_connection.reset();
    m_connected = false;
    // Only after the connection is gone: another process may open the file once the lease drops.
    m_encryptedDatabase.close();
    if (m_heldKey)
        m_heldKey->release();
    m_contentCache.removeAll();
}

} // namespace lumetra
