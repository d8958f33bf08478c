#pragma once
// Starts lumetra_typingtarget (built beside the tests and benchmarks, in <build>/tools) and talks to
// it over its standard input and output. Every wait is bounded by the timeout it is given. Shared
// by the typing tests and bench_typing; GUI thread of the caller only.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace lumetra::typingtarget {

class Client {
public:
    Client() = default;
    ~Client()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel(); // the target quits when its input ends
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    static QString program()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/lumetra_typingtarget");
    }

    // Starts the target and waits until its window is on screen (the caller activates it).
    bool start(bool raw = false, int timeoutMs = 20000) { return launch(raw, timeoutMs) && waitUntilReady(timeoutMs); }
    // Starts the target without waiting for its window.
    bool launch(bool raw = false, int timeoutMs = 20000)
    {
        m_process.setProgram(program());
        m_process.setArguments(raw ? QStringList{QStringLiteral("--raw")} : QStringList());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted(timeoutMs);
    }
    // Waits until the window of a launched target is on screen.
    bool waitUntilReady(int timeoutMs = 20000)
    {
        const std::optional<QByteArray> ready = answer("ready", timeoutMs);
        if (!ready)
            return false;
        m_window = ready->toUInt();
        return m_window != 0;
    }
    // Asks the target to close its window and end, without waiting.
    void quit() { send("quit"); }
    // Waits until the target's process has ended.
    bool waitForEnd(int timeoutMs = 20000)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }

    qint64 pid() const { return m_process.processId(); }
    std::uint32_t window() const { return m_window; }

    std::optional<QString> text(int timeoutMs = 10000)
    {
        send("text");
        const std::optional<QByteArray> value = answer("text", timeoutMs);
        if (!value)
            return std::nullopt;
        return QString::fromUtf8(QByteArray::fromBase64(*value));
    }
    bool clear(int timeoutMs = 10000)
    {
        send("clear");
        return answer("cleared", timeoutMs).has_value();
    }
    // The next key event holds the target's event loop for `ms`.
    bool stall(int ms, int timeoutMs = 10000)
    {
        send("stall " + QByteArray::number(ms));
        return answer("stalling", timeoutMs).has_value();
    }
    // Waits until the target's text equals `expected`.
    bool waitFor(const QString &expected, int timeoutMs = 30000)
    {
        send("expect " + expected.toUtf8().toBase64());
        return answer("matched", timeoutMs).has_value();
    }

private:
    void send(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(5000);
    }

    // The argument of the next line that starts with `word`; lines of other answers are dropped.
    std::optional<QByteArray> answer(const QByteArray &word, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_process.canReadLine()) {
                QByteArray line = m_process.readLine();
                line.chop(line.endsWith('\n') ? 1 : 0);
                if (line == word)
                    return QByteArray();
                if (line.startsWith(word + ' '))
                    return line.mid(word.size() + 1);
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning ||
                !m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                return m_process.canReadLine() ? answer(word, 0) : std::nullopt;
        }
    }

    QProcess m_process;
    std::uint32_t m_window = 0;
};

} // namespace lumetra::typingtarget
