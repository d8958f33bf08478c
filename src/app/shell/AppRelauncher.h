#pragma once
// Restarts Lumetra: starts a new instance of our own executable marked with --relaunch and, once
// it runs, ends this one through the normal quit path on a later turn of the event loop. The marker
// tells the new instance to wait for this one to free the single-instance socket and the store.
// GUI thread only.
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace lumetra {

// Starts programs that outlive us; tests give a fake.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts `program` detached from us; its process id, or -1 with `error` set.
    virtual qint64 startDetached(const QString &program, const QStringList &arguments, QString &error) = 0;
    // Whether the process still runs (a zombie does not).
    virtual bool isRunning(qint64 pid) = 0;
};

// QProcess::startDetached, and the kernel's view of the process.
class DetachedProcessStarter final : public ProcessStarter {
public:
    qint64 startDetached(const QString &program, const QStringList &arguments, QString &error) override;
    bool isRunning(qint64 pid) override;
};

// A relaunch that did not happen; the current instance keeps running.
class RelaunchError : public std::exception {
public:
    enum class Kind {
        // The new process could not be started; `detail` holds the system's reason.
        startFailed,
        // It started but no new instance runs: it already ended, or the id was our own.
        notRunning,
    };
    RelaunchError(Kind kind, QString detail);
    Kind kind() const noexcept { return m_kind; }
    const QString &detail() const noexcept { return m_detail; }
    // For logs: the kind, then the detail.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_detail;
    std::string m_what;
};

class AppRelauncher {
public:
    // `quit` starts the application's normal quit path.
    explicit AppRelauncher(std::function<void()> quit,
                           std::shared_ptr<ProcessStarter> starter = std::make_shared<DetachedProcessStarter>());

    // Starts the new instance with "--relaunch". On success the quit is queued for a later turn
    // of the event loop, so the caller finishes its own step first: treat success as the notice
    // that this process is about to end. Throws RelaunchError, and then nothing else happened.
    void relaunch();

    static QString relaunchArgument() { return QStringLiteral("--relaunch"); }

private:
    std::function<void()> m_quit;
    std::shared_ptr<ProcessStarter> m_starter;
};

} // namespace lumetra
