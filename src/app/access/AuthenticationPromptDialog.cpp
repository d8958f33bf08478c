#include "app/access/AuthenticationPromptDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QWidget>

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
        // Hidden now: the window it is transient for (the panel) takes the keyboard back at once,
        // so that a key pressed right after the prompt went reaches it rather than the window the
        // window manager would otherwise pick meanwhile.
        if (QWidget *parent = dialog->parentWidget(); parent && parent->window()->isVisible())
            parent->window()->activateWindow();
        answer(result == QDialog::Accepted);
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer = std::move(answer)] { answer(false); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace lumetra
