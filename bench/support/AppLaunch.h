#pragma once
// What the benchmarks of the real executable share: a throwaway HOME (this process uses it too, so
// that the store and settings it writes are those the application finds), a history of many
// entries in the store the application opens with the welcome done, the monotonic clock the
// application's log prints, and a launch whose log is read line by line for its milestones.
//
// The application logs a milestone as a debug line of its own categories; the launch turns them on
// and prints each with its time on the monotonic clock ("%{time boot}").
#include "core/store/ClipboardDatabaseConfiguration.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <map>
#include <optional>

namespace lumetra::bench {

constexpr qint64 launchTimeoutMs = 60'000; // for anything a run waits on

struct Home {
    QTemporaryDir folder;

    // A folder named after `purpose` under the temporary folder.
    explicit Home(const QString &purpose);
    // Points HOME, XDG_RUNTIME_DIR and the XDG folders of this process at it.
    void enter() const;
    // Enters it; the first time, also fills its history with `count` entries (prepareHistory, on a
    // thread of its own: the store is never used on the GUI thread).
    void enterWithHistory(int count);

private:
    bool m_hasHistory = false;
};

// The welcome is done, the history holds `count` entries from the seeded generator, the newest
// dated now, and their source applications are installed (each has a desktop entry). Blocking:
// call it off the GUI thread.
void prepareHistory(int count);

// The store the application finds in the home entered last: "com.lumetra.mac/clipboard.db" under
// its XDG_DATA_HOME. The application works out its storage folder once per process, so
// ClipboardDatabaseConfiguration::current() here would keep naming the first home's.
ClipboardDatabaseConfiguration homeDatabaseConfiguration();

// The executable a launch starts: LUMETRA_BENCH_EXECUTABLE when set (an earlier build, kept for a
// comparison), else the one the benchmark was built with.
QString executable();

// The monotonic clock in milliseconds, as Qt's "%{time boot}" prints it.
double monotonicMs();

class Launch {
public:
    // Starts the executable the benchmark was built with.
    explicit Launch(const QStringList &arguments);
    // Kills the process when it still runs.
    ~Launch();

    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }

    // Reads the log until `done` holds or the time is up; false on timeout or when the process ended.
    template <typename Condition> bool readUntil(Condition &&done, qint64 timeoutMs = launchTimeoutMs);
    // Keeps reading the log until the monotonic clock reaches `ms`.
    void readUntilTime(double ms);

    // The time of the last line with `message`.
    std::optional<double> milestone(const QByteArray &message) const;
    // How many lines with `message` came so far.
    int count(const QByteArray &message) const;

    double execMs = 0;
    QByteArray log; // everything the process wrote to its error output

private:
    void waitForLines(int ms);
    void readLines();

    QProcess m_process;
    std::map<QByteArray, double> m_milestones;
    std::map<QByteArray, int> m_counts;
};

template <typename Condition> bool Launch::readUntil(Condition &&done, qint64 timeoutMs)
{
    const double until = monotonicMs() + double(timeoutMs);
    while (!done()) {
        if (monotonicMs() >= until || m_process.state() != QProcess::Running)
            return false;
        waitForLines(int(std::min<double>(50, until - monotonicMs() + 1)));
    }
    return true;
}

} // namespace lumetra::bench
