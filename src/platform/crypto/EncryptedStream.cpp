/*
 * Writes and reads the encrypted container: a tagged header followed by separately tagged
 * segments. Writer and reader derive the same two keys from the caller's key, the file's salt and
 * the context, and keep an HMAC context that has already absorbed the header; each segment tag
 * continues from a duplicate of it. The segment index drives both the counter block and the tag,
 * so both sides must advance it once per segment. The writer encrypts first and then tags the
 * ciphertext, and the reader checks the tag before it decrypts. A writer must end with finish(),
 * and a reader must call open() before read().
 */
#include "platform/crypto/EncryptedStream.h"

#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <stdexcept>
#include <unistd.h>

namespace lumetra::crypto {

namespace {

using namespace container;

// Layout (numbers big-endian):
//   header:  magic[8] version:u16 profileLength:u8 profile compression:u8 segmentSize:u32
//            saltLength:u8 salt[32] headerTag[32]
//   segment: final:1 bit + length:31 bits, ciphertext[length], tag[32]
// The header tag (HMAC of the header before it) tells a wrong key or context from damage before any
// segment is read. Every segment tag covers the header, so a segment never moves between files.
constexpr char magic[8] = {'L', 'M', 'T', 'R', 'E', 'N', 'C', '\n'};
constexpr quint16 formatVersion = 1;
constexpr quint8 compressionNone = 0;
constexpr int saltSize = 32;
constexpr int tagSize = 32;
constexpr int prefixSize = 4;
// The top bit of the length prefix is free for this flag, since a length never exceeds 1 MiB
// (0x00100000).
constexpr quint32 finalBit = 0x80000000u;

// Two labels over the same key, salt and context give two unrelated keys, so encryption and
// authentication never share one.
const char encryptionInfo[] = "lumetra container encryption";
const char authenticationInfo[] = "lumetra container authentication";

// Builds the error for the caller to throw; `why` names the check that failed.
FileError corrupt(const char *why)
{
    return FileError(FileErrorCode::fileReadCorruptFile, QString::fromLatin1(why));
}

void putU32(unsigned char *out, quint32 value)
{
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

quint32 getU32(const unsigned char *in)
{
    // Each byte is widened to quint32 before the shift; a plain byte would become a signed int,
    // and a shift by 24 could reach its sign bit.
    return (quint32(in[0]) << 24) | (quint32(in[1]) << 16) | (quint32(in[2]) << 8) | quint32(in[3]);
}

void putU64(unsigned char *out, quint64 value)
{
    // Fills from the last byte backwards, taking the lowest eight bits each time: 258 ends in the
    // bytes 1 and 2, with six zero bytes before them.
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value);
        value >>= 8;
    }
}

void writeFully(int fd, const unsigned char *data, size_t size)
{
    // A write may accept only part of the data, so the loop moves on by what was taken until
    // nothing is left.
    while (size > 0) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
        if (written < 0) {
            // Saved at once, because later library calls may change errno before it is used twice
            // below.
            const int error = errno;
            throw FileError(error == ENOSPC || error == EDQUOT ? FileErrorCode::fileWriteOutOfSpace
                                                               : FileErrorCode::fileWriteUnknown,
                            QString::fromLocal8Bit(std::strerror(error)));
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Reads until `size` bytes or the end of the file; gives the count read.
size_t readUpTo(int fd, unsigned char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t count = retryOnInterrupt([&] { return ::read(fd, data + done, size - done); });
        if (count < 0)
            throw FileError(FileErrorCode::fileReadUnknown, QString::fromLocal8Bit(std::strerror(errno)));
        // End of file is not an error here: the short count lets loadSegment tell a file that ends
        // between segments from one cut inside a prefix.
        if (count == 0)
            break;
        done += static_cast<size_t>(count);
    }
    return done;
}

// Turns a short read into a corrupt-file error; a failing read keeps the I/O error thrown by
// readUpTo.
void readExactly(int fd, unsigned char *data, size_t size, const char *what)
{
    if (readUpTo(fd, data, size) != size)
        throw corrupt(what);
}

// Deleters as types rather than function pointers let the State structs hold empty contexts by
// default.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacFree {
    void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacFree>;

// The two keys of one file, from the caller's key, the file's salt and the caller's context.
struct FileKeys {
    SecureBytes encryption;
    SecureBytes authentication;
};

// Runs HKDF twice, changing only the label. Both calls must use the same salt and context when
// writing and reading, or the header tag will not match.
FileKeys deriveKeys(const SecureBytes &key, const QByteArray &salt, const QByteArray &context)
{
    if (key.size() != keySize)
        throw std::invalid_argument("the container key must be 32 bytes");
    QByteArray info(encryptionInfo, sizeof encryptionInfo); // with its NUL, which separates the context
    info += context;
    FileKeys keys;
    keys.encryption = hkdfSha256(key.bytes(), salt, info, keySize);
    info = QByteArray(authenticationInfo, sizeof authenticationInfo);
    info += context;
    keys.authentication = hkdfSha256(key.bytes(), salt, info, keySize);
    return keys;
}

// Sets the cipher and key but no counter block. Each segment supplies its own later, so the key
// schedule is computed once per file.
CipherContext makeCipher(const SecureBytes &key, bool encrypt)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    const int status = encrypt ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key.data(), nullptr)
                               : EVP_DecryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key.data(), nullptr);
    if (!context || status != 1)
        throw std::runtime_error("AES-256-CTR unavailable");
    return context;
}

// An HMAC-SHA-256 context keyed with `key` that has already absorbed `prefix`; segments duplicate it.
MacContext makeMac(const SecureBytes &key, const QByteArray &prefix)
{
    // Fetched once, on first use, and kept for the life of the process for all later contexts.
    static EVP_MAC *const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac)
        throw std::runtime_error("HMAC unavailable");
    MacContext context(EVP_MAC_CTX_new(hmac));
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    if (!context || EVP_MAC_init(context.get(), key.data(), static_cast<size_t>(key.size()), params) != 1 ||
        EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char *>(prefix.constData()),
                       static_cast<size_t>(prefix.size())) != 1)
        throw std::runtime_error("HMAC failed");
    return context;
}

// Ends the computation and writes the 32-byte tag. The context cannot absorb more afterwards, so
// callers pass a duplicate or a temporary.
void finishMac(EVP_MAC_CTX *context, unsigned char *tag)
{
    size_t length = 0;
    if (EVP_MAC_final(context, tag, &length, tagSize) != 1 || length != tagSize)
        throw std::runtime_error("HMAC failed");
}

// The tag of one segment: HMAC over header, index, final flag, length and ciphertext.
void segmentTag(EVP_MAC_CTX *headerMac, quint64 index, bool final, const unsigned char *ciphertext, quint32 length,
                unsigned char *tag)
{
    // Works on a duplicate so that headerMac stays open, with the header absorbed, for the next
    // segment.
    MacContext context(EVP_MAC_CTX_dup(headerMac));
    // Bytes 0-7 hold the index, byte 8 the final flag and bytes 9-12 the length. Covering them
    // makes a moved segment, a changed flag or an altered length fail the tag.
    unsigned char fields[13];
    putU64(fields, index);
    fields[8] = final ? 1 : 0;
    putU32(fields + 9, length);
    if (!context || EVP_MAC_update(context.get(), fields, sizeof fields) != 1 ||
        EVP_MAC_update(context.get(), ciphertext, length) != 1)
        throw std::runtime_error("HMAC failed");
    finishMac(context.get(), tag);
}

// Counter block of a segment: its index in the upper half, the block counter in the lower one (a
// segment has at most 65,536 blocks, so the counters of two segments never meet).
void segmentIv(quint64 index, unsigned char *iv)
{
    // Segment 1 starts at seven zero bytes, a 1, then eight zero bytes; CTR mode counts up from
    // there, one step per 16-byte block.
    putU64(iv, index);
    std::memset(iv + 8, 0, 8);
}

// Builds the header bytes that the header tag covers, for the writer and again for the reader, so
// the field order here defines the format. Profile and salt lengths take one byte each, so neither
// may exceed 255. With the 40-character profile and the 32-byte salt the result is 89 bytes, and
// 121 with its tag.
QByteArray headerBody(const QByteArray &salt, const QByteArray &profile)
{
    QByteArray header(magic, sizeof magic);
    header.append(char(formatVersion >> 8)).append(char(formatVersion & 0xff));
    header.append(char(profile.size())).append(profile);
    header.append(char(compressionNone));
    unsigned char size[4];
    putU32(size, quint32(segmentSize));
    header.append(reinterpret_cast<const char *>(size), 4);
    header.append(char(salt.size())).append(salt);
    return header;
}

} // namespace

// ---- writer ----

struct EncryptedStreamWriter::State {
    // Borrowed from the caller and never closed here.
    int fd = -1;
    CipherContext cipher;
    MacContext headerMac;
    // prefix + ciphertext of the open segment + tag, written with one call.
    QByteArray record{prefixSize + segmentSize + tagSize, Qt::Uninitialized};
    // Ciphertext bytes in the open segment, from 0 to segmentSize.
    qsizetype filled = 0;
    // True once the cipher has been given the counter block for `index`; cleared by flush so that
    // the next segment gets a new one.
    bool segmentStarted = false;
    // Number of the open segment. It must never repeat under one key, because the same counter
    // block would produce the same keystream.
    quint64 index = 0;
    bool finished = false;

    // Plaintext is encrypted straight into this area, so the record never holds it.
    unsigned char *ciphertext() { return reinterpret_cast<unsigned char *>(record.data()) + prefixSize; }

    // Seals the open segment and writes it. A last segment of 5 bytes gets the prefix 80 00 00 05
    // and a record of 4 + 5 + 32 = 41 bytes.
    void flush(bool final)
    {
        unsigned char *out = reinterpret_cast<unsigned char *>(record.data());
        const auto length = static_cast<quint32>(filled);
        putU32(out, length | (final ? finalBit : 0));
        // The tag goes directly behind the actual ciphertext, not at the end of the buffer, so a
        // short segment is still one contiguous record.
        segmentTag(headerMac.get(), index, final, ciphertext(), length, ciphertext() + length);
        writeFully(fd, out, size_t(prefixSize) + length + tagSize);
        ++index;
        filled = 0;
        segmentStarted = false;
    }
};

EncryptedStreamWriter::EncryptedStreamWriter(int fd, const SecureBytes &key, const QByteArray &context)
    : d(std::make_unique<State>())
{
    d->fd = fd;
    // A fresh salt gives every file its own keys. Segment indexes start at 0 in each file, so
    // files under one shared key would otherwise repeat their keystream.
    const QByteArray salt = randomBytes(saltSize);
    const FileKeys keys = deriveKeys(key, salt, context);
    const QByteArray header = headerBody(salt, QByteArray(profileName));
    d->cipher = makeCipher(keys.encryption, true);
    d->headerMac = makeMac(keys.authentication, header);
    unsigned char headerTag[tagSize];
    // Uses a second context, because finishing d->headerMac would leave nothing for the segment
    // tags to duplicate.
    finishMac(makeMac(keys.authentication, header).get(), headerTag);
    QByteArray start = header;
    start.append(reinterpret_cast<const char *>(headerTag), tagSize);
    writeFully(fd, reinterpret_cast<const unsigned char *>(start.constData()), size_t(start.size()));
}

EncryptedStreamWriter::~EncryptedStreamWriter() = default;

// Encrypts any amount of data, split at segment borders. Writing 1 MiB + 1 byte fills segment 0,
// seals it when the extra byte comes up, and leaves that byte in segment 1 for finish. Writing
// exactly 1 MiB leaves a full segment that finish marks as the last.
void EncryptedStreamWriter::write(const char *data, qsizetype size)
{
    if (d->finished)
        throw std::logic_error("write after finish");
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    while (size > 0) {
        // A full segment is sealed only once more bytes arrive: the last one carries the final flag.
        if (d->filled == segmentSize)
            d->flush(false);
        if (!d->segmentStarted) {
            unsigned char iv[16];
            segmentIv(d->index, iv);
            // The null arguments keep the cipher and key; only the counter restarts.
            if (EVP_EncryptInit_ex(d->cipher.get(), nullptr, nullptr, nullptr, iv) != 1)
                throw std::runtime_error("AES-256-CTR failed");
            d->segmentStarted = true;
        }
        // At most the room left in the segment, so the value also fits the int that OpenSSL takes.
        const qsizetype step = std::min(size, segmentSize - d->filled);
        int produced = 0;
        // CTR mode gives one output byte per input byte and carries a partly used block over to
        // the next call, so uneven writes need no padding or final step.
        if (EVP_EncryptUpdate(d->cipher.get(), d->ciphertext() + d->filled, &produced, in, int(step)) != 1 ||
            produced != int(step))
            throw std::runtime_error("AES-256-CTR failed");
        d->filled += step;
        in += step;
        size -= step;
    }
}

void EncryptedStreamWriter::finish()
{
    // A repeated call does nothing, so the file never gets a second final segment.
    if (d->finished)
        return;
    // With nothing written this still produces an empty final segment, 36 bytes long, which tells
    // an empty stream from a cut-off one.
    d->flush(true);
    d->finished = true;
}

// ---- reader ----

struct EncryptedStreamReader::State {
    int fd = -1;
    QByteArray header;
    QByteArray salt;
    QByteArray profile;
    // The tag as read from the file, kept until open() has a key to check it with.
    unsigned char headerTag[tagSize] = {};
    CipherContext cipher;
    MacContext headerMac;
    // ciphertext + tag of one segment; after verification its first `available` bytes are plaintext.
    QByteArray segment;
    // `position` counts the bytes of the segment already given out and never passes `available`.
    // When they are equal the next segment is due, which also holds at the start, when both are 0.
    qsizetype position = 0;
    qsizetype available = 0;
    quint64 index = 0;
    bool finalSeen = false;
    // After a damaged segment nothing further is given, even if the caller reads on.
    bool failed = false;

    ~State()
    {
        // The buffer is empty until open(); after that it may hold decrypted data.
        if (!segment.isEmpty())
            OPENSSL_cleanse(segment.data(), size_t(segment.size()));
    }

    // Reads, verifies and decrypts the next segment in place. Any failure throws before position,
    // available and index change, so nothing from a rejected segment is given out.
    void loadSegment()
    {
        unsigned char prefix[prefixSize];
        const size_t got = readUpTo(fd, prefix, prefixSize);
        // No bytes at all means the file ended between segments without a final one, for example
        // because the writer never finished.
        if (got != prefixSize)
            throw corrupt(got == 0 ? "cut off" : "segment prefix");
        const quint32 field = getU32(prefix);
        const bool final = (field & finalBit) != 0;
        const quint32 length = field & ~finalBit;
        // Only the last segment may be short; every other one is exactly full.
        if (length > quint32(segmentSize) || (!final && length != quint32(segmentSize)))
            throw corrupt("segment length");
        auto *bytes = reinterpret_cast<unsigned char *>(segment.data());
        // The length check above bounds this read to the buffer, which open() sized for a full
        // segment and its tag.
        readExactly(fd, bytes, size_t(length) + tagSize, "cut off");
        unsigned char expected[tagSize];
        segmentTag(headerMac.get(), index, final, bytes, length, expected);
        // Compares in constant time, so the duration does not reveal how many leading bytes
        // matched.
        if (CRYPTO_memcmp(expected, bytes + length, tagSize) != 0)
            throw corrupt("segment tag");
        unsigned char iv[16];
        segmentIv(index, iv);
        int produced = 0;
        // Decrypts over the ciphertext, which CTR mode permits; the tag has to be computed first,
        // since the ciphertext is gone afterwards.
        if (EVP_DecryptInit_ex(cipher.get(), nullptr, nullptr, nullptr, iv) != 1 ||
            EVP_DecryptUpdate(cipher.get(), bytes, &produced, bytes, int(length)) != 1 || produced != int(length))
            throw std::runtime_error("AES-256-CTR failed");
        // The last segment is given only once the file is known to end with it.
        if (final) {
            unsigned char extra;
            if (readUpTo(fd, &extra, 1) != 0)
                throw corrupt("bytes after the last segment");
        }
        ++index;
        finalSeen = final;
        position = 0;
        available = qsizetype(length);
    }
};

EncryptedStreamReader::EncryptedStreamReader(int fd) : d(std::make_unique<State>())
{
    d->fd = fd;
    // The part of fixed size: eight magic bytes, two of version and one with the profile length,
    // which says how much to read next.
    unsigned char fixed[sizeof magic + 3];
    readExactly(fd, fixed, sizeof fixed, "header");
    if (std::memcmp(fixed, magic, sizeof magic) != 0)
        throw corrupt("not a container");
    if (((quint16(fixed[8]) << 8) | fixed[9]) != formatVersion)
        throw corrupt("container version");
    d->profile = QByteArray(fixed[10], Qt::Uninitialized);
    readExactly(fd, reinterpret_cast<unsigned char *>(d->profile.data()), size_t(d->profile.size()), "header");
    unsigned char middle[6];
    readExactly(fd, middle, sizeof middle, "header");
    // Byte 0 is the compression, bytes 1-4 the segment size and byte 5 the salt length. Only the
    // constants used by headerBody pass, so the header rebuilt below equals the bytes in the file.
    if (middle[0] != compressionNone || getU32(middle + 1) != quint32(segmentSize) || middle[5] != saltSize)
        throw corrupt("container parameters");
    d->salt = QByteArray(saltSize, Qt::Uninitialized);
    readExactly(fd, reinterpret_cast<unsigned char *>(d->salt.data()), saltSize, "header");
    readExactly(fd, d->headerTag, tagSize, "header");
    d->header = headerBody(d->salt, d->profile);
}

EncryptedStreamReader::~EncryptedStreamReader() = default;

// Usable before open(), so a caller can look at the profile first; until then the value has not
// been checked against the header tag.
QString EncryptedStreamReader::profile() const
{
    return QString::fromLatin1(d->profile);
}

void EncryptedStreamReader::open(const SecureBytes &key, const QByteArray &context)
{
    // An unknown profile is refused before any key is derived.
    if (d->profile != QByteArray(profileName))
        throw corrupt("container profile");
    const FileKeys keys = deriveKeys(key, d->salt, context);
    unsigned char expected[tagSize];
    finishMac(makeMac(keys.authentication, d->header).get(), expected);
    if (CRYPTO_memcmp(expected, d->headerTag, tagSize) != 0)
        throw corrupt("wrong key or damaged header");
    // Set only after the tag matched, so a first open() that fails leaves headerMac null and
    // read() still refuses.
    d->cipher = makeCipher(keys.encryption, false);
    d->headerMac = makeMac(keys.authentication, d->header);
    d->segment = QByteArray(segmentSize + tagSize, Qt::Uninitialized);
}

qsizetype EncryptedStreamReader::read(char *data, qsizetype capacity)
{
    // headerMac doubles as the mark that open() succeeded.
    if (!d->headerMac)
        throw std::logic_error("read before open");
    if (d->failed)
        throw corrupt("read after an error");
    // A loop, because an empty final segment leaves nothing to give: the second pass then sees
    // finalSeen and reports the end with 0.
    while (d->position == d->available) {
        if (d->finalSeen)
            return 0;
        // Set before the call and cleared after it, so an exception from loadSegment leaves the
        // reader marked as failed.
        d->failed = true;
        d->loadSegment();
        d->failed = false;
    }
    // Gives at most the rest of the current segment, so a call may return less than `capacity`
    // before the end; callers go on until they get 0.
    const qsizetype count = std::min(capacity, d->available - d->position);
    std::memcpy(data, d->segment.constData() + d->position, size_t(count));
    d->position += count;
    return count;
}

} // namespace lumetra::crypto
