#include "platform/settings/SettingsFolder.h"

#include "platform/files/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumetra::settingsfolder {

namespace {

FileDescriptor openFolder(const QString &folder)
{
    return FileDescriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

WriteLock::WriteLock(const QString &folder) : m_folder(openFolder(folder))
{
    // Unlocked when the folder cannot be opened or locked: the write itself reports a missing folder,
    // and a sweep cannot lock such a folder either, so it never runs beside this write.
    if (m_folder.isValid() && retryOnInterrupt([&] { return ::flock(m_folder.get(), LOCK_SH); }) != 0)
        m_folder.close();
}

std::optional<int> removeInterruptedWrites(const QString &folder)
{
    const FileDescriptor locked = openFolder(folder);
    if (!locked.isValid())
        return errno == ENOENT ? std::optional<int>(0) : std::nullopt;
    // Exclusive, without waiting: while it is held no writer is between creating its temporary file
    // and renaming it, here or in another process.
    if (retryOnInterrupt([&] { return ::flock(locked.get(), LOCK_EX | LOCK_NB); }) != 0)
        return std::nullopt;
    std::vector<QByteArray> names;
    if (files::listFolder(locked.get(), names) != 0)
        return std::nullopt;
    int removed = 0;
    for (const QByteArray &name : names) {
        if (!files::isTemporaryFileName(name))
            continue;
        struct stat status {};
        if (::fstatat(locked.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        if (::unlinkat(locked.get(), name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace lumetra::settingsfolder
