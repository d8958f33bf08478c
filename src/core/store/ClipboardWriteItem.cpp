/*
 * Turns stored clipboard items into bytes ready to be offered on the clipboard. Each effective
 * representation takes one of two paths: a file reference is prepared as a file and becomes the
 * bytes of its URL, and everything else is resolved to its data. Both paths share one database key
 * holder for the whole call. File access and prepared files gather in the result, which owns them
 * during the loop; success passes them to the caller, and failure undoes them here.
 */
#include "core/store/ClipboardWriteItem.h"

#include "core/store/ClipboardPreparedFile.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "core/store/PreparedFileCache.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

namespace lumetra {

bool ClipboardWriteItem::Representation::operator==(const Representation &other) const
{
    return textEquals(typeIdentifier, other.typeIdentifier) && data == other.data;
}

ClipboardWriteItem::Result ClipboardWriteItem::make(const QList<ClipboardItem> &items,
                                                    const ClipboardDatabaseConfiguration &configuration,
                                                    std::stop_token stop, std::shared_ptr<PreparedFileCache> cache)
{
    requireWorkerThread("ClipboardWriteItem::make");
    if (items.isEmpty())
        throw FileError(FileErrorCode::coderInvalidValue);
    // All items are checked before the first one is resolved, so a bad last item cannot fail after
    // files were prepared for the earlier ones.
    for (const ClipboardItem &item : items) {
        if (item.representations().isEmpty())
            throw FileError(FileErrorCode::coderInvalidValue);
    }

    const EncryptedClipboardResource resource(configuration);
    OperationDatabaseKey databaseKey(resource);
    Result result;
    try {
        for (const ClipboardItem &item : items) {
            ClipboardWriteItem writeItem;
            for (const ClipboardRepresentation &representation : item.effectiveRepresentations()) {
                checkCancellation(stop);
                QByteArray bytes;
                if (const ClipboardFileReference *reference = representation.file()) {
                    auto prepared =
                        ClipboardPreparedFile::prepare(*reference, configuration, stop, &databaseKey, cache);
                    // The result keeps the holder, since a temporary copy has to outlive this loop
                    // for its URL to be of use to the caller.
                    result.preparedFiles.append(prepared);
                    const QUrl url = prepared->url();
                    // Access stays on until the caller has written the clipboard.
                    if (Bookmark::startAccessing(url.toLocalFile()))
                        result.accessedURLs.append(url);
                    // Tested after access was started, as the file may be readable only through
                    // that access.
                    if (!isReadableFile(url))
                        throw FileError(FileErrorCode::fileReadNoSuchFile);
                    bytes = urlBytes(url);
                } else {
                    bytes = resolvedData(representation, configuration, stop, &databaseKey);
                }
                writeItem.representations.append({representation.typeIdentifier, bytes});
            }
            result.items.append(std::move(writeItem));
        }
    } catch (...) {
        // The list holds just the URLs whose start succeeded, so each start gets one matching
        // stop. It must happen here, because the caller receives no result when this throws.
        for (const QUrl &url : std::as_const(result.accessedURLs))
            Bookmark::stopAccessing(url.toLocalFile());
        // Dropping the holders releases their copies.
        result.preparedFiles.clear();
        throw;
    }
    return result;
}

} // namespace lumetra
