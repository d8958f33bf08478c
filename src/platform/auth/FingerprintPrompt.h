#pragma once
// The cue shown while an evaluation waits for a fingerprint: the reason, that the reader wants a
// touch, a way to use the login password instead and a way to cancel. The interface supplies it
// (a dialog); tests supply a fake. show() and the close function it returns may be called from any
// thread; an implementation that shows windows moves to its own thread itself.
#include <QString>
#include <functional>

namespace lumetra {

class FingerprintPrompt {
public:
    enum class Choice {
        usePassword, // end the fingerprint scan and ask for the password instead
        cancel,      // the user gives up
    };
    // The user's choice: at most once, on any thread, possibly after the prompt was closed (the
    // evaluation then ignores it). Nothing is replied when the caller closes the prompt.
    using Reply = std::function<void(Choice choice)>;
    // Closes the cue if it is still open. Callable from any thread, any number of times.
    using Close = std::function<void()>;

    virtual ~FingerprintPrompt();

    // Opens the cue showing `reason` and returns at once.
    virtual Close show(const QString &reason, Reply reply) = 0;
};

} // namespace lumetra
