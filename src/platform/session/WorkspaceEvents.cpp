/*
 * Watches logind on the system bus and screen savers on the session bus, and reduces what they
 * report to two signals: sessionDidResignActive when the session is locked or turns inactive,
 * screensDidSleep when a screen saver starts or the computer is about to sleep. The constructor
 * sends its calls without waiting for replies; expect() counts them, and ready is emitted when
 * setupDone() brings the count to zero. A delay inhibitor is requested at setup, released once the
 * handlers of a coming sleep have run, and requested again on waking.
 */
#include "platform/session/WorkspaceEvents.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace lumetra {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The screen savers we listen to: the freedesktop one (KDE, Xfce, …) and GNOME's. Their paths
// differ between implementations, so any path of the service counts.
const QStringList screenSavers{QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")};

} // namespace

// An empty connection name gives a disconnected placeholder, which the body replaces with the
// shared system bus or a private connection.
WorkspaceEvents::WorkspaceEvents(WorkspaceEventsOptions options, QObject *parent)
    : QObject(parent), m_system(QString()), m_session(QDBusConnection::sessionBus())
{
    if (options.systemBusAddress.isEmpty()) {
        m_system = QDBusConnection::systemBus();
    } else {
        // The object's address in hexadecimal keeps the name distinct between watchers alive at
        // the same time; a name already in use would return the existing connection instead of
        // opening the given address.
        m_systemConnectionName = QStringLiteral("lumetra-workspace-events-%1").arg(quintptr(this), 0, 16);
        m_system = QDBusConnection::connectToBus(options.systemBusAddress, m_systemConnectionName);
    }

    if (m_system.isConnected()) {
        m_system.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                         SLOT(onPrepareForSleep(bool)));
        // "auto": the session of this process, or else the user's graphical session.
        QDBusMessage getSession =
            QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("GetSession"));
        getSession << QStringLiteral("auto");
        auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(getSession), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            const QDBusPendingReply<QDBusObjectPath> reply = *call;
            if (!reply.isError()) {
                // The session's path is known only from this reply, so its two subscriptions
                // cannot be made earlier. On an error they are left out, and setup still
                // completes.
                m_sessionPath = reply.value().path();
                m_system.connect(login1, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this,
                                 SLOT(onSessionLock()));
                m_system.connect(login1, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                                 SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
                // Counts one more call before this reply's own setupDone() runs, so ready also
                // waits for the two session subscriptions.
                confirmSubscriptions(m_system);
            }
        });
        expect(watcher);
        takeSleepInhibitor(true);
        confirmSubscriptions(m_system);
    }

    if (m_session.isConnected()) {
        for (const QString &service : screenSavers)
            m_session.connect(service, QString(), service, QStringLiteral("ActiveChanged"), this,
                              SLOT(onScreenSaverActiveChanged(bool)));
        confirmSubscriptions(m_session);
    }
    // Balances no expect(): it is the constructor's own step, taken after all of its calls have
    // been counted.
    setupDone();
}

WorkspaceEvents::~WorkspaceEvents()
{
    // Connection objects share one underlying connection, which closes only when the last
    // reference is gone, so the member lets go before the name is disconnected. The shared system
    // bus has no name stored here and stays open.
    m_system = QDBusConnection(QString());
    if (!m_systemConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_systemConnectionName);
}

// Connect a call's own handler before this: handlers run in the order they were connected.
void WorkspaceEvents::expect(QDBusPendingCallWatcher *watcher)
{
    ++m_pendingSetup;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        setupDone();
    });
}

void WorkspaceEvents::setupDone()
{
    // Failed calls count down too, because a watcher finishes on an error as well; a missing
    // service therefore does not hold ready back.
    if (--m_pendingSetup == 0)
        Q_EMIT ready();
}

void WorkspaceEvents::confirmSubscriptions(QDBusConnection &bus)
{
    // The bus daemon handles one client's messages in order: when it answers this call, it has
    // added every match rule this connection sent before.
    const QDBusMessage getId =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    expect(new QDBusPendingCallWatcher(bus.asyncCall(getId), this));
}

void WorkspaceEvents::takeSleepInhibitor(bool duringSetup)
{
    // At most one inhibitor is held or requested at a time. Without the flag, a second call before
    // the reply would ask for another one.
    if (m_inhibiting || m_sleepInhibitor.isValid())
        return;
    m_inhibiting = true;
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("Inhibit"));
    // With "delay", logind holds the sleep back only until the descriptor is closed or its own
    // time limit passes; it does not forbid the sleep.
    inhibit << QStringLiteral("sleep") << QStringLiteral("Lumetra")
            << QStringLiteral("Stops typing before the computer sleeps") << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(inhibit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // Cleared on failure too, so that the next waking can try again.
        m_inhibiting = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (!reply.isError())
            m_sleepInhibitor = reply.value();
    });
    // Only a setup request enters the count. One made after waking must leave it alone, so its
    // watcher is just deleted when finished.
    if (duringSetup)
        expect(watcher);
    else
        connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

void WorkspaceEvents::onSessionLock()
{
    Q_EMIT sessionDidResignActive();
}

void WorkspaceEvents::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                 const QStringList &)
{
    // Emits only if the session interface reports "Active" as present and false: {Active: false}
    // emits, while {Active: true} or a change of other properties does not.
    const auto active = changed.constFind(QStringLiteral("Active"));
    if (interface == sessionInterface && active != changed.constEnd() && !active->toBool())
        Q_EMIT sessionDidResignActive();
}

void WorkspaceEvents::onPrepareForSleep(bool start)
{
    if (!start) {
        // Awake again: hold the next sleep back too.
        takeSleepInhibitor(false);
        return;
    }
    Q_EMIT screensDidSleep();
    // Let go on a later turn, after the handlers queued by the signal have run: then the computer
    // may sleep.
    QMetaObject::invokeMethod(
        this, [this] { m_sleepInhibitor = QDBusUnixFileDescriptor(); }, Qt::QueuedConnection);
}

void WorkspaceEvents::onScreenSaverActiveChanged(bool active)
{
    // The end of a screen saver is ignored.
    if (active)
        Q_EMIT screensDidSleep();
}

} // namespace lumetra
