#pragma once
// The folder chooser of the save-copy-and-reset recovery: one folder, new folders allowed, titled
// "Save Storage Copy" with its message and the confirming button "Save Copy & Reset".
//
// Threading: GUI thread only.
#include <QCoro/QCoroTask>
#include <QUrl>
#include <optional>

class QFileDialog;

namespace lumetra {

// The dialog, not shown: window-modal on `parent` when given, else free-standing. Deletes itself
// once closed.
QFileDialog *makeStorageCopyDirectoryDialog(QWidget *parent);
// Opens the dialog on the active window (free-standing without one) without blocking, and yields
// the chosen folder once it closes; nothing when it was dismissed.
QCoro::Task<std::optional<QUrl>> chooseStorageCopyDirectory();

} // namespace lumetra
