#pragma once
// The authenticated encrypted container of resource files: a header (magic, version, profile
// "hkdf_sha256_aesctr_hmac__symmetric__none", segment size, random salt, header tag) followed by
// segments of up to 1 MiB of AES-256-CTR ciphertext, each with an HMAC-SHA-256 tag over the header,
// its index, its final flag, its length and its ciphertext. Keys of a file come from HKDF-SHA-256
// over the caller's key, the file's salt and the caller's context, so a file opens only with the
// same key and context. A writer or reader belongs to one thread at a time.
#include "platform/crypto/Crypto.h"
#include "platform/support/ByteStream.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace lumetra::crypto {

namespace container {
inline constexpr char profileName[] = "hkdf_sha256_aesctr_hmac__symmetric__none";
inline constexpr qsizetype segmentSize = 1 << 20;
inline constexpr int keySize = 32;
} // namespace container

// Encrypts what is written into it and writes the container to a file descriptor (which stays
// the caller's). The header is written at construction; `finish` writes the last segment, and a
// stream that was never finished does not open (it reads as cut off).
class EncryptedStreamWriter final : public ByteSink {
public:
    // `key` must be 32 bytes. Throws FileError(fileWriteUnknown) when the descriptor refuses bytes.
    EncryptedStreamWriter(int fd, const SecureBytes &key, const QByteArray &context);
    ~EncryptedStreamWriter() override;
    EncryptedStreamWriter(const EncryptedStreamWriter &) = delete;
    EncryptedStreamWriter &operator=(const EncryptedStreamWriter &) = delete;

    void write(const char *data, qsizetype size) override;
    void finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

// Reads a container from a file descriptor (which stays the caller's). Construction reads the
// header and learns its profile; `open` derives the keys and checks them against the header's tag;
// `read` gives plaintext only from segments whose tag was verified. Every damage (another profile,
// a wrong key or context, a changed header, a flipped bit, a missing, reordered or cut-off
// segment, trailing bytes) throws FileError(fileReadCorruptFile); an I/O failure throws
// FileError(fileReadUnknown).
class EncryptedStreamReader final : public ByteSource {
public:
    explicit EncryptedStreamReader(int fd);
    ~EncryptedStreamReader() override;
    EncryptedStreamReader(const EncryptedStreamReader &) = delete;
    EncryptedStreamReader &operator=(const EncryptedStreamReader &) = delete;

    QString profile() const;
    void open(const SecureBytes &key, const QByteArray &context);
    qsizetype read(char *data, qsizetype capacity) override;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace lumetra::crypto
