#pragma once
// The small window shown while the fingerprint reader waits for a finger: the reason, "Touch the
// fingerprint reader.", "Use Password…" (accepts: the caller asks for the password instead) and
// Cancel (rejects, as do Escape and closing the window). It only shows the cue; DialogFingerprintPrompt
// decides what the buttons mean. GUI thread only.
#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QPushButton;

namespace lumetra {

class FingerprintCueDialog : public QDialog {
    Q_OBJECT

public:
    explicit FingerprintCueDialog(const QString &reason, QWidget *parent = nullptr);

    QPushButton *usePasswordButton() const { return m_usePassword; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLabel *m_reason;
    QLabel *m_cue;
    QDialogButtonBox *m_buttons;
    QPushButton *m_usePassword;
    QPushButton *m_cancel;
};

} // namespace lumetra
