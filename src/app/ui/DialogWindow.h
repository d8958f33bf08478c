#pragma once
// Dialogs and alerts as the window manager should treat them: a dialog window with a title and a
// close button, no minimise or maximise button. And mnemonics for the buttons of a message box that
// answer only with Alt: a message box clicks a button when the first key of the button's shortcut
// is typed without a modifier, so a plain "d" would press "&Delete". GUI thread only.
#include <QString>
#include <Qt>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace lumetra::ui {

// The window flags of a dialog without minimise and maximise buttons.
inline constexpr Qt::WindowFlags dialogWindowFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Asks the window manager for a dialog without minimise and maximise buttons; `window` keeps its
// parent (the window it is placed over and modal to) and its modality. Call it after
// setWindowModality: a message box made window-modal replaces its flags with a sheet's.
void useDialogFlags(QWidget *window);

// Qt sizes a message box to its title, so a message wraps after two or three words: the informative
// text gets room for a line of a sentence. Call it once the informative text is set.
void widenMessage(QMessageBox *box);

// Shows `text` with its mnemonic ("&Save" underlines S) on a button of `box`; Alt with that letter
// clicks the button while it is enabled, the letter alone does nothing.
void setMnemonicText(QMessageBox *box, QAbstractButton *button, const QString &text);

} // namespace lumetra::ui
