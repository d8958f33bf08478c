#pragma once
// The small window that asks for the login password: the reason, a password field, Cancel and OK.
// It only collects the text; DialogPasswordPrompt decides what happens with it. GUI thread only.
#include "platform/crypto/Crypto.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QDialogButtonBox;

namespace lumetra {

class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit PasswordDialog(const QString &reason, QWidget *parent = nullptr);
    ~PasswordDialog() override;

    // Hands the typed password over as UTF-8 and wipes the field's text in place, so the
    // characters do not linger in freed memory.
    crypto::SecureBytes takePassword();

    QLineEdit *passwordField() const { return m_field; }
    QDialogButtonBox *buttons() const { return m_buttons; }

private:
    void wipeField();

    QLabel *m_reason;
    QLineEdit *m_field;
    QDialogButtonBox *m_buttons;
};

} // namespace lumetra
