/*
 * Seals named resources into container files and opens them again, with a key for each scope and
 * name derived from the database key. The public writers end in writeWith and the public readers
 * in readWith; the overloads differ in where the bytes come from or go, and in whether the caller
 * supplies the database key or a null pointer has it loaded from the provider. Both paths build
 * key and context from the same scope and path, so the two must change together. The archive calls
 * stand apart: they work on plain paths and streams and encrypt nothing themselves.
 */
#include "core/store/EncryptedClipboardResource.h"

#include "core/store/ClipboardStorageError.h"
#include "platform/archive/FileArchive.h"
#include "platform/crypto/EncryptedStream.h"
#include "platform/files/PrivateFiles.h"
#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/SecureWipe.h"
#include "platform/support/WorkerThread.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace lumetra {

namespace {

// "<scope>/<name>": the HKDF info of the resource key and the context of the container, so a file
// is bound to its name and scope twice over.
QByteArray keyContext(ClipboardResourceScope scope, const QString &name)
{
    return toRaw(scope).toUtf8() + '/' + name.toUtf8();
}

// Streams `source` into `sink` in 64 KiB steps, checking for cancellation before each one.
void copyChecked(ByteSource &source, ByteSink &sink, const std::stop_token &stop)
{
    // Left uninitialized because only the bytes a read has just filled are ever passed on.
    QByteArray buffer(EncryptedClipboardResource::readChunkSize, Qt::Uninitialized);
    try {
        for (;;) {
            checkCancellation(stop);
            const qsizetype count = source.read(buffer.data(), buffer.size());
            // Zero is the end of the source, while a short read is not. With full reads, 150,000
            // bytes arrive as 65,536, 65,536 and 18,928, and a fourth read returns 0.
            if (count == 0)
                break;
            sink.write(buffer.constData(), count);
        }
    } catch (...) {
        // The buffer holds plaintext, so it is wiped on cancellation and on read or write errors
        // as well as at the normal end.
        wipe(buffer);
        throw;
    }
    wipe(buffer);
}

FileArchive::CancellationCheck checkFor(const std::stop_token &stop)
{
    // A token that can never be stopped, such as the default argument, gives an empty check
    // instead of one that would never fire.
    if (!stop.stop_possible())
        return {};
    // The token is captured by value, so the check does not depend on the caller's reference
    // staying alive.
    return [stop] { checkCancellation(stop); };
}

} // namespace

EncryptedClipboardResource::EncryptedClipboardResource(ClipboardDatabaseConfiguration configuration)
    : m_configuration(std::move(configuration))
{}

crypto::SecureBytes EncryptedClipboardResource::databaseKey() const
{
    if (!m_configuration.keyProvider)
        throw ClipboardStorageError::keyMissing();
    // False asks the source not to make a key: a fresh one could not open resources sealed under
    // the earlier one.
    crypto::SecureBytes key = m_configuration.keyProvider->loadKey(false);
    if (key.size() != ClipboardDatabaseKey::keyLength)
        throw ClipboardStorageError::invalidKey();
    return key;
}

crypto::SecureBytes EncryptedClipboardResource::derivedKey(const crypto::SecureBytes &databaseKey,
                                                           ClipboardResourceScope scope, const QString &name)
{
    // Checked here as well as in databaseKey, because the overloads that take a key accept
    // whatever the caller passes.
    if (databaseKey.size() != ClipboardDatabaseKey::keyLength)
        throw ClipboardStorageError::invalidKey();
    return crypto::hkdfSha256(databaseKey.bytes(), QByteArray(saltLabel), keyContext(scope, name),
                              crypto::container::keySize);
}

crypto::SecureBytes EncryptedClipboardResource::derivedKey(ClipboardResourceScope scope, const QString &name) const
{
    return derivedKey(databaseKey(), scope, name);
}

QString EncryptedClipboardResource::blobName(const crypto::SecureBytes &databaseKey, const QByteArray &bytes)
{
    // The scope is fixed to history whatever scope the file will go to, which is why the name does
    // not depend on the scope. It does depend on the database key, so the same bytes are named
    // differently under another key.
    const crypto::SecureBytes namingKey =
        derivedKey(databaseKey, ClipboardResourceScope::history, QStringLiteral("blob-names"));
    return crypto::hex(crypto::hmacSha256(namingKey.bytes(), bytes)) + QStringLiteral(".blob");
}

QString EncryptedClipboardResource::blobName(const QByteArray &bytes) const
{
    return blobName(databaseKey(), bytes);
}

// ---- writing ----

void EncryptedClipboardResource::writeWith(const crypto::SecureBytes *databaseKey, const QString &path,
                                           ClipboardResourceScope scope, const WriteBody &body,
                                           const std::stop_token &stop) const
{
    // Key and path first: a failure of either leaves the disk untouched.
    const crypto::SecureBytes key = databaseKey ? derivedKey(*databaseKey, scope, path) : derivedKey(scope, path);
    const QString destination = m_configuration.resourceURL(path, scope).toLocalFile();
    const QString folder = QFileInfo(destination).path();
    // Runs only once the key is derived and the path accepted; the temporary file below needs the
    // folder to exist.
    files::makeDirectories(folder);

    // Created in the destination's own folder so that the final rename stays within one file
    // system.
    files::ExclusiveTemporaryFile temporary(folder);
    {
        // The inner block ends the writer's life before the commit, while the descriptor it writes
        // to is still open. The context must equal the one readWith passes to open.
        crypto::EncryptedStreamWriter writer(temporary.fd(), key, keyContext(scope, path));
        checkCancellation(stop);
        body(writer);
        // Reached only when the body returned normally. If it throws, both this call and the
        // commit are skipped, so an incomplete container never gets the final name.
        writer.finish();
    }
    // Flushed before the rename: the database may name this file as soon as the call returns, and
    // a crash must not leave it empty under its final name.
    temporary.commit(destination, true);
    checkCancellation(stop);
}

void EncryptedClipboardResource::writeData(const QByteArray &bytes, const QString &path, ClipboardResourceScope scope,
                                           std::stop_token stop) const
{
    // The null key makes writeWith load it from the provider. The lambda may hold references
    // because the body runs before writeWith returns. Empty bytes still produce a file, one with
    // an empty plaintext.
    writeWith(
        nullptr, path, scope, [&](ByteSink &sink) { sink.write(bytes.constData(), bytes.size()); }, stop);
}

void EncryptedClipboardResource::writeData(const crypto::SecureBytes &databaseKey, const QByteArray &bytes,
                                           const QString &path, ClipboardResourceScope scope,
                                           std::stop_token stop) const
{
    writeWith(
        &databaseKey, path, scope, [&](ByteSink &sink) { sink.write(bytes.constData(), bytes.size()); }, stop);
}

void EncryptedClipboardResource::writeCopy(const QString &path, ClipboardResourceScope scope, ByteSource &source,
                                           std::stop_token stop) const
{
    // The source is read from its current position to its end and is not rewound, so a retry needs
    // a fresh one. A stop between two steps throws out of the body, before anything is renamed.
    writeWith(
        nullptr, path, scope, [&](ByteSink &sink) { copyChecked(source, sink, stop); }, stop);
}

void EncryptedClipboardResource::writeCopy(const crypto::SecureBytes &databaseKey, const QString &path,
                                           ClipboardResourceScope scope, ByteSource &source, std::stop_token stop) const
{
    writeWith(
        &databaseKey, path, scope, [&](ByteSink &sink) { copyChecked(source, sink, stop); }, stop);
}

void EncryptedClipboardResource::write(const QString &path, ClipboardResourceScope scope, const WriteBody &body,
                                       std::stop_token stop) const
{
    // The body is not given the token, so a long one has to check for cancellation itself, for
    // example by passing the token to archiveItem.
    writeWith(nullptr, path, scope, body, stop);
}

void EncryptedClipboardResource::write(const crypto::SecureBytes &databaseKey, const QString &path,
                                       ClipboardResourceScope scope, const WriteBody &body, std::stop_token stop) const
{
    writeWith(&databaseKey, path, scope, body, stop);
}

// ---- reading ----

void EncryptedClipboardResource::readWith(const crypto::SecureBytes *databaseKey, const QString &path,
                                          ClipboardResourceScope scope, const ReadBody &body) const
{
    const QString file = m_configuration.resourceURL(path, scope).toLocalFile();
    // A link, FIFO or device in place of the resource is no resource, and is never waited on.
    FileDescriptor fd;
    try {
        fd = files::openRegularFile(file);
    } catch (const FileError &error) {
        // Every FileError from opening takes this one code, so callers handle a missing file and
        // an unopenable one alike; the description keeps the actual cause.
        throw FileError(FileErrorCode::fileReadNoSuchFile, error.description());
    }

    crypto::EncryptedStreamReader reader(fd.get());
    // Compared before the key is loaded, so a container of another profile is refused without
    // asking the key provider.
    if (reader.profile() != QLatin1String(crypto::container::profileName))
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("container profile"));
    const crypto::SecureBytes key = databaseKey ? derivedKey(*databaseKey, scope, path) : derivedKey(scope, path);
    // Key and context both come from the requested scope and path, so a file merely renamed or
    // moved to the other scope does not open. It has to be written again under its new place.
    reader.open(key, keyContext(scope, path));
    // The source is valid only during this call, since reader and descriptor end with the
    // function; the body must not keep a reference to it.
    body(reader);
}

void EncryptedClipboardResource::readStream(const QString &path, ClipboardResourceScope scope,
                                            const ReadBody &body) const
{
    readWith(nullptr, path, scope, body);
}

void EncryptedClipboardResource::readStream(const crypto::SecureBytes &databaseKey, const QString &path,
                                            ClipboardResourceScope scope, const ReadBody &body) const
{
    readWith(&databaseKey, path, scope, body);
}

namespace {

QByteArray readWhole(ByteSource &source, const std::stop_token &stop)
{
    QByteArray result;
    QByteArray buffer(EncryptedClipboardResource::readChunkSize, '\0');
    try {
        checkCancellation(stop);
        for (;;) {
            const qsizetype count = source.read(buffer.data(), buffer.size());
            if (count == 0)
                break;
            // Appends only the bytes just read, so the stale tail of the buffer after a short read
            // never enters the result.
            result.append(buffer.constData(), count);
            checkCancellation(stop);
        }
    } catch (...) {
        // Nothing of a failed read is returned, and its plaintext does not linger in freed memory.
        wipe(buffer);
        wipe(result);
        throw;
    }
    wipe(buffer);
    return result;
}

} // namespace

QByteArray EncryptedClipboardResource::readData(const QString &path, ClipboardResourceScope scope,
                                                std::stop_token stop) const
{
    QByteArray result;
    // The assignment happens only after readWhole has reached the end, so an error part way passes
    // to the caller with no partial data.
    readWith(nullptr, path, scope, [&](ByteSource &source) { result = readWhole(source, stop); });
    return result;
}

QByteArray EncryptedClipboardResource::readData(const crypto::SecureBytes &databaseKey, const QString &path,
                                                ClipboardResourceScope scope, std::stop_token stop) const
{
    QByteArray result;
    readWith(&databaseKey, path, scope, [&](ByteSource &source) { result = readWhole(source, stop); });
    return result;
}

// ---- archives ----

void EncryptedClipboardResource::archiveItem(const QString &path, ByteSink &sink, std::stop_token stop)
{
    FileArchive::archiveItem(path, sink, checkFor(stop));
}

void EncryptedClipboardResource::archiveSingleEntry(const QString &path, ByteSink &sink, std::stop_token stop)
{
    struct stat status {};
    // lstat looks at the link itself, so a link to a folder is accepted as one entry, while a
    // folder, a FIFO, a device or a path that cannot be examined is refused before anything is
    // written to the sink.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
        throw FileError(FileErrorCode::fileReadUnknown);
    // FileArchive writes a regular file or a link as exactly one entry.
    FileArchive::archiveItem(path, sink, checkFor(stop));
}

void EncryptedClipboardResource::extractArchive(ByteSource &source, const QString &destination)
{
    // Any byte source will do, including the decrypting one that readStream hands to its body.
    FileArchive::extractArchive(source, destination);
}

} // namespace lumetra
