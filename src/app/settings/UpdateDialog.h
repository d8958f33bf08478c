#pragma once
// The dialogs of update checks: the announcement of a newer version (with a link to its release
// notes; there is nothing to install from here, the package manager does that), and, for a check
// the user asked for, "up to date" and failure messages. GUI thread only.
#include "platform/updates/SoftwareUpdater.h"

#include <QDialog>

class QLabel;

namespace lumetra {

class UpdateDialog : public QDialog {
    Q_OBJECT

public:
    UpdateDialog(const UpdateFeedEntry &entry, const QString &currentVersion, QWidget *parent = nullptr);

    QLabel *releaseNotesLink() const { return m_releaseNotes; } // nullptr without release notes

private:
    QLabel *m_releaseNotes = nullptr;
};

// Shows what a check found: a newer version in the one update dialog (raised when already open),
// otherwise a message box for checks the user asked for.
void presentUpdateCheckResult(const UpdateCheckResult &result);

} // namespace lumetra
