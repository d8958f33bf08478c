#pragma once
// The application's password prompt: each ask() shows a PasswordDialog on the GUI thread and
// replies with what the user typed (OK) or nothing (Cancel, closing the window, or the caller
// closing the prompt). ask() and its close function may be called from any thread.
#include "platform/auth/PasswordPrompt.h"

namespace lumetra {

class DialogPasswordPrompt : public PasswordPrompt {
public:
    Close ask(const QString &reason, Reply reply) override;
};

} // namespace lumetra
