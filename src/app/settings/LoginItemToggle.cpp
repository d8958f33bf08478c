#include "app/settings/LoginItemToggle.h"

#include "app/settings/LoginItemModel.h"
#include "app/ui/PlainText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QVBoxLayout>

namespace lumetra {

namespace {
QString text(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}
} // namespace

LoginItemToggle::LoginItemToggle(LoginItemModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_checkBox(new QCheckBox(text("Launch at Login"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_checkBox);

    // The switch always shows the model: a click asks for the change and the box follows the
    // status once the entry has been written and read again.
    connect(m_checkBox, &QCheckBox::clicked, this, [this](bool wanted) {
        showStatus();
        m_model->setEnabled(wanted);
    });
    connect(m_model, &LoginItemModel::statusChanged, this, &LoginItemToggle::showStatus);
    connect(m_model, &LoginItemModel::errorMessageChanged, this, &LoginItemToggle::showError);
    showStatus();
    showError();
}

void LoginItemToggle::showStatus()
{
    m_checkBox->setChecked(m_model->isOn());
}

void LoginItemToggle::showError()
{
    const std::optional<QString> &message = m_model->errorMessage();
    if (!message) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        ui::setPlainInformativeText(m_alert, *message);
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, text("Couldn’t Update Launch at Login"), *message,
                                  QMessageBox::NoButton, window());
    // The message box shows its title inside the box as well: window managers may not.
    alert->setText(text("Couldn’t Update Launch at Login"));
    ui::setPlainInformativeText(alert, *message);
    alert->addButton(text("OK"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // However the alert goes, the error goes with it.
    connect(alert, &QMessageBox::finished, m_model, [model = m_model] { model->setErrorMessage(std::nullopt); });
    m_alert = alert;
    alert->open();
}

void LoginItemToggle::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->refreshStatus();
}

bool LoginItemToggle::event(QEvent *event)
{
    // The window passes its activation on to every visible widget inside it.
    if (event->type() == QEvent::WindowActivate)
        m_model->refreshStatus();
    return QWidget::event(event);
}

} // namespace lumetra
