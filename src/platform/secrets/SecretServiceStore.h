#pragma once
// Generic-password items in the user's Secret Service keyring (gnome-keyring, KWallet) through
// libsecret's binary API, in the default (login) collection. Every call blocks its thread, so it
// refuses the GUI thread, and gives up after a timeout because an unlock prompt can wait for ever.
// Thread-safe: each call runs its own GLib main context on the calling thread.
#include "platform/secrets/SecretStore.h"

#include <chrono>

namespace lumetra {

class SecretServiceStore final : public SecretStore {
public:
    // Long enough to type a keyring password into an unlock prompt.
    static constexpr std::chrono::milliseconds defaultTimeout{30'000};
    // How long a cancelled call may take to wind up before it is left behind.
    static constexpr std::chrono::milliseconds cancellationGrace{2'000};

    explicit SecretServiceStore(std::chrono::milliseconds timeout = defaultTimeout);

    // A matching item that stays locked (the unlock prompt cancelled, refused or not shown) throws
    // SecretStoreError::lockedCode instead of answering nothing.
    std::optional<crypto::SecureBytes> lookup(const SecretItemAttributes &attributes) override;
    // The Secret Service has no add-if-absent call: the item is looked up first and stored only when
    // none exists. Callers hold the database lease, so no other copy of the program races the add.
    bool add(const SecretItemAttributes &attributes, const QString &label, const crypto::SecureBytes &value) override;
    void update(const SecretItemAttributes &attributes, const QString &label,
                const crypto::SecureBytes &value) override;
    bool remove(const SecretItemAttributes &attributes) override;

    // The error code reported when a call did not finish in time (GLib's G_IO_ERROR_TIMED_OUT).
    static std::int32_t timedOutCode();

private:
    // Whether any item matches, locked or not, without unlocking anything.
    bool anyMatchingItem(const SecretItemAttributes &attributes) const;

    std::chrono::milliseconds m_timeout;
};

} // namespace lumetra
