// App work off the GUI thread: cancellation trees, blocking calls awaited on a worker pool, jobs
// with several waiters, and coroutines whose owner goes away while they wait. Events are ordered
// with gates the calls wait at and by draining the event loop, never by waiting a fixed time.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "app/tasks/KeyedTask.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "platform/support/Errors.h"
#include "support/ScriptedCalls.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <stop_token>
#include <vector>

using namespace lumetra;

namespace {

// At 12 characters it fits a thread name, which Linux limits to 15 and a terminator. A longer name
// could not be compared whole with what currentThreadName() reads.
const QString poolName = QStringLiteral("lumetra-test");

QThread *guiThread()
{
    return QCoreApplication::instance()->thread();
}

// A point where blocking calls wait until the test opens it. A call given a stoppable token also
// leaves when its token is cancelled.
class Gate {
public:
    // False when stop was requested before the gate opened.
    bool pass(const std::stop_token &stop)
    {
        // Counted before the wait, so entered() tells the test that a call has reached a worker
        // even while it is still blocked here.
        m_entered.fetch_add(1);
        std::unique_lock lock(m_mutex);
        // Returns the value of m_open when the wait ends, so a gate that is already open gives
        // true even if stop was requested. With a default-made token no stop can come, and only
        // open() ends the wait.
        return m_wake.wait(lock, stop, [this] { return m_open; });
    }
    void open()
    {
        {
            // The flag changes under the mutex, so a waiter that has just found it false cannot
            // miss the wake-up before it goes to sleep. It is never reset: a call that arrives
            // later passes at once.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }
    int entered() const { return m_entered.load(); }

private:
    std::mutex m_mutex;
    // The wait that takes a stop_token exists on condition_variable_any only, not on plain
    // condition_variable.
    std::condition_variable_any m_wake;
    bool m_open = false;
    // Atomic because the GUI thread polls it while workers add to it, and neither side holds
    // m_mutex at that point.
    std::atomic<int> m_entered{0};
};

// Opens every gate it made when the test ends, so that no call stays blocked: declare it after
// the pool, which waits for its calls when destroyed.
class Gates {
public:
    Gates() = default;
    Gates(const Gates &) = delete;
    Gates &operator=(const Gates &) = delete;
    ~Gates()
    {
        for (const auto &gate : m_gates)
            gate->open();
    }
    // Keeps one reference for the destructor and hands out another, so the gate outlives whichever
    // of the test and the call lets go first.
    std::shared_ptr<Gate> make() { return m_gates.emplace_back(std::make_shared<Gate>()); }

private:
    std::vector<std::shared_ptr<Gate>> m_gates;
};

// What a blocking call saw. Written on the worker; read after the awaiting coroutine resumed.
struct CallLog {
    // Plain fields without a lock: the worker's writes are done before the coroutine resumes, and
    // the tests read them after that. A field keeps its default if the call never ran.
    bool ran = false;
    bool sawStop = false;
    QThread *thread = nullptr;
    QString threadName;
};

QString currentThreadName()
{
    // Sixteen bytes is the longest thread name on Linux with its terminator.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromUtf8(name);
}

// The blocking call under test: waits at its gate, then returns 42 or throws a FileError.
struct Call {
    std::shared_ptr<Gate> gate;
    std::shared_ptr<CallLog> log;
    // When false the gate gets an empty token in place of the real one, so cancelling cannot end
    // the call and the test has to open the gate.
    bool honoursStop = true;
    bool fails = false;

    // The log is shared, so copies of the call made on the way to the worker still write where the
    // test reads.
    int operator()(std::stop_token stop) const
    {
        log->ran = true;
        log->thread = QThread::currentThread();
        log->threadName = currentThreadName();
        // Recorded before the throw below, so a failing call also reports whether it was stopped.
        // A stopped call goes on to return or throw as usual; turning that into a cancellation is
        // left to runBlocking.
        log->sawStop = !gate->pass(honoursStop ? stop : std::stop_token());
        if (fails)
            throw FileError(FileErrorCode::fileReadCorruptFile);
        return 42;
    }
};

// How an awaiting coroutine ended: "value", "cancelled", "fileReadCorruptFile" (the error's code),
// or what an owner's coroutine did with the value.
struct Outcome {
    bool done = false;
    QString ending;
    int value = 0;
    QThread *resumedOn = nullptr;
    int sequence = 0; // order among all resumptions in the test run
};

// Runs on through the whole test program and is never reset, so only the order of two sequence
// numbers means anything, not their values. It needs no lock as long as coroutines resume on the
// GUI thread.
int resumptions = 0;

// Sets done last, after the fields that it announces.
void settle(Outcome &outcome, QString ending)
{
    outcome.ending = std::move(ending);
    outcome.resumedOn = QThread::currentThread();
    outcome.sequence = ++resumptions;
    outcome.done = true;
}

// The callers drop the returned task. A QCoro task starts at once, runs in the caller until its
// first real suspension, and goes on after the task object is gone. That is why the parameters are
// values and shared pointers: the frame must own what it needs. An exception of another type would
// leave the outcome not done.
QCoro::Task<> awaitCall(WorkerPool *pool, CancellationToken token, Call call, std::shared_ptr<Outcome> outcome)
{
    QString ending = QStringLiteral("value");
    try {
        const int value = co_await runBlocking(*pool, token, call);
        outcome->value = value;
    } catch (const OperationCancelled &) {
        ending = QStringLiteral("cancelled");
    } catch (const FileError &error) {
        ending = fileErrorCodeName(error.code());
    }
    settle(*outcome, ending);
}

// Takes the job by value, so the frame holds its own handle while it waits, even if the caller's
// handle goes away.
template <typename T> QCoro::Task<> awaitJob(Job<T> job, std::shared_ptr<Outcome> outcome)
{
    QString ending = QStringLiteral("value");
    try {
        // A Job<void> yields nothing to store, so its outcome keeps value 0 and only the ending
        // counts.
        if constexpr (std::is_void_v<T>) {
            co_await job;
        } else {
            const T value = co_await job;
            outcome->value = value;
        }
    } catch (const OperationCancelled &) {
        ending = QStringLiteral("cancelled");
    } catch (const FileError &error) {
        ending = fileErrorCodeName(error.code());
    }
    settle(*outcome, ending);
}

// What a job's coroutine saw.
struct JobLog {
    bool started = false;
    QThread *startedOn = nullptr;
    std::shared_ptr<CallLog> call = std::make_shared<CallLog>();
};

// startJob passes its extra arguments first and adds the job's own token as the last one, so a
// job's coroutine must take the token at the end. Handing it on to runBlocking is what lets a
// cancelled job stop its blocking call.
QCoro::Task<int> valueJob(WorkerPool *pool, Call call, std::shared_ptr<JobLog> log, CancellationToken token)
{
    // Set before the first wait, so a job cancelled before its start leaves started false.
    log->started = true;
    log->startedOn = QThread::currentThread();
    const int value = co_await runBlocking(*pool, token, call);
    co_return value;
}

QCoro::Task<> voidJob(WorkerPool *pool, Call call, std::shared_ptr<JobLog> log, CancellationToken token)
{
    log->started = true;
    log->startedOn = QThread::currentThread();
    co_await runBlocking(*pool, token, call);
}

QCoro::Task<> awaitPlainCall(WorkerPool *pool, std::shared_ptr<Outcome> outcome)
{
    // The callable takes no stop_token and the token is empty, so this covers the plainest form
    // that runBlocking accepts.
    const int value = co_await runBlocking(*pool, {}, [] { return 7; });
    outcome->value = value;
    settle(*outcome, QStringLiteral("value"));
}

// A job that waits for another job, whose token it does not share.
QCoro::Task<int> relayJob(Job<int> shared, std::shared_ptr<JobLog> log, CancellationToken)
{
    // The token parameter has no name because it is ignored: cancelling this job does not
    // interrupt the wait below, and the coroutine runs on until the shared job ends.
    log->started = true;
    const int value = co_await shared;
    co_return value;
}

// An object whose coroutine outlives it: the pattern app models follow.
class Owner : public QObject {
public:
    explicit Owner(WorkerPool &pool) : m_pool(pool) {}

    QCoro::Task<> load(Call call, CancellationToken token, std::shared_ptr<Outcome> outcome);

    CancellationSource lifetime; // cancelled when the owner is destroyed
    int loaded = 0;

private:
    // A reference, so the pool must outlive the owner; the test declares it first.
    WorkerPool &m_pool;
};

QCoro::Task<> Owner::load(Call call, CancellationToken token, std::shared_ptr<Outcome> outcome)
{
    // Taken before the first suspension, while this is certainly valid. After the co_await the
    // owner may be gone, so no member may be touched until self has been checked. Parameters and
    // locals live in the coroutine's frame and stay usable.
    const QPointer<Owner> self(this);
    QString ending;
    try {
        const int value = co_await runBlocking(m_pool, token, call);
        // The check is enough because the owner is destroyed on the thread this resumes on, so it
        // cannot vanish between the check and the store.
        if (self) {
            loaded = value;
            ending = QStringLiteral("stored");
        } else {
            ending = QStringLiteral("owner gone");
        }
    } catch (const OperationCancelled &) {
        // May run after the owner is gone, so this path uses no member.
        ending = QStringLiteral("cancelled");
    }
    settle(*outcome, ending);
}

// The work of a keyed task: each start writes down its token and waits until the test ends it.
struct KeyedWork {
    // Entry N belongs to call N, because keyedWork adds to both without a suspension in between.
    // The "end N" steps and the run marks rely on that.
    std::vector<CancellationToken> tokens;
    test::ScriptedCalls<bool> calls;

    // Ends the calls still waiting, so that no coroutine is left suspended.
    ~KeyedWork()
    {
        // The test must have dropped its KeyedTask by now; declaring this object first gives that
        // order.
        for (int index = 0; index < calls.count(); ++index) {
            if (!calls.hasEnded(index))
                calls.succeed(index, false);
        }
    }
};

QCoro::Task<> keyedWork(KeyedWork *log, CancellationToken token)
{
    log->tokens.push_back(token);
    QCoro::Task<bool> waiting = log->calls.call(QStringLiteral("work"));
    co_await waiting;
}

} // namespace

class TestTasks : public QObject {
    Q_OBJECT
public:
    // When the test cancels, relative to the call or the job.
    enum class When { never, beforeStart, whileQueued, whileRunning, afterEnd };
    Q_ENUM(When)

private Q_SLOTS:
    void cancellationTree_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("cancelled");
        // Cancelling reaches downwards only: from the child it covers the grandchild, but neither
        // the root nor the sibling.
        const QStringList all{"root", "child", "grandchild", "sibling"};
        QTest::newRow("cancel the root") << "root"
                                         << "cancel" << all;
        QTest::newRow("cancel a child") << "child"
                                        << "cancel" << QStringList{"child", "grandchild"};
        QTest::newRow("cancel a leaf") << "grandchild"
                                       << "cancel" << QStringList{"grandchild"};
        QTest::newRow("cancel the other child") << "sibling"
                                                << "cancel" << QStringList{"sibling"};
        QTest::newRow("destroy the root") << "root"
                                          << "destroy" << all;
        QTest::newRow("destroy a child") << "child"
                                         << "destroy" << QStringList{"child", "grandchild"};
        // Assigning a new source over the old one must cancel the old one's tree, just as
        // destroying it does.
        QTest::newRow("replace a child") << "child"
                                         << "replace" << QStringList{"child", "grandchild"};
    }

    // root ─┬─ child ── grandchild
    //       └─ sibling
    void cancellationTree()
    {
        QFETCH(QString, node);
        QFETCH(QString, action);
        QFETCH(QStringList, cancelled);

        // The optional lets one node be destroyed by itself while the others stay. Parents are
        // made before children, since a child is built from its parent's token.
        std::map<QString, std::optional<CancellationSource>> sources;
        sources["root"].emplace();
        sources["child"].emplace(sources["root"]->token());
        sources["grandchild"].emplace(sources["child"]->token());
        sources["sibling"].emplace(sources["root"]->token());
        std::map<QString, CancellationToken> tokens;
        // Taken before the action, so the checks look at the original tokens even where the source
        // has been destroyed or replaced.
        for (const auto &[name, source] : sources)
            tokens[name] = source->token();

        if (action == QLatin1String("cancel"))
            sources[node]->cancel();
        else if (action == QLatin1String("destroy"))
            sources[node].reset();
        else
            sources[node] = CancellationSource(sources["root"]->token());

        for (const auto &[name, token] : tokens) {
            QCOMPARE(token.isCancelled(), cancelled.contains(name));
            // Blocking calls see only the stop_token and coroutines see the token itself, so the
            // two views must agree.
            QCOMPARE(token.stopToken().stop_requested(), cancelled.contains(name));
        }
        if (action == QLatin1String("replace")) {
            // The replacement is a live child of the root.
            const CancellationToken replacement = sources[node]->token();
            QVERIFY(!replacement.isCancelled());
            // Being live is not enough: only cancelling the root shows that the replacement is
            // linked to it.
            sources["root"]->cancel();
            QVERIFY(replacement.isCancelled());
        }
    }

    void childOfCancelledParent()
    {
        CancellationSource parent;
        // The parent is cancelled before the child exists, so the child has to look at its
        // parent's state when it is made and not just wait for a signal.
        parent.cancel();
        const CancellationSource child(parent.token());
        QVERIFY(child.isCancelled());
        QVERIFY(!CancellationToken().isCancelled());
        // An empty token can never be cancelled, which is why callers with nothing to cancel may
        // pass {}.
        QVERIFY(!CancellationToken().stopToken().stop_possible());
    }

    void blockingCall_data()
    {
        QTest::addColumn<When>("when");
        QTest::addColumn<bool>("honoursStop");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("sawStop");
        QTest::addColumn<QString>("ending");
        QTest::newRow("returns a value") << When::never << true << false << true << false << "value";
        QTest::newRow("throws") << When::never << true << true << true << false << "fileReadCorruptFile";
        QTest::newRow("cancelled before the call")
            << When::beforeStart << true << false << false << false << "cancelled";
        // The call must be skipped when its turn on the thread comes, so it never runs.
        QTest::newRow("cancelled while queued") << When::whileQueued << true << false << false << false << "cancelled";
        QTest::newRow("cancelled while running") << When::whileRunning << true << false << true << true << "cancelled";
        // The call sees no stop and returns 42, yet the awaiting side must still end as cancelled
        // and drop the value.
        QTest::newRow("cancelled while running, call ignores it")
            << When::whileRunning << false << false << true << false << "cancelled";
        // The call leaves on the stop and then throws a FileError; the cancellation must win over
        // that error.
        QTest::newRow("cancelled while running, call throws")
            << When::whileRunning << true << true << true << true << "cancelled";
        QTest::newRow("cancelled after the call returned")
            << When::afterEnd << true << false << true << false << "cancelled";
    }

    void blockingCall()
    {
        QFETCH(When, when);
        QFETCH(bool, honoursStop);
        QFETCH(bool, fails);
        QFETCH(bool, runs);
        QFETCH(bool, sawStop);
        QFETCH(QString, ending);

        // One thread, so that a second call queues behind the first.
        WorkerPool pool(poolName, 1);
        // Destroyed before the pool, so a failed check that returns early still opens the gates
        // and the pool's destructor can finish.
        Gates gates;
        CancellationSource source;
        const auto log = std::make_shared<CallLog>();
        const auto gate = gates.make();
        const auto outcome = std::make_shared<Outcome>();

        const auto blockerGate = gates.make();
        if (when == When::whileQueued) {
            awaitCall(&pool, {}, Call{blockerGate, std::make_shared<CallLog>()}, std::make_shared<Outcome>());
            // Once the blocker stands at its gate the only thread is taken, so the call under test
            // is certain to stay queued.
            QTRY_COMPARE(blockerGate->entered(), 1);
        }
        if (when == When::beforeStart)
            source.cancel();
        awaitCall(&pool, source.token(), Call{gate, log, honoursStop, fails}, outcome);
        // Only a call cancelled beforehand ends without leaving the GUI thread.
        QCOMPARE(outcome->done, when == When::beforeStart);

        switch (when) {
        case When::whileQueued:
            // Must come before the gate opens. The other way round, the freed thread could start
            // the queued call before the cancellation arrives.
            source.cancel();
            blockerGate->open();
            break;
        case When::whileRunning:
            // Without this wait the cancellation could hit a call that is still queued, which is
            // another row's case.
            QTRY_COMPARE(gate->entered(), 1);
            source.cancel();
            if (!honoursStop) // a call that honours its token leaves by itself
                gate->open();
            break;
        case When::afterEnd:
            gate->open();
            // Blocks the GUI thread without running its event loop. The call is then finished
            // while its resumption is still posted, and the cancellation below falls exactly
            // between the two.
            pool.waitForDone();
            QVERIFY(!outcome->done); // the call returned; its resumption waits in the event loop
            source.cancel();
            break;
        // Covers never and beforeStart. In the second the call never reaches the gate, so opening
        // it changes nothing.
        default:
            gate->open();
        }
        QTRY_VERIFY(outcome->done);

        QCOMPARE(outcome->ending, ending);
        if (ending == QLatin1String("value"))
            QCOMPARE(outcome->value, 42);
        // Holds for each row: the work runs on the pool, but the code after the co_await must be
        // back on the GUI thread.
        QCOMPARE(outcome->resumedOn, guiThread());
        QCOMPARE(log->ran, runs);
        QCOMPARE(log->sawStop, sawStop);
        // A call that never ran left its thread null and its name empty, so there is nothing to
        // compare.
        if (runs) {
            QVERIFY(log->thread != guiThread());
            QCOMPARE(log->threadName, poolName);
        }
    }

    void callTakingNothing()
    {
        WorkerPool pool(poolName, 1);
        const auto outcome = std::make_shared<Outcome>();
        awaitPlainCall(&pool, outcome);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->ending, QStringLiteral("value"));
        QCOMPARE(outcome->value, 7);
    }

    void jobOrderings_data()
    {
        QTest::addColumn<When>("when");
        QTest::addColumn<bool>("byParent");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("waitersBefore");
        QTest::addColumn<int>("waitersAfter");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("ending");
        QTest::newRow("waiters before and after the end") << When::never << false << false << 3 << 2 << true << "value";
        // Nobody waits while the job runs, so it has to run by itself and keep its result for a
        // later waiter.
        QTest::newRow("waiter only after the end") << When::never << false << false << 0 << 1 << true << "value";
        QTest::newRow("throws to every waiter")
            << When::never << false << true << 2 << 1 << true << "fileReadCorruptFile";
        QTest::newRow("cancelled before start")
            << When::beforeStart << false << false << 2 << 1 << false << "cancelled";
        QTest::newRow("parent cancelled before start")
            << When::beforeStart << true << false << 1 << 1 << false << "cancelled";
        QTest::newRow("cancelled while running")
            << When::whileRunning << false << false << 2 << 1 << true << "cancelled";
        QTest::newRow("parent cancelled while running")
            << When::whileRunning << true << false << 1 << 1 << true << "cancelled";
        // The result is fixed when the job ends; the late cancellation must not turn 42 into
        // "cancelled", not even for a waiter that comes after it.
        QTest::newRow("cancelled after the end keeps the result")
            << When::afterEnd << false << false << 1 << 1 << true << "value";
    }

    void jobOrderings()
    {
        QFETCH(When, when);
        QFETCH(bool, byParent);
        QFETCH(bool, fails);
        QFETCH(int, waitersBefore);
        QFETCH(int, waitersAfter);
        QFETCH(bool, starts);
        QFETCH(QString, ending);

        WorkerPool pool(poolName, 1);
        Gates gates;
        CancellationSource parent;
        const auto gate = gates.make();
        const auto log = std::make_shared<JobLog>();
        // The call writes to log->call, so the job's log and the blocking call's log are reached
        // through one pointer.
        const Job<int> job = startJob(parent.token(), &valueJob, &pool, Call{gate, log->call, true, fails}, log);
        // Both ways must end alike: through the job's own handle or through the token it was
        // started under.
        const auto cancel = [&] { byParent ? parent.cancel() : job.cancel(); };
        QVERIFY(!log->started); // not inside startJob: on the next turn of the event loop

        std::vector<std::shared_ptr<Outcome>> before;
        for (int i = 0; i < waitersBefore; ++i) {
            const auto &outcome = before.emplace_back(std::make_shared<Outcome>());
            awaitJob(job, outcome);
            QVERIFY(!outcome->done);
        }
        // The event loop has not turned since startJob, so the job's coroutine has not been called
        // and must now never be.
        if (when == When::beforeStart)
            cancel();
        if (when == When::whileRunning) {
            QTRY_COMPARE(gate->entered(), 1);
            cancel(); // the call honours its token and leaves by itself
        } else {
            // Opened early on purpose where no cancellation has to land mid-call: the call then
            // passes its gate without blocking.
            gate->open();
        }
        QTRY_VERIFY(job.isFinished());
        QCOMPARE(log->started, starts);
        if (starts)
            QCOMPARE(log->startedOn, guiThread());
        if (when == When::afterEnd)
            cancel();

        std::vector<std::shared_ptr<Outcome>> after;
        for (int i = 0; i < waitersAfter; ++i) {
            const auto &outcome = after.emplace_back(std::make_shared<Outcome>());
            awaitJob(job, outcome);
            QVERIFY(outcome->done); // an ended job answers at once
        }

        // Sequence numbers start at 1, so the first waiter passes against 0. Three waiters might
        // hold 5, 6 and 7; the check needs them to rise, not to be adjacent.
        int previous = 0;
        for (const auto &outcome : before) {
            QVERIFY(outcome->done);                // resumed when the job ended
            QVERIFY(outcome->sequence > previous); // in the order they came
            previous = outcome->sequence;
        }
        for (const auto &outcomes : {before, after}) {
            for (const auto &outcome : outcomes) {
                QCOMPARE(outcome->ending, ending);
                if (ending == QLatin1String("value"))
                    QCOMPARE(outcome->value, 42);
                QCOMPARE(outcome->resumedOn, guiThread());
            }
        }
    }

    void cancelledJobWaitingOnSharedJob()
    {
        WorkerPool pool(poolName, 1);
        Gates gates;
        CancellationSource parent;
        const auto gate = gates.make();
        const auto sharedLog = std::make_shared<JobLog>();
        // The empty token keeps the shared job apart from parent and from the relay, so cancelling
        // the relay must not reach it.
        const Job<int> shared = startJob({}, &valueJob, &pool, Call{gate, sharedLog->call}, sharedLog);
        const auto relayLog = std::make_shared<JobLog>();
        const Job<int> relay = startJob(parent.token(), &relayJob, shared, relayLog);
        const auto sharedOutcome = std::make_shared<Outcome>();
        const auto relayOutcome = std::make_shared<Outcome>();
        // Starts waiting before the relay's coroutine has run. Waiters resume in the order they
        // came, so this outcome is settled before the relay's, and the check for it further down
        // needs no further wait.
        awaitJob(shared, sharedOutcome);
        awaitJob(relay, relayOutcome);
        // Both must hold before the cancellation: the relay already waits on the shared job, and
        // the shared call is on its worker. One thread is enough, since a suspended coroutine
        // occupies none.
        QTRY_VERIFY(relayLog->started && gate->entered() == 1);

        // The relay's coroutine still returns the shared value, but the relay was cancelled first.
        relay.cancel();
        gate->open();
        QTRY_VERIFY(relayOutcome->done);
        QCOMPARE(relayOutcome->ending, QStringLiteral("cancelled"));
        QVERIFY(sharedOutcome->done);
        QCOMPARE(sharedOutcome->ending, QStringLiteral("value"));
        QCOMPARE(sharedOutcome->value, 42);
    }

    void parentCancelsRunningChildren()
    {
        // One thread for each job: all three calls have to stand at their gates together, and with
        // fewer threads the wait for that would time out.
        WorkerPool pool(poolName, 3);
        Gates gates;
        CancellationSource parent;
        CancellationSource scope(parent.token()); // a nested scope: a child of the parent
        CancellationSource unrelated;

        struct Running {
            std::shared_ptr<Gate> gate;
            std::shared_ptr<JobLog> log = std::make_shared<JobLog>();
            std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
        };
        // Only the gate is given; the log and the outcome are made by their default initialisers,
        // separately for each entry.
        Running first{gates.make()}, nested{gates.make()}, other{gates.make()};
        const Job<int> firstJob =
            startJob(parent.token(), &valueJob, &pool, Call{first.gate, first.log->call}, first.log);
        const Job<void> nestedJob =
            startJob(scope.token(), &voidJob, &pool, Call{nested.gate, nested.log->call}, nested.log);
        const Job<int> otherJob =
            startJob(unrelated.token(), &valueJob, &pool, Call{other.gate, other.log->call}, other.log);
        awaitJob(firstJob, first.outcome);
        awaitJob(nestedJob, nested.outcome);
        awaitJob(otherJob, other.outcome);
        QTRY_VERIFY(first.gate->entered() == 1 && nested.gate->entered() == 1 && other.gate->entered() == 1);

        parent.cancel();
        QTRY_VERIFY(first.outcome->done && nested.outcome->done);
        for (const Running *child : {&first, &nested}) {
            QCOMPARE(child->outcome->ending, QStringLiteral("cancelled"));
            QVERIFY(child->log->call->sawStop); // the core call got the cancellation through its stop_token
        }
        // Its gate is still closed, so it could have ended only through a cancellation that leaked
        // out of the parent's tree.
        QVERIFY(!otherJob.isFinished());
        QVERIFY(!other.outcome->done);

        other.gate->open();
        QTRY_VERIFY(other.outcome->done);
        QCOMPARE(other.outcome->ending, QStringLiteral("value"));
        QCOMPARE(other.outcome->value, 42);
    }

    void ownerDestroyedMidWait_data()
    {
        QTest::addColumn<bool>("ownersToken");
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<QString>("ending");
        QTest::newRow("owner stays") << true << false << "stored";
        // The owner's source is a member, so destroying the owner cancels the token and the await
        // throws before the self check is reached.
        QTest::newRow("owner's token: cancelled with the owner") << true << true << "cancelled";
        // Nothing cancels this token, so the value arrives normally and only the null QPointer
        // keeps it from being stored in a dead object.
        QTest::newRow("unrelated token: the QPointer check stops it") << false << true << "owner gone";
    }

    void ownerDestroyedMidWait()
    {
        QFETCH(bool, ownersToken);
        QFETCH(bool, destroy);
        QFETCH(QString, ending);

        WorkerPool pool(poolName, 1);
        Gates gates;
        const auto gate = gates.make();
        const auto outcome = std::make_shared<Outcome>();
        auto owner = std::make_unique<Owner>(pool);
        // Copied out of the owner here, so the coroutine holds a token that outlives it.
        const CancellationToken token = ownersToken ? owner->lifetime.token() : CancellationToken();
        // The call ignores its token: only the resumption decides.
        owner->load(Call{gate, std::make_shared<CallLog>(), false}, token, outcome);
        // Makes sure that the coroutine is suspended with its call on the worker before the owner
        // goes.
        QTRY_COMPARE(gate->entered(), 1);

        if (destroy)
            owner.reset();
        // Opened only after the owner's fate is settled, so the resumption cannot get ahead of the
        // destruction.
        gate->open();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->ending, ending);
        if (!destroy)
            QCOMPARE(owner->loaded, 42);
    }

    // Steps: "key X" gives a key, "turn" lets the event loop run the posted starts, "end N" ends the
    // N-th start's work, "stop", "destroy". `runs` lists each start of the work, "+" for a token
    // still live and "x" for a cancelled one.
    void keyedTask_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("key");
        QTest::newRow("a key starts the work") << QStringList{"key A", "turn"} << "+"
                                               << "A";
        // The key outlives its work: after "end 0" it is still A, so giving A again counts as no
        // change and the work runs once.
        QTest::newRow("the same key again restarts nothing, also after the work ended")
            << QStringList{"key A", "turn", "key A", "turn", "end 0", "key A", "turn"} << "+"
            << "A";
        QTest::newRow("a new key cancels the running work and starts it again")
            << QStringList{"key A", "turn", "key B", "turn"} << "x+"
            << "B";
        // Only the latest key is remembered. The starts are for A, B and A, and each new one
        // cancels the one before, which gives "xx+".
        QTest::newRow("back to an earlier key restarts too")
            << QStringList{"key A", "turn", "key B", "turn", "key A", "turn"} << "xx+"
            << "A";
        // Starts are posted, not run inside setKey(). The ones for A and B are cancelled before
        // the turn, so a single token is recorded.
        QTest::newRow("keys within one turn start the work once, for the last")
            << QStringList{"key A", "key B", "key C", "turn"} << "+"
            << "C";
        QTest::newRow("stop cancels and forgets the key; the same key starts again")
            << QStringList{"key A", "turn", "stop", "turn", "key A", "turn"} << "x+"
            << "A";
        // The start was already posted when stop() came, so the turn must find it cancelled; no
        // token is recorded and no key remains.
        QTest::newRow("stopped before its turn: the work never starts") << QStringList{"key A", "stop", "turn"} << ""
                                                                        << "";
        QTest::newRow("destroying the task cancels the work") << QStringList{"key A", "turn", "destroy"} << "x"
                                                              << "";
    }

    void keyedTask()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, runs);
        QFETCH(QString, key);

        // Declared before the task so that it is destroyed after it: the coroutines hold a plain
        // pointer to this object.
        KeyedWork work;
        CancellationSource lifetime;
        // An optional, so that the "destroy" step can end the task midway. The log is bound as the
        // first argument, which leaves the token for the task to supply.
        auto task = std::make_optional<KeyedTask<QString>>(lifetime.token(), std::bind_front(&keyedWork, &work));
        // "turn" delivers the events already posted and returns without waiting, so a start that
        // must not happen shows up as an extra token and not as a question of timing.
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words.at(0) == QLatin1String("key"))
                task->setKey(words.at(1));
            else if (words.at(0) == QLatin1String("turn"))
                QCoreApplication::sendPostedEvents();
            else if (words.at(0) == QLatin1String("end"))
                work.calls.succeed(words.at(1).toInt(), true);
            else if (words.at(0) == QLatin1String("stop"))
                task->stop();
            else if (words.at(0) == QLatin1String("destroy"))
                task.reset();
        }
        QString seen;
        // Read after the last step, in order of starting. For "key A, turn, key B, turn" token 0
        // is cancelled and token 1 is live, which gives "x+".
        for (const CancellationToken &token : work.tokens)
            seen += token.isCancelled() ? QLatin1Char('x') : QLatin1Char('+');
        QCOMPARE(seen, runs);
        // A stopped task has no key, which the table writes as an empty string. After "destroy"
        // there is no task left to ask.
        if (task)
            QCOMPARE(task->key().value_or(QString()), key);
    }

    void keyedTaskFollowsItsParent()
    {
        KeyedWork work;
        CancellationSource lifetime;
        KeyedTask<int> task(lifetime.token(), std::bind_front(&keyedWork, &work));
        task.setKey(1);
        QTRY_COMPARE(int(work.tokens.size()), 1);
        QVERIFY(task.isRunning());
        work.calls.succeed(0, true);
        // The work ended by itself, not through a cancellation, and the task must notice that too.
        QTRY_VERIFY(!task.isRunning());

        task.setKey(2);
        QTRY_COMPARE(int(work.tokens.size()), 2);
        // From here on the task's parent is cancelled for good, so no later key can bring the work
        // back to life.
        lifetime.cancel();
        QVERIFY(work.tokens.at(1).isCancelled());
        // Once the parent is cancelled a new key's job is skipped before its work is called.
        task.setKey(3);
        // One delivery of posted events is enough: a start that was not skipped would add a third
        // token right here.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(int(work.tokens.size()), 2);
    }
};

// Sets up a QCoreApplication and no GUI. The tests need it for the event loop that resumes their
// coroutines and for the thread that guiThread() answers.
QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
