/*
 * Turns the payloads of clipboard entries into the form in which they are saved, and clears away
 * resource files that entries no longer name. storeItems passes each representation through
 * storedRepresentation, which keeps it or hands it to the helper for a blob, a file URL or a file
 * reference. Files are written before the new representation is returned, so a name in a result
 * stands for a finished write. One OperationDatabaseKey object is made per public storing call and
 * lent to the helpers by reference. The removing methods keep no list of used files: they rely on
 * the sets of names the caller gives.
 */
#include "core/store/ClipboardResourceStore.h"

#include "core/model/ClipboardRecord.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "platform/files/Bookmark.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/SecurityScopedAccess.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace lumetra {

namespace {

// The absolute local path of a file URL, with "." and ".." pieces resolved as text; nothing for
// any other URL. A file URL naming another host or a relative path names no file of this computer.
std::optional<QString> localPath(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return QDir::cleanPath(path);
}

// The file URL that "public.file-url" bytes hold, if they hold one.
std::optional<QUrl> fileURL(const ClipboardRepresentation &representation)
{
    if (representation.typeIdentifier != kFileURLType)
        return std::nullopt;
    // data() is dereferenced untested: storedRepresentation comes here only after it has dealt
    // with resource and file payloads, which leaves inline bytes.
    const std::optional<QUrl> url = urlFromBytes(*representation.data());
    // Bytes that give no usable local path are not an error; the caller goes on to treat them as
    // ordinary content.
    if (!url || !localPath(*url))
        return std::nullopt;
    return url;
}

// lstat looks at the item itself, so a link or folder under the name does not count. A failing
// lstat is also false, which makes storedBlob write the file.
bool isRegularFile(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The name is random, so unlike blobs two copies of the same file never share one. Upper case is
// required: isUuidName accepts no other spelling, and the sweep would leave the file behind.
QString newCopyName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".file");
}

// The bookmark form of a file: where it was and, when one can be made, the bookmark that finds it
// again. A file that cannot be bookmarked (gone already) keeps only its URL.
ClipboardFileReference bookmarkReference(const QUrl &url)
{
    ClipboardFileReference reference;
    reference.originalURL = url;
    if (const std::optional<QString> path = localPath(url)) {
        try {
            // The bookmark is made while access to the URL is held. A FileError from either step
            // leaves bookmarkData unset; other exceptions pass on to the caller.
            reference.bookmarkData = withSecurityScopedAccess(url, [&] { return Bookmark::create(*path); });
        } catch (const FileError &) {
        }
    }
    return reference;
}

// The answer is whether resourceURL throws a FileError for the path; the URL it builds is dropped.
bool pathLeavesFolder(const QString &path, const ClipboardDatabaseConfiguration &configuration,
                      ClipboardResourceScope scope)
{
    try {
        configuration.resourceURL(path, scope); // text only, no file is looked at
        return false;
    } catch (const FileError &) {
        return true;
    }
}

} // namespace

// False also when either URL has no local path. Only text is compared, so the file need not exist
// and links are not resolved.
bool ClipboardResourceStore::isTemporaryFile(const QUrl &url) const
{
    const std::optional<QString> path = localPath(url);
    const std::optional<QString> folder = localPath(m_configuration.temporaryFiles);
    if (!path || !folder)
        return false;
    // The closing slash keeps neighbours out: with the folder /tmp/copies, the path /tmp/copies2/a
    // does not begin with /tmp/copies/. A cleaned path ends in a slash only when it is the root.
    const QString prefix = folder->endsWith(QLatin1Char('/')) ? *folder : *folder + QLatin1Char('/');
    // The length test excludes the folder itself when it is the root, where path and prefix are
    // both "/".
    return path->startsWith(prefix) && path->size() > prefix.size();
}

QList<ClipboardItem> ClipboardResourceStore::storeItems(const QList<ClipboardItem> &items,
                                                        const std::optional<QString> &sourceAppBundleID,
                                                        std::stop_token stop) const
{
    // This comes before the thread check, so an empty list is accepted on the GUI thread too.
    if (items.isEmpty())
        return {};
    requireWorkerThread("ClipboardResourceStore::storeItems");
    const EncryptedClipboardResource resource(m_configuration);
    // Made outside the loops so that all representations of the call share it; one per
    // representation would give up the single read of the key.
    OperationDatabaseKey databaseKey(resource);
    QList<ClipboardItem> stored;
    stored.reserve(items.size());
    for (const ClipboardItem &item : items) {
        QList<ClipboardRepresentation> representations;
        representations.reserve(item.representations().size());
        for (const ClipboardRepresentation &representation : item.representations()) {
            // Checked before each representation, since those that stay inline do no file work
            // that would look at the token.
            checkCancellation(stop);
            representations.append(storedRepresentation(representation, sourceAppBundleID, databaseKey, stop));
        }
        stored.append(ClipboardItem(representations, item.usesPlainText()));
    }
    return stored;
}

// For a representation whose payload is a file reference; storedFileReference dereferences file()
// without a test. storeItems calls that private method directly, because this one makes a key
// object of its own.
ClipboardRepresentation ClipboardResourceStore::storeFileReference(const ClipboardRepresentation &representation,
                                                                   std::stop_token stop) const
{
    requireWorkerThread("ClipboardResourceStore::storeFileReference");
    const EncryptedClipboardResource resource(m_configuration);
    OperationDatabaseKey databaseKey(resource);
    return storedFileReference(representation, databaseKey, stop);
}

// The order of the cases matters: resource and file payloads are dealt with first, then file URLs,
// and only what is left is judged by its size. A short file URL thus becomes a reference and does
// not stay as inline bytes.
ClipboardRepresentation ClipboardResourceStore::storedRepresentation(const ClipboardRepresentation &representation,
                                                                     const std::optional<QString> &sourceAppBundleID,
                                                                     OperationDatabaseKey &databaseKey,
                                                                     const std::stop_token &stop) const
{
    const bool disk = m_storage == ClipboardStorage::disk;
    if (representation.isResource()) {
        // A resource without a scope cannot be found again. It is refused before the storage kind
        // is looked at, so in memory as well.
        if (!representation.resourceScope)
            throw FileError(FileErrorCode::coderInvalidValue);
        if (!disk || *representation.resourceScope == m_scope)
            return representation;
        // Content of the other collection (an entry that becomes a snippet): its bytes get a
        // file of this scope, since each scope's files open only under that scope.
        const QByteArray bytes = resolvedData(representation, m_configuration, stop, &databaseKey);
        // The size limit is not applied here: 100 bytes read from the other scope's resource
        // become a file again, not inline data.
        return storedBlob(representation, bytes, databaseKey, stop);
    }
    if (representation.isFile())
        return storedFileReference(representation, databaseKey, stop);

    if (const std::optional<QUrl> url = fileURL(representation))
        return storedFileURL(representation, *url, sourceAppBundleID, databaseKey, stop);
    const QByteArray &bytes = *representation.data();
    // The limit itself still stays inline: 4096 bytes are returned unchanged, 4097 go to a blob.
    if (!disk || bytes.size() <= inlineDataLimit)
        return representation;
    return storedBlob(representation, bytes, databaseKey, stop);
}

// Writes the bytes under their content name if needed and returns a representation that holds only
// that name and this scope. The key is needed even when the file exists, because the name is
// derived from it.
ClipboardRepresentation ClipboardResourceStore::storedBlob(const ClipboardRepresentation &representation,
                                                           const QByteArray &bytes, OperationDatabaseKey &databaseKey,
                                                           const std::stop_token &stop) const
{
    const EncryptedClipboardResource resource(m_configuration);
    const QString name = EncryptedClipboardResource::blobName(databaseKey.get(), bytes);
    // The name stands for the content, so a file that is already there is neither read nor
    // written again. Writers only ever rename complete files into place.
    if (!isRegularFile(m_configuration.resourceURL(name, m_scope).toLocalFile()))
        resource.writeData(databaseKey.get(), bytes, name, m_scope, stop);
    return ClipboardRepresentation(representation.typeIdentifier, ClipboardRepresentation::Resource{name}, m_scope);
}

ClipboardRepresentation ClipboardResourceStore::storedFileURL(const ClipboardRepresentation &representation,
                                                              const QUrl &url,
                                                              const std::optional<QString> &sourceAppBundleID,
                                                              OperationDatabaseKey &databaseKey,
                                                              const std::stop_token &stop) const
{
    ClipboardFileReference reference;
    // Only the history asks about the other device. A snippet store, or a call without a source
    // bundle ID, decides by the temporary folder alone.
    const bool fromOtherDevice = m_scope == ClipboardResourceScope::history && sourceAppBundleID &&
                                 textEquals(*sourceAppBundleID, SourceApp::universalClipboard().bundleID);
    // A decrypted copy we handed out is gone after the next start, and a file that came from
    // another device lives in a download folder that is not ours: both are kept as copies. Every
    // other file stays where the user keeps it and is found again through a bookmark.
    if (m_storage == ClipboardStorage::disk && (isTemporaryFile(url) || fromOtherDevice))
        reference = copyReference(url, url, databaseKey, stop);
    else
        reference = bookmarkReference(url);
    return ClipboardRepresentation(representation.typeIdentifier, reference);
}

ClipboardRepresentation ClipboardResourceStore::storedFileReference(const ClipboardRepresentation &representation,
                                                                    OperationDatabaseKey &databaseKey,
                                                                    const std::stop_token &stop) const
{
    // file() must not be null: both callers have to pass a representation with a file payload.
    const ClipboardFileReference &reference = *representation.file();
    const bool disk = m_storage == ClipboardStorage::disk;
    if (reference.resourcePath) {
        if (!reference.resourceScope)
            throw FileError(FileErrorCode::coderInvalidValue);
        if (!disk || *reference.resourceScope == m_scope)
            return representation;
        // A copy of the other collection gets the same name here, re-encrypted under this scope
        // byte for byte; the other scope keeps its file until its own clean-up.
        const QString &path = *reference.resourcePath;
        const EncryptedClipboardResource resource(m_configuration);
        // The new file is written inside the read callback, so the source is used only while
        // readStream is running. The same database key serves both scopes; the scope arguments
        // tell them apart.
        resource.readStream(databaseKey.get(), path, *reference.resourceScope, [&](ByteSource &source) {
            resource.writeCopy(databaseKey.get(), path, m_scope, source, stop);
        });
        // Built from an empty reference, so bookmarkData is not carried over; the stored copy
        // stands in for it.
        ClipboardFileReference moved;
        moved.originalURL = reference.originalURL;
        moved.resourcePath = path;
        moved.resourceScope = m_scope;
        moved.filename = reference.filename;
        return ClipboardRepresentation(representation.typeIdentifier, moved);
    }
    if (!disk)
        return representation;
    // The file is judged by where it is found now, which may differ from originalURL. One that
    // cannot be found, or that lies outside the temporary folder, keeps its reference as it is.
    const std::optional<QUrl> url = resolvedURL(reference, m_configuration);
    if (!url || !isTemporaryFile(*url))
        return representation;
    // The bytes come from the URL just resolved, while the recorded origin stays what the
    // reference already had.
    return ClipboardRepresentation(representation.typeIdentifier,
                                   copyReference(reference.originalURL, *url, databaseKey, stop));
}

// The url must have a local path, as it is dereferenced below. Both callers see to that: one
// through fileURL, the other through isTemporaryFile.
ClipboardFileReference ClipboardResourceStore::copyReference(const std::optional<QUrl> &originalURL, const QUrl &url,
                                                             OperationDatabaseKey &databaseKey,
                                                             const std::stop_token &stop) const
{
    // The path that was checked is the one archived: ".." pieces never reach the file system.
    const QString path = *localPath(url);
    const QString name = newCopyName();
    const EncryptedClipboardResource resource(m_configuration);
    // Access has to span the whole write, because archiveItem reads the source only when the
    // writer calls back for its content.
    withSecurityScopedAccess(url, [&] {
        resource.write(
            databaseKey.get(), name, m_scope,
            [&](ByteSink &sink) { EncryptedClipboardResource::archiveItem(path, sink, stop); }, stop);
    });
    // Filled in only after the write has returned, so a failed or cancelled copy leaves no
    // reference to a missing file.
    ClipboardFileReference reference;
    reference.originalURL = originalURL;
    reference.resourcePath = name;
    reference.resourceScope = m_scope;
    // The stored name is a random UUID, so the real one, such as report.pdf, is kept here.
    reference.filename = QFileInfo(path).fileName();
    return reference;
}

QSet<QString> ClipboardResourceStore::resourcePaths(const QList<ClipboardItem> &items) const
{
    QSet<QString> paths;
    for (const ClipboardItem &item : items) {
        for (const ClipboardRepresentation &representation : item.representations()) {
            if (const QString *path = representation.resourcePath()) {
                // An unset scope never equals m_scope, so such a path is left out. Equal paths
                // merge: two representations that share a blob yield one name.
                if (representation.resourceScope == m_scope)
                    paths.insert(*path);
            } else if (const ClipboardFileReference *reference = representation.file()) {
                if (reference->resourcePath && reference->resourceScope == m_scope)
                    paths.insert(*reference->resourcePath);
            }
        }
    }
    return paths;
}

void ClipboardResourceStore::removeUnused(const QSet<QString> &candidates, const QSet<QString> &referenced) const
{
    if (m_storage == ClipboardStorage::inMemory)
        return;
    requireWorkerThread("ClipboardResourceStore::removeUnused");
    for (const QString &path : candidates) {
        // Blobs are shared by equal content, so a candidate from a deleted entry may still be in
        // use elsewhere. With candidates a and b and b referenced, only a is removed.
        if (referenced.contains(path))
            continue;
        // removeItem never follows the item itself and takes a missing one as done.
        files::removeItem(m_configuration.resourceURL(path, m_scope).toLocalFile());
    }
}

namespace {

// "<36-character upper-case UUID>": the name the writers give a file before it is renamed.
bool isUuidName(QStringView name)
{
    // fromString also reads lower case and braces, so the parsed value is written out again and
    // compared to admit just the one spelling.
    const QUuid uuid = QUuid::fromString(name);
    return !uuid.isNull() && name == uuid.toString(QUuid::WithoutBraces).toUpper();
}

// "<64 lower-case hex digits>.blob", "<UUID>.file" or a temporary file's "<UUID>".
bool isStoreFileName(const QString &name)
{
    if (name.endsWith(QLatin1String(".blob"))) {
        // The suffix has 5 characters, so a full blob name is 64 + 5 = 69 characters long.
        const QStringView digits = QStringView(name).chopped(5);
        return digits.size() == 64 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                   return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
               });
    }
    if (name.endsWith(QLatin1String(".file")))
        return isUuidName(QStringView(name).chopped(5));
    return isUuidName(name);
}

} // namespace

void ClipboardResourceStore::removeUnreferencedFiles(const QSet<QString> &referenced) const
{
    if (m_storage == ClipboardStorage::inMemory)
        return;
    requireWorkerThread("ClipboardResourceStore::removeUnreferencedFiles");
    const QByteArray path = QFile::encodeName(m_configuration.resourceDirectory(m_scope).toLocalFile());
    // Listing, status and removal all go through this descriptor, so they stay with the same
    // folder even if its path is renamed meanwhile.
    const FileDescriptor folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno == ENOENT)
            return;
        throw files::readError(errno);
    }
    // The names are collected before the first removal, so deleting does not disturb the listing.
    std::vector<QByteArray> names;
    if (const int error = files::listFolder(folder.get(), names); error != 0)
        throw files::readError(error);
    // The raw bytes go to the system calls; the decoded form serves only for the comparisons.
    for (const QByteArray &encodedName : names) {
        const QString name = QFile::decodeName(encodedName);
        if (referenced.contains(name) || !isStoreFileName(name))
            continue;
        struct stat status {};
        // A link is judged as itself, not by its target. Folders stay even when their name
        // matches, and an item whose status cannot be read is passed over.
        if (::fstatat(folder.get(), encodedName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(status.st_mode))
            continue;
        files::removeItemAt(folder.get(), encodedName);
    }
}

void ClipboardResourceStore::removeAll() const
{
    if (m_storage == ClipboardStorage::inMemory)
        return;
    requireWorkerThread("ClipboardResourceStore::removeAll");
    // Takes the folder with everything in it and asks for no references, so entries of this scope
    // that name files must not be kept.
    files::removeItem(m_configuration.resourceDirectory(m_scope).toLocalFile());
}

// Compares with the scope passed in, not with m_scope, so a store can check items meant for the
// other collection.
void ClipboardResourceStore::validateResourceScopes(const QList<ClipboardItem> &items,
                                                    ClipboardResourceScope scope) const
{
    for (const ClipboardItem &item : items) {
        for (const ClipboardRepresentation &representation : item.representations()) {
            const QString *path = nullptr;
            std::optional<ClipboardResourceScope> pathScope;
            if (const QString *resourcePath = representation.resourcePath()) {
                path = resourcePath;
                pathScope = representation.resourceScope;
            } else if (const ClipboardFileReference *reference = representation.file();
                       reference && reference->resourcePath) {
                path = &*reference->resourcePath;
                pathScope = reference->resourceScope;
            }
            // Still null for inline bytes and for references without a stored copy, which have
            // nothing to check.
            if (!path)
                continue;
            // A missing scope differs from any given one and fails here, before the path is looked
            // at.
            if (pathScope != scope || pathLeavesFolder(*path, m_configuration, scope))
                throw FileError(FileErrorCode::coderInvalidValue);
        }
    }
}

} // namespace lumetra
