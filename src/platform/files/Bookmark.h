#pragma once
// Bookmarks of the user's files. Linux has no sandbox, so a bookmark is our own small versioned
// record of an absolute path and the identity of what was there (device, inode, modification
// time); resolving it finds the path again and says whether the identity changed. Scoped access
// has nothing to start or stop. Stateless and thread-safe; resolving touches the disk.
#include <QByteArray>
#include <QString>
#include <optional>

namespace lumetra {

class Bookmark {
public:
    struct Resolution {
        QString path;
        // The item at the path is no longer the one bookmarked (another device, inode or
        // modification time).
        bool stale = false;
    };

    // The bookmark of the item at `absolutePath` (a symbolic link is recorded as itself). Throws
    // FileError(fileReadInvalidFileName) for a relative path, FileError(fileReadNoSuchFile) when
    // the item cannot be examined.
    static QByteArray create(const QString &absolutePath);

    // The path of a bookmark, or nothing when the bytes are not a bookmark of this version or
    // nothing exists at its path any more.
    static std::optional<Resolution> resolve(const QByteArray &bookmark);

    // Scoped access of a sandbox: nothing to start, so this reports that no access was started and
    // callers never need to stop it.
    static bool startAccessing(const QString &) { return false; }
    static void stopAccessing(const QString &) {}
};

} // namespace lumetra
