#include "app/access/PasswordDialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

namespace lumetra {

PasswordDialog::PasswordDialog(const QString &reason, QWidget *parent)
    : QDialog(parent), m_reason(new QLabel(reason, this)), m_field(new QLineEdit(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    m_reason->setWordWrap(true);
    m_reason->setTextFormat(Qt::PlainText);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(tr("Password"));
    m_field->setAccessibleName(tr("Password"));
    m_field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_reason);
    layout->addWidget(m_field);
    layout->addWidget(m_buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(320);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_field->setFocus();
}

PasswordDialog::~PasswordDialog()
{
    wipeField();
}

crypto::SecureBytes PasswordDialog::takePassword()
{
    crypto::SecureBytes password(m_field->text().toUtf8());
    wipeField();
    return password;
}

void PasswordDialog::wipeField()
{
    // text() shares the field's own buffer; overwriting it without detaching wipes that buffer.
    const QString text = m_field->text();
    if (!text.isEmpty())
        explicit_bzero(const_cast<QChar *>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    m_field->clear();
}

} // namespace lumetra
