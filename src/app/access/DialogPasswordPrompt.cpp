#include "app/access/DialogPasswordPrompt.h"

#include "app/access/PasswordDialog.h"

#include "app/access/AuthenticationPromptDialog.h"
#include "app/access/AuthenticationPromptParent.h"

#include <QPointer>
#include <mutex>

namespace lumetra {

namespace {

// One prompt: shared by the dialog's handlers on the GUI thread and the asker's functions.
struct PromptState {
    std::mutex mutex;
    bool closed = false; // the asker closed the prompt
    bool pending = true; // an attempt waits for its reply
    PasswordPrompt::Reply reply;
    QPointer<PasswordDialog> dialog; // GUI thread only
    bool ended = false;              // GUI thread only: the dialog finished

    // Replies to the attempt that waits, if one does.
    void answer(std::optional<crypto::SecureBytes> password)
    {
        PasswordPrompt::Reply target;
        {
            std::lock_guard lock(mutex);
            if (!pending)
                return;
            pending = false;
            target = reply;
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
        state->answer(std::nullopt);
        return;
    }
    // Transient for the window that asks, when it said which (the panel).
    auto *dialog = new PasswordDialog(reason, authenticationPromptParent(), authenticationPromptSubject());
    state->dialog = dialog;
    QObject::connect(dialog, &PasswordDialog::passwordEntered, dialog,
                     [state, dialog] { state->answer(dialog->takePassword()); });
    presentPromptDialog(dialog, [state](bool) {
        state->ended = true;
        state->answer(std::nullopt);
    });
}

} // namespace

PasswordPrompt::Asked DialogPasswordPrompt::ask(const QString &reason, Reply reply)
{
    auto state = std::make_shared<PromptState>();
    state->reply = std::move(reply);
    if (!queueOnGuiThread([state, reason] { show(state, reason); })) {
        state->answer(std::nullopt);
        return {};
    }
    Asked asked;
    asked.close = [state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            state->closed = true;
        }
        queueOnGuiThread([state] {
            if (state->dialog && !state->ended)
                state->dialog->reject();
            else
                state->answer(std::nullopt);
        });
    };
    asked.tryAgain = [state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->pending)
                return;
            state->pending = true;
        }
        const bool queued = queueOnGuiThread([state] {
            if (state->dialog && !state->ended && !state->isClosed())
                state->dialog->tryAgain();
            else
                state->answer(std::nullopt);
        });
        if (!queued)
            state->answer(std::nullopt);
    };
    return asked;
}

} // namespace lumetra
