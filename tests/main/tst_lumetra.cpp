// test-labels: desktop
// The real executable on the test desktop, each case in a throwaway HOME: the first run shows the
// welcome window and Return takes the person to the panel; a second launch ends quietly with status
// 0 and the first copy shows its panel; SIGTERM and SIGINT end the process with status 0 and let
// the store go, so the next start opens it; a launch at login opens nothing.
#include "support/X11Keyboard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace lumetra;

namespace {

constexpr int timeout = 30000;

// The titles of the windows the window manager lists.
QStringList clientTitles(X11Connection &x)
{
    QStringList titles;
    const std::optional<X11Property> list = x.readProperty(x.root(), x.atom("_NET_CLIENT_LIST"), false, 4096);
    if (!list)
        return titles;
    const auto *windows = reinterpret_cast<const xcb_window_t *>(list->data.constData());
    for (qsizetype i = 0; i < list->data.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const std::optional<X11Property> name = x.readProperty(windows[i], x.atom("_NET_WM_NAME"), false, 1024);
        if (name)
            titles << QString::fromUtf8(name->data);
    }
    return titles;
}

// One throwaway HOME; processes of the executable started in it, with the debug milestones on.
struct Home {
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> processes;

    Home()
    {
        const QString home = folder.filePath(QStringLiteral("home"));
        const QString runtime = folder.filePath(QStringLiteral("runtime"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.lumetra.mac.*.debug=true"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }

    ~Home()
    {
        for (const std::unique_ptr<QProcess> &process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(timeout);
            }
        }
    }

    QProcess *start(const QStringList &arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QString::fromLocal8Bit(qgetenv("LUMETRA_EXECUTABLE")), arguments);
        processes.push_back(std::move(process));
        return processes.back().get();
    }
};

bool saidLine(QProcess *process, QByteArray &seen, const QByteArray &line)
{
    seen += process->readAllStandardError();
    return seen.contains(line);
}

} // namespace

class TestLumetra : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(!qgetenv("LUMETRA_EXECUTABLE").isEmpty()); }

    void firstRunSecondLaunchAndQuit()
    {
        X11Connection x;
        QVERIFY(x.isValid());
        Home home;
        QProcess *first = home.start();
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT(clientTitles(x).contains(QStringLiteral("Welcome to Lumetra")), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(saidLine(first, log, "Tray icon embedded"), timeout);
        QVERIFY(!log.contains("Storage ready"));

        // Return in the welcome window: the panel comes up and the storage opens.
        test::X11Keyboard keyboard;
        QVERIFY(keyboard.isValid());
        keyboard.tap({}, keyboard.keycodeOf(XKB_KEY_Return));
        QTRY_VERIFY_WITH_TIMEOUT(clientTitles(x).contains(QStringLiteral("Clipboard")), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(saidLine(first, log, "Storage ready"), timeout);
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
        QByteArray loginLog;
        QTRY_VERIFY_WITH_TIMEOUT(saidLine(login, loginLog, "Storage ready"), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(saidLine(login, loginLog, "Tray icon embedded"), timeout);
        QVERIFY(!clientTitles(x).contains(QStringLiteral("Clipboard")));
        QVERIFY(!clientTitles(x).contains(QStringLiteral("Welcome to Lumetra")));
        ::kill(pid_t(login->processId()), SIGINT);
        QVERIFY(login->waitForFinished(timeout));
        QCOMPARE(login->exitCode(), 0);
    }
};

QTEST_MAIN(TestLumetra)
#include "tst_lumetra.moc"
