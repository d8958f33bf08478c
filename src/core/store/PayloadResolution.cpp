#include "core/store/PayloadResolution.h"

#include "platform/text/LegacyText.h"

#include "core/store/EncryptedClipboardResource.h"
#include "platform/files/Bookmark.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/SecurityScopedAccess.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QFile>

#include <unistd.h>

namespace lumetra {

QByteArray resolvedData(const ClipboardRepresentation &representation,
                        const ClipboardDatabaseConfiguration &configuration, std::stop_token stop,
                        OperationDatabaseKey *databaseKey)
{
    if (const QByteArray *data = representation.data())
        return *data;
    if (const QString *path = representation.resourcePath()) {
        if (!representation.resourceScope)
            throw FileError(FileErrorCode::coderInvalidValue);
        requireWorkerThread("resolvedData");
        const EncryptedClipboardResource resource(configuration);
        if (databaseKey)
            return resource.readData(databaseKey->get(), *path, *representation.resourceScope, stop);
        return resource.readData(*path, *representation.resourceScope, stop);
    }
    requireWorkerThread("resolvedData");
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
        try {
            return configuration.resourceURL(*reference.resourcePath, *reference.resourceScope);
        } catch (const FileError &) {
            return std::nullopt;
        }
    }
    if (reference.bookmarkData) {
        if (std::optional<QUrl> url = resolveBookmark(*reference.bookmarkData))
            return url;
    }
    return reference.originalURL;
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
    return !path.isEmpty() && ::access(path.constData(), R_OK) == 0;
}

QByteArray urlBytes(const QUrl &url)
{
    return url.toEncoded(QUrl::FullyEncoded);
}

std::optional<QUrl> urlFromBytes(const QByteArray &bytes)
{
    // The bytes are the URL's own text; characters a URL cannot hold are escaped rather than refused.
    if (bytes.isEmpty() || !text::decodeUtf8(bytes))
        return std::nullopt;
    QUrl url = QUrl::fromEncoded(bytes, QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

QUrl writePrivateFile(const QUrl &folder, const QString &name, const QByteArray &bytes)
{
    // The name comes from stored content: it must not lead out of the folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        throw FileError(FileErrorCode::fileReadInvalidFileName);
    const QString directory = folder.toLocalFile();
    const QString destination = directory + QLatin1Char('/') + name;
    files::ExclusiveTemporaryFile temporary(directory);
    temporary.writeAll(bytes.constData(), bytes.size());
    temporary.commit(destination, false);
    return QUrl::fromLocalFile(destination);
}

} // namespace lumetra
