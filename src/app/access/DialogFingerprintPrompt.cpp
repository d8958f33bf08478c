#include "app/access/DialogFingerprintPrompt.h"

#include "app/access/FingerprintCueDialog.h"

#include "app/access/AuthenticationPromptDialog.h"
#include "app/access/AuthenticationPromptParent.h"

#include <QPointer>
#include <mutex>

namespace lumetra {

namespace {

// One cue: shared by the dialog's handler on the GUI thread and the close function.
struct CueState {
    std::mutex mutex;
    bool closed = false; // by the caller: no reply then
    FingerprintPrompt::Reply reply;
    QPointer<FingerprintCueDialog> dialog; // GUI thread only

    void finish(FingerprintPrompt::Choice choice)
    {
        FingerprintPrompt::Reply target;
        {
            std::lock_guard lock(mutex);
            if (closed || !reply)
                return;
            target = std::move(reply);
            reply = nullptr;
        }
        target(choice);
    }

    bool isClosed()
    {
        std::lock_guard lock(mutex);
        return closed;
    }
};

void showCue(const std::shared_ptr<CueState> &state, const QString &reason)
{
    if (state->isClosed())
        return;
    // Transient for the window that asks, when it said which (the panel).
    auto *dialog = new FingerprintCueDialog(reason, authenticationPromptParent());
    state->dialog = dialog;
    presentPromptDialog(dialog, [state](bool accepted) {
        state->finish(accepted ? FingerprintPrompt::Choice::usePassword : FingerprintPrompt::Choice::cancel);
    });
}

} // namespace

FingerprintPrompt::Close DialogFingerprintPrompt::show(const QString &reason, Reply reply)
{
    auto state = std::make_shared<CueState>();
    state->reply = std::move(reply);
    if (!queueOnGuiThread([state, reason] { showCue(state, reason); }))
        return {};
    return [state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            state->closed = true;
            state->reply = nullptr;
        }
        queueOnGuiThread([state] {
            if (state->dialog)
                state->dialog->reject();
        });
    };
}

} // namespace lumetra
