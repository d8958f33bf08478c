/*
 * Loads, creates and replaces the database key through a SecretStore, turning store failures into
 * ClipboardStorageError. loadKey is the usual way in; it falls to createKey when nothing is
 * stored, and loadKeyReplacingInvalid builds on it to overwrite a value of the wrong length. The
 * in-memory provider hands its calls to a ClipboardDatabaseKey over a store they share, so both
 * follow the same rules.
 */
#include "core/store/ClipboardDatabaseKey.h"

#include "core/store/ClipboardStorageError.h"
#include "platform/secrets/SecretServiceStore.h"
#include "platform/secrets/SecretStore.h"

#include <stdexcept>

namespace lumetra {

const QString ClipboardDatabaseKey::service = QStringLiteral("com.lumetra.mac.database");

namespace {
// Passed along on writes only; lookups go by service and account.
const QString itemLabel = QStringLiteral("Lumetra clipboard history key");

// The keyring's failure becomes the keychain case with its code; the code is all the user-facing
// error keeps, so the details go to nowhere else.
[[noreturn]] void throwKeychain(const SecretStoreError &error)
{
    throw ClipboardStorageError::keychain(error.code());
}
} // namespace

ClipboardDatabaseKey::ClipboardDatabaseKey(QString account)
    : ClipboardDatabaseKey(std::move(account), std::make_shared<SecretServiceStore>())
{}

ClipboardDatabaseKey::ClipboardDatabaseKey(QString account, std::shared_ptr<SecretStore> secrets)
    : m_account(std::move(account)), m_secrets(std::move(secrets))
{}

crypto::SecureBytes ClipboardDatabaseKey::loadKey(bool creatingIfMissing) const
{
    std::optional<crypto::SecureBytes> stored;
    try {
        stored = m_secrets->lookup({service, m_account});
    } catch (const SecretStoreError &error) {
        throwKeychain(error);
    }
    if (!stored) {
        if (!creatingIfMissing)
            throw ClipboardStorageError::keyMissing();
        return createKey();
    }
    // A value of the wrong length is reported and left in place; only loadKeyReplacingInvalid
    // writes over it.
    if (stored->size() != keyLength)
        throw ClipboardStorageError::invalidKey();
    return std::move(*stored);
}

crypto::SecureBytes ClipboardDatabaseKey::createKey() const
{
    crypto::SecureBytes key;
    try {
        key = crypto::SecureBytes(crypto::randomBytes(keyLength));
    } catch (const std::runtime_error &) {
        // The generator has no status code of its own; -1 marks "no random bytes".
        throw ClipboardStorageError::keychain(-1);
    }
    bool added = false;
    try {
        added = m_secrets->add({service, m_account}, itemLabel, key);
    } catch (const SecretStoreError &error) {
        throwKeychain(error);
    }
    if (added)
        return key;
    // Another item appeared meanwhile: the stored item wins and the new key is dropped.
    key.clear();
    // Passing false keeps loadKey and createKey from calling each other in turn. If the other item
    // has vanished again, the caller gets keyMissing.
    return loadKey(false);
}

crypto::SecureBytes ClipboardDatabaseKey::loadKeyReplacingInvalid() const
{
    try {
        return loadKey(true);
    } catch (const ClipboardStorageError &error) {
        // Only a wrong length leads on to replacement. A keyring failure is passed on, because
        // overwriting then could destroy a good key.
        if (error.kind() != ClipboardStorageError::Case::invalidKey)
            throw;
    }
    crypto::SecureBytes key;
    try {
        key = crypto::SecureBytes(crypto::randomBytes(keyLength));
    } catch (const std::runtime_error &) {
        throw ClipboardStorageError::keychain(-1);
    }
    try {
        // This has to be update: add leaves an existing item as it is. The key is returned only
        // once the write has gone through without an error.
        m_secrets->update({service, m_account}, itemLabel, key);
    } catch (const SecretStoreError &error) {
        throwKeychain(error);
    }
    return key;
}

InMemoryDatabaseKeyProvider::InMemoryDatabaseKeyProvider(QString account)
    : InMemoryDatabaseKeyProvider(std::move(account), std::make_shared<InMemorySecretStore>())
{}

// m_secrets is declared before m_key and so is ready when m_key copies the pointer; `secrets` has
// been moved from by then. Sharing one store lets loadKey see what setStoredKey placed.
InMemoryDatabaseKeyProvider::InMemoryDatabaseKeyProvider(QString account, std::shared_ptr<SecretStore> secrets)
    : m_secrets(std::move(secrets)), m_key(std::move(account), m_secrets)
{}

crypto::SecureBytes InMemoryDatabaseKeyProvider::loadKey(bool creatingIfMissing) const
{
    return m_key.loadKey(creatingIfMissing);
}

crypto::SecureBytes InMemoryDatabaseKeyProvider::loadKeyReplacingInvalid() const
{
    return m_key.loadKeyReplacingInvalid();
}

// Skips the length check, so a 5-byte value is returned here where loadKey would throw invalidKey.
std::optional<crypto::SecureBytes> InMemoryDatabaseKeyProvider::storedKey() const
{
    return m_secrets->lookup({ClipboardDatabaseKey::service, m_key.account()});
}

// Writes a value of any length unchecked, which lets a caller set up the invalidKey case; passing
// nothing removes the item and so sets up keyMissing.
void InMemoryDatabaseKeyProvider::setStoredKey(const std::optional<crypto::SecureBytes> &key)
{
    if (key)
        m_secrets->update({ClipboardDatabaseKey::service, m_key.account()}, QString(), *key);
    else
        m_secrets->remove({ClipboardDatabaseKey::service, m_key.account()});
}

} // namespace lumetra
