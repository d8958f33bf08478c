/*
 * Builds a modeless-looking password prompt and runs its cycle of entry, check and retry, without
 * checking the password itself. Accepting a password locks the input and emits a signal; the
 * receiver then collects the bytes through takePassword() and either closes the dialog or calls
 * tryAgain(), which unlocks the input for another round. m_checking marks the time between those
 * two steps and blocks a second submission. The text is overwritten when it is taken, before a
 * retry and on destruction, so the three paths share wipeField().
 */
#include "app/access/PasswordDialog.h"

#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "platform/support/LogCategories.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace lumetra {

namespace {

constexpr int kLockSymbolSize = 32;
// The widest the item's title line gets before it is shortened.
constexpr int kSubjectWidth = 360;

} // namespace

// Looks up the real user ID in the account database. If that gives no name, the number itself is
// returned, so user 1000 without an entry appears as "1000".
QString PasswordDialog::accountName()
{
    const uid_t uid = getuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no fixed limit, hence the 16384-byte fallback. The name found
    // points into this buffer, so it must be converted to a QString before the buffer goes.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // A return of 0 alone is not enough: getpwuid_r also returns 0 when no account matches, and
    // then leaves found null.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

PasswordDialog::PasswordDialog(const QString &reason, QWidget *parent, const QString &subject)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_heading(new QLabel(strings::text("Enter the login password of %1").arg(accountName()), this)),
      m_subject(new QLabel(this)), m_reason(new QLabel(reason, this)), m_field(new QLineEdit(this)),
      m_retry(new QLabel(strings::text("Sorry, try again."), this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    for (QLabel *label : {m_heading, m_subject, m_reason, m_retry}) {
        // Plain text keeps markup in a title or reason from being interpreted; it is shown
        // literally.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    QFont heading = m_heading->font();
    heading.setWeight(QFont::DemiBold);
    m_heading->setFont(heading);
    // One line: the item's title as the list shows it.
    m_subject->setWordWrap(false);
    // Only the first line is kept, so "Bank\nuser: me" shows "Bank".
    m_subject->setText(
        fontMetrics().elidedText(subject.section(QLatin1Char('\n'), 0, 0).trimmed(), Qt::ElideRight, kSubjectWidth));
    m_subject->setVisible(!subject.trimmed().isEmpty());
    auto *lock = new QLabel(this);
    lock->setObjectName(QStringLiteral("lockSymbol"));
    lock->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    lock->setPixmap(panel::symbolPixmap(QStringLiteral("lock.fill"), kLockSymbolSize,
                                        palette().color(QPalette::WindowText), devicePixelRatioF()));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(tr("Password"));
    m_field->setAccessibleName(tr("Password"));
    m_field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_retry->setObjectName(QStringLiteral("retryMessage"));
    m_retry->setVisible(false);
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_heading);
    texts->addWidget(m_subject);
    texts->addWidget(m_reason);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(lock, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_field);
    layout->addWidget(m_retry);
    layout->addWidget(m_buttons);
    // The dialog follows its layout's size hint, so it grows when the retry message appears and
    // the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(320);

    // OK leads to submit() and not to QDialog::accept, which would close the dialog before the
    // password was checked.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::submit);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_field->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    // Covers a dialog closed with text still in it, for example by Cancel. The field is a child
    // widget, deleted only after this body has run.
    wipeField();
}

void PasswordDialog::submit()
{
    if (m_checking)
        return;
    // The field keeps the focus while the password is checked, so keys typed meanwhile go nowhere
    // else; with OK disabled, Return does nothing.
    m_checking = true;
    m_field->setReadOnly(true);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_retry->setVisible(false);
    // Emitted last, so a directly connected slot may already call takePassword() or tryAgain() and
    // finds the state complete.
    Q_EMIT passwordEntered();
}

void PasswordDialog::tryAgain()
{
    wipeField();
    m_checking = false;
    m_field->setReadOnly(false);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
    m_retry->setVisible(true);
    m_field->setFocus();
    // A milestone for tests that drive the app from outside; it says nothing of what was typed.
    qCDebug(appLog(), "Password prompt ready for another attempt");
}

crypto::SecureBytes PasswordDialog::takePassword()
{
    // The UTF-8 copy must be made before the wipe, which zeroes the characters it is read from.
    crypto::SecureBytes password(m_field->text().toUtf8());
    wipeField();
    return password;
}

void PasswordDialog::wipeField()
{
    // text() shares the field's own buffer; overwriting it without detaching wipes that buffer.
    const QString text = m_field->text();
    // The length is in bytes: 8 UTF-16 units make 16. explicit_bzero is used because a plain
    // memset before the text is dropped could be optimised away.
    if (!text.isEmpty())
        explicit_bzero(const_cast<QChar *>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    m_field->clear();
}

} // namespace lumetra
