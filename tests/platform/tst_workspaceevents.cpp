// test-labels: session-services
// Workspace events from a fake logind and fake screen savers on the test's private session bus,
// which the service takes for its system bus too.
#include "platform/session/WorkspaceEvents.h"
#include "support/FakeSessionServices.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace lumetra;
using lumetra::test::FakeLogind;
using lumetra::test::FakeScreenSaver;
using lumetra::test::sessionBusAddress;

namespace {

// ActiveChanged(true) with the freedesktop screen saver's interface and path, sent by a
// connection that does not own the name; returns once the bus has routed it.
void sendAsStranger()
{
    const QString name = QStringLiteral("stranger-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QDBusMessage message = QDBusMessage::createSignal(
            FakeScreenSaver::objectPath(FakeScreenSaver::Kind::freedesktop),
            FakeScreenSaver::serviceName(FakeScreenSaver::Kind::freedesktop), QStringLiteral("ActiveChanged"));
        message << true;
        stranger.send(message);
        // A blocking round trip: the bus handles one client's messages in order.
        stranger.interface()->isServiceRegistered(QStringLiteral("org.example.Nobody"));
    }
    QDBusConnection::disconnectFromBus(name);
}

WorkspaceEventsOptions onTestBus()
{
    return {sessionBusAddress()};
}

} // namespace

class TestWorkspaceEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!sessionBusAddress().isEmpty(), "needs a session bus (scripts/test)"); }

    void eventsAreReported_data()
    {
        // Each row ends with a sentinel event from the same sender (logind: a lock; a screen
        // saver: coming on), so that a row expecting nothing is decided once the sentinel came.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("resigned");
        QTest::addColumn<int>("slept");
        QTest::newRow("session locked") << "logind"
                                        << "lock" << 2 << 0;
        QTest::newRow("session no longer active") << "logind"
                                                  << "inactive" << 2 << 0;
        QTest::newRow("session active again") << "logind"
                                              << "active" << 1 << 0;
        QTest::newRow("sleep begins") << "logind"
                                      << "sleep" << 1 << 1;
        QTest::newRow("sleep ends") << "logind"
                                    << "wake" << 1 << 0;
        QTest::newRow("freedesktop screen saver on") << "freedesktop"
                                                     << "on" << 0 << 2;
        QTest::newRow("freedesktop screen saver off") << "freedesktop"
                                                      << "off" << 0 << 1;
        QTest::newRow("GNOME screen saver on") << "gnome"
                                               << "on" << 0 << 2;
        QTest::newRow("GNOME screen saver off") << "gnome"
                                                << "off" << 0 << 1;
        QTest::newRow("a stranger's signal") << "freedesktop"
                                             << "stranger" << 0 << 1;
    }
    void eventsAreReported()
    {
        QFETCH(QString, sender);
        QFETCH(QString, event);
        QFETCH(int, resigned);
        QFETCH(int, slept);
        FakeLogind logind;
        FakeScreenSaver freedesktop(FakeScreenSaver::Kind::freedesktop);
        FakeScreenSaver gnome(FakeScreenSaver::Kind::gnome);
        QVERIFY(logind.start());
        QVERIFY(freedesktop.start());
        QVERIFY(gnome.start());

        WorkspaceEvents events(onTestBus());
        QTRY_VERIFY(events.isReady());
        QCOMPARE(logind.sessionsAsked(), QStringList{QStringLiteral("auto")});
        QSignalSpy resignedSpy(&events, &WorkspaceEvents::sessionDidResignActive);
        QSignalSpy sleptSpy(&events, &WorkspaceEvents::screensDidSleep);

        FakeScreenSaver &screenSaver = sender == QLatin1String("gnome") ? gnome : freedesktop;
        if (event == QLatin1String("lock"))
            logind.lock();
        else if (event == QLatin1String("inactive") || event == QLatin1String("active"))
            logind.setActive(event == QLatin1String("active"));
        else if (event == QLatin1String("sleep") || event == QLatin1String("wake"))
            logind.prepareForSleep(event == QLatin1String("sleep"));
        else if (event == QLatin1String("stranger"))
            sendAsStranger();
        else
            screenSaver.setActive(event == QLatin1String("on"));
        if (sender == QLatin1String("logind"))
            logind.lock();
        else
            screenSaver.setActive(true);

        QTRY_COMPARE(resignedSpy.count() + sleptSpy.count(), resigned + slept);
        QCOMPARE(resignedSpy.count(), resigned);
        QCOMPARE(sleptSpy.count(), slept);
    }

    void sleepWaitsForTheHandlers()
    {
        FakeLogind logind;
        QVERIFY(logind.start());
        WorkspaceEvents events(onTestBus());
        QTRY_VERIFY(events.isReady());
        QVERIFY(events.holdsSleepInhibitor());
        QVERIFY(logind.inhibitorHeld());
        QCOMPARE(logind.inhibitCalls().size(), 1);
        QCOMPARE(logind.inhibitCalls().first().at(0), QStringLiteral("sleep"));
        QCOMPARE(logind.inhibitCalls().first().at(3), QStringLiteral("delay"));

        // A handler queued on the signal, as the app's loops are, still holds the sleep back.
        QList<bool> heldInHandler;
        connect(
            &events, &WorkspaceEvents::screensDidSleep, this,
            [&heldInHandler, &logind] { heldInHandler.append(logind.inhibitorHeld()); }, Qt::QueuedConnection);
        logind.prepareForSleep(true);
        QTRY_VERIFY(!logind.inhibitorHeld());
        QCOMPARE(heldInHandler, QList<bool>{true});
        QVERIFY(!events.holdsSleepInhibitor());

        // Awake: the next sleep is held back again.
        logind.prepareForSleep(false);
        QTRY_VERIFY(logind.inhibitorHeld());
        QCOMPARE(logind.inhibitCalls().size(), 2);
        QTRY_VERIFY(events.holdsSleepInhibitor());
    }

    void missingPartsAreSkipped_data()
    {
        QTest::addColumn<QString>("systemBus");
        QTest::newRow("no service on the buses") << sessionBusAddress();
        QTest::newRow("no bus at the system address") << QStringLiteral("unix:path=/nonexistent/lumetra-bus");
    }
    void missingPartsAreSkipped()
    {
        QFETCH(QString, systemBus);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        WorkspaceEvents events({systemBus});
        QTRY_VERIFY(events.isReady());
        QVERIFY(!events.holdsSleepInhibitor());

        // A screen saver that comes later is heard.
        QSignalSpy slept(&events, &WorkspaceEvents::screensDidSleep);
        FakeScreenSaver gnome(FakeScreenSaver::Kind::gnome);
        QVERIFY(gnome.start());
        gnome.setActive(true);
        QTRY_COMPARE(slept.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceEvents)
#include "tst_workspaceevents.moc"
