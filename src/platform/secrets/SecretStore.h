#pragma once
// A small keyring of generic-password items selected by service and account: the interface the
// database key is written against, its errors, and an in-memory implementation for stores that must
// not touch the user's keyring. Implementations are thread-safe.
#include "platform/crypto/Crypto.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace lumetra {

// Selects one item: what the keyring calls its attributes.
struct SecretItemAttributes {
    QString service;
    QString account;

    bool operator==(const SecretItemAttributes &) const = default;
};

// A keyring call failed for another reason than a missing item. `code` is the keyring's own error
// code (a GLib error code for the Secret Service) or `lockedCode`; `domain` and `message` are for
// logs only.
class SecretStoreError : public std::exception {
public:
    // The item exists (or the collection it would go to does) but stays locked: its unlock was
    // refused, cancelled or could not be asked for. Never a code the keyring itself reports.
    static constexpr std::int32_t lockedCode = -2;

    SecretStoreError(std::int32_t code, QString domain, QString message);
    bool isLocked() const noexcept { return m_code == lockedCode; }
    std::int32_t code() const noexcept { return m_code; }
    QString domain() const { return m_domain; }
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::int32_t m_code;
    QString m_domain;
    QString m_message;
    std::string m_what;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's value, or nothing when no item matches. A matching item that stays locked is not
    // "nothing": it throws SecretStoreError with `lockedCode`. Throws SecretStoreError.
    virtual std::optional<crypto::SecureBytes> lookup(const SecretItemAttributes &attributes) = 0;
    // Adds an item unless one matches already. Returns false, leaving the stored item as it is, when
    // one exists. Throws SecretStoreError.
    virtual bool add(const SecretItemAttributes &attributes, const QString &label,
                     const crypto::SecureBytes &value) = 0;
    // Sets the value of the matching item, making it when there is none. Throws SecretStoreError.
    virtual void update(const SecretItemAttributes &attributes, const QString &label,
                        const crypto::SecureBytes &value) = 0;
    // Removes every matching item; false when there was none. Throws SecretStoreError.
    virtual bool remove(const SecretItemAttributes &attributes) = 0;
};

// Items kept in this process only: the store of throwaway databases and of benchmarks, which must
// not touch the user's keyring.
class InMemorySecretStore final : public SecretStore {
public:
    std::optional<crypto::SecureBytes> lookup(const SecretItemAttributes &attributes) override;
    bool add(const SecretItemAttributes &attributes, const QString &label, const crypto::SecureBytes &value) override;
    void update(const SecretItemAttributes &attributes, const QString &label,
                const crypto::SecureBytes &value) override;
    bool remove(const SecretItemAttributes &attributes) override;

private:
    std::mutex m_mutex;
    QMap<QPair<QString, QString>, crypto::SecureBytes> m_items;
};

} // namespace lumetra
