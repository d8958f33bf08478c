#include "app/access/AuthenticationPromptDialog.h"

#include <QCoreApplication>
#include <QDialog>

namespace lumetra {

bool queueOnGuiThread(std::function<void()> step)
{
    // The application object lives on the GUI thread; a queued call to it runs in its event loop.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    QMetaObject::invokeMethod(application, std::move(step), Qt::QueuedConnection);
    return true;
}

void presentPromptDialog(QDialog *dialog, std::function<void(bool accepted)> answer)
{
    // Above the floating panel, and nothing else of ours takes input meanwhile.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, dialog](int result) {
        answer(result == QDialog::Accepted);
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer = std::move(answer)] { answer(false); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace lumetra
