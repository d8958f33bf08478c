/*
 * Turns stored clipboard content back into bytes, URLs and files on disk. resolvedData takes the
 * first form a representation has, in the order inline bytes, encrypted resource, file, and leaves
 * finding the file to resolvedURL, which may go on to resolveBookmark. storedPreview wraps these
 * functions in StoredPayloads, so that one resource reader and one key serve a whole preview.
 * writePrivateFile goes the other way, from bytes to a file, and shares nothing with the rest.
 */
#include "core/store/PayloadResolution.h"

#include "core/model/ClipboardPreviewProcessing.h"
#include "core/store/EncryptedClipboardResource.h"
#include "platform/files/Bookmark.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/SecurityScopedAccess.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QFile>

#include <unistd.h>

namespace lumetra {

namespace {

// The payloads of stored items for one preview.
class StoredPayloads final : public ClipboardPayloadReading {
public:
    // m_key is built from m_resource, so m_resource must stay declared before it: members are
    // initialised in declaration order, whatever this list says.
    explicit StoredPayloads(const ClipboardDatabaseConfiguration &configuration)
        : m_configuration(configuration), m_resource(configuration), m_key(m_resource)
    {}

    std::optional<QByteArray> bytes(const ClipboardRepresentation &representation) override
    {
        // The logic_error handler has to come first, because logic_error is itself a
        // std::exception: in the other order a call on the wrong thread would pass for an
        // unreadable payload.
        try {
            return resolvedData(representation, m_configuration, {}, &m_key);
        } catch (const std::logic_error &) {
            throw;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    std::optional<QUrl> fileURL(const ClipboardFileReference &reference) override
    {
        return resolvedURL(reference, m_configuration);
    }

private:
    // Held by reference, so the configuration must outlive this object, as storedPreview's
    // argument outlives its local one.
    const ClipboardDatabaseConfiguration &m_configuration;
    EncryptedClipboardResource m_resource;
    OperationDatabaseKey m_key;
};

} // namespace

QByteArray resolvedData(const ClipboardRepresentation &representation,
                        const ClipboardDatabaseConfiguration &configuration, std::stop_token stop,
                        OperationDatabaseKey *databaseKey)
{
    if (const QByteArray *data = representation.data())
        return *data;
    if (const QString *path = representation.resourcePath()) {
        if (!representation.resourceScope)
            throw FileError(FileErrorCode::coderInvalidValue);
        // A missing scope is reported on any thread; only the work from here on may block.
        requireWorkerThread("resolvedData");
        const EncryptedClipboardResource resource(configuration);
        if (databaseKey)
            return resource.readData(databaseKey->get(), *path, *representation.resourceScope, stop);
        return resource.readData(*path, *representation.resourceScope, stop);
    }
    requireWorkerThread("resolvedData");
    // Neither inline nor a resource leaves the file form, so file() is taken to be set.
    const std::optional<QUrl> url = resolvedURL(*representation.file(), configuration);
    if (!url)
        throw FileError(FileErrorCode::fileNoSuchFile);
    if (!withSecurityScopedAccess(*url, [&] { return isReadableFile(*url); }))
        throw FileError(FileErrorCode::fileReadNoSuchFile);
    return urlBytes(*url);
}

std::optional<QUrl> resolvedURL(const ClipboardFileReference &reference,
                                const ClipboardDatabaseConfiguration &configuration)
{
    if (reference.resourcePath) {
        if (!reference.resourceScope)
            return std::nullopt;
        // Only a FileError becomes an empty result; any other exception passes to the caller.
        try {
            return configuration.resourceURL(*reference.resourcePath, *reference.resourceScope);
        } catch (const FileError &) {
            return std::nullopt;
        }
    }
    if (reference.bookmarkData) {
        // A bookmark that does not resolve falls through to the original URL.
        if (std::optional<QUrl> url = resolveBookmark(*reference.bookmarkData))
            return url;
    }
    return reference.originalURL;
}

ClipboardPreview storedPreview(const QList<ClipboardItem> &items, const ClipboardDatabaseConfiguration &configuration)
{
    StoredPayloads payloads(configuration);
    return ClipboardPreviewProcessing::preview(items, payloads);
}

std::optional<QUrl> resolveBookmark(const QByteArray &bookmark)
{
    requireWorkerThread("resolveBookmark");
    // A stale bookmark still names the file the user copied; it is not renewed.
    if (const std::optional<Bookmark::Resolution> resolution = Bookmark::resolve(bookmark))
        return QUrl::fromLocalFile(resolution->path);
    return std::nullopt;
}

bool isReadableFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    // access follows links, so a link counts as readable when its target is, and it tests the
    // process's real user.
    return !path.isEmpty() && ::access(path.constData(), R_OK) == 0;
}

QUrl writePrivateFile(const QUrl &folder, const QString &name, const QByteArray &bytes)
{
    // The name comes from stored content: it must not lead out of the folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        throw FileError(FileErrorCode::fileReadInvalidFileName);
    const QString directory = folder.toLocalFile();
    const QString destination = directory + QLatin1Char('/') + name;
    // Made in the target's own folder, because a rename cannot cross file systems.
    files::ExclusiveTemporaryFile temporary(directory);
    temporary.writeAll(bytes.constData(), bytes.size());
    temporary.commit(destination, false);
    return QUrl::fromLocalFile(destination);
}

} // namespace lumetra
