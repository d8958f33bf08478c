#pragma once
// The small dialog that asks for the login password: the lock symbol, whose password it wants
// ("Enter the login password of %1", the account running us), the title line of the item being
// unlocked when one is known, the reason, a password field, Cancel and OK. A dialog to the window
// manager: a title and a close button, no minimize or maximize. It only collects the text;
// DialogPasswordPrompt decides what happens with it. OK (or Return) does not close it: it reports
// passwordEntered() and waits, the field read-only and OK disabled, until it is closed or told to
// try again ("Sorry, try again." under the emptied field). GUI thread only.
#include "platform/crypto/Crypto.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QDialogButtonBox;

namespace lumetra {

class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    // `subject`: the title line of the item being unlocked; empty when none is known.
    explicit PasswordDialog(const QString &reason, QWidget *parent = nullptr, const QString &subject = QString());
    ~PasswordDialog() override;

    // Hands the typed password over as UTF-8 and wipes the field's text in place, so the
    // characters do not linger in freed memory.
    crypto::SecureBytes takePassword();

    QLineEdit *passwordField() const { return m_field; }
    QLabel *headingLabel() const { return m_heading; }
    QLabel *subjectLabel() const { return m_subject; }
    QLabel *reasonLabel() const { return m_reason; }
    // The account whose password is asked for.
    static QString accountName();
    QDialogButtonBox *buttons() const { return m_buttons; }
    // "Sorry, try again.", shown after a wrong password.
    QLabel *retryLabel() const { return m_retry; }

    // The password just entered was wrong: says so under the field and takes the next one.
    void tryAgain();
    // Whether an entered password waits for its check.
    bool isChecking() const { return m_checking; }

Q_SIGNALS:
    // OK or Return: the password waits in the field for takePassword().
    void passwordEntered();

private:
    void submit();
    void wipeField();

    QLabel *m_heading;
    QLabel *m_subject;
    QLabel *m_reason;
    QLineEdit *m_field;
    QLabel *m_retry;
    QDialogButtonBox *m_buttons;
    bool m_checking = false;
};

} // namespace lumetra
