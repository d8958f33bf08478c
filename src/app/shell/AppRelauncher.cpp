/*
 * Spawns a second copy of the running executable, checks that it is alive, and only then queues
 * the quit callback. Either check failing throws before anything is queued.
 */
#include "app/shell/AppRelauncher.h"

#include "platform/session/ProcessState.h"

#include <QCoreApplication>
#include <QProcess>

namespace lumetra {

qint64 DetachedProcessStarter::startDetached(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = -1;
    // This overload uses the program and arguments set above. The child is detached, so destroying
    // `process` on return does not end it.
    if (!process.startDetached(&pid)) {
        error = process.errorString();
        return -1;
    }
    return pid;
}

bool DetachedProcessStarter::isRunning(qint64 pid)
{
    return processRuns(pid);
}

// `description()` reads `m_kind` and `m_detail`, so both must stay declared before `m_what`.
// Storing the text keeps the pointer from `what()` valid as long as the exception lives.
RelaunchError::RelaunchError(Kind kind, QString detail)
    : m_kind(kind), m_detail(std::move(detail)), m_what(description().toStdString())
{}

QString RelaunchError::description() const
{
    const QString name = m_kind == Kind::startFailed ? QStringLiteral("startFailed") : QStringLiteral("notRunning");
    // A start failure with detail "no memory" gives "startFailed (no memory)"; an empty detail
    // gives the bare name.
    return m_detail.isEmpty() ? name : name + QStringLiteral(" (") + m_detail + QLatin1Char(')');
}

AppRelauncher::AppRelauncher(std::function<void()> quit, std::shared_ptr<ProcessStarter> starter)
    : m_quit(std::move(quit)), m_starter(std::move(starter))
{}

void AppRelauncher::relaunch()
{
    QString error;
    const qint64 pid = m_starter->startDetached(QCoreApplication::applicationFilePath(), {relaunchArgument()}, error);
    if (pid < 0)
        throw RelaunchError(RelaunchError::Kind::startFailed, error);
    // Our own id needs its own test, since `isRunning` would report this process as running.
    if (pid == QCoreApplication::applicationPid() || !m_starter->isRunning(pid))
        throw RelaunchError(RelaunchError::Kind::notRunning, {});
    // A later turn: the caller resumes and finishes its own step before the quit begins.
    QMetaObject::invokeMethod(QCoreApplication::instance(), m_quit, Qt::QueuedConnection);
}

} // namespace lumetra
