#pragma once
// The database key as the open store sees it: while the store holds its lease, the key that opened
// the database is kept here in wiped memory and answers every load, so resource files are read and
// written without a keyring call each; otherwise every load goes to the key's own source.
// Thread-safe: one mutex guards the held key.
#include "core/store/ClipboardDatabaseKey.h"

#include <memory>
#include <mutex>
#include <optional>

namespace lumetra {

class HeldDatabaseKey : public ClipboardDatabaseKeyProviding {
public:
    explicit HeldDatabaseKey(std::shared_ptr<ClipboardDatabaseKeyProviding> source);

    const std::shared_ptr<ClipboardDatabaseKeyProviding> &source() const { return m_source; }

    // The held key when there is one (no key is made then, whatever `creatingIfMissing` says: the
    // database exists); otherwise the source's answer.
    crypto::SecureBytes loadKey(bool creatingIfMissing) const override;
    // Only a reset asks for this, and a reset runs with nothing held: always the source's answer.
    crypto::SecureBytes loadKeyReplacingInvalid() const override;

    // Keeps `key` until `release`; the previous held key, if any, is wiped.
    void hold(crypto::SecureBytes key);
    // Wipes the held key; later loads go to the source again.
    void release();
    bool isHeld() const;

private:
    std::shared_ptr<ClipboardDatabaseKeyProviding> m_source;
    mutable std::mutex m_mutex;
    std::optional<crypto::SecureBytes> m_held;
};

} // namespace lumetra
