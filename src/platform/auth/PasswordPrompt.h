#pragma once
// The small prompt that asks the user for their login password before it is checked. The interface
// supplies it (a dialog); tests supply a fake. ask() and the functions it returns may be called from
// any thread; an implementation that shows windows moves to its own thread itself.
//
// One prompt serves every attempt of one evaluation: after a wrong password the asker calls
// `tryAgain`, and the same prompt says so ("Sorry, try again.", the field cleared) and waits for the
// next password, so the user's retyping never lands in another window.
#include "platform/crypto/Crypto.h"

#include <QString>
#include <functional>
#include <optional>

namespace lumetra {

class PasswordPrompt {
public:
    // The typed password as UTF-8 (wiped when the last copy goes), or nothing when the user
    // dismissed the prompt or it was closed. Called once per attempt.
    using Reply = std::function<void(std::optional<crypto::SecureBytes> password)>;
    // Closes the prompt if it is still open; a reply still due then becomes nothing. Callable from
    // any thread, any number of times, also after the reply.
    using Close = std::function<void()>;
    // Tells the user the last password was wrong and asks again in the same prompt: `reply` is
    // called once more. Only after a reply with a password; a prompt dismissed or closed meanwhile
    // replies nothing at once.
    using TryAgain = std::function<void()>;

    struct Asked {
        Close close;
        TryAgain tryAgain;
    };

    virtual ~PasswordPrompt();

    // Opens a prompt showing `reason` and returns at once. `reply` is called exactly once for the
    // first attempt, on any thread, possibly before ask() returns; the prompt stays open after a
    // reply with a password until the asker closes it or asks again.
    virtual Asked ask(const QString &reason, Reply reply) = 0;
};

} // namespace lumetra
