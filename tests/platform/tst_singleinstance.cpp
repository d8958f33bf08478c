// The single-instance socket across processes: the test binary started again with --instance-child
// is a launch of its own (it prints what start() decided and, while it runs, every reopen).
#include "platform/session/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace lumetra;
using namespace std::chrono_literals;

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    // A child's stdout is a pipe and therefore fully buffered. Without the flush, "first" would
    // stay in the buffer while the child sits in its event loop, and the waiting test would time
    // out.
    std::fflush(stdout);
}

// A launch: arguments <folder> <relaunch 0|1> <relaunch wait in ms> <answer timeout in ms>. Exits
// 3 when it forwarded and 5 when the running instance did not answer (the caller's choice, as main()
// makes it). While it runs, "close" on its input closes the socket.
int runInstanceChild(const QStringList &arguments)
{
    SingleInstance::Options options;
    options.folder = arguments.value(0);
    options.relaunchWait = std::chrono::milliseconds(arguments.value(2).toInt());
    options.answerTimeout = std::chrono::milliseconds(arguments.value(3).toInt());
    SingleInstance instance(options);
    // Three of the outcomes end the process before any event loop runs, each with its own exit
    // code, so a test can check the decision by the printed line and by the code. Only `first`
    // goes on below.
    switch (instance.start(arguments.value(1) == QLatin1String("1"))) {
    case SingleInstance::Outcome::forwarded:
        say("forwarded");
        return 3;
    case SingleInstance::Outcome::unavailable:
        say("unavailable");
        return 4;
    case SingleInstance::Outcome::notAnswering:
        say("not answering");
        return 5;
    case SingleInstance::Outcome::first:
        break;
    }
    say("first");
    QObject::connect(&instance, &SingleInstance::reopenRequested, [] { say("reopen"); });
    // Input is watched from the event loop instead of read in a blocking loop, because the same
    // thread must keep serving the socket while it waits for a command.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input (0) means the parent has closed the pipe or is gone, so the child quits
        // rather than outliving the test. A failed read (-1) must leave here too: a negative
        // length would make QByteArray look for a terminating null in the buffer.
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        // "closed" is printed after close() has returned, so a test that reads it knows the call
        // is done. The process itself keeps running until its input ends or it is killed.
        if (QByteArray(buffer, int(count)).contains("close")) {
            instance.close();
            say("closed");
        }
    });
    return QCoreApplication::exec();
}

// A launch in a child process; its output is collected while the test's event loop runs, so the
// test process may be the running instance that answers it.
class Launch {
public:
    // Starts this same test binary; main() sees --instance-child and hands the remaining four
    // arguments to runInstanceChild() in the order given here. Both readers are connected before
    // start(). They run from the event loop, so tests poll the output with the QTRY macros.
    explicit Launch(const QString &folder, bool relaunch = false, int relaunchWaitMs = 5000, int answerTimeoutMs = 3000)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_errors += m_process.readAllStandardError(); });
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--instance-child"), folder,
                         relaunch ? QStringLiteral("1") : QStringLiteral("0"), QString::number(relaunchWaitMs),
                         QString::number(answerTimeoutMs)});
    }
    // A child that became the first instance does not end by itself, so it is killed here, also
    // when a failed check leaves the test early. The kill works on a child stopped with SIGSTOP as
    // well.
    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The output since the start, split anew on each call: "first\nreopen\n" gives "first",
    // "reopen" and an empty last entry. said() compares whole entries, so a line that has arrived
    // in part does not match, and a line once seen stays seen.
    QList<QByteArray> lines() const { return m_output.split('\n'); }
    bool said(const char *line) const { return lines().contains(line); }
    const QByteArray &errors() const { return m_errors; }
    void send(const QByteArray &command) { m_process.write(command); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// An upper limit in milliseconds for the polling checks, which go on as soon as their condition
// holds. It must stay below the 60000 ms relaunch wait used in
// relaunchWaitsForThePreviousInstance().
constexpr int launchTimeout = 30000;

// A socket file at `path` as a dead or hung instance leaves it: bound, and listening when asked,
// but never accepting. Returns the descriptor (the caller closes it).
int leaveSocket(const QString &path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    // The address was zeroed above, so the path copied into it without its terminator is still
    // followed by a null.
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    // With listen(), the kernel completes connections into the queue although nobody accepts them:
    // a client connects and then hears nothing. Without it, a connection is refused at once.
    // Closing the descriptor later does not remove the file.
    if (listening)
        ::listen(fd, 4);
    return fd;
}

mode_t modeOf(const QString &path)
{
    struct stat status {};
    // lstat() looks at the path itself, so a symbolic link is reported as a link and not as its
    // target. The result includes the file type bits; callers mask them off or test them with
    // S_ISSOCK. A missing file gives 0.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode;
}

// The file system's identity of the file at `path` (device, inode); zeros when there is none.
std::pair<dev_t, ino_t> identityOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {status.st_dev, status.st_ino};
}

// Sends `bytes` on a connection of our own; answers what came back before the server closed it.
QByteArray exchange(const QString &path, const QByteArray &bytes)
{
    QLocalSocket client;
    client.connectToServer(path);
    // This can succeed before a server in this same process has accepted, since the kernel queues
    // the connection. The two error texts differ from any result the tests expect, so a failure
    // shows up in the comparison.
    if (!client.waitForConnected(5000))
        return "not connected";
    QSignalSpy closed(&client, &QLocalSocket::disconnected);
    client.write(bytes);
    client.flush();
    QByteArray received;
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { received += client.readAll(); });
    // The wait runs the event loop, which lets a SingleInstance living in the test process read
    // and answer. Our side never hangs up first: an empty result means that the server closed the
    // connection without sending a byte.
    if (!closed.wait(10000))
        return "still open";
    return received + client.readAll();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;

    SingleInstance::Options options(std::chrono::milliseconds answerTimeout = 3000ms) const
    {
        SingleInstance::Options result;
        result.folder = m_folder;
        result.answerTimeout = answerTimeout;
        return result;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The fresh name keeps sockets
    // and locks of one row away from the next. The folder is not created here; tests that need
    // something in it beforehand create it themselves.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path() + QStringLiteral("/run-") + QString::number(QRandomGenerator::global()->generate());
    }

    void secondLaunchForwardsAndEnds()
    {
        Launch running(m_folder);
        // The second launch may start only after this, or either of the two could become the first
        // instance.
        QTRY_VERIFY_WITH_TIMEOUT(running.said("first"), launchTimeout);

        Launch second(m_folder);
        QTRY_VERIFY_WITH_TIMEOUT(second.process().state() == QProcess::NotRunning, launchTimeout);
        QVERIFY(second.said("forwarded"));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 3);
        // The two children write to separate pipes, so the end of the second may be noticed before
        // the line of the first has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(running.said("reopen"), launchTimeout);
        QCOMPARE(running.lines().count("reopen"), 1);
        QVERIFY(running.process().state() == QProcess::Running);
    }

    void leftoverSocketIsReplaced_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::newRow("socket nobody listens on") << QStringLiteral("dead");
        QTest::newRow("listener that never answers") << QStringLiteral("hung");
        QTest::newRow("plain file") << QStringLiteral("file");
    }
    void leftoverSocketIsReplaced()
    {
        QFETCH(QString, leftover);
        // No row holds the instance lock, so start() must take over even from the listener that
        // accepts connections into its queue. Compare silentInstanceKeepsItsPlace(), where a live
        // process has the socket and is left alone.
        SingleInstance instance(options(500ms));
        QVERIFY(QDir().mkpath(m_folder));
        int fd = -1;
        if (leftover == QLatin1String("file")) {
            QFile file(instance.socketPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            fd = leaveSocket(instance.socketPath(), leftover == QLatin1String("hung"));
            QVERIFY(fd >= 0);
        }
        // Keeps the hung listener open through start() and the second launch, and closes it even
        // when a failed check returns early. The plain file row has no descriptor, hence the test
        // for -1.
        const auto closeLeftover = qScopeGuard([fd] {
            if (fd >= 0)
                ::close(fd);
        });

        QCOMPARE(instance.start(false), SingleInstance::Outcome::first);
        QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);
        Launch second(m_folder);
        QTRY_VERIFY_WITH_TIMEOUT(second.process().state() == QProcess::NotRunning, launchTimeout);
        QVERIFY(second.said("forwarded"));
        QTRY_COMPARE(reopened.count(), 1);
    }

    void otherRequestsGetNoAnswer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("another word") << QByteArrayLiteral("show\n");
        QTest::newRow("the request twice") << QByteArrayLiteral("reopen\nreopen\n");
        // The peer neither completes the line nor hangs up, so the server has to end the
        // connection itself. The test's 500 ms answer timeout keeps that well inside the 10
        // seconds exchange() waits.
        QTest::newRow("unfinished request") << QByteArrayLiteral("reopen");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("a flood") << QByteArray(1 << 20, 'r');
    }
    void otherRequestsGetNoAnswer()
    {
        QFETCH(QByteArray, bytes);
        SingleInstance instance(options(500ms));
        QCOMPARE(instance.start(false), SingleInstance::Outcome::first);
        QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);

        // Passes only if the connection was closed and nothing was sent; a server that keeps it
        // open yields "still open".
        QCOMPARE(exchange(instance.socketPath(), bytes), QByteArray());
        // The server still serves the one request it knows.
        QCOMPARE(exchange(instance.socketPath(), SingleInstance::request()), SingleInstance::answer());
        // The count also covers the first exchange: had the bad bytes raised a reopen, it would
        // reach 2 and never match.
        QTRY_COMPARE(reopened.count(), 1);
    }

    void folderIsPrivate_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("absent") << QStringLiteral("absent");
        QTest::newRow("open to everyone") << QStringLiteral("0755");
        QTest::newRow("a link to another folder") << QStringLiteral("link");
    }
    void folderIsPrivate()
    {
        QFETCH(QString, before);
        const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        // The folder is shared by all rows, and the mode of a new one depends on the umask, so it
        // is set explicitly. The link row later relies on exactly 0755.
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0755) == 0);
        if (before == QLatin1String("0755")) {
            QVERIFY(QDir().mkpath(m_folder));
            QVERIFY(::chmod(QFile::encodeName(m_folder).constData(), 0755) == 0);
        } else if (before == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, m_folder));
        }

        SingleInstance instance(options());
        if (before == QLatin1String("link")) {
            // Must be registered before start(). Qt Test also fails the test if the message never
            // comes.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("Could not prepare the instance folder")));
            QCOMPARE(instance.start(false), SingleInstance::Outcome::unavailable);
            // The link must not be followed: its target keeps its mode, and nothing has been
            // created inside it.
            QCOMPARE(modeOf(elsewhere) & 07777, mode_t(0755));
            QVERIFY(QDir(elsewhere).isEmpty());
            return;
        }
        QCOMPARE(instance.start(false), SingleInstance::Outcome::first);
        QCOMPARE(modeOf(m_folder) & 07777, mode_t(0700));
        const mode_t socketMode = modeOf(instance.socketPath());
        QVERIFY(S_ISSOCK(socketMode));
        // Only the bits for group and others count. A mode of 0140755 would leave 055 and fail;
        // 0140700 leaves 0.
        QCOMPARE(socketMode & 077, mode_t(0));
    }

    void peerOfAnotherUserIsRefused()
    {
        QList<PeerCredentials> peers;
        SingleInstance::Options refusing = options();
        // Stands in for a foreign user by refusing everyone, since the test can only connect as
        // itself. `peers` is declared before the instance, so it outlives the callback that refers
        // to it.
        refusing.acceptPeer = [&peers](const PeerCredentials &peer) {
            peers.append(peer);
            return false;
        };
        SingleInstance instance(refusing);
        QCOMPARE(instance.start(false), SingleInstance::Outcome::first);
        QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);

        QTest::ignoreMessage(QtWarningMsg, "Refused a connection from another user");
        QCOMPARE(exchange(instance.socketPath(), SingleInstance::request()), QByteArray());
        QCOMPARE(peers.size(), 1);
        // The check saw the kernel's account of the peer: this very process.
        QCOMPARE(qint64(peers.first().pid), QCoreApplication::applicationPid());
        QCOMPARE(peers.first().uid, ::geteuid());
        QCOMPARE(reopened.count(), 0);
    }

    void closedInstanceFreesTheSocket()
    {
        SingleInstance instance(options());
        QCOMPARE(instance.start(false), SingleInstance::Outcome::first);
        instance.close();
        QVERIFY(!instance.isListening());
        QVERIFY(!QFile::exists(instance.socketPath()));

        // `instance` is still in scope here, so it is close() and not the destructor that must
        // have made room for the next launch.
        Launch next(m_folder);
        QTRY_VERIFY_WITH_TIMEOUT(next.said("first"), launchTimeout);
    }

    // An instance that runs but cannot answer in time (stopped, or its connections all taken by
    // peers that say nothing) keeps its socket: the launch ends without taking over, and the
    // instance answers again once it can.
    void silentInstanceKeepsItsPlace_data()
    {
        QTest::addColumn<QString>("stall");
        QTest::newRow("stopped") << QStringLiteral("stopped");
        QTest::newRow("four silent connections") << QStringLiteral("silent");
    }
    void silentInstanceKeepsItsPlace()
    {
        QFETCH(QString, stall);
        // The running instance gives a silent peer a minute, the launch waits a second for its answer.
        Launch running(m_folder, false, 5000, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(running.said("first"), launchTimeout);
        const QString path = m_folder + QStringLiteral("/instance");
        const auto socket = identityOf(path);
        // identityOf() gives zeros for a missing file. Without this check, the later comparisons
        // would also pass if there had never been a socket.
        QVERIFY(socket.second != 0);

        const pid_t pid = pid_t(running.process().processId());
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        bool resumed = false;
        // Called once in the normal course and again by the guard; the flag makes the second call
        // do nothing. The guard is declared after `running` and so fires before that child is
        // killed, while `pid` still names it.
        const auto resume = [&] {
            if (!std::exchange(resumed, true)) {
                ::kill(pid, SIGCONT);
                silent.clear();
            }
        };
        const auto resumeOnFailure = qScopeGuard(resume);
        if (stall == QLatin1String("stopped")) {
            // A stopped process still has its listening socket, so launches can connect, but
            // nothing reads their request.
            QCOMPARE(::kill(pid, SIGSTOP), 0);
        } else {
            for (int i = 0; i < 4; ++i) {
                silent.push_back(std::make_unique<QLocalSocket>());
                silent.back()->connectToServer(path);
                QVERIFY(silent.back()->waitForConnected(5000));
            }
        }

        // The relaunch gives up as well: after its 300 ms wait for the old instance and 1000 ms
        // for an answer, it must not treat the silence as a free place. The unchanged device and
        // inode show that the socket file was not replaced.
        for (const bool relaunch : {false, true}) {
            Launch second(m_folder, relaunch, 300, 1000);
            QTRY_VERIFY_WITH_TIMEOUT(second.process().state() == QProcess::NotRunning, launchTimeout);
            QVERIFY2(second.said("not answering"), second.lines().join(' ').constData());
            QCOMPARE(second.process().exitCode(), 5);
            QCOMPARE(identityOf(path), socket);
        }

        resume();
        QCOMPARE(exchange(path, SingleInstance::request()), SingleInstance::answer());
        QTRY_VERIFY_WITH_TIMEOUT(running.said("reopen"), launchTimeout);
        QCOMPARE(running.process().state(), QProcess::Running);
        QCOMPARE(identityOf(path), socket);
    }

    // The lock decides: with the lock held and no socket, a launch waits one answer timeout for
    // one to appear and then ends; once the instance closes, the next launch runs.
    void heldLockWithoutSocket()
    {
        SingleInstance running(options());
        QCOMPARE(running.start(false), SingleInstance::Outcome::first);
        // Only the name is gone; `running` keeps its lock, which is what the next start() meets.
        QVERIFY(QFile::remove(running.socketPath()));

        SingleInstance launch(options(300ms));
        QTest::ignoreMessage(QtWarningMsg, "The running instance does not listen");
        QCOMPARE(launch.start(false), SingleInstance::Outcome::notAnswering);
        QVERIFY(!QFile::exists(launch.socketPath()));

        running.close();
        // An object whose start() ended in notAnswering can be started again.
        QCOMPARE(launch.start(false), SingleInstance::Outcome::first);
    }

    // Closing removes the socket file this instance made, never one that took its place.
    void closeLeavesAnotherSocket()
    {
        SingleInstance instance(options());
        QCOMPARE(instance.start(false), SingleInstance::Outcome::first);
        const QString other = m_folder + QStringLiteral("/other");
        const int fd = leaveSocket(other, true);
        QVERIFY(fd >= 0);
        const auto closeOther = qScopeGuard([fd] { ::close(fd); });
        // The rename puts the other socket in place of the instance's own in one step. Both files
        // existed at the same time, so their inodes differ and close() can tell them apart by
        // identity, though the path is the same.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(instance.socketPath()).constData()),
                 0);
        const auto replaced = identityOf(instance.socketPath());

        instance.close();
        // Had close() removed the file, identityOf() would return zeros here.
        QCOMPARE(identityOf(instance.socketPath()), replaced);
    }

    void relaunchWaitsForThePreviousInstance_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::newRow("closes while the relaunch waits") << QStringLiteral("closes");
        QTest::newRow("keeps running") << QStringLiteral("stays");
        QTest::newRow("none") << QStringLiteral("none");
    }
    void relaunchWaitsForThePreviousInstance()
    {
        QFETCH(QString, previous);
        std::unique_ptr<Launch> running;
        if (previous != QLatin1String("none")) {
            running = std::make_unique<Launch>(m_folder);
            QTRY_VERIFY_WITH_TIMEOUT(running->said("first"), launchTimeout);
        }
        const bool closes = previous == QLatin1String("closes");
        // A previous instance that stays is given a short wait; one that closes a long one, which
        // it never needs: the relaunch goes on as soon as the socket is free.
        Launch relaunch(m_folder, true, closes ? 60000 : 300);

        if (previous == QLatin1String("none")) {
            QTRY_VERIFY_WITH_TIMEOUT(relaunch.said("first"), launchTimeout);
            QVERIFY(!relaunch.errors().contains("Waiting for the previous instance"));
            return;
        }
        // Seeing this message proves that the relaunch met the previous instance and is waiting,
        // so the "close" below cannot come too early.
        QTRY_VERIFY_WITH_TIMEOUT(relaunch.errors().contains("Waiting for the previous instance to quit"),
                                 launchTimeout);
        if (closes) {
            QVERIFY(!relaunch.said("first"));
            running->send("close\n");
            QTRY_VERIFY_WITH_TIMEOUT(running->said("closed"), launchTimeout);
            // The limit here is 30 seconds and the relaunch may wait 60, so passing means that it
            // noticed the free socket and did not just run out its wait.
            QTRY_VERIFY_WITH_TIMEOUT(relaunch.said("first"), launchTimeout);
            QVERIFY(!running->said("reopen"));
        } else {
            // Once its 300 ms are over, the relaunch behaves like an ordinary second launch and
            // hands over to the instance that stayed.
            QTRY_VERIFY_WITH_TIMEOUT(relaunch.said("forwarded"), launchTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(running->said("reopen"), launchTimeout);
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before Qt Test sees the arguments, which it would reject. mid(2) drops the program
    // name and the marker, so the folder becomes argument 0 of runInstanceChild(). The application
    // object has to exist first, as both branches use its event loop.
    if (argc >= 2 && QByteArray(argv[1]) == "--instance-child")
        return runInstanceChild(QCoreApplication::arguments().mid(2));
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
