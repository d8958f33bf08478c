#pragma once
// The "Launch at Login" switch over the shared LoginItemModel, with the alert that reports a failed
// change. It reads the status again when it comes on screen and whenever its window becomes
// active, so a change made outside the application shows without a click.
//
// Threading: GUI thread.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;

namespace lumetra {

class LoginItemModel;

class LoginItemToggle : public QWidget {
    Q_OBJECT

public:
    explicit LoginItemToggle(LoginItemModel *model, QWidget *parent = nullptr);

    QCheckBox *checkBox() const { return m_checkBox; }
    // The failure alert while it is shown.
    QMessageBox *alert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showStatus();
    void showError();

    LoginItemModel *const m_model;
    QCheckBox *const m_checkBox;
    QPointer<QMessageBox> m_alert;
};

} // namespace lumetra
