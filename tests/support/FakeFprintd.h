#pragma once
// A stand-in for the fingerprint daemon on the test run's private session bus: one reader (or
// none) with a configurable set of enrolled fingers and a scripted scan result. It serves calls on a
// thread and bus connection of its own, so a test may block on it from any thread. Records the
// device calls it received.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <memory>
#include <mutex>

namespace lumetra::test {

class FakeFprintd;

namespace detail {

class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

public:
    explicit FakeFprintManager(FakeFprintd &daemon) : m_daemon(daemon) {}

public Q_SLOTS:
    QDBusObjectPath GetDefaultDevice();

private:
    FakeFprintd &m_daemon;
};

class FakeFprintDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")

public:
    explicit FakeFprintDevice(FakeFprintd &daemon) : m_daemon(daemon) {}

public Q_SLOTS:
    QStringList ListEnrolledFingers(const QString &user);
    void Claim(const QString &user);
    void Release();
    void VerifyStart(const QString &finger);
    void VerifyStop();

private:
    FakeFprintd &m_daemon;
};

} // namespace detail

class FakeFprintd {
public:
    // `match` and `noMatch` answer a scan after one "scan again" report; `never` waits forever.
    enum class Scan { match, noMatch, never };
    struct Setup {
        bool hasReader = true;
        QStringList fingers{QStringLiteral("right-index-finger")};
        Scan scan = Scan::match;
    };

    explicit FakeFprintd(Setup setup);
    ~FakeFprintd();

    // Registers the daemon's name and objects; false when the session bus refused them.
    bool start();
    // The bus clients use to reach the fake.
    static QDBusConnection::BusType clientBus() { return QDBusConnection::SessionBus; }
    // The device calls received so far, in order ("Claim", "VerifyStart", "VerifyStop", "Release").
    QStringList calls() const;
    // The user names passed to ListEnrolledFingers and Claim.
    QStringList users() const;

    static QString devicePath() { return QStringLiteral("/net/reactivated/Fprint/Device/0"); }

private:
    friend class detail::FakeFprintManager;
    friend class detail::FakeFprintDevice;
    void record(const QString &call, const QString &user = {});
    void sendStatus(const QString &result, bool done);

    Setup m_setup;
    QString m_connectionName;
    QThread m_thread;
    std::unique_ptr<detail::FakeFprintManager> m_manager;
    std::unique_ptr<detail::FakeFprintDevice> m_device;
    mutable std::mutex m_mutex;
    QStringList m_calls;
    QStringList m_users;
    bool m_started = false;
};

} // namespace lumetra::test

Q_DECLARE_METATYPE(lumetra::test::FakeFprintd::Scan)
