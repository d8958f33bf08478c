/*
 * Wraps POSIX file calls so that checks are made on open descriptors instead of on names that may
 * change meanwhile, and failures surface as FileError built from errno. Opening functions open
 * first, then examine the descriptor with fstat and adjust it. Removal walks a tree relative to
 * folder descriptors, listing each folder before deleting its children. A temporary file is
 * created, written through writeAll and then committed; its destructor removes the file if no
 * commit renamed it.
 */
#include "platform/files/PrivateFiles.h"

#include <QFile>
#include <QUuid>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumetra::files {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The parent folder and last name of a path without a trailing slash.
std::pair<QByteArray, QByteArray> splitPath(const QByteArray &path)
{
    // "/a/b" gives "/a" and "b", "/a" gives "/" and "a", and a bare "a" gives "." and "a".
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

} // namespace

FileError readError(int error)
{
    // ENOTDIR means that a parent in the path is not a folder, so the item counts as missing just
    // as with ENOENT.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileError(FileErrorCode::fileReadNoSuchFile, errnoText(error));
    case EACCES:
    case EPERM:
        return FileError(FileErrorCode::fileReadNoPermission, errnoText(error));
    default:
        return FileError(FileErrorCode::fileReadUnknown, errnoText(error));
    }
}

FileError writeError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return FileError(FileErrorCode::fileWriteOutOfSpace, errnoText(error));
    case EACCES:
    case EPERM:
    case EROFS:
        return FileError(FileErrorCode::fileWriteNoPermission, errnoText(error));
    case EEXIST:
        return FileError(FileErrorCode::fileWriteFileExists, errnoText(error));
    default:
        return FileError(FileErrorCode::fileWriteUnknown, errnoText(error));
    }
}

void makeDirectories(const QString &path)
{
    const QByteArray full = encoded(path);
    // Creates one prefix per slash, parents first: "/a/b" makes "/a" at end 2 and "/a/b" at end 4.
    // Prefixes ending in a slash, from doubled or trailing slashes, are skipped because the same
    // folder was already handled.
    for (qsizetype end = 1; end <= full.size(); ++end) {
        if (end != full.size() && full.at(end) != '/')
            continue;
        const QByteArray piece = full.left(end);
        if (piece.endsWith('/'))
            continue;
        if (::mkdir(piece.constData(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat status {};
        // stat follows links, so a link to a folder is accepted as an existing parent.
        if (error == EEXIST && ::stat(piece.constData(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        // Something other than a folder holds the name. ENOTDIR makes this fileWriteUnknown
        // instead of fileWriteFileExists.
        throw writeError(error == EEXIST ? ENOTDIR : error);
    }
}

void restrictFolderToOwner(const QString &path)
{
    FileDescriptor folder(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno == ENOENT)
            return;
        throw writeError(errno);
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        throw writeError(errno);
    // The mask covers group, other and the special bits: 0750 leaves 0050 and is changed, while
    // 0500 leaves 0 and stays as it is.
    if (status.st_uid != ::geteuid() || (status.st_mode & 07077) == 0)
        return;
    if (::fchmod(folder.get(), 0700) != 0)
        throw writeError(errno);
}

FileDescriptor openRegularFile(const QByteArray &path, struct stat *status, RegularFileOptions options)
{
    const auto notRegular = [] {
        return FileError(FileErrorCode::fileReadUnknown, QStringLiteral("not a regular file"));
    };
    const int flags = options.flags | O_NONBLOCK | O_CLOEXEC | (options.followLinks ? 0 : O_NOFOLLOW);
    FileDescriptor fd(retryOnInterrupt([&] { return ::open(path.constData(), flags, 0600); }));
    if (!fd.isValid()) {
        // ELOOP: a link at the path. ENXIO: a socket, or a FIFO opened for writing without a reader.
        if (errno == ELOOP || errno == ENXIO)
            throw notRegular();
        throw readError(errno);
    }
    struct stat own {};
    // The status is examined even when the caller did not ask for it; `own` then holds it.
    struct stat &checked = status ? *status : own;
    if (::fstat(fd.get(), &checked) != 0)
        throw readError(errno);
    if (!S_ISREG(checked.st_mode))
        throw notRegular();
    // O_NONBLOCK was needed only for the open. The other status flags are read first and written
    // back, so that clearing it leaves them unchanged.
    const int statusFlags = ::fcntl(fd.get(), F_GETFL);
    if (statusFlags < 0 || ::fcntl(fd.get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        throw readError(errno);
    return fd;
}

FileDescriptor openRegularFile(const QString &path, struct stat *status, RegularFileOptions options)
{
    return openRegularFile(encoded(path), status, options);
}

QByteArray readUpTo(int fd, qint64 limit)
{
    QByteArray bytes;
    char buffer[16384];
    while (bytes.size() < limit) {
        // Caps the last read so that the limit is not passed: with a limit of 20000, full reads
        // ask for 16384 and then 3616 bytes. A short read just leads to another round, and a limit
        // of 0 returns empty bytes.
        const size_t wanted = size_t(std::min<qint64>(qint64(sizeof buffer), limit - bytes.size()));
        const ssize_t count = retryOnInterrupt([&] { return ::read(fd, buffer, wanted); });
        if (count < 0)
            throw readError(errno);
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

FileDescriptor openPrivateFolder(const QString &path, bool create)
{
    const QByteArray name = encoded(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        if (errno != ENOENT)
            throw readError(errno);
        if (!create)
            return {};
        makeDirectories(QFile::decodeName(splitPath(name).first));
        // EEXIST is tolerated because another process may create the folder after the lstat.
        // Whatever is there must still pass the checks below.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            throw writeError(errno);
    }
    // O_NOFOLLOW: a link planted in place of the folder is refused, never used.
    FileDescriptor folder(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw FileError(FileErrorCode::fileWriteNoPermission, QStringLiteral("not a real folder"));
        throw readError(errno);
    }
    // Owner and type are read again from the descriptor, since the name could have been replaced
    // after the lstat.
    if (::fstat(folder.get(), &status) != 0)
        throw readError(errno);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw FileError(FileErrorCode::fileWriteNoPermission, QStringLiteral("folder of another user"));
    if ((status.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        throw writeError(errno);
    return folder;
}

int readDirectoryNames(DIR *directory, std::vector<QByteArray> &names)
{
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    // Saved first because closedir may change errno.
    const int error = errno;
    ::closedir(directory);
    return error;
}

int listFolder(int folder, std::vector<QByteArray> &names)
{
    // The stream takes a descriptor of its own, so the caller's stays open.
    const int listing = ::dup(folder);
    if (listing < 0)
        return errno;
    // On success the stream owns the copied descriptor, and closedir in readDirectoryNames
    // releases it. On failure it is still ours to close.
    DIR *directory = ::fdopendir(listing);
    if (!directory) {
        const int error = errno;
        ::close(listing);
        return error;
    }
    return readDirectoryNames(directory, names);
}

void removeItemAt(int folder, const QByteArray &name)
{
    struct stat status {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw writeError(errno);
    }
    // The status describes a link itself, so a link to a folder takes this branch and only the
    // link is unlinked.
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
            throw writeError(errno);
        return;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor inner(::openat(folder, name.constData(), flags));
    if (!inner.isValid() && errno == EACCES) {
        // Without read permission the folder cannot even be opened. AT_SYMLINK_NOFOLLOW makes the
        // change refuse a link, so nothing outside is ever touched.
        if (::fchmodat(folder, name.constData(), 0700, AT_SYMLINK_NOFOLLOW) == 0)
            inner = FileDescriptor(::openat(folder, name.constData(), flags));
        else
            errno = EACCES;
    }
    if (!inner.isValid()) {
        if (errno == ENOENT)
            return;
        throw writeError(errno);
    }
    // Deleting entries needs write and search permission on their folder. The owner bits are added
    // and the others kept: 0500 becomes 0700, and 0555 becomes 0755.
    if ((status.st_mode & 0700) != 0700 && ::fchmod(inner.get(), (status.st_mode & 07777) | 0700) != 0)
        throw writeError(errno);

    // The names are collected before anything is deleted, so removals do not disturb a running
    // directory stream. Each level of recursion keeps its folder's descriptor open until its
    // children are gone.
    std::vector<QByteArray> names;
    if (const int error = listFolder(inner.get(), names); error != 0)
        throw writeError(error);
    for (const QByteArray &child : names)
        removeItemAt(inner.get(), child);
    inner.close();
    // Succeeds only on an empty folder; an entry added after the listing makes this throw.
    if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw writeError(errno);
}

void removeItem(const QString &path)
{
    QByteArray full = encoded(path);
    // Without this, "/a/b/" would split into "/a/b" and an empty name. "/" itself is kept, and its
    // empty name is refused below.
    while (full.size() > 1 && full.endsWith('/'))
        full.chop(1);
    const auto [parent, name] = splitPath(full);
    if (name.isEmpty() || name == "." || name == "..")
        throw FileError(FileErrorCode::fileWriteUnknown, QStringLiteral("not a removable item"));
    FileDescriptor folder(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno == ENOENT)
            return;
        throw writeError(errno);
    }
    removeItemAt(folder.get(), name);
}

bool isTemporaryFileName(const QByteArray &name)
{
    // QUuid::toString(WithoutBraces), upper-cased as the constructor below does.
    if (name.size() != 36)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        // Dashes close the groups of 8, 4, 4 and 4 digits; the last 12 digits run to the end.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// m_encodedPath is built from m_path, so m_path must stay declared before it in the class. O_EXCL
// makes the open fail if the name already exists, so an existing file is not reused.
ExclusiveTemporaryFile::ExclusiveTemporaryFile(const QString &folder)
    : m_path(folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      m_encodedPath(encoded(m_path))
{
    m_fd =
        FileDescriptor(::open(m_encodedPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_fd.isValid())
        throw FileError(FileErrorCode::fileWriteUnknown, errnoText(errno));
    // The umask may only narrow 0600; make it exactly 0600 whatever the umask was.
    if (::fchmod(m_fd.get(), 0600) != 0)
        throw FileError(FileErrorCode::fileWriteUnknown, errnoText(errno));
}

ExclusiveTemporaryFile::~ExclusiveTemporaryFile()
{
    m_fd.close();
    // After a commit the temporary name no longer belongs to this object, so nothing is unlinked.
    if (!m_committed)
        ::unlink(m_encodedPath.constData());
}

void ExclusiveTemporaryFile::writeAll(const char *data, qsizetype size)
{
    // write may accept fewer bytes than asked for; the loop goes on from the first unwritten byte.
    while (size > 0) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(m_fd.get(), data, size_t(size)); });
        if (written < 0)
            throw writeError(errno);
        data += written;
        size -= written;
    }
}

void ExclusiveTemporaryFile::commit(const QString &destination, bool sync)
{
    // The data is flushed before the rename, so that after a crash the destination does not name a
    // file whose contents never reached the disk.
    if (sync && ::fdatasync(m_fd.get()) != 0)
        throw writeError(errno);
    // Closing can report a delayed write error, which must stop the commit while the destination
    // is still untouched. The descriptor is gone afterwards, so writeAll cannot follow a commit.
    if (!m_fd.close())
        throw writeError(errno);
    const QByteArray target = encoded(destination);
    if (::rename(m_encodedPath.constData(), target.constData()) != 0)
        throw writeError(errno);
    // Set only once the rename has succeeded; an earlier throw leaves it false, and the destructor
    // removes the temporary file.
    m_committed = true;
    if (sync) {
        // Makes the new name itself survive a crash; a failure here loses no data already written.
        FileDescriptor folder(::open(splitPath(target).first.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.isValid())
            ::fsync(folder.get());
    }
}

} // namespace lumetra::files
