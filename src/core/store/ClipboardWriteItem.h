#pragma once
// One clipboard item to be written back: its representations in the order they are offered, each a
// type identifier and the bytes for it; and `make`, which resolves stored items into them. Plain
// values, safe to copy between threads; `make` is blocking work for a worker thread.
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardDatabaseConfiguration.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <stop_token>

namespace lumetra {

class ClipboardPreparedFile;
class PreparedFileCache;

struct ClipboardWriteItem {
    struct Representation {
        QString typeIdentifier;
        QByteArray data;
        bool operator==(const Representation &other) const;
    };

    // What `make` gives: one write item per stored item, in order; the URLs whose scoped access it
    // started and left running (the caller ends each after writing); the prepared files behind file
    // payloads, which the caller holds while writing and then hands off.
    struct Result {
        QList<ClipboardWriteItem> items;
        QList<QUrl> accessedURLs;
        QList<std::shared_ptr<ClipboardPreparedFile>> preparedFiles;
    };

    QList<Representation> representations;

    bool operator==(const ClipboardWriteItem &other) const = default;

    // Resolves every effective representation of every item, one after another: inline bytes as
    // they are, resources decrypted (the database key read at most once), files prepared (a stored
    // copy becomes a temporary copy, a user's file is used in place) and written as the bytes of
    // their URL. An item used as plain text without plain text gives a write item without
    // representations. Throws FileError(coderInvalidValue) for no items or an item without any
    // representation (before anything is touched) and for a resource without scope;
    // FileError(fileReadNoSuchFile) for an unreadable file; OperationCancelled, checked before each
    // representation; decryption and preparation errors unchanged. On failure the access started
    // is ended and the prepared files are released before the error reaches the caller. Refuses
    // the GUI thread. `cache` defaults to the shared one.
    static Result make(const QList<ClipboardItem> &items, const ClipboardDatabaseConfiguration &configuration,
                       std::stop_token stop = {}, std::shared_ptr<PreparedFileCache> cache = nullptr);
};

} // namespace lumetra
