/*
 * Plays a fingerprint daemon on the bus: a manager object hands out the one device path, and a
 * device object logs its calls and plays back the configured scan. Both objects live on the fake's
 * own thread and reach the setup and the logs through the FakeFprintd that owns them. VerifyStart
 * queues status signals, which leave on the same named connection that start() registered the
 * service on.
 */
#include "support/FakeFprintd.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <QUuid>

namespace lumetra::test {

namespace {
const QString fprintdService = QStringLiteral("net.reactivated.Fprint");
const QString fprintdManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
} // namespace

namespace detail {

QDBusObjectPath FakeFprintManager::GetDefaultDevice()
{
    // The setup is read here without the mutex, which works because nothing writes to it after the
    // constructor; the thread-shared logs do need the lock.
    if (!m_daemon.m_setup.hasReader) {
        sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                       QStringLiteral("No devices available"));
        // Qt ignores a slot's return value once an error reply is sent, so this empty path never
        // reaches the client.
        return {};
    }
    return QDBusObjectPath(FakeFprintd::devicePath());
}

QStringList FakeFprintDevice::ListEnrolledFingers(const QString &user)
{
    m_daemon.record(QStringLiteral("ListEnrolledFingers"), user);
    if (m_daemon.m_setup.fingers.isEmpty())
        sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"), QStringLiteral("No prints"));
    return m_daemon.m_setup.fingers;
}

void FakeFprintDevice::Claim(const QString &user)
{
    // Returning normally sends an empty reply, so a claim succeeds for whatever user is named,
    // even when an earlier claim was not released.
    m_daemon.record(QStringLiteral("Claim"), user);
}

void FakeFprintDevice::Release()
{
    m_daemon.record(QStringLiteral("Release"));
}

void FakeFprintDevice::VerifyStart(const QString &)
{
    m_daemon.record(QStringLiteral("VerifyStart"));
    const FakeFprintd::Scan scan = m_daemon.m_setup.scan;
    if (scan == FakeFprintd::Scan::never)
        return;
    // After the reply: first a report that asks for another touch, then the final answer.
    FakeFprintd *daemon = &m_daemon;
    // The zero timer fires only when this slot has returned to the thread's event loop, which is
    // what puts the reply ahead of the signals. With Scan::match the client sees verify-retry-scan
    // with done false, then verify-match with done true. The device as context object keeps the
    // lambda on the fake's thread.
    QTimer::singleShot(0, this, [daemon, scan] {
        daemon->sendStatus(QStringLiteral("verify-retry-scan"), false);
        daemon->sendStatus(scan == FakeFprintd::Scan::match ? QStringLiteral("verify-match")
                                                            : QStringLiteral("verify-no-match"),
                           true);
    });
}

void FakeFprintDevice::VerifyStop()
{
    // Only logged: signals that VerifyStart has already queued are still sent.
    m_daemon.record(QStringLiteral("VerifyStop"));
}

} // namespace detail

FakeFprintd::FakeFprintd(Setup setup)
    : m_setup(std::move(setup)),
      m_connectionName(QStringLiteral("fake-fprintd-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_thread.setObjectName(QStringLiteral("fake fprintd"));
    m_thread.start();
    m_manager = std::make_unique<detail::FakeFprintManager>(*this);
    m_device = std::make_unique<detail::FakeFprintDevice>(*this);
    m_manager->moveToThread(&m_thread);
    m_device->moveToThread(&m_thread);
}

FakeFprintd::~FakeFprintd()
{
    QDBusConnection connection(m_connectionName);
    if (m_started) {
        connection.unregisterObject(fprintdManagerPath);
        connection.unregisterObject(devicePath());
        connection.unregisterService(fprintdService);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    // Both objects may be in the middle of a slot until the thread has ended, so they are deleted
    // only after this wait.
    m_thread.wait();
    m_manager.reset();
    m_device.reset();
}

bool FakeFprintd::start()
{
    // A connection of its own: calls then travel through the bus like calls to the real daemon.
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!connection.isConnected())
        return false;
    // The name comes last, so both objects already answer when a client notices the service.
    m_started = connection.registerObject(fprintdManagerPath, m_manager.get(), QDBusConnection::ExportAllSlots) &&
                connection.registerObject(devicePath(), m_device.get(), QDBusConnection::ExportAllSlots) &&
                connection.registerService(fprintdService);
    return m_started;
}

QStringList FakeFprintd::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QStringList FakeFprintd::users() const
{
    std::lock_guard lock(m_mutex);
    return m_users;
}

void FakeFprintd::record(const QString &call, const QString &user)
{
    std::lock_guard lock(m_mutex);
    // Finger lookups stay out of the call log, but their user is still noted: ListEnrolledFingers
    // and then Claim for the same named user leave one call and two users.
    if (call != QLatin1String("ListEnrolledFingers"))
        m_calls.append(call);
    if (!user.isEmpty())
        m_users.append(user);
}

void FakeFprintd::sendStatus(const QString &result, bool done)
{
    QDBusMessage signal = QDBusMessage::createSignal(devicePath(), deviceInterface, QStringLiteral("VerifyStatus"));
    signal << result << done;
    QDBusConnection(m_connectionName).send(signal);
}

} // namespace lumetra::test
