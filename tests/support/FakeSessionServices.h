#pragma once
// Stand-ins for logind and the screen savers on the test run's private session bus. Each owns its
// bus name on a connection of its own, so its signals come from the name's owner as the real
// ones do; the service under test is pointed at the session bus as its "system bus" (logind) and
// uses the session bus as usual (screen savers). GUI thread of the test; the services answer
// through its event loop, so the client must call them asynchronously.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <memory>

namespace lumetra::test {

class FakeLogind;

namespace detail {

class FakeLogindManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit FakeLogindManager(FakeLogind &logind) : m_logind(logind) {}

public Q_SLOTS:
    QDBusObjectPath GetSession(const QString &id);
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

private:
    FakeLogind &m_logind;
};

} // namespace detail

// The bus address of the test's session bus, for a client's "system bus" option.
QString sessionBusAddress();

class FakeLogind {
public:
    FakeLogind();
    ~FakeLogind();
    FakeLogind(const FakeLogind &) = delete;
    FakeLogind &operator=(const FakeLogind &) = delete;

    // Takes the name org.freedesktop.login1 with its manager object; false when the bus refused.
    bool start();

    static QString sessionPath() { return QStringLiteral("/org/freedesktop/login1/session/_31"); }

    // The session's Lock signal; its Active property changing; the manager's PrepareForSleep.
    void lock();
    void setActive(bool active);
    void prepareForSleep(bool start);

    // The session ids asked for, and the arguments of every Inhibit call.
    QStringList sessionsAsked() const { return m_sessionsAsked; }
    QList<QStringList> inhibitCalls() const { return m_inhibitCalls; }
    // The client still holds the last inhibitor given out (its descriptor is open somewhere).
    bool inhibitorHeld() const;

private:
    friend class detail::FakeLogindManager;
    void emitSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments);

    QString m_connectionName;
    std::unique_ptr<detail::FakeLogindManager> m_manager;
    QStringList m_sessionsAsked;
    QList<QStringList> m_inhibitCalls;
    int m_inhibitorEnd = -1; // our end of the last inhibitor's socket pair
};

class FakeScreenSaver {
public:
    enum class Kind { freedesktop, gnome };

    explicit FakeScreenSaver(Kind kind);
    ~FakeScreenSaver();
    FakeScreenSaver(const FakeScreenSaver &) = delete;
    FakeScreenSaver &operator=(const FakeScreenSaver &) = delete;

    // Takes the service's name; false when the bus refused.
    bool start();
    // Emits ActiveChanged(active) from the name's owner.
    void setActive(bool active);

    static QString serviceName(Kind kind);
    static QString objectPath(Kind kind);

private:
    Kind m_kind;
    QString m_connectionName;
};

} // namespace lumetra::test
