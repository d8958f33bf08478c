/*
 * Turns a stored resource or a file outside the store into a path that can be opened, and ties a
 * temporary copy's life to a shared object. For a copy, the preparing functions build an
 * identifier and give the cache a callback that fills the folder it receives and returns the path
 * of the item inside. Stored resources are unpacked there, outside items are copied by copyItem. A
 * readable user's file bypasses the cache and carries no directory, which is how the destructor
 * and handOff know that there is no copy to release or keep.
 */
#include "core/store/ClipboardPreparedFile.h"

#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "core/store/PreparedFileCache.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/SecurityScopedAccess.h"
#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/WorkerThread.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumetra {

namespace {

// The slash test matters for the root: "/" and "etc" give "/etc", not "//etc".
QByteArray joined(const QByteArray &folder, const char *name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The names in a folder, without "." and "..". Throws `failure` when it cannot be listed.
std::vector<QByteArray> namesIn(const QByteArray &folder, FileErrorCode failure)
{
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        throw FileError(failure, QString::fromLocal8Bit(std::strerror(errno)));
    std::vector<QByteArray> names;
    if (const int error = files::readDirectoryNames(directory, names); error != 0)
        throw FileError(failure, QString::fromLocal8Bit(std::strerror(error)));
    return names;
}

// Every item below `folder`, never descending through a link.
void walkTree(const QByteArray &folder, std::vector<QByteArray> &paths, const std::stop_token &stop)
{
    for (const QByteArray &name : namesIn(folder, FileErrorCode::fileReadUnknown)) {
        checkCancellation(stop);
        const QByteArray child = joined(folder, name.constData());
        paths.push_back(child);
        // lstat describes a link itself, so a link to a folder is listed but not entered, and one
        // pointing back up the tree cannot cause endless recursion.
        struct stat status {};
        if (::lstat(child.constData(), &status) != 0)
            throw FileError(FileErrorCode::fileReadUnknown);
        if (S_ISDIR(status.st_mode))
            walkTree(child, paths, stop);
    }
}

// Copies in blocks of 65536 bytes and checks for cancellation before each, so a large file can be
// abandoned midway.
void copyFileData(int from, int to, const std::stop_token &stop)
{
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        checkCancellation(stop);
        const ssize_t count = retryOnInterrupt([&] { return ::read(from, buffer.data(), size_t(buffer.size())); });
        if (count < 0)
            throw files::readError(errno);
        if (count == 0)
            return;
        // write may take fewer bytes than offered: if it accepts 40000 of 65536, the next round
        // sends the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < count;) {
            const ssize_t written =
                retryOnInterrupt([&] { return ::write(to, buffer.constData() + done, size_t(count - done)); });
            if (written < 0)
                throw files::writeError(errno);
            done += written;
        }
    }
}

// Copies a file, a link (as a link) or a folder with everything in it, keeping permission bits
// (without setuid, setgid or sticky) and modification times. Sockets, FIFOs and devices inside a
// folder are left out: opening a FIFO would block, and none of them is content.
void copyItem(const QByteArray &source, const QByteArray &destination, const std::stop_token &stop, bool top)
{
    checkCancellation(stop);
    struct stat status {};
    if (::lstat(source.constData(), &status) != 0)
        throw files::readError(errno);
    // Access time first, then modification time: the order that utimensat and futimens expect.
    // They are taken before the source is read, since reading may move its access time.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    const mode_t mode = status.st_mode & 0777;

    if (S_ISLNK(status.st_mode)) {
        QByteArray target(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t length = ::readlink(source.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            throw files::readError(errno);
        // readlink adds no terminating zero; cutting the array to the returned length supplies the
        // one symlink needs.
        target.truncate(length);
        if (::symlink(target.constData(), destination.constData()) != 0)
            throw files::writeError(errno);
        ::utimensat(AT_FDCWD, destination.constData(), times, AT_SYMLINK_NOFOLLOW);
    } else if (S_ISREG(status.st_mode)) {
        // Opened without waiting: the file may have been replaced by a FIFO since it was looked at.
        const FileDescriptor from = files::openRegularFile(source);
        // O_EXCL makes an existing destination an error instead of overwriting it, and mode 0600
        // keeps the copy private to its owner until the final bits are set below.
        FileDescriptor to(::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.isValid())
            throw files::writeError(errno);
        copyFileData(from.get(), to.get(), stop);
        // The times come after the data, because each write would move the modification time
        // again.
        if (::fchmod(to.get(), mode) != 0 || ::futimens(to.get(), times) != 0)
            throw files::writeError(errno);
        // Closed explicitly, since some file systems report a failed write only at close, and the
        // destructor could not pass that on.
        if (!to.close())
            throw files::writeError(errno);
    } else if (S_ISDIR(status.st_mode)) {
        if (::mkdir(destination.constData(), 0700) != 0)
            throw files::writeError(errno);
        // Passing false for `top` makes a socket, FIFO or device among the children a silent skip
        // instead of an error.
        for (const QByteArray &name : namesIn(source, FileErrorCode::fileReadUnknown))
            copyItem(joined(source, name.constData()), joined(destination, name.constData()), stop, false);
        // Set last: a read-only folder must still take its contents first.
        if (::chmod(destination.constData(), mode) != 0 ||
            ::utimensat(AT_FDCWD, destination.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw files::writeError(errno);
    } else if (top) {
        // Reached only for the item the caller asked for, where skipping would leave a result
        // without a file.
        throw FileError(FileErrorCode::fileReadUnknown, QStringLiteral("not a file, link or folder"));
    }
}

// A null cache stands for the shared one, so both preparing functions resolve their default here.
std::shared_ptr<PreparedFileCache> cacheOrShared(std::shared_ptr<PreparedFileCache> cache)
{
    return cache ? std::move(cache) : PreparedFileCache::shared();
}

} // namespace

ClipboardPreparedFile::ClipboardPreparedFile(QUrl url, std::optional<QUrl> directory,
                                             std::shared_ptr<PreparedFileCache> cache)
    : m_url(std::move(url)), m_directory(std::move(directory)), m_cache(std::move(cache))
{}

ClipboardPreparedFile::~ClipboardPreparedFile()
{
    if (!m_directory || !m_cache)
        return;
    // Released on the cache's worker: removing a copy is disk work, and the cache may be busy
    // writing another.
    m_cache->releaseLater(*m_directory);
}

std::shared_ptr<ClipboardPreparedFile> ClipboardPreparedFile::inPlace(const QUrl &url)
{
    // Plain `new`, because std::make_shared cannot reach the private constructor.
    return std::shared_ptr<ClipboardPreparedFile>(new ClipboardPreparedFile(url, std::nullopt, nullptr));
}

std::shared_ptr<ClipboardPreparedFile>
ClipboardPreparedFile::prepare(const ClipboardFileReference &reference,
                               const ClipboardDatabaseConfiguration &configuration, std::stop_token stop,
                               OperationDatabaseKey *databaseKey, std::shared_ptr<PreparedFileCache> cache)
{
    if (reference.resourcePath) {
        if (!reference.resourceScope)
            throw FileError(FileErrorCode::coderInvalidValue);
        const QString path = *reference.resourcePath;
        const ClipboardResourceScope scope = *reference.resourceScope;
        // The scope is part of the identifier so that the same path in the history and in the
        // snippets does not name one copy.
        const QString identifier = QStringLiteral("resource:") + toRaw(scope) + QLatin1Char(':') + path;
        return cacheOrShared(std::move(cache))
            ->prepare(
                identifier, configuration,
                [&](const QString &folder) {
                    // The callback holds this call's locals by reference, so it must not be kept
                    // and run after prepare has returned.
                    const EncryptedClipboardResource resource(configuration);
                    const auto unpack = [&](ByteSource &source) {
                        EncryptedClipboardResource::extractArchive(source, folder);
                    };
                    if (databaseKey)
                        resource.readStream(databaseKey->get(), path, scope, unpack);
                    else
                        resource.readStream(path, scope, unpack);
                    // The archive determines the item's name, so the folder is listed after
                    // unpacking to learn which path to return.
                    const std::vector<QByteArray> names =
                        namesIn(QFile::encodeName(folder), FileErrorCode::fileReadUnknown);
                    if (names.size() != 1)
                        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("not one item"));
                    return folder + QLatin1Char('/') + QFile::decodeName(names.front());
                },
                stop);
    }

    requireWorkerThread("ClipboardPreparedFile::prepare");
    const std::optional<QUrl> url = resolvedURL(reference, configuration);
    if (!url)
        throw FileError(FileErrorCode::fileReadNoSuchFile);
    // Readability is tested once, at this moment. Nothing is copied, so the file can still change
    // or vanish before the caller opens it.
    if (!withSecurityScopedAccess(*url, [&] { return isReadableFile(*url); }))
        throw FileError(FileErrorCode::fileReadNoSuchFile);
    return inPlace(*url);
}

std::shared_ptr<ClipboardPreparedFile>
ClipboardPreparedFile::prepareExternal(const QUrl &url, const ClipboardDatabaseConfiguration &configuration,
                                       std::stop_token stop, std::shared_ptr<PreparedFileCache> cache)
{
    checkCancellation(stop);
    requireWorkerThread("ClipboardPreparedFile::prepareExternal");
    // The identifier comes from the tree's state before copying, and computing it already fails
    // for a missing item or a URL without a local path.
    const QString identifier = withSecurityScopedAccess(url, [&] { return externalIdentifier(url, stop); });
    // cleanPath drops a trailing slash, so "/a/docs/" becomes "/a/docs" and the name below is
    // "docs" rather than empty.
    const QString source = QDir::cleanPath(url.toLocalFile());
    const QString name = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    // The root "/" has nothing after its slash, so there is no name to give its copy.
    if (name.isEmpty())
        throw FileError(FileErrorCode::fileReadUnknown, QStringLiteral("no item name"));
    return cacheOrShared(std::move(cache))
        ->prepare(
            identifier, configuration,
            [&](const QString &folder) {
                // The copy keeps the source's own name inside the prepared folder.
                const QString destination = folder + QLatin1Char('/') + name;
                withSecurityScopedAccess(
                    url, [&] { copyItem(QFile::encodeName(source), QFile::encodeName(destination), stop, true); });
                return destination;
            },
            stop);
}

QString ClipboardPreparedFile::externalIdentifier(const QUrl &url, std::stop_token stop)
{
    const QByteArray top = QFile::encodeName(QDir::cleanPath(url.toLocalFile()));
    struct stat status {};
    // An empty path never reaches lstat, so errno would be stale; ENOENT is reported in its place.
    if (top.isEmpty() || ::lstat(top.constData(), &status) != 0)
        throw files::readError(top.isEmpty() ? ENOENT : errno);
    // The item itself is always in the list, so a single file or link yields one record and an
    // empty folder still has an identifier.
    std::vector<QByteArray> paths{top};
    if (S_ISDIR(status.st_mode))
        walkTree(top, paths, stop);
    // Byte order of the paths is code-point order of their UTF-8 text.
    std::sort(paths.begin(), paths.end());

    // Folders are listed in no guaranteed order; without the sort above, an unchanged tree could
    // hash differently on the next call.
    QByteArray records;
    for (const QByteArray &path : paths) {
        checkCancellation(stop);
        // Each item is looked at again here, and one that disappeared since the walk fails the
        // call instead of being left out of the hash.
        if (::lstat(path.constData(), &status) != 0)
            throw FileError(FileErrorCode::fileReadUnknown);
        // A path cannot contain a zero byte, so this one marks its end without ambiguity. The
        // colons do the same for the numbers: device 1 with inode 23 and device 12 with inode 3
        // would otherwise both read "123".
        records.append(path).append('\0');
        records.append(QByteArray::number(qulonglong(status.st_dev))).append(':');
        records.append(QByteArray::number(qulonglong(status.st_ino))).append(':');
        records.append(QByteArray::number(qlonglong(status.st_size))).append(':');
        records.append(QByteArray::number(qlonglong(status.st_mtim.tv_sec))).append(':');
        records.append(QByteArray::number(qlonglong(status.st_mtim.tv_nsec))).append(':');
        // The change time catches an edit whose modification time was set back afterwards, and a
        // change of permissions, which no other field here records.
        records.append(QByteArray::number(qlonglong(status.st_ctim.tv_sec))).append(':');
        records.append(QByteArray::number(qlonglong(status.st_ctim.tv_nsec)));
        records.append('\0');
    }
    return QStringLiteral("external:") + crypto::hex(crypto::sha256(records));
}

QUrl ClipboardPreparedFile::handOff() const
{
    // Allowed in a const method because the mark is kept by the cache; this object stays as it
    // was. For a file used in place only the URL is returned.
    if (m_directory && m_cache)
        m_cache->handOff(*m_directory);
    return m_url;
}

void ClipboardPreparedFile::handOffAll(const QList<std::shared_ptr<ClipboardPreparedFile>> &files)
{
    // Null entries are skipped, so a list with gaps can be passed as it is.
    for (const auto &file : files) {
        if (file)
            file->handOff();
    }
}

} // namespace lumetra
