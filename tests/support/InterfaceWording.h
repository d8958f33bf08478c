#pragma once
// The words of another system's interface that a person on the Linux desktop must never read:
// "Accessibility" (a permission there is nothing to grant here), "Grant", "⌘", "macOS" and "System
// Settings". Shared by the wording tests and the screenshot tool, which checks every widget it
// draws. GUI thread for the widget walks.
#include <QString>
#include <QStringList>

class QWidget;

namespace lumetra::test {

// The words named above that `text` holds (whole words, case as written).
QStringList foreignWordsIn(const QString &text);

// Every text of `widget` and the widgets and actions below it that a person can read or hear:
// window titles, labels, buttons, fields and their placeholders, combo box items, tool tips,
// accessible names and descriptions, status tips and "What's This", and action texts. Hidden
// widgets count too: they are shown in some state.
QStringList interfaceTexts(const QWidget *widget);

// The texts of `widget` (as above) that hold a foreign word.
QStringList foreignTexts(const QWidget *widget);

} // namespace lumetra::test
