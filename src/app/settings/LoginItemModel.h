#pragma once
// Launch at login as the settings page and the welcome window show it: the login-item status of
// the application as the autostart entry says, and the text of the last failed change. One model
// serves every view: the application makes it once and hands it to each.
//
// Threading: GUI thread. The entry is read and written on the data pool (runBlocking); the
// model's operations run one after another, in the order they were asked for.
#include "app/settings/LoginItemService.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace lumetra {

class WorkerPool;

class LoginItemModel : public QObject {
    Q_OBJECT

public:
    // Reads the status at once (it reads notRegistered until that read is back). The model's work
    // is cancelled with `lifetime`, and when the model goes.
    LoginItemModel(std::shared_ptr<const LoginItemService> service, WorkerPool &pool, const CancellationToken &lifetime,
                   QObject *parent = nullptr);

    LoginItemStatus status() const { return m_status; }
    // On while enabled or awaiting approval.
    bool isOn() const { return lumetra::isOn(m_status); }
    void setStatus(LoginItemStatus status);
    // The description of the last failed change; cleared when the user dismisses the alert or the
    // next change reaches the entry.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

    // Registers (true) or unregisters (false), after the operations asked for before. A wish that
    // already holds touches neither the entry nor the error; otherwise the error is cleared, the
    // change made, a failure left in `errorMessage`, and the status read again in both cases.
    // Never fails; the job ends in OperationCancelled only when the model's work was cancelled.
    // Virtual so that a test can see when a page asks.
    virtual Job<void> setEnabled(bool enabled);
    // Reads the status again and stores it when it differs; the error stays.
    Job<void> refreshStatus();

Q_SIGNALS:
    // Emitted only when the value really changed.
    void statusChanged();
    void errorMessageChanged();

private:
    QCoro::Task<> applyWish(Job<void> previous, bool enabled, CancellationToken token);
    QCoro::Task<> readStatus(Job<void> previous, CancellationToken token);
    QCoro::Task<> readStatusNow(CancellationToken token);

    CancellationSource m_lifetime;
    WorkerPool &m_pool;
    const std::shared_ptr<const LoginItemService> m_service;
    LoginItemStatus m_status = LoginItemStatus::notRegistered;
    std::optional<QString> m_errorMessage;
    // The operation asked for last; the next one waits for it.
    Job<void> m_last;
};

} // namespace lumetra
