#pragma once
// Turns a configuration into an open, keyed and verified SQLCipher connection, admits one process
// at a time through a lock file beside the database, and resets a store that cannot be opened after
// saving a copy of it. Not thread-safe: the store calls it from its one serial executor; only
// `lease()` may be read from elsewhere.
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "platform/sqlite/SqlConnection.h"
#include "platform/support/FileDescriptor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumetra {

// The exclusive advisory lock (flock) on "<database>.lock", held for as long as this object lives.
// The system drops the lock when the process ends, so a file left by a crash blocks nobody.
class ClipboardDatabaseLease {
public:
    // Throws ClipboardStorageError: unavailable when the lock file cannot be opened, inUse when
    // another holder (another process, or another lease of this one) has the lock.
    explicit ClipboardDatabaseLease(const QString &databasePath);
    ~ClipboardDatabaseLease();
    ClipboardDatabaseLease(const ClipboardDatabaseLease &) = delete;
    ClipboardDatabaseLease &operator=(const ClipboardDatabaseLease &) = delete;

    int descriptor() const { return m_descriptor.get(); }
    static QString lockFilePath(const QString &databasePath) { return databasePath + QStringLiteral(".lock"); }

private:
    FileDescriptor m_descriptor;
};

class EncryptedClipboardDatabase {
public:
    // Runs on every new connection before it is handed out (the schema preparation); may throw.
    using Configure = std::function<void(SqlConnection &)>;
    // Asked before and after the storage copy of a reset; true stops it with OperationCancelled.
    using CancellationCheck = std::function<bool()>;

    explicit EncryptedClipboardDatabase(ClipboardDatabaseConfiguration configuration);

    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }
    // The lease of the last successful open or reset; empty before and after `close`.
    std::shared_ptr<ClipboardDatabaseLease> lease() const;
    // The key that the last successful open or reset keyed the database with, kept (wiped when
    // dropped) for exactly as long as the lease; empty otherwise.
    std::optional<crypto::SecureBytes> heldKey() const;
    // Drops the lease and the held key. The caller closes its connection first. Needed before a
    // second `open`: while a lease is alive, a new one is refused with inUse.
    void close();

    // Opens the database, creating folder (0700), key and file (0600) on first start. Resource
    // folders found beside a database file that does not exist belong to no database of this open:
    // they are set aside under a dated name (logged), never emptied. Throws ClipboardStorageError:
    // key errors and schema errors unchanged, inUse, and unavailable for every other failure.
    SqlConnection open(const Configure &configure);
    // Whether the last successful open or reset made a new database file (so that no file in the
    // resource folders can be one of its own).
    bool openedNewDatabase() const { return m_openedNewDatabase; }

    // A further connection to the database that the last `open` or `reset` opened, keyed with the
    // held key, that only reads ("PRAGMA query_only"), with a small page cache. Throws
    // ClipboardStorageError unavailable without a held key or when it does not open.
    SqlConnection openReader() const;

    // Saves a copy of the storage into `copyFolder`, removes the database, its journals and the
    // resource folders, and opens a new database under the stored key (a missing or invalid one is
    // replaced). Throws ClipboardStorageError (copyFailed, resetFailed, key errors, inUse,
    // unavailable) or OperationCancelled.
    SqlConnection reset(const QUrl &copyFolder, const QList<QUrl> &resourceDirectories, const Configure &configure,
                        const CancellationCheck &isCancelled = {});

    // The cipher settings set on every keyed connection, so that files stay readable by later
    // SQLCipher releases whose defaults differ. Exposed for tools and tests that key a file.
    static void applyCipherSettings(SqlConnection &connection);

    // Page cache bounds in KiB (PRAGMA cache_size = -n): the connection that writes and serves
    // single rows, snippets and list metadata (enough for the joins of 10,000 snippets; it never
    // reads the history's texts), and each reader (which streams through the table once per scan).
    static constexpr int writerCacheKiB = 16 * 1024;
    static constexpr int readerCacheKiB = 256;

private:
    SqlConnection keyedOpen(const crypto::SecureBytes &key, const Configure &configure) const;
    // Keys `connection` with the cipher settings and checks that the key fits and encryption is on.
    static void keyAndVerify(SqlConnection &connection, const crypto::SecureBytes &key);
    void setLease(std::shared_ptr<ClipboardDatabaseLease> lease, std::optional<crypto::SecureBytes> key);

    ClipboardDatabaseConfiguration m_configuration;
    mutable std::mutex m_leaseMutex;
    std::shared_ptr<ClipboardDatabaseLease> m_lease;
    std::optional<crypto::SecureBytes> m_key;
    bool m_openedNewDatabase = false;
};

} // namespace lumetra
