#include "app/shell/AppRelauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <csignal>

namespace lumetra {

qint64 DetachedProcessStarter::startDetached(const QString &program, const QStringList &arguments, QString &error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = -1;
    if (!process.startDetached(&pid)) {
        error = process.errorString();
        return -1;
    }
    return pid;
}

bool DetachedProcessStarter::isRunning(qint64 pid)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    // A process that ended but was not reaped yet still answers kill(); its state says 'Z'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(4096);
    // "pid (name) S ...": the name may hold anything, so the state follows the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

RelaunchError::RelaunchError(Kind kind, QString detail)
    : m_kind(kind), m_detail(std::move(detail)), m_what(description().toStdString())
{}

QString RelaunchError::description() const
{
    const QString name = m_kind == Kind::startFailed ? QStringLiteral("startFailed") : QStringLiteral("notRunning");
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
    if (pid == QCoreApplication::applicationPid() || !m_starter->isRunning(pid))
        throw RelaunchError(RelaunchError::Kind::notRunning, {});
    // A later turn: the caller resumes and finishes its own step before the quit begins.
    QMetaObject::invokeMethod(QCoreApplication::instance(), m_quit, Qt::QueuedConnection);
}

} // namespace lumetra
