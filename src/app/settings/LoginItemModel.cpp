#include "app/settings/LoginItemModel.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"

#include <QPointer>

namespace lumetra {

namespace {

// Waits until the operation before has ended, whichever way it ended.
QCoro::Task<> awaitEnd(Job<void> previous)
{
    try {
        co_await previous;
    } catch (...) {
        // Its outcome is its own.
    }
}

} // namespace

LoginItemModel::LoginItemModel(std::shared_ptr<const LoginItemService> service, WorkerPool &pool,
                               const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_lifetime(lifetime), m_pool(pool), m_service(std::move(service))
{
    m_last = startJob(m_lifetime.token(), &LoginItemModel::readStatusNow, this);
}

void LoginItemModel::setStatus(LoginItemStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void LoginItemModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

Job<void> LoginItemModel::setEnabled(bool enabled)
{
    m_last = startJob(m_lifetime.token(), &LoginItemModel::applyWish, this, m_last, enabled);
    return m_last;
}

Job<void> LoginItemModel::refreshStatus()
{
    m_last = startJob(m_lifetime.token(), &LoginItemModel::readStatus, this, m_last);
    return m_last;
}

QCoro::Task<> LoginItemModel::readStatusNow(CancellationToken token)
{
    const QPointer<LoginItemModel> self(this);
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    const auto read = [service = m_service] { return service->status(); };
    const LoginItemStatus status = co_await runBlocking(m_pool, token, read);
    if (!self)
        co_return;
    setStatus(status);
}

QCoro::Task<> LoginItemModel::readStatus(Job<void> previous, CancellationToken token)
{
    const QPointer<LoginItemModel> self(this);
    co_await awaitEnd(previous);
    if (!self)
        co_return;
    co_await readStatusNow(token);
}

QCoro::Task<> LoginItemModel::applyWish(Job<void> previous, bool enabled, CancellationToken token)
{
    const QPointer<LoginItemModel> self(this);
    co_await awaitEnd(previous);
    if (!self)
        co_return;
    co_await readStatusNow(token);
    if (!self)
        co_return;
    // A wish that holds touches nothing, an alert on screen included.
    if (lumetra::isOn(m_status) == enabled)
        co_return;
    setErrorMessage(std::nullopt);
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    const auto change = [service = m_service, enabled]() -> std::optional<QString> {
        try {
            if (enabled)
                service->registerApp();
            else
                service->unregisterApp();
        } catch (const LoginItemError &error) {
            return error.description();
        }
        return std::nullopt;
    };
    const std::optional<QString> failure = co_await runBlocking(m_pool, token, change);
    if (!self)
        co_return;
    if (failure)
        setErrorMessage(failure);
    // The entry as it is now, whether the change was made or not.
    co_await readStatusNow(token);
}

} // namespace lumetra
