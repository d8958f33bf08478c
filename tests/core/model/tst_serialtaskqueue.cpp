// The serial queue with real threads (no sleeps used to synchronise), and the memory cache.
#include "core/model/MemoryCache.h"
#include "core/model/SerialTaskQueue.h"

#include <QTest>
#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace lumetra;

// Checks that jobs given to one SerialTaskQueue run singly in the order they were queued, and that
// each result or exception goes back to whoever submitted the job. Jobs enter through enqueue,
// which returns a future, or run, which returns the value itself. Two tests detect overlap with a
// counter that a job raises on entry and lowers on exit, and latches hold jobs back where a test
// needs a known state. The last two tests cover the bounded MemoryCache, first on one thread, then
// on eight.
class TestSerialTaskQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsInSubmissionOrderOneAtATime()
    {
        SerialTaskQueue queue;
        std::mutex orderMutex;
        std::vector<int> order;
        std::atomic<int> running{0};
        std::atomic<int> overlaps{0};
        std::latch gate(1);

        // The first job holds the queue until every other job is queued behind it.
        auto first = queue.enqueue([&] {
            gate.wait();
            std::lock_guard lock(orderMutex);
            order.push_back(0);
            return 0;
        });
        QList<QFuture<int>> futures;
        for (int i = 1; i <= 50; ++i) {
            futures.append(queue.enqueue([&, i] {
                // fetch_add returns the count before the increment, so anything but 0 means
                // another job was still between its two updates.
                if (running.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                {
                    // Keeps the vector intact even if jobs did overlap, so that such a failure
                    // shows up in the overlap count.
                    std::lock_guard lock(orderMutex);
                    order.push_back(i);
                }
                running.fetch_sub(1);
                return i * 10;
            }));
        }
        // Certain at this point, because the first job cannot finish before the gate opens.
        QVERIFY(!queue.isIdle());
        gate.count_down();
        QCOMPARE(first.result(), 0);
        // The future at index 0 belongs to job 1 and yields 10; the one at index 49 belongs to job
        // 50 and yields 500.
        for (int i = 0; i < futures.size(); ++i)
            QCOMPARE(futures[i].result(), (i + 1) * 10);
        QCOMPARE(overlaps.load(), 0);
        std::vector<int> expected(51);
        for (int i = 0; i <= 50; ++i)
            expected[i] = i;
        QVERIFY(order == expected);
        // One generation per job: the gated one plus 50.
        QCOMPARE(queue.generation(), 51);
    }

    void concurrentCallersEachGetTheirOwnResult()
    {
        SerialTaskQueue queue;
        std::atomic<int> running{0};
        std::atomic<int> overlaps{0};
        std::vector<std::thread> callers;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 8; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    const int value = queue.run([&, t, i] {
                        if (running.fetch_add(1) != 0)
                            overlaps.fetch_add(1);
                        running.fetch_sub(1);
                        return t * 1000 + i;
                    });
                    // Values are unique to a caller and round, since i stays below 1000: t = 3 and
                    // i = 42 give 3042. A result handed to the wrong caller therefore shows.
                    if (value != t * 1000 + i)
                        wrong.fetch_add(1);
                }
            });
        }
        for (auto &caller : callers)
            caller.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(overlaps.load(), 0);
        QCOMPARE(queue.generation(), 800);
    }

    void failureReachesOnlyItsCallerAndNeverBlocksTheNext()
    {
        SerialTaskQueue queue;
        // The return type is spelled out because a body that only throws would be deduced as void.
        auto failing = queue.enqueue([]() -> int { throw std::runtime_error("boom"); });
        auto next = queue.enqueue([] { return 7; });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.result());
        QCOMPARE(next.result(), 7);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, queue.run([] { throw std::runtime_error("again"); }));
        QCOMPARE(queue.run([] { return 8; }), 8);
    }

    void abandonedCallerStillRunsItsJob()
    {
        SerialTaskQueue queue;
        std::latch gate(1);
        std::latch done(1);
        std::atomic<bool> ran{false};
        {
            // The caller stops waiting at once (its future goes away), as a cancelled caller would.
            auto blocker = queue.enqueue([&] { gate.wait(); });
            auto abandoned = queue.enqueue([&] {
                ran = true;
                done.count_down();
            });
            Q_UNUSED(abandoned);
        }
        // Both futures are gone before the gate opens, so the second job can only start after its
        // caller has left.
        gate.count_down();
        done.wait();
        QVERIFY(ran.load());
        QCOMPARE(queue.run([] { return 1; }), 1);
    }

    void idleAgainAfterTheLastJob()
    {
        SerialTaskQueue queue;
        QVERIFY(queue.isIdle());
        queue.run([] {});
        // The queue must already count as idle when run returns, not some time later.
        QVERIFY(queue.isIdle());
    }

    void destructionRunsQueuedJobs()
    {
        // Declared outside the block so that it outlives the queue whose jobs write to it.
        std::atomic<int> count{0};
        {
            SerialTaskQueue queue;
            for (int i = 0; i < 20; ++i)
                queue.enqueue([&] { count.fetch_add(1); });
        }
        QCOMPARE(count.load(), 20);
    }

    void memoryCache()
    {
        MemoryCache<QString, int> cache(2);
        QVERIFY(!cache.value(QStringLiteral("a")));
        // Storing nullopt under an absent key must not create an entry.
        cache.setValue(std::nullopt, QStringLiteral("a"));
        QVERIFY(!cache.value(QStringLiteral("a")));
        cache.setValue(1, QStringLiteral("a"));
        cache.setValue(2, QStringLiteral("b"));
        // Equal keys made separately find the same entry.
        QCOMPARE(cache.value(QString::fromUtf8("a")), std::optional<int>(1));
        cache.setValue(3, QStringLiteral("c")); // over the bound: "b" was used least recently
        // "a" is older, but the read just before the third insert renewed it, which left "b" as
        // the one to drop.
        QVERIFY(!cache.value(QStringLiteral("b")));
        QCOMPARE(cache.value(QStringLiteral("c")), std::optional<int>(3));
        cache.setValue(std::nullopt, QStringLiteral("c"));
        QVERIFY(!cache.value(QStringLiteral("c")));
    }

    void memoryCacheFromManyThreads()
    {
        MemoryCache<int, int> cache(64);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 2000; ++i) {
                    // 100 possible keys against a bound of 64 keep evictions going, and the factor
                    // 31 starts the threads at different keys.
                    cache.setValue(i, (t * 31 + i) % 100);
                    const auto value = cache.value((t + i) % 100);
                    Q_UNUSED(value);
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QVERIFY(cache.count() <= 64);
    }
};

QTEST_GUILESS_MAIN(TestSerialTaskQueue)
#include "tst_serialtaskqueue.moc"
