#pragma once
// The application's password prompt: each ask() shows a PasswordDialog on the GUI thread and
// replies with what the user typed (OK) or nothing (Cancel, closing the window, or the caller
// closing the prompt). After a password the dialog stays open until the caller closes it or asks
// again, which shows "Sorry, try again." in the same dialog. ask() and the functions it returns may
// be called from any thread.
#include "platform/auth/PasswordPrompt.h"

namespace lumetra {

class DialogPasswordPrompt : public PasswordPrompt {
public:
    Asked ask(const QString &reason, Reply reply) override;
};

} // namespace lumetra
