#pragma once
// File-system steps that must neither expose private bytes nor be led astray by links: exclusive
// 0600 temporary files that reach their name by one rename, private folders checked before use,
// and removal of trees that never follows a link. Stateless functions and single-owner types; all
// of it is blocking file work for worker threads.
#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace lumetra::files {

// The FileError of a failed read or write system call, from its errno.
FileError readError(int error);
FileError writeError(int error);

// The names in a directory stream, without "." and "..", appended to `names`; the stream is closed.
// Returns 0, or the errno of a failed read (the names read before it stay in `names`).
int readDirectoryNames(DIR *directory, std::vector<QByteArray> &names);
// The same for the folder open as `folder` (the descriptor stays the caller's); also returns the
// errno when the folder cannot be listed at all.
int listFolder(int folder, std::vector<QByteArray> &names);

// Creates `path` and its missing parents with mode 0700; existing folders stay as they are.
// Throws writeError.
void makeDirectories(const QString &path);

// Sets an existing folder of this user that others may use (any permission bit beyond the owner's)
// to 0700, through a descriptor of the folder. A missing folder, and a folder of another user, are
// left as they are. Throws writeError.
void restrictFolderToOwner(const QString &path);

// How openRegularFile opens a file.
struct RegularFileOptions {
    // The access and creation flags: O_RDONLY, or for example O_RDWR | O_CREAT (a created file gets
    // mode 0600). O_NONBLOCK, O_CLOEXEC and, unless links are followed, O_NOFOLLOW are added.
    int flags = O_RDONLY;
    // A link at the path itself is refused unless this is set (for system folders, where links
    // between packages are normal).
    bool followLinks = false;
};

// Opens the regular file at `path` without ever waiting in the open: O_NONBLOCK, so a FIFO or a
// device put at the path cannot hold the caller, and O_NOFOLLOW. The descriptor must then be a
// regular file; it is set back to blocking I/O, and its status goes to `status` when given. Throws
// readError(errno) when the open fails (fileReadNoSuchFile for a missing path) and
// FileError(fileReadUnknown, "not a regular file") for a link, FIFO, socket, device or folder.
FileDescriptor openRegularFile(const QByteArray &path, struct stat *status = nullptr, RegularFileOptions options = {});
FileDescriptor openRegularFile(const QString &path, struct stat *status = nullptr, RegularFileOptions options = {});

// Reads from the descriptor's position until its end or until `limit` bytes were read. Throws
// readError.
QByteArray readUpTo(int fd, qint64 limit);

// Opens a folder that holds decrypted copies. It must be a real directory, not a link, owned by
// this user; a mode other than 0700 is set back to 0700 through the open descriptor (a folder made
// by an older build or under another umask). A missing folder is created, with its parents, when
// `create` holds, and otherwise gives an invalid descriptor. Throws
// FileError(fileWriteNoPermission) for a link, another type or another owner.
FileDescriptor openPrivateFolder(const QString &path, bool create);

// Removes `name` inside the folder `folder` and, for a folder, everything in it. Links are removed,
// never followed. Folders are given read, write and search permission for us before their
// contents go, because extracted folders may be read-only (0500). A missing item is no error.
// Throws writeError.
void removeItemAt(int folder, const QByteArray &name);
// The same for a path: its parent folders are resolved as usual, the item itself is never followed.
void removeItem(const QString &path);

// Whether `name` has the form of an ExclusiveTemporaryFile's name: a UUID in upper-case hexadecimal
// digits with its four dashes ("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), and nothing else.
bool isTemporaryFileName(const QByteArray &name);

// A new file for bytes that must never exist with wider permissions: created as a UUID-named file
// (36 upper-case characters, see isTemporaryFileName) in `folder` with
// O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and mode 0600. It reaches its final name by one rename in
// `commit`; until then, and after any failure, the destructor closes and removes it.
class ExclusiveTemporaryFile {
public:
    // Throws FileError(fileWriteUnknown) when the file cannot be created.
    explicit ExclusiveTemporaryFile(const QString &folder);
    ~ExclusiveTemporaryFile();
    ExclusiveTemporaryFile(const ExclusiveTemporaryFile &) = delete;
    ExclusiveTemporaryFile &operator=(const ExclusiveTemporaryFile &) = delete;

    int fd() const { return m_fd.get(); }
    const QString &path() const { return m_path; }
    // Writes every byte or throws writeError.
    void writeAll(const char *data, qsizetype size);
    // With `sync`, flushes the file and, after the rename, its folder to disk. Closes the file and
    // renames it to `destination`, replacing what is there (a link there is replaced, not followed).
    // Throws writeError; the temporary file is then still removed by the destructor.
    void commit(const QString &destination, bool sync);

private:
    QString m_path;
    QByteArray m_encodedPath;
    FileDescriptor m_fd;
    bool m_committed = false;
};

} // namespace lumetra::files
