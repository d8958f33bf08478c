#include "platform/auth/FingerprintReader.h"

#include "platform/auth/EvaluationCancel.h"
#include "platform/support/LogCategories.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QUuid>

namespace lumetra {

namespace {

const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// fprintd may be started on demand, and probing it can block its caller: keep the waits short.
constexpr int probeTimeout = 2000;
constexpr int callTimeout = 5000;

// Receives the reader's verification reports on the verifying thread and ends its wait.
class VerifyListener : public QObject {
    Q_OBJECT

public:
    explicit VerifyListener(QEventLoop &loop) : m_loop(loop) {}
    FingerprintReader::Outcome outcome = FingerprintReader::Outcome::failed;

public Q_SLOTS:
    void onVerifyStatus(const QString &result, bool done)
    {
        if (result == QLatin1String("verify-match"))
            finish(FingerprintReader::Outcome::match);
        else if (result == QLatin1String("verify-no-match"))
            finish(FingerprintReader::Outcome::noMatch);
        else if (done)
            // verify-disconnected, verify-unknown-error and anything newer that ends the scan.
            finish(FingerprintReader::Outcome::failed);
        // Otherwise the reader asks for another touch (retry-scan, swipe-too-short, …) and goes on.
    }
    void onDaemonGone() { finish(FingerprintReader::Outcome::failed); }
    void onCancelled() { finish(FingerprintReader::Outcome::cancelled); }

private:
    void finish(FingerprintReader::Outcome result)
    {
        if (m_finished)
            return;
        m_finished = true;
        outcome = result;
        m_loop.quit();
    }

    QEventLoop &m_loop;
    bool m_finished = false;
};

QDBusMessage deviceCall(const QString &path, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(FingerprintReader::serviceName(), path, deviceInterface, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

FingerprintReader::FingerprintReader(QDBusConnection::BusType bus, QString user) : m_bus(bus), m_user(std::move(user))
{}

QString FingerprintReader::serviceName()
{
    return QStringLiteral("net.reactivated.Fprint");
}

QString FingerprintReader::defaultDevicePath(QDBusConnection &bus)
{
    if (!bus.isConnected())
        return {};
    QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(serviceName(), managerPath, managerInterface,
                                                                 QStringLiteral("GetDefaultDevice")),
                                  QDBus::Block, probeTimeout);
    // No daemon (ServiceUnknown) and no reader (Fprint.Error.NoSuchDevice) both mean: none here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {};
    return qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
}

bool FingerprintReader::isAvailable() const
{
    QDBusConnection bus =
        m_bus == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    return isAvailable(bus);
}

bool FingerprintReader::isAvailable(QDBusConnection &bus) const
{
    if (m_user.isEmpty())
        return false;
    const QString path = defaultDevicePath(bus);
    if (path.isEmpty())
        return false;
    QDBusMessage reply =
        bus.call(deviceCall(path, QStringLiteral("ListEnrolledFingers"), {m_user}), QDBus::Block, probeTimeout);
    // Fprint.Error.NoEnrolledPrints: a reader without fingers of this user cannot verify them.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    return !reply.arguments().constFirst().toStringList().isEmpty();
}

FingerprintReader::Outcome FingerprintReader::verify(EvaluationCancel &cancel) const
{
    if (cancel.isCancelled())
        return Outcome::cancelled;
    // A connection of this thread's own: the shared default connections hand signals to receivers
    // on other threads through the thread that made them, which may be the one waiting for us.
    const QString connectionName =
        QStringLiteral("lumetra-fingerprint-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    struct Connection {
        QDBusConnection bus;
        ~Connection() { QDBusConnection::disconnectFromBus(bus.name()); }
    } connection{QDBusConnection::connectToBus(m_bus, connectionName)};
    QDBusConnection &bus = connection.bus;
    if (!isAvailable(bus))
        return Outcome::unavailable;
    const QString path = defaultDevicePath(bus);
    if (path.isEmpty())
        return Outcome::unavailable;

    QEventLoop loop;
    VerifyListener listener(loop);
    // Connected before the scan starts, so that no report can slip past.
    if (!bus.connect(serviceName(), path, deviceInterface, QStringLiteral("VerifyStatus"), &listener,
                     SLOT(onVerifyStatus(QString, bool)))) {
        qCWarning(appLog(), "The fingerprint reader's reports could not be received");
        return Outcome::failed;
    }
    QDBusServiceWatcher watcher(serviceName(), bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &listener, &VerifyListener::onDaemonGone);
    auto disconnect = [&] {
        bus.disconnect(serviceName(), path, deviceInterface, QStringLiteral("VerifyStatus"), &listener,
                       SLOT(onVerifyStatus(QString, bool)));
    };

    QDBusMessage reply = bus.call(deviceCall(path, QStringLiteral("Claim"), {m_user}), QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Another program holds the reader, or the user may not use it.
        qCWarning(appLog(), "The fingerprint reader could not be claimed: %s", qPrintable(reply.errorName()));
        disconnect();
        return Outcome::failed;
    }

    Outcome outcome = Outcome::failed;
    reply =
        bus.call(deviceCall(path, QStringLiteral("VerifyStart"), {QStringLiteral("any")}), QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(appLog(), "The fingerprint reader could not start a scan: %s", qPrintable(reply.errorName()));
    } else {
        // Cancellation arrives on another thread; it ends this thread's wait through the listener.
        // Clearing the handler below waits for a running one, so the listener outlives every use.
        VerifyListener *target = &listener;
        const bool installed = cancel.setHandler(
            [target] { QMetaObject::invokeMethod(target, &VerifyListener::onCancelled, Qt::QueuedConnection); });
        if (!installed)
            listener.onCancelled();
        else
            loop.exec();
        cancel.setHandler({});
        outcome = listener.outcome;
        bus.call(deviceCall(path, QStringLiteral("VerifyStop")), QDBus::Block, callTimeout);
    }
    bus.call(deviceCall(path, QStringLiteral("Release")), QDBus::Block, callTimeout);
    disconnect();
    return outcome;
}

} // namespace lumetra

#include "FingerprintReader.moc"
