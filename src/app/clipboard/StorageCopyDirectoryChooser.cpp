/*
 * Asks for the folder of the storage copy: one function builds the configured dialog, the other
 * opens it and suspends until the dialog reports its result. Dismissal, a lost dialog and an empty
 * selection all yield nothing, so a caller gets either one folder or no value.
 */
#include "app/clipboard/StorageCopyDirectoryChooser.h"

#include "app/ui/InterfaceStrings.h"
#include "platform/support/SignalWait.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace lumetra {

QFileDialog *makeStorageCopyDirectoryDialog(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, strings::text("Save Storage Copy"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The desktop's chooser where the platform offers one (the portal, GTK, KDE); the message
    // stands in Qt's own dialog, the only one that takes widgets.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, strings::text("Save Copy & Reset"));
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    auto *message = new QLabel(strings::text("Choose where to save a copy before resetting history and snippets."));
    message->setObjectName(QStringLiteral("storageCopyMessage"));
    message->setWordWrap(true);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

QCoro::Task<std::optional<QUrl>> chooseStorageCopyDirectory()
{
    // The dialog deletes itself on close and can go with its parent during the wait, so the
    // pointer is guarded and checked before the selection is read.
    const QPointer<QFileDialog> dialog = makeStorageCopyDirectoryDialog(QApplication::activeWindow());
    dialog->open();
    const std::optional<int> result = co_await waitForSignal(dialog.data(), &QFileDialog::finished);
    // An absent `result` is unequal to Accepted too, so a wait without a value counts as
    // dismissed.
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    const QList<QUrl> chosen = dialog->selectedUrls();
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace lumetra
