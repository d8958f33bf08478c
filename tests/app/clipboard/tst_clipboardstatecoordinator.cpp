// The clipboard panel's single-job gate: orderings of runs, resets, job ends and the coordinator's
// end (a superseded job never changes its successor's state, a job that never tests cancellation
// still runs to its end, a job cancelled before it started is skipped), notifications, and when
// the panel counts as busy.
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "support/CoroutineGate.h"
#include "support/StandardMetatypes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>

using namespace lumetra;
using Phase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;

namespace {

// A job a test drives: it waits at its gate; a careful job ends early once cancelled.
struct ScriptedJob {
    // Prefixes the job's lines in the log; `orderings` also uses it as the key in its job map.
    QString name;
    // When false, the job still logs "ended" after its token was cancelled, which stands in for
    // work that can't stop early.
    bool testsCancellation = true;
    // A phase the job moves to as it starts, unless cancelled.
    std::optional<Phase> movesTo;
    // The coroutine waits on this gate by address, so the struct must stay alive and in place
    // until the job has passed it.
    test::CoroutineGate gate;
};

// The callers bind the first three arguments and leave the token for the coordinator to supply.
// `job` and `log` are raw pointers that must outlive the coroutine, while the coordinator is a
// `QPointer` because a script may delete it while the job is still alive.
QCoro::Task<> scriptedJob(ScriptedJob *job, QPointer<ClipboardStateCoordinator> coordinator, QStringList *log,
                          CancellationToken token)
{
    // Logged before the first suspension, so a log without this line proves that the job was
    // skipped rather than stopped halfway.
    log->append(job->name + QStringLiteral(" started"));
    if (job->movesTo && coordinator && !token.isCancelled())
        coordinator->setPhase(*job->movesTo);
    // Cancelling the token doesn't open the gate. A cancelled job therefore stays suspended here,
    // and its outcome reaches the log only once the test opens the gate.
    co_await test::passGate(&job->gate);
    if (job->testsCancellation && token.isCancelled()) {
        log->append(job->name + QStringLiteral(" cancelled"));
        co_return;
    }
    log->append(job->name + QStringLiteral(" ended"));
}

// Turns the phase words of the test tables into phases. Any name other than the four compared here
// is taken as "performing:" plus an action.
Phase coordinatorPhaseNamed(const QString &name)
{
    if (name == QLatin1String("idle"))
        return Phase::of(Phase::Kind::idle);
    if (name == QLatin1String("loading"))
        return Phase::of(Phase::Kind::loading);
    if (name == QLatin1String("authenticating"))
        return Phase::of(Phase::Kind::authenticating);
    if (name == QLatin1String("authenticatingInline"))
        return Phase::of(Phase::Kind::authenticatingInline);
    // Takes everything after the first colon, so "performing:copy" yields "copy".
    const QString action = name.section(QLatin1Char(':'), 1);
    return Phase::performing(clipboardItemActionFromRaw(action).value());
}

// Dispatches the events already posted and returns without entering an event loop, so the script
// alone decides when a turn happens.
void deliverPostedEvents()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestClipboardStateCoordinator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Steps: "run <job> <phase>" (job names starting with N never test cancellation; "<phase>><phase>"
    // moves to the second phase as the job starts), "turn" (the event loop turns), "open <job>",
    // "reset", "destroy", "expect <phase> task|none".
    void orderings_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("log");

        // Opening A after B took over lets A log "cancelled", yet the phase must stay
        // performing:copy with a task. Only B's own end brings back idle.
        QTest::newRow("a second run supersedes the first")
            << QStringList{"run A loading",
                           "turn",
                           "run B performing:copy",
                           "turn",
                           "expect performing:copy task",
                           "open A",
                           "expect performing:copy task",
                           "open B",
                           "expect idle none"}
            << QStringList{"A started", "B started", "A cancelled", "B ended"};
        // The state is idle with no task right after the reset, although A is still suspended at
        // its gate. A's late finish must leave it so.
        QTest::newRow("a reset while a job runs")
            << QStringList{"run A performing:share", "turn", "reset", "expect idle none", "open A", "expect idle none"}
            << QStringList{"A started", "A cancelled"};
        // N is cancelled by the reset but runs to its end while B is loading. The check after
        // "open N" proves that this late end doesn't clear B's phase or task.
        QTest::newRow("a job that never tests cancellation")
            << QStringList{"run N loading", "turn",
                           "reset",         "expect idle none",
                           "run B loading", "turn",
                           "open N",        "expect loading task",
                           "open B",        "expect idle none"}
            << QStringList{"N started", "B started", "N ended", "B ended"};
        // There is no turn between the run and the reset, so A is cancelled while still queued.
        // The later turn must not start it, hence the empty log.
        QTest::newRow("cancelled before it started")
            << QStringList{"run A loading", "reset", "expect idle none", "turn", "expect idle none"} << QStringList{};
        QTest::newRow("superseded before it started")
            << QStringList{"run A loading", "run B authenticatingInline",
                           "turn",          "expect authenticatingInline task",
                           "open B",        "expect idle none"}
            << QStringList{"B started", "B ended"};
        // A starts under loading and moves itself to performing:toggleProtection. Its end must
        // still return to idle, although the phase is no longer the one the run set.
        QTest::newRow("a job that moves its phase ends idle")
            << QStringList{"run A loading>performing:toggleProtection", "turn",
                           "expect performing:toggleProtection task", "open A", "expect idle none"}
            << QStringList{"A started", "A ended"};
        // Shows that having a task is independent of the phase: the run holds a task while the
        // phase reads idle.
        QTest::newRow("run with idle") << QStringList{"run A idle", "expect idle task", "turn", "open A",
                                                      "expect idle none"}
                                       << QStringList{"A started", "A ended"};
        // No "expect" can follow "destroy", so the log is the only evidence here: A must find its
        // token cancelled once its gate opens.
        QTest::newRow("the coordinator goes while a job runs")
            << QStringList{"run A loading", "turn", "destroy", "open A"} << QStringList{"A started", "A cancelled"};
        QTest::newRow("the coordinator goes before a job started")
            << QStringList{"run A loading", "destroy", "turn"} << QStringList{};
    }
    void orderings()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, log);

        // Held on the heap so that a "destroy" step can end it in the middle of a script.
        auto *coordinator = new ClipboardStateCoordinator;
        // Each coroutine keeps a raw pointer to its job, so the jobs are separately allocated and
        // stay here until the function returns. Job names must be unique within a script, since a
        // repeated name would replace, and so delete, the earlier job.
        std::map<QString, std::unique_ptr<ScriptedJob>> jobs;
        QStringList events;
        for (const QString &step : std::as_const(steps)) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words[0] == QLatin1String("run")) {
                auto job = std::make_unique<ScriptedJob>();
                job->name = words[1];
                job->testsCancellation = !words[1].startsWith(QLatin1Char('N'));
                // "loading>performing:toggleProtection" gives two parts, the second becoming
                // `movesTo`; plain "loading" gives one and leaves it empty.
                const QStringList phases = words[2].split(QLatin1Char('>'));
                if (phases.size() > 1)
                    job->movesTo = coordinatorPhaseNamed(phases[1]);
                coordinator->run(coordinatorPhaseNamed(phases[0]),
                                 std::bind_front(&scriptedJob, job.get(), QPointer(coordinator), &events));
                // Moving the pointer after `run` has bound `job.get()` is fine, because only
                // ownership moves and the job keeps its address.
                jobs[words[1]] = std::move(job);
            } else if (words[0] == QLatin1String("turn")) {
                deliverPostedEvents();
            } else if (words[0] == QLatin1String("open")) {
                jobs.at(words[1])->gate.open();
                // Delivers in the same step, so a following "expect" sees the state after the job
                // has gone on.
                deliverPostedEvents();
            } else if (words[0] == QLatin1String("reset")) {
                coordinator->reset();
            } else if (words[0] == QLatin1String("destroy")) {
                // Leaves the pointer null, which makes the final `delete` a no-op. Later steps may
                // only be "turn" or "open", as the others use the coordinator.
                delete std::exchange(coordinator, nullptr);
            } else if (words[0] == QLatin1String("expect")) {
                QVERIFY2(coordinator->phase() == coordinatorPhaseNamed(words[1]), qPrintable(step));
                QVERIFY2(coordinator->hasTask() == (words[2] == QLatin1String("task")), qPrintable(step));
            } else {
                // Stops a mistyped step from being passed over silently.
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        // Every job still waiting at its gate is let go, so no coroutine outlives its script.
        for (auto &[name, job] : jobs)
            job->gate.open();
        deliverPostedEvents();
        QCOMPARE(events, log);
        delete coordinator;
    }

    // One coordinator serves the whole test, so the counts build on each other and the order of
    // the blocks matters.
    void notifications()
    {
        ClipboardStateCoordinator coordinator;
        QSignalSpy phases(&coordinator, &ClipboardStateCoordinator::phaseChanged);
        QSignalSpy presentations(&coordinator, &ClipboardStateCoordinator::presentationChanged);

        // The same phase again, and a reset while idle, notify nothing; each reset counts.
        coordinator.setPhase(Phase::of(Phase::Kind::idle));
        coordinator.reset();
        QCOMPARE(phases.count(), 0);
        QCOMPARE(coordinator.revision(), 1);
        coordinator.setPhase(Phase::performing(ClipboardItemAction::copy));
        coordinator.setPhase(Phase::performing(ClipboardItemAction::copy));
        coordinator.setPhase(Phase::performing(ClipboardItemAction::share));
        // Three calls but two changes: idle to copy, then copy to share. The repeated copy adds
        // nothing.
        QCOMPARE(phases.count(), 2);

        // Every presentation write notifies, the same one included; a reset leaves it.
        coordinator.setPresentation(Presentation::none());
        coordinator.setPresentation(Presentation::error(QStringLiteral("Nope.")));
        coordinator.setPresentation(Presentation::error(QStringLiteral("Nope.")));
        QCOMPARE(presentations.count(), 3);
        coordinator.reset();
        // The reset moves the phase from share to idle, which is the third change.
        QCOMPARE(phases.count(), 3);
        QCOMPARE(coordinator.presentation().kind, Presentation::Kind::error);
        QCOMPARE(coordinator.presentation().message(), QStringLiteral("Nope."));

        // A run notifies its phase once and starts its job on a later turn only.
        QStringList events;
        ScriptedJob job;
        job.name = QStringLiteral("A");
        // Restarts the count, so the checks below see only the run: one for loading, then a second
        // for the return to idle.
        phases.clear();
        coordinator.run(Phase::of(Phase::Kind::loading),
                        std::bind_front(&scriptedJob, &job, QPointer(&coordinator), &events));
        QCOMPARE(phases.count(), 1);
        QVERIFY(events.isEmpty());
        deliverPostedEvents();
        QCOMPARE(events, QStringList{QStringLiteral("A started")});
        job.gate.open();
        deliverPostedEvents();
        QCOMPARE(phases.count(), 2);
        QCOMPARE(coordinator.phase(), Phase::of(Phase::Kind::idle));
        // The two explicit resets account for 2; the run, from its start to its end, adds one
        // more.
        QCOMPARE(coordinator.revision(), 3);
    }

    void presentationPayloads()
    {
        const Presentation reveal = Presentation::reveal(QStringLiteral("large"), std::nullopt);
        QCOMPARE(reveal.kind, Presentation::Kind::reveal);
        QCOMPARE(reveal.get<Presentation::Reveal>()->text, QStringLiteral("large"));
        // Asking for a payload type the presentation doesn't hold gives null, and `message()` is
        // empty for a kind other than an error.
        QVERIFY(!reveal.get<QString>());
        QVERIFY(reveal.message().isEmpty());

        ClipboardSharing sharing;
        sharing.items = {ClipboardShareItem::text(QStringLiteral("a"))};
        sharing.isSecure = true;
        const Presentation shared = Presentation::sharing(sharing);
        QCOMPARE(shared.kind, Presentation::Kind::sharing);
        QVERIFY(*shared.get<ClipboardSharing>() == sharing);
        QCOMPARE(Presentation::none().kind, Presentation::Kind::none);
    }

    void isBusy_data()
    {
        QTest::addColumn<bool>("presented");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("busy");

        // Loading alone isn't busy in the rows below, yet it is with a sharing presentation over
        // it, so a presentation makes the panel busy whatever these phases say.
        QTest::newRow("an error over idle") << true << "idle" << true;
        QTest::newRow("sharing over loading") << true << "loading" << true;
        QTest::newRow("idle") << false << "idle" << false;
        QTest::newRow("loading") << false << "loading" << false;
        QTest::newRow("authenticating") << false << "authenticating" << true;
        QTest::newRow("authenticating inline") << false << "authenticatingInline" << false;
        // These eight actions count as busy while they are performed; the seven in the next loop
        // don't. An action that changes sides must move between the two lists.
        for (const char *action : {"share", "toggleProtection", "convertToPlainText", "revertToRichText", "reveal",
                                   "copyPath", "openURL", "showInFinder"})
            QTest::addRow("performing %s", action) << false << QStringLiteral("performing:") + action << true;
        for (const char *action : {"typeText", "copy", "unlock", "info", "delete", "saveToFile", "deleteSnippet"})
            QTest::addRow("performing %s", action) << false << QStringLiteral("performing:") + action << false;
    }
    void isBusy()
    {
        QFETCH(bool, presented);
        QFETCH(QString, phase);
        QFETCH(bool, busy);
        ClipboardStateCoordinator coordinator;
        coordinator.setPhase(coordinatorPhaseNamed(phase));
        // The phase also picks the presentation: idle gets an error and any other phase gets an
        // empty sharing, matching the names of the two presented rows.
        if (presented)
            coordinator.setPresentation(phase == QLatin1String("idle")
                                            ? Presentation::error(QStringLiteral("Something failed."))
                                            : Presentation::sharing(ClipboardSharing()));
        QCOMPARE(coordinator.isBusy(), busy);
    }
};

// Runs under a `QCoreApplication`, so the test needs no display.
QTEST_GUILESS_MAIN(TestClipboardStateCoordinator)
#include "tst_clipboardstatecoordinator.moc"
