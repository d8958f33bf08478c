/*
 * Moves large clipboard payloads between items and encrypted files, and keeps files and references
 * in step. Before a write, storeItems() swaps each payload over the limit for the name of a blob
 * file. resourcePaths() collects such names from items, and removeUnused() takes two sets of names
 * and deletes the files found only in the first. validateResourceScopes() rejects items that point
 * into another scope. No state is kept between calls, and in-memory storage never touches the disk
 * here.
 */
#include "core/store/InterimResourceRules.h"

#include "core/store/EncryptedClipboardResource.h"
#include "platform/support/Errors.h"

#include <QFileInfo>
#include <optional>

namespace lumetra::interimresources {

QList<ClipboardItem> storeItems(const QList<ClipboardItem> &items, ClipboardResourceScope scope,
                                ClipboardStorage storage, const ClipboardDatabaseConfiguration &configuration)
{
    if (storage == ClipboardStorage::inMemory)
        return items;
    const EncryptedClipboardResource resources(configuration);
    std::optional<crypto::SecureBytes> key;
    QList<ClipboardItem> stored;
    stored.reserve(items.size());
    for (const ClipboardItem &item : items) {
        QList<ClipboardRepresentation> representations;
        for (const ClipboardRepresentation &representation : item.representations()) {
            const QByteArray *data = representation.data();
            if (representation.isResource() && !representation.resourceScope)
                throw FileError(FileErrorCode::coderInvalidValue);
            // The limit is inclusive: 4096 bytes stay inline, 4097 go to a file. A representation
            // without data, such as one that is already a resource, passes through unchanged.
            if (!data || data->size() <= kInlineLimit) {
                representations.append(representation);
                continue;
            }
            // The key is fetched at the first large payload and reused for the rest, so a list of
            // small payloads never asks for it.
            if (!key)
                key = resources.databaseKey();
            // The name depends only on key and bytes, so equal payloads in one list share a file
            // and the second finds it written.
            const QString name = EncryptedClipboardResource::blobName(*key, *data);
            // An existing ".blob" already holds these bytes: its name stands for its content.
            if (!QFileInfo::exists(configuration.resourceURL(name, scope).toLocalFile()))
                resources.writeData(*key, *data, name, scope);
            representations.append(
                ClipboardRepresentation(representation.typeIdentifier, ClipboardRepresentation::Resource{name}, scope));
        }
        stored.append(ClipboardItem(representations, item.usesPlainText()));
    }
    return stored;
}

QSet<QString> resourcePaths(const QList<ClipboardItem> &items, ClipboardResourceScope scope)
{
    QSet<QString> paths;
    for (const ClipboardItem &item : items) {
        for (const ClipboardRepresentation &representation : item.representations()) {
            // Names come from two places: a resource representation itself, or the stored copy
            // behind a file reference. A missing scope equals no scope, so such entries are left
            // out.
            if (const QString *path = representation.resourcePath(); path && representation.resourceScope == scope)
                paths.insert(*path);
            else if (const ClipboardFileReference *reference = representation.file();
                     reference && reference->resourceScope == scope && reference->resourcePath)
                paths.insert(*reference->resourcePath);
        }
    }
    return paths;
}

void removeUnused(const QSet<QString> &candidates, const QSet<QString> &referenced, ClipboardResourceScope scope,
                  ClipboardStorage storage, const ClipboardDatabaseConfiguration &configuration)
{
    if (storage == ClipboardStorage::inMemory)
        return;
    for (const QString &path : candidates) {
        if (referenced.contains(path))
            continue;
        const QString file = configuration.resourceURL(path, scope).toLocalFile();
        // A file that is already gone counts as removed; only a failed deletion throws, which
        // leaves the remaining candidates untouched.
        if (QFileInfo(file).exists() && !QFile::remove(file))
            throw FileError(FileErrorCode::fileWriteUnknown);
    }
}

void validateResourceScopes(const QList<ClipboardItem> &items, ClipboardResourceScope scope)
{
    for (const ClipboardItem &item : items) {
        for (const ClipboardRepresentation &representation : item.representations()) {
            if (const ClipboardFileReference *reference = representation.file()) {
                // A file reference without a stored copy has nothing in the store, so its scope is
                // not checked.
                if (reference->resourcePath && reference->resourceScope != scope)
                    throw FileError(FileErrorCode::coderInvalidValue);
            } else if (representation.isResource() && representation.resourceScope != scope) {
                throw FileError(FileErrorCode::coderInvalidValue);
            }
        }
    }
}

} // namespace lumetra::interimresources
