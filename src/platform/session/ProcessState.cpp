#include "platform/session/ProcessState.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <csignal>

namespace lumetra {

bool processRuns(qint64 pid)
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

} // namespace lumetra
