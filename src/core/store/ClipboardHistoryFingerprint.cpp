// The payload fingerprint by which the history recognises the same content captured again. Its bytes
// are stored in every history payload row, so they must stay exactly as written here: the digest
// lists and the flags go through the stored-JSON writer (sorted keys, no white space, "/" as "\/").
#include "core/model/StoredJson.h"
#include "core/store/ClipboardHistoryTable.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>

namespace lumetra {

namespace {

// The bytes that stand for a representation's content: a file reference by its original URL, a
// file URL by the URL its bytes name, anything else by its resolved bytes.
QByteArray fingerprintBytes(const ClipboardRepresentation &representation,
                            const ClipboardDatabaseConfiguration &configuration, OperationDatabaseKey &key)
{
    if (const ClipboardFileReference *reference = representation.file(); reference && reference->originalURL)
        return urlBytes(*reference->originalURL);
    const QByteArray bytes = resolvedData(representation, configuration, {}, &key);
    if (representation.typeIdentifier == kFileURLType) {
        const QUrl url(QString::fromUtf8(bytes), QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            return urlBytes(url);
    }
    return bytes;
}

} // namespace

QString ClipboardHistoryTable::payloadFingerprint(const QList<ClipboardItem> &items) const
{
    const EncryptedClipboardResource resources(m_database.configuration());
    OperationDatabaseKey key(resources);

    QJsonArray digests;
    QJsonArray flags;
    bool anyPlainText = false;
    for (const ClipboardItem &item : items) {
        QList<ClipboardRepresentation> sorted = item.representations();
        // Stable: equal identifiers (which an item never holds twice) would keep their order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &a, const auto &b) { return a.typeIdentifier < b.typeIdentifier; });
        QJsonArray itemDigests;
        for (const ClipboardRepresentation &representation : sorted) {
            const QByteArray bytes = fingerprintBytes(representation, m_database.configuration(), key);
            QJsonObject digest;
            digest.insert(QStringLiteral("typeIdentifier"), representation.typeIdentifier);
            digest.insert(QStringLiteral("digest"), crypto::hex(crypto::sha256(bytes)));
            itemDigests.append(digest);
        }
        digests.append(itemDigests);
        flags.append(item.usesPlainText());
        anyPlainText = anyPlainText || item.usesPlainText();
    }

    QByteArray hashed = storedjson::write(digests);
    if (anyPlainText)
        hashed += storedjson::write(flags);
    return crypto::hex(crypto::sha256(hashed));
}

} // namespace lumetra
