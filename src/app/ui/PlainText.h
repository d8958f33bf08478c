#pragma once
// Showing text that a user or another program supplied (names, titles, paths, error descriptions)
// exactly as it is. Qt guesses the format of a label, a message box's informative text and a
// tooltip from their content (Qt::mightBeRichText), so "<b>x</b>" would show in bold and a link
// would open the browser. GUI thread only.
#include <QString>

class QLabel;
class QMessageBox;

namespace lumetra::ui {

// A tooltip that shows `text` literally: unchanged when Qt would read it as plain text, else
// escaped inside a paragraph that keeps its line breaks and spaces.
QString plainToolTip(const QString &text);

// Shows the box's text and its informative text as plain text, with no links to open. Qt applies
// the box's text format to its main text only and makes a new, format-guessing label whenever the
// informative text goes from empty to set, so call it after setting the texts.
void makePlainText(QMessageBox *box);
// Sets the informative text of a box shown as plain text.
void setPlainInformativeText(QMessageBox *box, const QString &text);

} // namespace lumetra::ui
