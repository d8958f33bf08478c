#pragma once
// The 32-byte key of the encrypted database and its resource files, kept in the user's keyring and
// nowhere else: the source interface, the keyring-backed key and an in-memory key for tests.
// Every operation blocks on the keyring and must run off the GUI thread; all are thread-safe.
#include "platform/crypto/Crypto.h"

#include <QString>
#include <memory>
#include <optional>

namespace lumetra {

class SecretStore;

class ClipboardDatabaseKeyProviding {
public:
    virtual ~ClipboardDatabaseKeyProviding() = default;
    // The stored key; when there is none and `creatingIfMissing` holds, a new key is made and stored.
    // Throws ClipboardStorageError: keyMissing, invalidKey (stored value not 32 bytes), keychain(code).
    virtual crypto::SecureBytes loadKey(bool creatingIfMissing) const = 0;
    // The stored key, a new one when there is none, and a new one written over a stored value that
    // is not 32 bytes. Only the reset uses it.
    virtual crypto::SecureBytes loadKeyReplacingInvalid() const = 0;
};

// The key as a keyring item with service "com.lumetra.mac.database" and the given account.
class ClipboardDatabaseKey : public ClipboardDatabaseKeyProviding {
public:
    static constexpr int keyLength = 32;
    static const QString service;

    // Uses the user's Secret Service keyring.
    explicit ClipboardDatabaseKey(QString account);
    ClipboardDatabaseKey(QString account, std::shared_ptr<SecretStore> secrets);

    QString account() const { return m_account; }

    crypto::SecureBytes loadKey(bool creatingIfMissing) const override;
    crypto::SecureBytes loadKeyReplacingInvalid() const override;

    bool operator==(const ClipboardDatabaseKey &other) const { return m_account == other.m_account; }

private:
    crypto::SecureBytes createKey() const;

    QString m_account;
    std::shared_ptr<SecretStore> m_secrets;
};

// A key kept in this process only, with the keyring's rules, for tests and throwaway stores: in an
// InMemorySecretStore, or in the store given (a test's store that scripts failures).
class InMemoryDatabaseKeyProvider : public ClipboardDatabaseKeyProviding {
public:
    explicit InMemoryDatabaseKeyProvider(QString account = QStringLiteral("clipboard.db"));
    InMemoryDatabaseKeyProvider(QString account, std::shared_ptr<SecretStore> secrets);

    crypto::SecureBytes loadKey(bool creatingIfMissing) const override;
    crypto::SecureBytes loadKeyReplacingInvalid() const override;

    // The stored value, if any, without the keyring's rules; and a way to place or remove one.
    std::optional<crypto::SecureBytes> storedKey() const;
    void setStoredKey(const std::optional<crypto::SecureBytes> &key);

private:
    std::shared_ptr<SecretStore> m_secrets;
    ClipboardDatabaseKey m_key;
};

} // namespace lumetra
