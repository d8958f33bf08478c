#include "support/ClipboardOwner.h"

#include "platform/x11/X11ClipboardWriter.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <thread>

namespace lumetra::test {

int ownClipboard(const QList<X11Item> &items, X11Markers markers)
{
    X11ClipboardWriter writer;
    writer.write(items, markers).waitForFinished();
    std::printf("ready\n");
    std::fflush(stdout);
    while (writer.ownsClipboard())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

std::unique_ptr<QProcess> startOwnerProcess(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(QCoreApplication::applicationFilePath(), arguments);
    if (!process->waitForReadyRead(10000)) {
        stopProcess(process);
        return nullptr;
    }
    return process;
}

std::unique_ptr<QProcess> startXclip(const QByteArray &target, const QByteArray &data)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet"),
                    QStringLiteral("-t"), QString::fromLatin1(target), QStringLiteral("-i")});
    process->write(data);
    process->closeWriteChannel();
    return process;
}

void stopProcess(std::unique_ptr<QProcess> &process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    process.reset();
}

} // namespace lumetra::test
