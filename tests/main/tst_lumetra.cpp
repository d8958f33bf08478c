// test-labels: desktop
// The real executable on the test desktop, each case in a throwaway HOME: the first run shows the
// welcome window and Return takes the person to the panel; a second launch ends quietly with status
// 0 and the first copy shows its panel; SIGTERM and SIGINT end the process with status 0 and let
// the store go, so the next start opens it; a launch at login opens nothing.
#include "support/LumetraProcess.h"
#include "support/X11Keyboard.h"

#include <QProcess>
#include <QTest>
#include <csignal>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {
constexpr int timeout = 30000;
} // namespace

class TestLumetra : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(!qgetenv("LUMETRA_EXECUTABLE").isEmpty()); }

    void firstRunSecondLaunchAndQuit()
    {
        X11Connection x;
        QVERIFY(x.isValid());
        LumetraHome home;
        QProcess *first = home.start();
        QTRY_VERIFY_WITH_TIMEOUT(clientTitles(x).contains(QStringLiteral("Welcome to Lumetra")), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(home.said(first, "Tray icon embedded"), timeout);
        QVERIFY(!home.said(first, "Storage ready"));

        // Return in the welcome window: the panel comes up and the storage opens.
        test::X11Keyboard keyboard;
        QVERIFY(keyboard.isValid());
        keyboard.tap({}, keyboard.keycodeOf(XKB_KEY_Return));
        QTRY_VERIFY_WITH_TIMEOUT(clientTitles(x).contains(QStringLiteral("Clipboard")), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(home.said(first, "Storage ready"), timeout);
        QVERIFY(!clientTitles(x).contains(QStringLiteral("Welcome to Lumetra")));

        // Escape hides the panel; a second launch brings it back and ends quietly, with success.
        keyboard.tap({}, keyboard.keycodeOf(XKB_KEY_Escape));
        QTRY_VERIFY_WITH_TIMEOUT(!clientTitles(x).contains(QStringLiteral("Clipboard")), timeout);
        QProcess *second = home.start();
        QVERIFY(second->waitForFinished(timeout));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(second->readAllStandardError(), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(clientTitles(x).contains(QStringLiteral("Clipboard")), timeout);

        // SIGTERM: a clean quit.
        ::kill(pid_t(first->processId()), SIGTERM);
        QVERIFY(first->waitForFinished(timeout));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);

        // At login, once the welcome was completed: storage opens, nothing is shown; the store was
        // let go by the copy before.
        QProcess *login = home.start({QStringLiteral("--login-item")});
        QTRY_VERIFY_WITH_TIMEOUT(home.said(login, "Storage ready"), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(home.said(login, "Tray icon embedded"), timeout);
        QVERIFY(!clientTitles(x).contains(QStringLiteral("Clipboard")));
        QVERIFY(!clientTitles(x).contains(QStringLiteral("Welcome to Lumetra")));
        ::kill(pid_t(login->processId()), SIGINT);
        QVERIFY(login->waitForFinished(timeout));
        QCOMPARE(login->exitCode(), 0);
    }
};

QTEST_MAIN(TestLumetra)
#include "tst_lumetra.moc"
