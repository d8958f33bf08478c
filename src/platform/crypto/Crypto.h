#pragma once
// Cryptographic primitives over OpenSSL 3 libcrypto: random bytes, digests, HMAC, HKDF and a byte
// buffer that wipes itself. Every function is thread-safe.
#include <QByteArray>
#include <QString>

namespace lumetra::crypto {

// Key material: wiped with OPENSSL_cleanse when destroyed or cleared. Copying copies the bytes (each
// copy wipes its own); move leaves the source empty.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(QByteArray bytes);
    SecureBytes(const SecureBytes &other);
    SecureBytes &operator=(const SecureBytes &other);
    SecureBytes(SecureBytes &&other) noexcept;
    SecureBytes &operator=(SecureBytes &&other) noexcept;
    ~SecureBytes();

    const QByteArray &bytes() const { return m_bytes; }
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(m_bytes.constData()); }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    void clear();

private:
    QByteArray m_bytes;
};

// `count` bytes from the system's cryptographic random generator. Throws std::runtime_error when
// the generator fails (it never returns predictable bytes).
QByteArray randomBytes(qsizetype count);

QByteArray sha256(const QByteArray &data);
QByteArray md5(const QByteArray &data);
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
// HKDF with SHA-256 (RFC 5869): extract with `salt`, expand with `info` to `length` bytes.
SecureBytes hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, int length);

// Every byte as two lower-case hexadecimal digits, without separators.
QString hex(const QByteArray &digest);

} // namespace lumetra::crypto
