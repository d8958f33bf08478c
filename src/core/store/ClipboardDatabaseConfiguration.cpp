/*
 * Works out where the database, its resource files and the temporary copies live, and copies
 * stored files to a folder the caller picks. Resource paths are checked piece by piece before they
 * are joined to their scope's folder. saveStorageCopy resolves links to compare the destination
 * with its sources, then makes a folder of its own, fills it recursively through copyItem and
 * writes the read-me last. A failed copy deletes that folder again and is thrown as copyFailed.
 */
#include "core/store/ClipboardDatabaseConfiguration.h"

#include "core/store/ClipboardStorageError.h"
#include "platform/files/PrivateFiles.h"
#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace {

// current() also derives the key's account and the temporary folder's name from this, so after a
// change here a key stored under the old name is no longer found.
const QString databaseFileName = QStringLiteral("clipboard.db");

// The password database is asked before QDir::homePath(), so a changed HOME matters only when the
// user's entry gives no folder.
QString homeDirectory()
{
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QDir::homePath();
}

// A path with its symbolic links resolved as far as it exists, and the rest appended; cleaned.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    // Walks up from the last piece until something exists. If /a/link points to /data and x is
    // missing, /a/link/x/y leaves x and y in `missing` and becomes /data/x/y. Prepending keeps the
    // pieces in their order.
    QStringList missing;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        missing.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    for (const QString &piece : missing)
        canonical = canonical.endsWith(QLatin1Char('/')) ? canonical + piece : canonical + QLatin1Char('/') + piece;
    return QDir::cleanPath(canonical);
}

// The added slash keeps /data/Files2 from counting as inside /data/Files. Both paths must already
// be resolved, since this compares text only.
bool isSameOrInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Uses lstat so that a link whose target is gone still counts as existing and is copied as a link.
bool pathExists(const QString &path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Copies a regular file with its permission bits; opened without waiting, so a FIFO that took the
// file's place is refused rather than read.
bool copyFile(const QString &source, const QString &destination)
{
    struct stat status {};
    FileDescriptor from;
    try {
        from = files::openRegularFile(source, &status);
    } catch (const FileError &) {
        return false;
    }
    QFile in;
    QFile out(destination);
    // The descriptor stays with `from`, so QFile must not close it. NewOnly makes an existing
    // destination a failure instead of overwriting it.
    if (!in.open(from.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
        !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 count = in.read(buffer.data(), buffer.size());
        if (count < 0)
            return false;
        if (count == 0)
            break;
        if (out.write(buffer.constData(), count) != count)
            return false;
    }
    // The mode is set after writing, through the open handle, so a read-only source can still be
    // copied. The mask drops the setuid, setgid and sticky bits. Checking flush catches buffered
    // bytes that fail only when written out.
    return ::fchmod(out.handle(), status.st_mode & 0777) == 0 && out.flush();
}

// Copies a file, a symbolic link (as a link) or a folder with its whole contents. FIFOs, sockets
// and devices are no content and are left out.
bool copyItem(const QString &source, const QString &destination)
{
    const QFileInfo info(source);
    // Links must be tested first: isDir() follows them, so a link to a folder would otherwise be
    // copied as that folder's whole contents.
    if (info.isSymLink())
        return QFile::link(info.symLinkTarget(), destination);
    if (!info.isDir()) {
        struct stat status {};
        // True here means skipped, so one socket does not fail the whole copy.
        if (::lstat(QFile::encodeName(source).constData(), &status) == 0 && !S_ISREG(status.st_mode))
            return true;
        return copyFile(source, destination);
    }
    if (!QDir().mkdir(destination))
        return false;
    QFile::setPermissions(destination, info.permissions());
    const QDir folder(source);
    // Hidden brings in dot files and System brings in broken links, which would otherwise be
    // missing from the copy. NoDotAndDotDot keeps the recursion from entering the folder itself or
    // its parent.
    const auto entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        if (!copyItem(folder.filePath(name), destination + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

} // namespace

QString ClipboardDatabaseConfiguration::storageDirectory()
{
    // The environment at the first call settles the result, and concurrent first callers wait for
    // the one initialisation.
    static const QString directory = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            base = homeDirectory() + QStringLiteral("/.local/share");
        return QDir::cleanPath(base + QStringLiteral("/com.lumetra.mac"));
    }();
    return directory;
}

QUrl ClipboardDatabaseConfiguration::defaultDatabaseURL()
{
    return QUrl::fromLocalFile(storageDirectory() + QLatin1Char('/') + databaseFileName);
}

QUrl ClipboardDatabaseConfiguration::defaultTemporaryFiles()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative value is treated as unset, since it would shift with the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty())
            cache = homeDirectory() + QStringLiteral("/.cache");
        base = cache + QStringLiteral("/com.lumetra.mac/tmp");
    }
    const QString name = QFileInfo(defaultDatabaseURL().toLocalFile()).fileName();
    return QUrl::fromLocalFile(QDir::cleanPath(base + QStringLiteral("/Lumetra Files-") + name));
}

ClipboardDatabaseConfiguration ClipboardDatabaseConfiguration::current()
{
    const QUrl database = defaultDatabaseURL();
    // The provider is only constructed here; the key itself is looked up when loadKey is called.
    return {database, std::make_shared<ClipboardDatabaseKey>(QFileInfo(database.toLocalFile()).fileName()),
            defaultTemporaryFiles()};
}

QUrl ClipboardDatabaseConfiguration::resourceDirectory(ClipboardResourceScope scope) const
{
    const QString folder = QFileInfo(databasePath()).absolutePath();
    return QUrl::fromLocalFile(folder + (scope == ClipboardResourceScope::history ? QStringLiteral("/Files")
                                                                                  : QStringLiteral("/SnippetFiles")));
}

QUrl ClipboardDatabaseConfiguration::resourceURL(const QString &path, ClipboardResourceScope scope) const
{
    // A NUL would cut the path short in every system call, so a stored path holding one is refused.
    if (path.contains(QChar(u'\0')))
        throw FileError(FileErrorCode::fileReadInvalidFileName);
    // Keeping empty parts lets one test refuse several forms: "" gives a single empty piece, "/x"
    // starts with one and "a//b" has one in the middle. "a/b" passes. The check is on text alone,
    // so the file need not exist.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            throw FileError(FileErrorCode::fileReadInvalidFileName);
    }
    return QUrl::fromLocalFile(resourceDirectory(scope).toLocalFile() + QLatin1Char('/') + path);
}

QString storageCopyReadMeText()
{
    // The English text is also the lookup key for translations, so rewording it detaches the
    // existing ones.
    return QCoreApplication::translate(
        "ClipboardDatabaseConfiguration",
        "This is a preserved copy of Lumetra storage before a reset.\n"
        "The database and managed resources require their original encryption key, which is not included.\n"
        "If that key is missing, this copy cannot recover the encrypted data.\n"
        "Files linked outside Lumetra storage are not included.");
}

QUrl saveStorageCopy(const QList<QUrl> &items, const QUrl &folder, const QUrl &temporaryFiles)
{
    const QString destination = resolvedPath(folder.toLocalFile());
    for (const QUrl &item : items) {
        // If the destination lay inside an item, the new folder would become part of what is being
        // copied.
        if (isSameOrInside(destination, resolvedPath(item.toLocalFile())))
            throw ClipboardStorageError::copyFailed();
    }
    // An empty URL means there is no such folder; resolving it would yield the working directory
    // and could refuse a good destination.
    if (!temporaryFiles.isEmpty() && isSameOrInside(destination, resolvedPath(temporaryFiles.toLocalFile())))
        throw ClipboardStorageError::copyFailed();

    const QString copyFolder = destination + QStringLiteral("/Lumetra Storage Copy ") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // mkdir creates no missing parents; the explicit chmod makes 0700 independent of the umask.
    const QByteArray encodedCopyFolder = QFile::encodeName(copyFolder);
    if (::mkdir(encodedCopyFolder.constData(), 0700) != 0)
        throw ClipboardStorageError::copyFailed();
    ::chmod(encodedCopyFolder.constData(), 0700);

    bool copied = true;
    for (const QUrl &item : items) {
        const QString source = item.toLocalFile();
        if (!pathExists(source))
            continue;
        // Items land side by side under their own file names, so two files or folders sharing a
        // name make the copy fail.
        if (!copyItem(source, copyFolder + QLatin1Char('/') + QFileInfo(source).fileName())) {
            copied = false;
            break;
        }
    }
    if (copied) {
        // QSaveFile puts the file in place only on commit, so a failed write leaves no partial
        // read-me.
        QSaveFile readMe(copyFolder + QStringLiteral("/Read Me.txt"));
        copied =
            readMe.open(QIODevice::WriteOnly) && readMe.write(storageCopyReadMeText().toUtf8()) >= 0 && readMe.commit();
    }
    if (!copied) {
        // mkdir succeeded on a name that did not exist before, so this removes only what this call
        // made.
        QDir(copyFolder).removeRecursively();
        throw ClipboardStorageError::copyFailed();
    }
    return QUrl::fromLocalFile(copyFolder);
}

} // namespace lumetra
