#pragma once
// The encrypted resource files of the store: payloads of more than 4096 bytes (".blob") and copies
// of files and folders (".file") beside the database, each sealed with a key derived from the
// database key, its scope and its name, so that it opens only under the name and scope it was
// written with. A value over the configuration with no state of its own; every operation is
// blocking file and crypto work for a worker thread, and a copy may be used on any thread.
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "platform/crypto/Crypto.h"
#include "platform/support/ByteStream.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <stop_token>

namespace lumetra {

class EncryptedClipboardResource {
public:
    // Salt of every resource key. Changing it makes every existing resource file unreadable.
    static constexpr char saltLabel[] = "com.lumetra.resource.v1";
    static_assert(sizeof saltLabel - 1 == 23);
    // Plaintext is read in steps of this size.
    static constexpr qsizetype readChunkSize = 1 << 16;

    using WriteBody = std::function<void(ByteSink &)>;
    using ReadBody = std::function<void(ByteSource &)>;

    explicit EncryptedClipboardResource(ClipboardDatabaseConfiguration configuration);

    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }

    // The database key, read once from the configuration's key provider without creating one.
    // Throws ClipboardStorageError: keyMissing, keychain(status), invalidKey (not 32 bytes).
    // An operation that touches several resources reads it once and passes it to the overloads
    // below that take it.
    crypto::SecureBytes databaseKey() const;

    // The 32-byte key of (scope, name): HKDF-SHA-256 of the database key with the salt label and
    // the info "<scope>/<name>". Throws invalidKey for a database key that is not 32 bytes.
    static crypto::SecureBytes derivedKey(const crypto::SecureBytes &databaseKey, ClipboardResourceScope scope,
                                          const QString &name);
    crypto::SecureBytes derivedKey(ClipboardResourceScope scope, const QString &name) const;

    // The file name of payload bytes: HMAC-SHA-256 under the naming key (history, "blob-names") as
    // 64 lower-case hexadecimal digits, then ".blob". Equal bytes get equal names in both scopes.
    static QString blobName(const crypto::SecureBytes &databaseKey, const QByteArray &bytes);
    QString blobName(const QByteArray &bytes) const;

    // The writers. The file of (path, scope) is written as a new 0600 file with a UUID name in its
    // folder (made 0700 with its parents when missing) and reaches its name by one rename, so a
    // reader sees the complete old file or the complete new one; on any failure or cancellation
    // the temporary file is removed and the destination keeps its earlier state. A key or path
    // failure leaves the disk untouched. Errors: those of the key and of
    // ClipboardDatabaseConfiguration::resourceURL, FileError(fileWriteUnknown) when the temporary
    // file or the container cannot be made, the disk's write errors, the body's errors, and
    // OperationCancelled before the body and after the file was closed.
    void writeData(const QByteArray &bytes, const QString &path, ClipboardResourceScope scope,
                   std::stop_token stop = {}) const;
    void writeData(const crypto::SecureBytes &databaseKey, const QByteArray &bytes, const QString &path,
                   ClipboardResourceScope scope, std::stop_token stop = {}) const;
    // Everything `source` yields, streamed in 64 KiB steps (moving a copy to the other scope).
    void writeCopy(const QString &path, ClipboardResourceScope scope, ByteSource &source,
                   std::stop_token stop = {}) const;
    void writeCopy(const crypto::SecureBytes &databaseKey, const QString &path, ClipboardResourceScope scope,
                   ByteSource &source, std::stop_token stop = {}) const;
    // What `body` writes into the encrypting sink (copies of files: archiveItem).
    void write(const QString &path, ClipboardResourceScope scope, const WriteBody &body,
               std::stop_token stop = {}) const;
    void write(const crypto::SecureBytes &databaseKey, const QString &path, ClipboardResourceScope scope,
               const WriteBody &body, std::stop_token stop = {}) const;

    // The readers. Errors: FileError(fileReadNoSuchFile) for a missing or unopenable file;
    // FileError(fileReadCorruptFile) for a file that is no container, another profile, a wrong key
    // or another name or scope, and for any damage met while reading; the key's errors.
    // `readData` gives the whole plaintext or nothing; it checks `stop` before the first and after
    // every 64 KiB step.
    QByteArray readData(const QString &path, ClipboardResourceScope scope, std::stop_token stop = {}) const;
    QByteArray readData(const crypto::SecureBytes &databaseKey, const QString &path, ClipboardResourceScope scope,
                        std::stop_token stop = {}) const;
    // Gives `body` the decrypting source; the body's errors pass unchanged.
    void readStream(const QString &path, ClipboardResourceScope scope, const ReadBody &body) const;
    void readStream(const crypto::SecureBytes &databaseKey, const QString &path, ClipboardResourceScope scope,
                    const ReadBody &body) const;

    // The archive of the file, link (not followed) or folder tree at `path`, written into `sink`.
    static void archiveItem(const QString &path, ByteSink &sink, std::stop_token stop = {});
    // The one entry of a regular file or a link; anything else is FileError(fileReadUnknown).
    static void archiveSingleEntry(const QString &path, ByteSink &sink, std::stop_token stop = {});
    // Recreates an archive's entries in the existing folder `destination` (see FileArchive).
    static void extractArchive(ByteSource &source, const QString &destination);

private:
    void writeWith(const crypto::SecureBytes *databaseKey, const QString &path, ClipboardResourceScope scope,
                   const WriteBody &body, const std::stop_token &stop) const;
    void readWith(const crypto::SecureBytes *databaseKey, const QString &path, ClipboardResourceScope scope,
                  const ReadBody &body) const;

    ClipboardDatabaseConfiguration m_configuration;
};

// The database key of one operation: read from the keyring the first time a resource needs it and
// then reused, so an operation that touches many resources asks once, and one that touches none
// never asks. Belongs to the one thread running the operation.
class OperationDatabaseKey {
public:
    explicit OperationDatabaseKey(const EncryptedClipboardResource &resource) : m_resource(resource) {}
    const crypto::SecureBytes &get()
    {
        if (!m_key)
            m_key = m_resource.databaseKey();
        return *m_key;
    }

private:
    const EncryptedClipboardResource &m_resource;
    std::optional<crypto::SecureBytes> m_key;
};

} // namespace lumetra
