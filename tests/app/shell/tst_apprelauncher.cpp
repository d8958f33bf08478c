/*
 * Checks that AppRelauncher starts a new instance and asks the running one to quit only if that
 * start succeeded. One test feeds four start outcomes through a fake starter and reads the number
 * of quit requests twice: straight after the call, then once the event loop has run what was
 * queued. The other test drives the real DetachedProcessStarter with a missing program and with a
 * live sleep process that it kills.
 */
#include "app/shell/AppRelauncher.h"
#include "support/FakeProcessStarter.h"

#include <QCoreApplication>
#include <QTest>
#include <csignal>

using namespace lumetra;
using lumetra::test::FakeProcessStarter;

namespace {

// Runs the event loop until everything queued before this call has run.
void drainQueuedCalls()
{
    // Calls queued to one thread run in the order they were posted, so once this one has set the
    // flag, a quit request queued earlier has run too.
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(reached);
}

} // namespace

class TestAppRelauncher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void relaunch_data()
    {
        QTest::addColumn<FakeProcessStarter::Outcome>("outcome");
        QTest::addColumn<QString>("failure"); // the kind, as description() names it
        QTest::addColumn<QString>("detail");
        QTest::newRow("start error") << FakeProcessStarter::Outcome::startError << QStringLiteral("startFailed")
                                     << QStringLiteral("No such file or directory");
        QTest::newRow("new process already ended")
            << FakeProcessStarter::Outcome::ended << QStringLiteral("notRunning") << QString();
        QTest::newRow("our own process") << FakeProcessStarter::Outcome::ownProcess << QStringLiteral("notRunning")
                                         << QString();
        QTest::newRow("new instance runs") << FakeProcessStarter::Outcome::running << QString() << QString();
    }
    void relaunch()
    {
        QFETCH(FakeProcessStarter::Outcome, outcome);
        QFETCH(QString, failure);
        QFETCH(QString, detail);
        const auto starter = std::make_shared<FakeProcessStarter>(outcome);
        int quits = 0;
        AppRelauncher relauncher([&quits] { ++quits; }, starter);

        QString failed;
        try {
            relauncher.relaunch();
        } catch (const RelaunchError &error) {
            // Keeps the text before the first space, which is the kind of failure. When nothing is
            // thrown, failed stays empty and matches the empty column of the "new instance runs"
            // row.
            failed = error.description().section(QLatin1Char(' '), 0, 0);
            QCOMPARE(error.detail(), detail);
        }
        QCOMPARE(failed, failure);
        QCOMPARE(starter->starts, 1);
        QCOMPARE(starter->startedProgram, QCoreApplication::applicationFilePath());
        QCOMPARE(starter->startedArguments, QStringList{QStringLiteral("--relaunch")});
        // Never inside the call: the caller finishes its step first.
        QCOMPARE(quits, 0);
        drainQueuedCalls();
        QCOMPARE(quits, failure.isEmpty() ? 1 : 0);
    }

    void detachedStarterReportsTheProcess()
    {
        DetachedProcessStarter starter;
        QString error;
        QCOMPARE(starter.startDetached(QStringLiteral("/nonexistent/lumetra"), {}, error), -1);
        QVERIFY(!error.isEmpty());

        error.clear();
        const qint64 sleeper = starter.startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, error);
        QVERIFY2(sleeper > 0, qPrintable(error));
        QVERIFY(starter.isRunning(sleeper));
        ::kill(pid_t(sleeper), SIGKILL);
        // Ended, whether or not its new parent has reaped it yet.
        QTRY_VERIFY(!starter.isRunning(sleeper));
        // For kill(2) the process id 0 means the caller's own process group, so 0 has to be
        // reported as not running.
        QVERIFY(!starter.isRunning(0));
    }
};

QTEST_GUILESS_MAIN(TestAppRelauncher)
#include "tst_apprelauncher.moc"
