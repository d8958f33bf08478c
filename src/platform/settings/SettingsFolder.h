#pragma once
// The settings folder's temporary files. A settings write creates a temporary file beside the
// settings file and renames it over that file; a process killed in between leaves the temporary
// file behind. Writers hold a shared lock on the folder from the temporary file's creation to its
// rename, so that a sweep holding the folder exclusively knows every temporary file in it to be a
// leftover, whichever process (of this user) wrote it. The locks are flock(2) locks of the folder's
// own descriptor: the kernel lets go of them when their process ends, however it ends. Blocking
// file work for worker threads (the store's writer, its load).
#include "platform/support/FileDescriptor.h"

#include <QString>
#include <optional>

namespace lumetra::settingsfolder {

// Held by a settings write while its temporary file exists. Waits while a sweep runs (it is short);
// on a file system without locks the write goes on unlocked.
class WriteLock {
public:
    explicit WriteLock(const QString &folder);
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    FileDescriptor m_folder;
};

// Removes the temporary files interrupted settings writes left in `folder`: regular files of this
// user whose names have the form of files::isTemporaryFileName, and nothing else (links, folders,
// other names stay). Returns how many were removed; nothing, and no file touched, when a writer
// holds the folder now or the folder cannot be locked (the next start tries again). A missing folder
// has nothing to remove.
std::optional<int> removeInterruptedWrites(const QString &folder);

} // namespace lumetra::settingsfolder
