#include "app/ui/DialogWindow.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QShortcut>

namespace lumetra::ui {

namespace {

constexpr int messageMinimumWidth = 320;

} // namespace

void useDialogFlags(QWidget *window)
{
    // Setting the flags of a shown window hides it; the flags are for a window about to be shown.
    window->setWindowFlags(dialogWindowFlags);
}

void widenMessage(QMessageBox *box)
{
    if (auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setMinimumWidth(messageMinimumWidth);
}

void setMnemonicText(QMessageBox *box, QAbstractButton *button, const QString &text)
{
    button->setText(text);
    const QKeySequence mnemonic = QKeySequence::mnemonic(text);
    // The button's own shortcut would answer the plain letter in a message box.
    button->setShortcut(QKeySequence());
    if (mnemonic.isEmpty())
        return;
    auto *shortcut = new QShortcut(mnemonic, box);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled() && button->isVisible())
            button->click();
    });
}

} // namespace lumetra::ui
