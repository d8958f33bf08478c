#pragma once
// The state of the encrypted storage behind the clipboard panel, as the panel shows it: preparing,
// ready, or unavailable with a sentence and the save-copy-and-reset recovery's state.
//
// Values; any thread.
#include <QString>

#include <utility>

namespace lumetra {

// Where the save-copy-and-reset recovery stands.
enum class StorageRecovery { idle, confirming, choosingDirectory, resetting };

// Every write of the clipboard model's lifecycle notifies, equal or not.
struct ClipboardStorageLifecycle {
    enum class Kind { unavailable, preparing, ready };
    Kind kind = Kind::preparing;
    // While unavailable: the sentence the panel shows.
    QString message;
    // While unavailable: the recovery's state.
    StorageRecovery recovery = StorageRecovery::idle;
    // While unavailable: whether "Save Copy & Reset" may be offered. The store refuses a reset
    // while it holds an open connection, so only a failure that came while the store had none
    // offers it; otherwise the panel offers Retry alone. Neither does a locked or unreachable
    // keyring (the key is there, Retry asks for the unlock again) nor a full disk.
    bool canReset = false;

    static ClipboardStorageLifecycle preparing() { return {}; }
    static ClipboardStorageLifecycle ready() { return {Kind::ready, {}, StorageRecovery::idle, false}; }
    static ClipboardStorageLifecycle unavailable(QString message, StorageRecovery recovery, bool canReset)
    {
        return {Kind::unavailable, std::move(message), recovery, canReset};
    }
};

} // namespace lumetra
