/*
 * Sets up a throwaway home and times a launched process from its error output. The environment
 * variables are the shared state: enter() sets them, prepareHistory and homeDatabaseConfiguration
 * read XDG_DATA_HOME back, and Launch copies them for its child, so a home has to be entered
 * before any of these. Log lines are recorded only while a read function runs, so milestone() and
 * count() know just what has been read so far.
 */
#include "support/AppLaunch.h"

#include "support/HistoryGenerator.h"

#include "app/shell/WelcomeState.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardStore.h"
#include "platform/settings/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <thread>
#include <utility>

namespace lumetra::bench {

Home::Home(const QString &purpose) : folder(QDir::tempPath() + QStringLiteral("/lumetra-bench-%1-XXXXXX").arg(purpose))
{}

void Home::enter() const
{
    const QString home = folder.filePath(QStringLiteral("home"));
    const QString runtime = folder.filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The XDG base directory rules want the runtime folder to be accessible to its owner alone,
    // which mkpath does not ensure.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto set = [](const char *name, const QString &value) { qputenv(name, QFile::encodeName(value)); };
    set("HOME", home);
    set("XDG_RUNTIME_DIR", runtime);
    set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    set("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
}

void Home::enterWithHistory(int count)
{
    enter();
    // The flag is set before seeding, so a later call only points the environment here again and
    // its `count` has no effect.
    if (std::exchange(m_hasHistory, true))
        return;
    std::thread seeding(prepareHistory, count);
    seeding.join();
}

void prepareHistory(int count)
{
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(applications);
    for (int app = 0; app < HistoryGenerator::sourceAppCount; ++app) {
        QFile entry(applications + QStringLiteral("/%1.desktop").arg(HistoryGenerator::sourceAppID(app)));
        const QString contents = QStringLiteral("[Desktop Entry]\nType=Application\nName=Bench App %1\nExec=true\n");
        if (entry.open(QIODevice::WriteOnly))
            entry.write(contents.arg(app).toUtf8());
    }
    {
        UserDefaults defaults(UserDefaults::standardFilePath());
        WelcomeState(defaults).setHasSeenWelcome(true);
        defaults.synchronize();
    }
    ClipboardStore store(ClipboardStorage::disk, homeDatabaseConfiguration());
    store.database().open(std::chrono::seconds(0));
    HistoryGenerator generator(7);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // Entry n is dated now - count + n: 1000 entries run from now - 1000 to now - 1, none in the
    // future.
    seedHistory(store, generator, count, now - count);
}

ClipboardDatabaseConfiguration homeDatabaseConfiguration()
{
    ClipboardDatabaseConfiguration configuration = ClipboardDatabaseConfiguration::current();
    configuration.url = QUrl::fromLocalFile(qEnvironmentVariable("XDG_DATA_HOME") +
                                            QStringLiteral("/com.lumetra.mac/") + configuration.url.fileName());
    return configuration;
}

QString executable()
{
    const QString chosen = qEnvironmentVariable("LUMETRA_BENCH_EXECUTABLE");
    return chosen.isEmpty() ? QStringLiteral(LUMETRA_EXECUTABLE) : chosen;
}

double monotonicMs()
{
    // start() stamps the timer with the present moment, and msecsSinceReference() reads that stamp
    // back in whole milliseconds.
    QElapsedTimer now;
    now.start();
    return double(now.msecsSinceReference());
}

Launch::Launch(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.lumetra.mac.*.debug=true"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time boot} %{message}"));
    // The child chooses its own platform plugin instead of inheriting one set for the benchmark.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // canReadLine, readLine and waitForReadyRead act on the current read channel, so without this
    // they would watch standard output, which goes to the null device.
    m_process.setReadChannel(QProcess::StandardError);
    execMs = monotonicMs();
    m_process.start(executable(), arguments);
    m_process.waitForStarted(launchTimeoutMs);
}

Launch::~Launch()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(launchTimeoutMs);
    }
}

void Launch::readUntilTime(double ms)
{
    // The extra second lets the condition, not the timeout, end the wait: 2000 ms ahead gives a
    // timeout of about 3000. A time already past returns without reading, and a process that ends
    // cuts the wait short.
    readUntil([&] { return monotonicMs() >= ms; }, qint64(ms - monotonicMs()) + 1000);
}

std::optional<double> Launch::milestone(const QByteArray &message) const
{
    const auto found = m_milestones.find(message);
    return found == m_milestones.end() ? std::nullopt : std::optional<double>(found->second);
}

int Launch::count(const QByteArray &message) const
{
    const auto found = m_counts.find(message);
    return found == m_counts.end() ? 0 : found->second;
}

void Launch::waitForLines(int ms)
{
    m_process.waitForReadyRead(ms);
    readLines();
}

void Launch::readLines()
{
    // A line still being written stays in the buffer until its newline arrives, so no milestone is
    // taken from half a message.
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        log += line + '\n';
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        const double seconds = line.left(space).toDouble(&ok);
        // "12.345 ready" is stored as "ready" at 12345 ms; a line without a leading number and a
        // space goes to `log` alone.
        if (ok && space > 0) {
            const QByteArray message = line.mid(space + 1);
            m_milestones[message] = seconds * 1000;
            ++m_counts[message];
        }
    }
}

} // namespace lumetra::bench
