#pragma once
// A keyring in memory whose failures a test scripts, and the in-memory database key kept in one.
// `setFailure` makes every call throw that code until it is cleared; `setBeforeAdd` runs once, just
// before an add looks for a duplicate, so a test can place a competing item at exactly that moment.
// Thread-safe.
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/secrets/SecretStore.h"

#include <QPair>
#include <QSet>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumetra::test {

class ScriptedSecretStore final : public SecretStore {
public:
    std::optional<crypto::SecureBytes> lookup(const SecretItemAttributes &attributes) override;
    bool add(const SecretItemAttributes &attributes, const QString &label, const crypto::SecureBytes &value) override;
    void update(const SecretItemAttributes &attributes, const QString &label,
                const crypto::SecureBytes &value) override;
    bool remove(const SecretItemAttributes &attributes) override;

    void setFailure(std::optional<std::int32_t> code);
    // The hook is given this store; what it stores there is in place when the add goes on.
    void setBeforeAdd(std::function<void(SecretStore &)> hook);
    int itemCount() const;

private:
    void throwIfFailing() const;

    // Recursive: the before-add hook calls back into the store from inside `add`.
    mutable std::recursive_mutex m_mutex;
    InMemorySecretStore m_items;
    QSet<QPair<QString, QString>> m_stored;
    std::optional<std::int32_t> m_failure;
    std::function<void(SecretStore &)> m_beforeAdd;
};

// InMemoryDatabaseKeyProvider over a ScriptedSecretStore, which `secrets()` reaches to script
// failures.
class ScriptedKeyProvider : public InMemoryDatabaseKeyProvider {
public:
    explicit ScriptedKeyProvider(QString account = QStringLiteral("clipboard.db"))
        : ScriptedKeyProvider(std::move(account), std::make_shared<ScriptedSecretStore>())
    {}

    ScriptedSecretStore &secrets() const { return *m_secrets; }

private:
    ScriptedKeyProvider(QString account, std::shared_ptr<ScriptedSecretStore> secrets)
        : InMemoryDatabaseKeyProvider(std::move(account), secrets), m_secrets(std::move(secrets))
    {}

    std::shared_ptr<ScriptedSecretStore> m_secrets;
};

} // namespace lumetra::test
