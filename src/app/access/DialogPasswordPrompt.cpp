#include "app/access/DialogPasswordPrompt.h"

#include "app/access/PasswordDialog.h"

#include "app/access/AuthenticationPromptDialog.h"
#include "app/access/AuthenticationPromptParent.h"

#include <QPointer>
#include <mutex>

namespace lumetra {

namespace {

// One prompt: shared by the dialog's handlers on the GUI thread and the close function.
struct PromptState {
    std::mutex mutex;
    bool closed = false;
    bool replied = false;
    PasswordPrompt::Reply reply;
    QPointer<PasswordDialog> dialog; // GUI thread only

    void finish(std::optional<crypto::SecureBytes> password)
    {
        PasswordPrompt::Reply target;
        {
            std::lock_guard lock(mutex);
            if (replied)
                return;
            replied = true;
            target = std::move(reply);
        }
        target(std::move(password));
    }

    bool isClosed()
    {
        std::lock_guard lock(mutex);
        return closed;
    }
};

void show(const std::shared_ptr<PromptState> &state, const QString &reason)
{
    if (state->isClosed()) {
        state->finish(std::nullopt);
        return;
    }
    // Transient for the window that asks, when it said which (the panel).
    auto *dialog = new PasswordDialog(reason, authenticationPromptParent(), authenticationPromptSubject());
    state->dialog = dialog;
    presentPromptDialog(dialog, [state, dialog](bool accepted) {
        if (accepted)
            state->finish(dialog->takePassword());
        else
            state->finish(std::nullopt);
    });
}

} // namespace

PasswordPrompt::Close DialogPasswordPrompt::ask(const QString &reason, Reply reply)
{
    auto state = std::make_shared<PromptState>();
    state->reply = std::move(reply);
    if (!queueOnGuiThread([state, reason] { show(state, reason); })) {
        state->finish(std::nullopt);
        return {};
    }
    return [state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            state->closed = true;
        }
        queueOnGuiThread([state] {
            if (state->dialog)
                state->dialog->reject();
            else
                state->finish(std::nullopt);
        });
    };
}

} // namespace lumetra
