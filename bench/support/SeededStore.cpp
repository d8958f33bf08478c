#include "support/SeededStore.h"

#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardStore.h"
#include "core/store/EncryptedClipboardResource.h"
#include "platform/text/TypeIdentifiers.h"

#include <QUrl>
#include <QUuid>
#include <chrono>

namespace lumetra::bench {

void seedStore(SeededStore &into, int count)
{
    SeededStore *fixture = &into;
    const QString root = fixture->folder.path();
    fixture->configuration = {QUrl::fromLocalFile(root + QStringLiteral("/store/clipboard.db")), fixture->keys,
                              QUrl::fromLocalFile(root + QStringLiteral("/tmp"))};
    ClipboardStore store(ClipboardStorage::disk, fixture->configuration);
    store.open(std::chrono::seconds(0));
    const EncryptedClipboardResource resources(store.configuration());
    const crypto::SecureBytes key = resources.databaseKey();

    Generator &generator = fixture->generator;
    for (int done = 0; done < count;) {
        store.withConnection([&](SqlConnection &connection) {
            connection.transaction(SqlTransactionMode::deferred, [&] {
                for (int n = 0; n < 1000 && done < count; ++n, ++done) {
                    const ClipboardEntry entry = generator.entry(1'600'000'000.0 + done);
                    if (!entry.record.isSecure && fixture->sample.size() < 64 && generator.chance(0.01))
                        fixture->sample.append(entry);
                    const QByteArray bytes = *entry.items.first().representations().first().data();
                    QList<ClipboardItem> stored = entry.items;
                    QString resourcePath;
                    if (bytes.size() > 4096) {
                        resourcePath = EncryptedClipboardResource::blobName(key, bytes);
                        resources.writeData(key, bytes, resourcePath, ClipboardResourceScope::history);
                        stored = {ClipboardItem(
                            {ClipboardRepresentation(kPlainTextType, ClipboardRepresentation::Resource{resourcePath},
                                                     ClipboardResourceScope::history)},
                            false)};
                    }
                    const QString uuid = entry.record.id.toString(QUuid::WithoutBraces).toUpper();
                    connection.execute(
                        QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, "
                                       "requiresAuthentication, capturedAt, contentType, accessedCount, "
                                       "sourceAppBundleID, timestamp) VALUES (?1, 'history', ?2, ?3, ?4, ?5, "
                                       "'plainText', 0, ?6, ?5)"),
                        uuid, entry.record.isSecure ? ClipboardStore::secureItemTitle() : entry.record.title,
                        QString::fromUtf8(bytes), entry.record.isSecure,
                        double(entry.record.date.toMSecsSinceEpoch() / 1000), *entry.record.context.sourceAppBundleID);
                    connection.execute(QStringLiteral("INSERT INTO entry_payloads (entryID, collection, formatVersion, "
                                                      "payload, fingerprint) VALUES (?1, 'history', 1, ?2, ?3)"),
                                       uuid, encodeClipboardItems(stored), store.payloadFingerprint(entry.items));
                    if (!resourcePath.isEmpty())
                        connection.execute(QStringLiteral("INSERT INTO entry_resources (entryID, collection, "
                                                          "resourcePath) VALUES (?1, 'history', ?2)"),
                                           uuid, resourcePath);
                }
            });
        });
    }
}

} // namespace lumetra::bench
