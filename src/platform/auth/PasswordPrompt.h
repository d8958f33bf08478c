#pragma once
// The small prompt that asks the user for their login password before it is checked. The interface
// supplies it (a dialog); tests supply a fake. ask() and the close function it returns may be called
// from any thread; an implementation that shows windows moves to its own thread itself.
#include "platform/crypto/Crypto.h"

#include <QString>
#include <functional>
#include <optional>

namespace lumetra {

class PasswordPrompt {
public:
    // The typed password as UTF-8 (wiped when the last copy goes), or nothing when the user
    // dismissed the prompt or it was closed.
    using Reply = std::function<void(std::optional<crypto::SecureBytes> password)>;
    // Closes the prompt if it is still open; its reply then becomes nothing. Callable from any
    // thread, any number of times, also after the reply.
    using Close = std::function<void()>;

    virtual ~PasswordPrompt();

    // Opens a prompt showing `reason` and returns at once. `reply` is called exactly once, on any
    // thread, possibly before ask() returns.
    virtual Close ask(const QString &reason, Reply reply) = 0;
};

} // namespace lumetra
