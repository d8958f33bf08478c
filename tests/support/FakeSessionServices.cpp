/*
 * Puts a logind and a screen saver on the session bus for a test to drive by hand. Each fake
 * connects under a random connection name in start(), and later looks that connection up by name
 * to send its signals. Client calls to logind land in FakeLogindManager, which logs them in its
 * FakeLogind and hands out inhibitor descriptors that inhibitorHeld() can probe.
 */
#include "support/FakeSessionServices.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::test {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString logindManagerPath = QStringLiteral("/org/freedesktop/login1");

QString newConnectionName(const QString &what)
{
    // The UUID keeps two fakes of one kind apart: connectToBus() returns the existing connection
    // when the name is already in use, and they would then share it.
    return QStringLiteral("fake-%1-").arg(what) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool ownName(const QString &connectionName, const QString &name)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    return bus.isConnected() && bus.registerService(name);
}

} // namespace

QString sessionBusAddress()
{
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

namespace detail {

QDBusObjectPath FakeLogindManager::GetSession(const QString &id)
{
    // The id is only logged; each one gets the same session path, so an unknown id is no error
    // here.
    m_logind.m_sessionsAsked.append(id);
    return QDBusObjectPath(FakeLogind::sessionPath());
}

QDBusUnixFileDescriptor FakeLogindManager::Inhibit(const QString &what, const QString &who, const QString &why,
                                                   const QString &mode)
{
    m_logind.m_inhibitCalls.append({what, who, why, mode});
    int ends[2];
    // SOCK_CLOEXEC keeps programs started by the test from inheriting an end, which would make an
    // inhibitor look held after the client closed it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no socket pair"));
        return {};
    }
    // Only one end is kept, so a new call closes the previous one and inhibitorHeld() no longer
    // follows the earlier inhibitor.
    if (m_logind.m_inhibitorEnd >= 0)
        ::close(m_logind.m_inhibitorEnd);
    m_logind.m_inhibitorEnd = ends[0];
    // The reply carries a copy; ours goes at once, so the client's copy is the last one.
    const QDBusUnixFileDescriptor given(ends[1]);
    ::close(ends[1]);
    return given;
}

} // namespace detail

FakeLogind::FakeLogind() : m_connectionName(newConnectionName(QStringLiteral("logind"))) {}

FakeLogind::~FakeLogind()
{
    // The connection goes first, while the manager that receives its calls is still alive.
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_inhibitorEnd >= 0)
        ::close(m_inhibitorEnd);
}

bool FakeLogind::start()
{
    if (!ownName(m_connectionName, login1))
        return false;
    // registerObject() does not take ownership, so m_manager has to keep the object alive while it
    // is exported.
    m_manager = std::make_unique<detail::FakeLogindManager>(*this);
    return QDBusConnection(m_connectionName)
        .registerObject(logindManagerPath, m_manager.get(), QDBusConnection::ExportAllSlots);
}

void FakeLogind::emitSignal(const QString &path, const QString &interface, const QString &name,
                            const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    QDBusConnection(m_connectionName).send(message);
}

void FakeLogind::lock()
{
    emitSignal(sessionPath(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
}

void FakeLogind::setActive(bool active)
{
    // PropertiesChanged carries the interface name, the changed properties with their new values,
    // and the names of invalidated ones, here none.
    emitSignal(sessionPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
               {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), active}},
                QStringList()});
}

void FakeLogind::prepareForSleep(bool start)
{
    // logind sends true before going to sleep and false after waking, so a full cycle takes two
    // calls.
    emitSignal(logindManagerPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
               {start});
}

bool FakeLogind::inhibitorHeld() const
{
    if (m_inhibitorEnd < 0)
        return false;
    // Once every copy of the other end is closed, ours reads end-of-file.
    pollfd check{m_inhibitorEnd, POLLIN, 0};
    // A timeout of 0 makes poll() return at once. While the client holds its descriptor and has
    // written nothing, no event is pending and the result 0 means held; after the last copy
    // closes, poll() returns 1 and this gives false.
    return ::poll(&check, 1, 0) == 0;
}

FakeScreenSaver::FakeScreenSaver(Kind kind) : m_kind(kind), m_connectionName(newConnectionName(serviceName(kind))) {}

FakeScreenSaver::~FakeScreenSaver()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString FakeScreenSaver::serviceName(Kind kind)
{
    return kind == Kind::gnome ? QStringLiteral("org.gnome.ScreenSaver")
                               : QStringLiteral("org.freedesktop.ScreenSaver");
}

QString FakeScreenSaver::objectPath(Kind kind)
{
    return kind == Kind::gnome ? QStringLiteral("/org/gnome/ScreenSaver")
                               : QStringLiteral("/org/freedesktop/ScreenSaver");
}

bool FakeScreenSaver::start()
{
    // Takes the name but exports no object, so this fake sends signals without serving any screen
    // saver methods.
    return ownName(m_connectionName, serviceName(m_kind));
}

void FakeScreenSaver::setActive(bool active)
{
    // The service name doubles as the interface name of the signal.
    QDBusMessage message =
        QDBusMessage::createSignal(objectPath(m_kind), serviceName(m_kind), QStringLiteral("ActiveChanged"));
    message << active;
    QDBusConnection(m_connectionName).send(message);
}

} // namespace lumetra::test
