/*
 * Builds a one-column window with a bold reason, a cue and two buttons, and forwards the button
 * box's two signals to the dialog's accepted and rejected results. The caller reads that result;
 * nothing here talks to the reader.
 */
#include "app/access/FingerprintCueDialog.h"

#include "app/ui/InterfaceStrings.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

FingerprintCueDialog::FingerprintCueDialog(const QString &reason, QWidget *parent)
    : QDialog(parent), m_reason(new QLabel(reason, this)),
      m_cue(new QLabel(strings::text("Touch the fingerprint reader."), this)), m_buttons(new QDialogButtonBox(this)),
      m_usePassword(m_buttons->addButton(strings::text("Use Password…"), QDialogButtonBox::AcceptRole)),
      m_cancel(m_buttons->addButton(QDialogButtonBox::Cancel))
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    m_reason->setWordWrap(true);
    // Plain text, so that markup in a reason is shown literally instead of being rendered.
    m_reason->setTextFormat(Qt::PlainText);
    QFont emphasised = m_reason->font();
    emphasised.setBold(true);
    m_reason->setFont(emphasised);
    m_cue->setWordWrap(true);
    m_cue->setTextFormat(Qt::PlainText);
    // Nothing to type: Return must not take the password road by accident.
    m_usePassword->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_reason);
    layout->addWidget(m_cue);
    layout->addSpacing(6);
    layout->addWidget(m_buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(320);

    // Use Password… has the accept role, so an accepted result means that the password was asked
    // for, not that a finger was recognised.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

} // namespace lumetra
