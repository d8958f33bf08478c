#include "core/store/EncryptedClipboardDatabase.h"

#include "core/model/Log.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/files/PrivateFiles.h"
#include "platform/support/Errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumetra {

namespace {

bool fileEntryExists(const QString &path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Creates the folder and any missing parents with 0700; folders that exist stay as they are.
void createFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString current = clean;
    while (!current.isEmpty() && current != QLatin1String("/") && !fileEntryExists(current)) {
        missing.prepend(current);
        current = QFileInfo(current).path();
    }
    for (const QString &folder : missing) {
        const QByteArray encoded = QFile::encodeName(folder);
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "storage folder not created");
        if (::chmod(encoded.constData(), 0700) != 0)
            throw std::system_error(errno, std::generic_category(), "storage folder permissions not set");
    }
    // A storage folder left open to others (an older build, another umask) is made private again;
    // the store still opens when that fails.
    try {
        files::restrictFolderToOwner(clean);
    } catch (const FileError &error) {
        log(LogLevel::warn,
            [&] { return QStringLiteral("The storage folder could not be made private: ") + error.description(); });
    }
}

bool removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

// Renames the resource folders that a database which does not exist (any more) left behind to
// "<name>.set-aside-<time>" (with a counter when taken), so that a new, empty database never takes
// their files for its own orphans; the database restored from a backup can still use them.
void setResourceFoldersAside(const ClipboardDatabaseConfiguration &configuration)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const ClipboardResourceScope scope : {ClipboardResourceScope::history, ClipboardResourceScope::snippets}) {
        const QString folder = configuration.resourceDirectory(scope).toLocalFile();
        const QFileInfo info(folder);
        if (!fileEntryExists(folder) ||
            (info.isDir() && !info.isSymLink() &&
             QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)))
            continue;
        const QString stem = folder + QStringLiteral(".set-aside-") + stamp;
        QString target;
        int error = EEXIST;
        for (int attempt = 1; attempt <= 100 && error == EEXIST; ++attempt) {
            target = attempt == 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
            error = ::renameat2(AT_FDCWD, QFile::encodeName(folder).constData(), AT_FDCWD,
                                QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
        }
        // Left where it is, it is still never swept: only a database that existed is swept against.
        if (error != 0) {
            log(LogLevel::error, [&] {
                return QStringLiteral("The clipboard database is new but %1 holds files; it could not be set aside: %2")
                    .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
            });
            continue;
        }
        log(LogLevel::warn, [&] {
            return QStringLiteral("The clipboard database is new but %1 holds files; they were kept in %2")
                .arg(folder, target);
        });
    }
}

// The first 16 bytes of an unencrypted SQLite file.
const QByteArray plaintextHeader("SQLite format 3\0", 16);

// The first bytes of the connection's main database file as they stand on disk (ciphertext on a
// keyed file), read through the connection's own file handle: the file is never opened a second
// time, since closing that second descriptor would drop every lock this process holds on it.
QByteArray fileHeader(SqlConnection &connection, int count)
{
    sqlite3_file *file = nullptr;
    int result = sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
    if (result != SQLITE_OK)
        throw SqlError(result, QString::fromUtf8(sqlite3_errstr(result)));
    if (!file || !file->pMethods)
        return {};
    sqlite3_int64 size = 0;
    result = file->pMethods->xFileSize(file, &size);
    if (result != SQLITE_OK)
        throw SqlError(result, QString::fromUtf8(sqlite3_errstr(result)));
    QByteArray bytes(int(std::min<sqlite3_int64>(count, size)), Qt::Uninitialized);
    if (bytes.isEmpty())
        return bytes;
    result = file->pMethods->xRead(file, bytes.data(), int(bytes.size()), 0);
    if (result != SQLITE_OK)
        throw SqlError(result, QString::fromUtf8(sqlite3_errstr(result)));
    return bytes;
}

bool isNonEmptyText(const std::optional<SqlValue> &value)
{
    if (!value)
        return false;
    if (const auto *text = std::get_if<QString>(&*value))
        return !text->isEmpty();
    return false;
}

} // namespace

// ---- ClipboardDatabaseLease ----

ClipboardDatabaseLease::ClipboardDatabaseLease(const QString &databasePath)
{
    // Only a regular file locks: a link, FIFO or device put in its place is refused at once.
    try {
        m_descriptor = files::openRegularFile(lockFilePath(databasePath), nullptr, {O_RDWR | O_CREAT});
    } catch (const FileError &) {
        throw ClipboardStorageError::unavailable();
    }
    if (::flock(m_descriptor.get(), LOCK_EX | LOCK_NB) != 0)
        throw ClipboardStorageError::inUse();
}

ClipboardDatabaseLease::~ClipboardDatabaseLease()
{
    if (m_descriptor.isValid())
        ::flock(m_descriptor.get(), LOCK_UN);
}

// ---- EncryptedClipboardDatabase ----

EncryptedClipboardDatabase::EncryptedClipboardDatabase(ClipboardDatabaseConfiguration configuration)
    : m_configuration(std::move(configuration))
{}

std::shared_ptr<ClipboardDatabaseLease> EncryptedClipboardDatabase::lease() const
{
    std::lock_guard lock(m_leaseMutex);
    return m_lease;
}

std::optional<crypto::SecureBytes> EncryptedClipboardDatabase::heldKey() const
{
    std::lock_guard lock(m_leaseMutex);
    return m_key;
}

void EncryptedClipboardDatabase::close()
{
    setLease(nullptr, std::nullopt);
}

void EncryptedClipboardDatabase::setLease(std::shared_ptr<ClipboardDatabaseLease> lease,
                                          std::optional<crypto::SecureBytes> key)
{
    std::shared_ptr<ClipboardDatabaseLease> previous;
    std::optional<crypto::SecureBytes> previousKey;
    {
        std::lock_guard lock(m_leaseMutex);
        previous = std::exchange(m_lease, std::move(lease));
        previousKey = std::exchange(m_key, std::move(key));
    }
    // `previous` is released here, outside the mutex; `previousKey` wipes itself.
}

void EncryptedClipboardDatabase::applyCipherSettings(SqlConnection &connection)
{
    // Written down in docs/ARCHITECTURE.md: these must stay as they are for existing files to open.
    connection.execute(QStringLiteral("PRAGMA cipher_page_size = 8192"));
    connection.execute(QStringLiteral("PRAGMA cipher_use_hmac = ON"));
    connection.execute(QStringLiteral("PRAGMA cipher_hmac_pgno = le"));
    connection.execute(QStringLiteral("PRAGMA cipher_hmac_salt_mask = \"x'3a'\""));
    connection.execute(QStringLiteral("PRAGMA fast_kdf_iter = 2"));
}

void EncryptedClipboardDatabase::keyAndVerify(SqlConnection &connection, const crypto::SecureBytes &key)
{
    connection.key(key);
    applyCipherSettings(connection);
    // The first read decrypts page 1: a key that does not fit the file fails here.
    connection.queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master;"));

    // Later engines answer "1" when the codec is active. SQLCipher 3.4 knows no such pragma and
    // answers nothing; then the codec must name its crypto provider and the file must not carry the
    // plaintext header (a keyed connection never writes one). The header is read through the
    // connection's own handle: opening and closing the file beside it would drop every lock that
    // this process's connections hold on it, and another process could then remove the
    // write-ahead log under them.
    const std::optional<SqlValue> status = connection.queryValue(QStringLiteral("PRAGMA cipher_status"));
    if (status) {
        const auto *text = std::get_if<QString>(&*status);
        const auto *number = std::get_if<std::int64_t>(&*status);
        if (!((text && *text == QLatin1String("1")) || (number && *number == 1)))
            throw ClipboardStorageError::unavailable();
    } else if (!isNonEmptyText(connection.queryValue(QStringLiteral("PRAGMA cipher_provider"))) ||
               fileHeader(connection, int(plaintextHeader.size())) == plaintextHeader) {
        throw ClipboardStorageError::unavailable();
    }
    connection.execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
}

SqlConnection EncryptedClipboardDatabase::keyedOpen(const crypto::SecureBytes &key, const Configure &configure) const
{
    const QString path = m_configuration.databasePath();
    const bool existed = fileEntryExists(path);
    if (key.size() != ClipboardDatabaseKey::keyLength)
        throw ClipboardStorageError::invalidKey();

    SqlConnection connection = SqlConnection::open(path);
    if (!existed && ::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "database permissions not set");

    keyAndVerify(connection, key);
    // Measured with bench/bench_clipboardstore (bench/README.md, "Engine settings"): a write-ahead
    // log makes a save one appended commit. The page cache stays small: lists read the history's
    // mirror in memory and searches stream the table through readers, so a cache as large as the
    // history would only keep hundreds of megabytes of decrypted pages for nothing.
    connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(writerCacheKiB));
    if (configure)
        configure(connection);
    return connection;
}

SqlConnection EncryptedClipboardDatabase::openReader() const
{
    const std::optional<crypto::SecureBytes> key = heldKey();
    if (!key)
        throw ClipboardStorageError::unavailable();
    const QString path = m_configuration.databasePath();
    try {
        SqlConnection connection = SqlConnection::open(path, false);
        keyAndVerify(connection, *key);
        connection.execute(QStringLiteral("PRAGMA query_only = ON"));
        connection.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(readerCacheKiB));
        return connection;
    } catch (const ClipboardStorageError &) {
        throw;
    } catch (const std::exception &error) {
        log(LogLevel::error, [&] {
            return QStringLiteral("A reader of the clipboard database did not open: ") + errorDescription(error);
        });
        throw ClipboardStorageError::unavailable();
    }
}

SqlConnection EncryptedClipboardDatabase::open(const Configure &configure)
{
    const QString path = m_configuration.databasePath();
    try {
        createFolder(QFileInfo(path).path());
        auto lease = std::make_shared<ClipboardDatabaseLease>(path);
        const bool exists = fileEntryExists(path);
        const crypto::SecureBytes key = m_configuration.keyProvider->loadKey(!exists);
        if (!exists)
            setResourceFoldersAside(m_configuration);
        SqlConnection connection = keyedOpen(key, configure);
        setLease(std::move(lease), key);
        m_openedNewDatabase = !exists;
        return connection;
    } catch (const ClipboardStorageError &) {
        throw;
    } catch (const std::logic_error &) {
        throw; // a programming error (such as a keyring call on the GUI thread) is not hidden
    } catch (const std::exception &error) {
        log(LogLevel::error,
            [&] { return QStringLiteral("The clipboard database did not open: ") + errorDescription(error); });
        // A full disk is named, since freeing space is what lets the next attempt succeed.
        if (ClipboardStorageError::isOutOfSpace(error))
            throw ClipboardStorageError::outOfSpace();
        throw ClipboardStorageError::unavailable();
    }
}

SqlConnection EncryptedClipboardDatabase::reset(const QUrl &copyFolder, const QList<QUrl> &resourceDirectories,
                                                const Configure &configure, const CancellationCheck &isCancelled)
{
    const QString path = m_configuration.databasePath();
    auto lease = std::make_shared<ClipboardDatabaseLease>(path);

    // A missing or invalid key is what a reset mends; any other key failure stops it untouched.
    try {
        m_configuration.keyProvider->loadKey(false);
    } catch (const ClipboardStorageError &error) {
        if (error.kind() != ClipboardStorageError::Case::keyMissing &&
            error.kind() != ClipboardStorageError::Case::invalidKey)
            throw;
    }

    QList<QUrl> items = resourceDirectories;
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        items.append(QUrl::fromLocalFile(path + suffix));

    if (isCancelled && isCancelled())
        throw OperationCancelled();
    saveStorageCopy(items, copyFolder, m_configuration.temporaryFiles);
    if (isCancelled && isCancelled())
        throw OperationCancelled();

    // A valid key stays, so the saved copy stays readable with it.
    const crypto::SecureBytes key = m_configuration.keyProvider->loadKeyReplacingInvalid();
    if (key.size() != ClipboardDatabaseKey::keyLength)
        throw ClipboardStorageError::invalidKey();

    for (const QUrl &item : items) {
        const QString itemPath = item.toLocalFile();
        if (fileEntryExists(itemPath) && !removeItem(itemPath))
            throw ClipboardStorageError::resetFailed();
    }

    try {
        SqlConnection connection = keyedOpen(key, configure);
        setLease(std::move(lease), key);
        m_openedNewDatabase = true;
        return connection;
    } catch (const std::logic_error &) {
        throw;
    } catch (const std::exception &error) {
        log(LogLevel::error,
            [&] { return QStringLiteral("The new clipboard database did not open: ") + errorDescription(error); });
        throw ClipboardStorageError::resetFailed();
    }
}

} // namespace lumetra
