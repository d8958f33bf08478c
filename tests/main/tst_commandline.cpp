// The real executable's command line, without a display and without its GUI: --help and --version
// answer on standard output with status 0; a missing display is one sentence on standard error and
// status 1; a wrong option or argument prints the usage on standard error with status 2. Qt's own
// options pass, with their values.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int commandLineTimeout = 30000;

const QString commandLineUsage = QStringLiteral("Usage: lumetra \\[options\\]\n.*--login-item.*lumetra\\(1\\)\\.\n");
const QString commandLineVersion = QStringLiteral("Lumetra \\d+\\.\\d+\\.\\d+( \\(build [^)\n]+\\))?\n");

bool commandLineWholeMatch(const QString &pattern, const QByteArray &text)
{
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                        QRegularExpression::DotMatchesEverythingOption);
    return expression.match(QString::fromUtf8(text)).hasMatch();
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(!qgetenv("LUMETRA_EXECUTABLE").isEmpty()); }

    void answers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display"); // DISPLAY; empty: unset, as WAYLAND_DISPLAY always is
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // patterns of the whole output
        QTest::addColumn<QString>("err");
        const QString none;
        const QString noDisplay =
            QStringLiteral("Lumetra needs a graphical X11 or XWayland session; DISPLAY is not set\\.\n");
        const auto misused = [&](const char *complaint) {
            return QStringLiteral("lumetra: %1\n\n").arg(QLatin1String(complaint)) + commandLineUsage;
        };

        QTest::newRow("version") << QStringList{"--version"} << none << 0 << commandLineVersion << "";
        QTest::newRow("version, short") << QStringList{"-v"} << none << 0 << commandLineVersion << "";
        QTest::newRow("help") << QStringList{"--help"} << none << 0 << commandLineUsage << "";
        // With a display that does not exist: the answer comes before anything connects to it.
        QTest::newRow("help, short, with a display") << QStringList{"-h"} << ":4242" << 0 << commandLineUsage << "";
        QTest::newRow("help after Qt's options")
            << QStringList{"-style", "Fusion", "--reverse", "--help"} << none << 0 << commandLineUsage << "";
        QTest::newRow("no display") << QStringList{} << none << 1 << "" << noDisplay;
        QTest::newRow("no display, at login") << QStringList{"--login-item"} << none << 1 << "" << noDisplay;
        QTest::newRow("no display, relaunched")
            << QStringList{"--relaunch", "-style=Fusion", "--platform", "xcb"} << none << 1 << "" << noDisplay;
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << none << 2 << ""
                                        << misused("unknown option '--frobnicate'");
        QTest::newRow("unknown option beside help")
            << QStringList{"--help", "-x"} << none << 2 << "" << misused("unknown option '-x'");
        QTest::newRow("a value given to a switch")
            << QStringList{"-reverse=yes"} << none << 2 << "" << misused("unknown option '-reverse=yes'");
        QTest::newRow("an argument") << QStringList{"notes.txt"} << none << 2 << ""
                                     << misused("unexpected argument 'notes.txt'");
        QTest::newRow("Qt's option without its value")
            << QStringList{"--version", "-style"} << none << 2 << "" << misused("option '-style' needs a value");
    }
    void answers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);

        // A HOME of its own: nothing the process could write lands anywhere else.
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("LUMETRA_EXECUTABLE"), arguments);
        QVERIFY(process.waitForFinished(commandLineTimeout));
        const QByteArray standardOutput = process.readAllStandardOutput();
        const QByteArray standardError = process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(commandLineWholeMatch(out, standardOutput), standardOutput.constData());
        QVERIFY2(commandLineWholeMatch(err, standardError), standardError.constData());
        QCOMPARE(process.exitCode(), status);
        // Nothing was made in the HOME: no GUI, no settings, no store.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
