/*
 * Wraps OpenSSL 3 behind Qt byte arrays and keeps key material in a buffer that erases itself. The
 * digest, HMAC and HKDF functions share no state: each call fetches its algorithm, holds OpenSSL
 * objects in smart pointers that free them on every exit, and throws std::runtime_error when a
 * step fails. Digest and HMAC results are plain arrays, while HKDF output is handed over as
 * SecureBytes because it serves as a key. SecureBytes relies on never sharing storage with another
 * array, which is why its constructors and copy assignment detach.
 */
#include "platform/crypto/Crypto.h"

#include "platform/support/SecureWipe.h"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace lumetra::crypto {

// ---- SecureBytes ----

SecureBytes::SecureBytes(QByteArray bytes) : m_bytes(std::move(bytes))
{
    // QByteArray shares storage between copies, so the caller may still hold these bytes.
    // Detaching gives this object storage of its own, which it can wipe without regard to other
    // holders.
    m_bytes.detach();
}

SecureBytes::SecureBytes(const SecureBytes &other) : m_bytes(other.m_bytes)
{
    // Without this, both objects would point at one shared buffer instead of each owning and
    // wiping its own.
    m_bytes.detach();
}

SecureBytes &SecureBytes::operator=(const SecureBytes &other)
{
    // Assigning an object to itself must skip the body: clear() would erase the very bytes about
    // to be copied.
    if (this != &other) {
        clear();
        m_bytes = other.m_bytes;
        m_bytes.detach();
    }
    return *this;
}

SecureBytes::SecureBytes(SecureBytes &&other) noexcept : m_bytes(std::move(other.m_bytes))
{
    // Sets the source to empty explicitly, so its later destruction has no key bytes to handle.
    other.m_bytes = QByteArray();
}

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept
{
    if (this != &other) {
        // The old key is wiped before its storage is let go; replacing the array alone would free
        // the memory with the bytes still in it.
        clear();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes = QByteArray();
    }
    return *this;
}

SecureBytes::~SecureBytes()
{
    clear();
}

void SecureBytes::clear()
{
    // The order matters: once the empty array is assigned, the old storage can no longer be
    // reached to be wiped.
    wipe(m_bytes);
    m_bytes = QByteArray();
}

// ---- random ----

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // RAND_bytes reports success only as 1, so any other result throws and the uninitialized array
    // is never returned. A count of zero skips the generator and gives an empty array.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return bytes;
}

// ---- digests ----

namespace {

// Runs a one-shot digest by OpenSSL name. The output buffer fits the largest digest, and `length`
// receives the real size: 32 bytes for SHA256, 16 for MD5. An algorithm that cannot be fetched
// throws like a failed computation.
QByteArray digest(const char *name, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name, nullptr), EVP_MD_free);
    if (!md || EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, md.get(), nullptr) != 1)
        throw std::runtime_error("digest failed");
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(length));
}

} // namespace

QByteArray sha256(const QByteArray &data)
{
    return digest("SHA256", data);
}

QByteArray md5(const QByteArray &data)
{
    return digest("MD5", data);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
    if (!mac)
        throw std::runtime_error("HMAC unavailable");
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    char digestName[] = "SHA256";
    // The length 0 tells OpenSSL to measure the string itself. The parameters only point at
    // digestName, so it must outlive the init call.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                 OSSL_PARAM_construct_end()};
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // HMAC accepts an empty key; OpenSSL wants a non-null pointer for it.
    static const unsigned char emptyKey[1] = {0};
    const auto *keyData = key.isEmpty() ? emptyKey : reinterpret_cast<const unsigned char *>(key.constData());
    if (!context || EVP_MAC_init(context.get(), keyData, static_cast<size_t>(key.size()), params) != 1 ||
        EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<size_t>(data.size())) != 1 ||
        EVP_MAC_final(context.get(), out, &length, sizeof out) != 1)
        throw std::runtime_error("HMAC failed");
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(length));
}

SecureBytes hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, int length)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf)
        throw std::runtime_error("HKDF unavailable");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    char digestName[] = "SHA256";
    QByteArray keyCopy = inputKey, saltCopy = salt, infoCopy = info;
    // The copy still shares the caller's storage here; it needs its own bytes because it is wiped
    // below and inputKey must stay intact.
    keyCopy.detach();
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, keyCopy.data(), static_cast<size_t>(keyCopy.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), static_cast<size_t>(saltCopy.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), static_cast<size_t>(infoCopy.size())),
        OSSL_PARAM_construct_end()};
    QByteArray out(length, Qt::Uninitialized);
    const int status = context ? EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char *>(out.data()),
                                                static_cast<size_t>(length), params)
                               : 0;
    // Wiped before the status is looked at, so the key copy is erased on success and failure
    // alike. Salt and info are not treated as secret.
    wipe(keyCopy);
    if (status != 1) {
        // A failed derivation may have left partial key bytes in the output.
        wipe(out);
        throw std::runtime_error("HKDF failed");
    }
    return SecureBytes(std::move(out));
}

QString hex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

} // namespace lumetra::crypto
