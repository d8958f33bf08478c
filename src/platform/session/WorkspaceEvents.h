#pragma once
// The desktop's announcements that the person left the keyboard, gathered in one service: our
// login session locked or switched away from (logind's session Lock signal, its Active property
// turning false), the computer about to sleep (logind's PrepareForSleep(true), held back by a
// delay inhibitor until we have heard it), and the screen saver coming on (ActiveChanged(true) of
// org.freedesktop.ScreenSaver or org.gnome.ScreenSaver). Whatever bus or service is missing is
// skipped without a word: the other sources still report.
//
// Threading: made and used on the GUI thread; every bus call is asynchronous, and the signals
// come on the GUI thread.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusPendingCallWatcher;

namespace lumetra {

struct WorkspaceEventsOptions {
    // The D-Bus address of the bus logind is on; empty: the system bus. Tests point it at their
    // private session bus, where a fake logind runs.
    QString systemBusAddress;
};

class WorkspaceEvents : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceEvents(WorkspaceEventsOptions options = {}, QObject *parent = nullptr);
    ~WorkspaceEvents() override;

    // Every subscription is in effect (the buses have seen them) and logind's answers are in;
    // `ready` was emitted. Until then an event may go unheard.
    bool isReady() const { return m_pendingSetup == 0; }
    // A sleep delay inhibitor is held: logind waits for us before the computer sleeps.
    bool holdsSleepInhibitor() const { return m_sleepInhibitor.isValid(); }

Q_SIGNALS:
    // Our session was locked or another session became the active one.
    void sessionDidResignActive();
    // The computer is about to sleep, or the screen saver came on.
    void screensDidSleep();
    void ready();

private Q_SLOTS:
    void onSessionLock();
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                    const QStringList &invalidated);
    void onPrepareForSleep(bool start);
    void onScreenSaverActiveChanged(bool active);

private:
    // Tracks an asynchronous setup call; `ready` comes once none is left.
    void expect(QDBusPendingCallWatcher *watcher);
    void setupDone();
    // A round trip to the bus daemon: once it answers, every match rule sent before is in effect.
    void confirmSubscriptions(QDBusConnection &bus);
    void takeSleepInhibitor(bool duringSetup);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_systemConnectionName;
    QString m_sessionPath;
    QDBusUnixFileDescriptor m_sleepInhibitor;
    bool m_inhibiting = false;
    int m_pendingSetup = 1;
};

} // namespace lumetra
