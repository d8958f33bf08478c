#pragma once
// The archive form of copied files: a pax tar stream (libarchive) of one regular file, one symbolic
// link (never followed) or one folder tree, with paths, link targets, permission bits, modification
// times, file flags and extended attributes, and no owners, ACLs or hard links. Extraction recreates
// only folders, regular files and links under its destination and refuses everything else. The
// functions are blocking file work for a worker thread; they keep no shared state.
#include "platform/support/ByteStream.h"

#include <QString>
#include <functional>

namespace lumetra {

class FileArchive {
public:
    // Throws OperationCancelled (or whatever it likes) to stop an archive between chunks.
    using CancellationCheck = std::function<void()>;

    // Writes the archive of the item at `path` into `sink`. A folder (not a link to one) is archived
    // with its whole subtree, every entry path starting with the folder's name; anything else is a
    // single entry named after the item. Sockets, FIFOs and devices inside a folder are left out,
    // because extraction would refuse them. Failures: FileError(fileReadUnknown) when the item or
    // a file inside it cannot be read or shrinks while it is copied (one that grows is cut at the
    // size it had when opened), FileError(fileWriteUnknown) when the archive cannot be made, and
    // whatever `sink` or `check` throw.
    static void archiveItem(const QString &path, ByteSink &sink, const CancellationCheck &check = {});

    // Recreates the entries of an archive read from `source` inside the existing folder
    // `destination`. Refused, with FileError(fileReadCorruptFile): absolute paths, ".." components,
    // paths that lead through a symbolic link, hard links, devices, FIFOs and sockets. Owners are
    // never set and setuid, setgid and sticky bits are dropped. A damaged archive also throws
    // fileReadCorruptFile, a failed write fileWriteUnknown, and errors of `source` pass unchanged.
    // Entries made before a failure stay in the folder.
    static void extractArchive(ByteSource &source, const QString &destination);
};

} // namespace lumetra
