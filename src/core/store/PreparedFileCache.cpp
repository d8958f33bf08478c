/*
 * Hands out counted holders of temporary copies and deletes a copy's folder once its count falls
 * to zero, unless it was handed off. prepare reuses or writes a copy and counts its user; release
 * takes the count back, directly or through releaseLater's queue. Both hold m_serial across their
 * slow disk work and take m_entriesLock only to touch the table; m_serial comes first, and
 * reversing that order could deadlock. Each record carries a signature of the copy on disk, which
 * decides between reuse and rewriting. removeStaleFiles works apart from the table, on whatever
 * lies beside this session's folder.
 */
#include "core/store/PreparedFileCache.h"

#include "core/model/Log.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/PrivateFiles.h"
#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/WorkerThread.h"

#include <QDirIterator>
#include <QFile>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumetra {

namespace {

// The colon keeps neighbouring numbers apart: 1 and 23 give "1:23:", 12 and 3 give "12:3:", where
// bare digits would both read "123".
void appendNumber(QByteArray &out, long long value)
{
    out.append(QByteArray::number(value)).append(':');
}

// What a prepared copy looks like on disk: every item of the tree (links not followed), by path,
// with its type, permissions, inode, size and modification time. Empty when nothing is there.
QByteArray treeSignature(const QString &path)
{
    const QByteArray top = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(top.constData(), &status) != 0)
        return {};
    std::vector<QByteArray> paths{top};
    if (S_ISDIR(status.st_mode)) {
        QDirIterator walk(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            paths.push_back(QFile::encodeName(walk.next()));
    }
    // A directory walk promises no order, so without sorting an untouched tree could give a
    // different hash the next time.
    std::sort(paths.begin(), paths.end());
    QByteArray records;
    for (const QByteArray &item : paths) {
        // An item that vanished since the walk is left out, which changes the hash just as its
        // deletion should.
        if (::lstat(item.constData(), &status) != 0)
            continue;
        // A path cannot contain NUL, so this byte marks its end beyond doubt. File contents are
        // not read: the cost grows with the number of items, not their size.
        records.append(item).append('\0');
        appendNumber(records, status.st_mode);
        appendNumber(records, (long long)status.st_ino);
        appendNumber(records, status.st_size);
        appendNumber(records, status.st_mtim.tv_sec);
        appendNumber(records, status.st_mtim.tv_nsec);
    }
    return crypto::sha256(records);
}

// Opens (making it when missing) a folder of ours inside `parent`, never through a link.
FileDescriptor openOwnFolderAt(int parent, const QByteArray &name)
{
    // Something already there is no error yet: the open below decides whether it is a real folder,
    // and fails on a link or a plain file.
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
        throw files::writeError(errno);
    FileDescriptor folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid())
        throw files::writeError(errno == ELOOP ? EACCES : errno);
    return folder;
}

} // namespace

PreparedFileCache::PreparedFileCache()
    : m_session(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), m_releases(new QThreadPool)
{
    m_releases->setMaxThreadCount(1);
}

PreparedFileCache::~PreparedFileCache()
{
    finishReleases();
}

std::shared_ptr<PreparedFileCache> PreparedFileCache::shared()
{
    static const std::shared_ptr<PreparedFileCache> cache = create();
    return cache;
}

std::shared_ptr<PreparedFileCache> PreparedFileCache::create()
{
    // The constructor is private, so make_shared cannot reach it. The shared_ptr is needed in any
    // case, because holder calls shared_from_this.
    return std::shared_ptr<PreparedFileCache>(new PreparedFileCache());
}

QString PreparedFileCache::folderName(const ClipboardDatabaseConfiguration &configuration, const QString &identifier)
{
    // The NUL fixes where the path ends: without it, path "a" with identifier "bc" and path "ab"
    // with identifier "c" would share a folder.
    return crypto::hex(crypto::sha256(configuration.databasePath().toUtf8() + '\0' + identifier.toUtf8()));
}

QString PreparedFileCache::preparedFolder(const ClipboardDatabaseConfiguration &configuration,
                                          const QString &identifier) const
{
    return configuration.temporaryFiles.toLocalFile() + QLatin1Char('/') + m_session + QLatin1Char('/') +
           folderName(configuration, identifier);
}

std::optional<PreparedFileCache::Entry> PreparedFileCache::entry(const QUrl &folder) const
{
    std::lock_guard lock(m_entriesLock);
    const auto found = m_entries.constFind(folder.toLocalFile());
    if (found == m_entries.cend())
        return std::nullopt;
    // Returns a copy made under the lock, so it stays valid but may be outdated as soon as the
    // caller reads it.
    return found->entry;
}

// Does not touch the count: the caller must already have counted the holder made here, since one
// release will be due for it.
std::shared_ptr<ClipboardPreparedFile> PreparedFileCache::holder(const QUrl &url, const QString &folder)
{
    return std::shared_ptr<ClipboardPreparedFile>(
        new ClipboardPreparedFile(url, QUrl::fromLocalFile(folder), shared_from_this()));
}

std::shared_ptr<ClipboardPreparedFile> PreparedFileCache::prepare(const QString &identifier,
                                                                  const ClipboardDatabaseConfiguration &configuration,
                                                                  const WriteFunction &write, std::stop_token stop)
{
    requireWorkerThread("PreparedFileCache::prepare");
    checkCancellation(stop);
    const QString folder = preparedFolder(configuration, identifier);
    std::lock_guard serial(m_serial);

    // A copy of this run is handed out again only while it is still what was written: another
    // program may have moved, changed or deleted it meanwhile. The count taken here also keeps the
    // holders' releases from removing the folder while it is prepared anew.
    bool anew = false;
    {
        // Copied out of the table so that the signature can be computed, with its disk reads,
        // without holding m_entriesLock.
        std::optional<Record> known;
        {
            std::lock_guard lock(m_entriesLock);
            if (auto found = m_entries.find(folder); found != m_entries.end()) {
                ++found->entry.users;
                known = *found;
            }
        }
        if (known) {
            if (treeSignature(known->entry.url.toLocalFile()) == known->signature)
                return holder(known->entry.url, folder);
            anew = true;
        }
    }
    const auto forget = [&] {
        if (!anew)
            return;
        std::lock_guard lock(m_entriesLock);
        m_entries.remove(folder);
    };

    QString written;
    try {
        FileDescriptor base = files::openPrivateFolder(configuration.temporaryFiles.toLocalFile(), true);
        FileDescriptor session = openOwnFolderAt(base.get(), QFile::encodeName(m_session));
        const QByteArray name = QFile::encodeName(folderName(configuration, identifier));
        // Whatever is there (a changed copy, a folder whose removal failed) is not reused.
        files::removeItemAt(session.get(), name);
        // Unlike in openOwnFolderAt, an existing folder is a failure here: the write function is
        // promised an empty one.
        if (::mkdirat(session.get(), name.constData(), 0700) != 0)
            throw files::writeError(errno);
    } catch (...) {
        forget();
        throw;
    }
    try {
        // m_serial is held and is not recursive, so the write function must not call prepare or
        // release on this cache, nor wait in finishReleases for a release that needs the lock.
        // entry, handOff and releaseLater do not take it.
        written = write(folder);
        // A stop request that arrives during the write still counts: the finished copy is then
        // thrown away like a failed one.
        checkCancellation(stop);
    } catch (...) {
        try {
            files::removeItem(folder);
        } catch (const std::exception &) {
            // The write's own error is the one to report.
        }
        forget();
        throw;
    }

    const QUrl url = QUrl::fromLocalFile(written);
    const QByteArray signature = treeSignature(written);
    {
        std::lock_guard lock(m_entriesLock);
        Record &record = m_entries[folder];
        // The live record is updated, not replaced by the earlier copy, so a hand-off mark set
        // during the write survives. The count already includes this caller: with two holders
        // before, it was raised to 3 above and stays 3. A first preparation starts at 1.
        if (anew) {
            record.entry.url = url;
        } else {
            record.entry = Entry{url, 1, false};
        }
        record.signature = signature;
    }
    return holder(url, folder);
}

void PreparedFileCache::release(const QUrl &folder)
{
    const QString path = folder.toLocalFile();
    // Waits for a preparation in progress, however long its write takes; releaseLater spares the
    // caller that wait.
    std::lock_guard serial(m_serial);
    {
        std::lock_guard lock(m_entriesLock);
        const auto found = m_entries.find(path);
        if (found == m_entries.end())
            return;
        if (found->entry.users > 0)
            --found->entry.users;
        // A handed-off copy keeps its record even at zero users, so a later prepare can find it
        // and count up again.
        if (found->entry.users > 0 || found->entry.handedOff)
            return;
    }
    // No holder is left and, with the serial lock held, none can appear until the entry is gone.
    try {
        files::removeItem(path);
    } catch (const std::exception &) {
        logPreviewFileNotRemoved(LogLevel::warn);
        return;
    }
    std::lock_guard lock(m_entriesLock);
    // Dropped only after the folder is gone. Had removal failed, the record would remain with zero
    // users, and the next prepare would compare its signature as usual.
    m_entries.remove(path);
}

void PreparedFileCache::releaseLater(const QUrl &folder)
{
    // The destructor waits for the queue, so the task may hold the cache by address.
    m_releases->start([this, folder] { release(folder); });
}

// Must not be called from a queued release, which would wait for itself, nor while holding
// m_serial, which the queued releases need.
void PreparedFileCache::finishReleases()
{
    m_releases->waitForDone();
}

void PreparedFileCache::handOff(const QUrl &folder)
{
    std::lock_guard lock(m_entriesLock);
    // An unknown folder is ignored. Nothing clears the mark while the record lives, not even
    // rewriting a changed copy.
    if (const auto found = m_entries.find(folder.toLocalFile()); found != m_entries.end())
        found->entry.handedOff = true;
}

void PreparedFileCache::removeStaleFiles(const ClipboardDatabaseConfiguration &configuration,
                                         std::stop_token stop) const
{
    requireWorkerThread("PreparedFileCache::removeStaleFiles");
    // With false the folder is not created, and an invalid descriptor stands for a missing one.
    const FileDescriptor base = files::openPrivateFolder(configuration.temporaryFiles.toLocalFile(), false);
    if (!base.isValid())
        return;

    // All names are collected before the first removal, so deleting does not disturb the listing.
    std::vector<QByteArray> names;
    if (const int error = files::listFolder(base.get(), names); error != 0)
        throw files::readError(error);
    const QByteArray session = QFile::encodeName(m_session);
    for (const QByteArray &name : names) {
        if (name == session)
            continue;
        // Checked between top-level items, so a stop leaves the remaining ones for a later pass.
        checkCancellation(stop);
        files::removeItemAt(base.get(), name);
    }
}

void PreparedFileCache::cleanUp(const ClipboardDatabaseConfiguration &configuration,
                                std::stop_token stop) const noexcept
{
    if (stop.stop_requested())
        return;
    // The cancellation handler stays ahead of the general one so that a stop is not logged as a
    // failure. The general one also takes the error for a call on the GUI thread, which therefore
    // shows only in the log.
    try {
        removeStaleFiles(configuration, stop);
    } catch (const OperationCancelled &) {
    } catch (const std::exception &) {
        logTemporaryFilesNotCleaned(LogLevel::warn);
    }
}

} // namespace lumetra
