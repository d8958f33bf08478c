#include "app/access/DialogPasswordPrompt.h"

#include "app/access/PasswordDialog.h"

#include "app/access/AuthenticationPromptParent.h"

#include <QCoreApplication>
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
    auto *dialog = new PasswordDialog(reason, authenticationPromptParent());
    // Above the floating panel, and nothing else of ours takes input meanwhile.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setWindowModality(Qt::ApplicationModal);
    state->dialog = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [state, dialog](int result) {
        if (result == QDialog::Accepted)
            state->finish(dialog->takePassword());
        else
            state->finish(std::nullopt);
        dialog->deleteLater();
    });
    // A dialog that goes with its parent window before it finished counts as dismissed.
    QObject::connect(dialog, &QObject::destroyed, [state] { state->finish(std::nullopt); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

PasswordPrompt::Close DialogPasswordPrompt::ask(const QString &reason, Reply reply)
{
    auto state = std::make_shared<PromptState>();
    state->reply = std::move(reply);
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        state->finish(std::nullopt);
        return {};
    }
    QMetaObject::invokeMethod(
        application, [state, reason] { show(state, reason); }, Qt::QueuedConnection);
    return [state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
            state->closed = true;
        }
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [state] {
                if (state->dialog)
                    state->dialog->reject();
                else
                    state->finish(std::nullopt);
            },
            Qt::QueuedConnection);
    };
}

} // namespace lumetra
