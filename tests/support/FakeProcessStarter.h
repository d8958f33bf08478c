/*
 * Stands in for launching a process: startDetached() logs its arguments and takes its return value
 * from the outcome, and isRunning() consults the same outcome later. A test can change the outcome
 * between the two calls, for instance to let a started process end.
 */
#pragma once
// A ProcessStarter that starts nothing: it records what it was asked to start and answers as its
// outcome says. GUI thread only.
#include "app/shell/AppRelauncher.h"

#include <QCoreApplication>
#include <QMetaType>

namespace lumetra::test {

class FakeProcessStarter final : public ProcessStarter {
public:
    // ended and running both hand out newPid and differ only in what isRunning() says about it;
    // ownProcess returns the pid of the calling process itself.
    enum class Outcome { startError, ended, ownProcess, running };
    static constexpr qint64 newPid = 424242;

    explicit FakeProcessStarter(Outcome outcome = Outcome::running) : outcome(outcome) {}

    qint64 startDetached(const QString &program, const QStringList &arguments, QString &error) override
    {
        ++starts;
        startedProgram = program;
        startedArguments = arguments;
        switch (outcome) {
        case Outcome::startError:
            error = QStringLiteral("No such file or directory");
            return -1;
        case Outcome::ownProcess:
            return QCoreApplication::applicationPid();
        case Outcome::ended:
        case Outcome::running:
            return newPid;
        }
        return -1;
    }

    // Another pid than newPid counts as not running, whatever the outcome.
    bool isRunning(qint64 pid) override { return pid == newPid && outcome == Outcome::running; }

    Outcome outcome;
    int starts = 0;
    QString startedProgram;
    QStringList startedArguments;
};

} // namespace lumetra::test

Q_DECLARE_METATYPE(lumetra::test::FakeProcessStarter::Outcome)
