#include "app/access/DialogFingerprintPrompt.h"

#include "app/access/FingerprintCueDialog.h"

#include "app/access/AuthenticationPromptParent.h"

#include <QCoreApplication>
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
    // Above the floating panel, and nothing else of ours takes input meanwhile.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setWindowModality(Qt::ApplicationModal);
    state->dialog = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [state, dialog](int result) {
        state->finish(result == QDialog::Accepted ? FingerprintPrompt::Choice::usePassword
                                                  : FingerprintPrompt::Choice::cancel);
        dialog->deleteLater();
    });
    // A dialog that goes with its parent window before it finished counts as dismissed.
    QObject::connect(dialog, &QObject::destroyed, [state] { state->finish(FingerprintPrompt::Choice::cancel); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

FingerprintPrompt::Close DialogFingerprintPrompt::show(const QString &reason, Reply reply)
{
    auto state = std::make_shared<CueState>();
    state->reply = std::move(reply);
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return {};
    QMetaObject::invokeMethod(
        application, [state, reason] { showCue(state, reason); }, Qt::QueuedConnection);
    return [state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            state->closed = true;
            state->reply = nullptr;
        }
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [state] {
                if (state->dialog)
                    state->dialog->reject();
            },
            Qt::QueuedConnection);
    };
}

} // namespace lumetra
