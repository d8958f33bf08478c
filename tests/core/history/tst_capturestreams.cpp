// The capture interface: rule combination and stored form, snapshots, the two stream policies with
// their termination and forwarding, tasks owned by their streams, the polling ticker on a test
// clock and the snapshot stream over a fake capture source.
#include "core/history/ClipboardProviding.h"
#include "support/FakeClipboardProvider.h"
#include "support/TestClock.h"

#include <QTest>
#include <future>
#include <thread>

using namespace lumetra;
using namespace std::chrono_literals;

namespace {
ClipboardSnapshot textSnapshot(const QString &text, bool secure = false)
{
    return ClipboardSnapshot({ClipboardItem::fromText(text)}, {}, secure);
}

// Waits on a worker for the next element; the timeout only ends a test that would hang.
template <typename T> std::optional<T> nextWithin(Stream<T> &stream, std::chrono::milliseconds timeout = 60s)
{
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] { return stream.next(stop.get_token()); });
    if (result.wait_for(timeout) != std::future_status::ready)
        stop.request_stop();
    return result.get();
}
} // namespace

class TestCaptureStreams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ruleCombination_data()
    {
        QTest::addColumn<ClipboardRules>("rules");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("concealed");
        QTest::addColumn<bool>("generated");
        QTest::addColumn<RecordingMode>("expected");
        const ClipboardRules d = ClipboardRules::defaultRules();
        const ClipboardRules allIgnore{RecordingMode::ignore, RecordingMode::ignore, RecordingMode::ignore};
        const ClipboardRules remoteIgnored{RecordingMode::ignore, RecordingMode::normal, RecordingMode::normal};
        using M = RecordingMode;
        QTest::newRow("no marker, defaults") << d << false << false << false << M::normal;
        QTest::newRow("no marker, every rule ignore") << allIgnore << false << false << false << M::normal;
        QTest::newRow("concealed, defaults") << d << false << true << false << M::secure;
        QTest::newRow("generated, defaults") << d << false << false << true << M::ignore;
        QTest::newRow("concealed and generated") << d << false << true << true << M::ignore;
        QTest::newRow("remote and generated") << d << true << false << true << M::ignore;
        QTest::newRow("remote alone") << d << true << false << false << M::normal;
        QTest::newRow("remote and concealed") << d << true << true << false << M::secure;
        QTest::newRow("remote ignored: remote") << remoteIgnored << true << false << false << M::ignore;
        QTest::newRow("remote ignored: concealed") << remoteIgnored << false << true << false << M::normal;
    }
    void ruleCombination()
    {
        QFETCH(ClipboardRules, rules);
        QFETCH(bool, remote);
        QFETCH(bool, concealed);
        QFETCH(bool, generated);
        QFETCH(RecordingMode, expected);
        QCOMPARE(rules.mode(remote, concealed, generated), expected);
    }

    void storedForm_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("present");
        QTest::addColumn<ClipboardRules>("expected");
        const ClipboardRules d = ClipboardRules::defaultRules();
        using M = RecordingMode;
        QTest::newRow("absent") << QByteArray() << false << d;
        QTest::newRow("all three") << QByteArray("{\"universalClipboard\":\"ignore\",\"sensitive\":\"normal\","
                                                 "\"automaticallyGenerated\":\"secure\"}")
                                   << true << ClipboardRules{M::ignore, M::normal, M::secure};
        QTest::newRow("member order free")
            << QByteArray("{\"sensitive\":\"ignore\",\"automaticallyGenerated\":\"ignore\","
                          "\"universalClipboard\":\"secure\"}")
            << true << ClipboardRules{M::secure, M::ignore, M::ignore};
        QTest::newRow("two of three") << QByteArray("{\"universalClipboard\":\"ignore\",\"sensitive\":\"normal\"}")
                                      << true << d;
        QTest::newRow("unknown mode") << QByteArray("{\"universalClipboard\":\"ignore\",\"sensitive\":\"hidden\","
                                                    "\"automaticallyGenerated\":\"normal\"}")
                                      << true << d;
        QTest::newRow("not JSON") << QByteArray("normal") << true << d;
        QTest::newRow("array") << QByteArray("[]") << true << d;
    }
    void storedForm()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, present);
        QFETCH(ClipboardRules, expected);
        const ClipboardRules rules = ClipboardRules::fromStoredData(present ? std::optional(data) : std::nullopt);
        QCOMPARE(rules, expected);
        // Every rule set survives its stored form.
        QCOMPARE(ClipboardRules::fromStoredData(rules.toJson()), rules);
    }

    void snapshotDropsItemsWithoutRepresentations()
    {
        const ClipboardItem empty({}, false);
        const ClipboardSnapshot mixed({empty, ClipboardItem::fromText(QStringLiteral("a")), empty}, {}, true);
        QCOMPARE(mixed.items.size(), 1);
        QCOMPARE(mixed.items.first(), ClipboardItem::fromText(QStringLiteral("a")));
        QVERIFY(ClipboardSnapshot({empty}, {}, false).items.isEmpty());
        // Equality: items, source, flag; two absent sources are equal.
        QCOMPARE(textSnapshot(QStringLiteral("a")), textSnapshot(QStringLiteral("a")));
        QVERIFY(textSnapshot(QStringLiteral("a")) != textSnapshot(QStringLiteral("a"), true));
        ClipboardSnapshot withSource = textSnapshot(QStringLiteral("a"));
        withSource.context.sourceAppBundleID = QStringLiteral("org.example.App");
        QVERIFY(withSource != textSnapshot(QStringLiteral("a")));
    }

    void streamPolicies()
    {
        auto unbounded = makeStream<int>(StreamBuffering::unbounded);
        auto newest = makeStream<int>(StreamBuffering::newestOnly);
        for (int i = 1; i <= 5; ++i) {
            QVERIFY(unbounded.producer.yield(i));
            QVERIFY(newest.producer.yield(i));
        }
        unbounded.producer.finish();
        QList<int> all;
        while (auto element = unbounded.stream.next())
            all.append(*element);
        // Finishing keeps what was produced before it.
        QCOMPARE(all, QList<int>({1, 2, 3, 4, 5}));
        QCOMPARE(newest.stream.tryNext(), std::optional<int>(5));
        QCOMPARE(newest.stream.tryNext(), std::nullopt);
    }

    void terminationRunsOnceFromEitherSide_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("producer finishes") << 0;
        QTest::newRow("consumer cancelled while waiting") << 1;
        QTest::newRow("consumer dropped") << 2;
    }
    void terminationRunsOnceFromEitherSide()
    {
        QFETCH(int, how);
        std::atomic<int> runs{0};
        std::optional<StreamPair<Tick>> pair(makeStream<Tick>(StreamBuffering::newestOnly));
        pair->stream.setOnTermination([&] { ++runs; });
        const StreamProducer<Tick> producer = pair->producer;
        if (how == 0) {
            producer.finish();
            producer.finish();
            QCOMPARE(pair->stream.next(), std::nullopt);
        } else if (how == 1) {
            std::stop_source stop;
            std::thread waiter([&] { QCOMPARE(pair->stream.next(stop.get_token()), std::nullopt); });
            // Room for the waiter to block; a stop that comes first ends the stream the same way.
            std::this_thread::sleep_for(20ms);
            stop.request_stop();
            waiter.join();
        } else {
            pair.reset();
        }
        QCOMPARE(runs.load(), 1);
        // An ended stream takes nothing more.
        QVERIFY(!producer.yield(Tick{}));
        QVERIFY(producer.isFinished());
    }

    // Forwarding hands every element on at once, buffered ones first, and ends with the source.
    void forwardingHandsElementsOn()
    {
        auto source = makeStream<int>(StreamBuffering::unbounded);
        auto target = makeStream<int>(StreamBuffering::unbounded);
        QVERIFY(source.producer.yield(1));
        source.stream.forwardTo(target.producer);
        QVERIFY(source.producer.yield(2));
        QCOMPARE(target.stream.tryNext(), std::optional(1));
        QCOMPARE(target.stream.tryNext(), std::optional(2));
        source.stream.cancel();
        QVERIFY(!source.producer.yield(3));
        QCOMPARE(target.stream.tryNext(), std::nullopt);

        // A target that has ended refuses the element to the source's producer.
        auto other = makeStream<int>(StreamBuffering::newestOnly);
        auto ended = makeStream<int>(StreamBuffering::newestOnly);
        other.stream.forwardTo(ended.producer);
        ended.stream.cancel();
        QVERIFY(!other.producer.yield(4));
    }

    // A produced stream owns its task: cancelling (or dropping) the stream stops the task and
    // returns only once the body has returned.
    void producedStreamOwnsItsTask_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("cancelled") << false;
        QTest::newRow("dropped") << true;
    }
    void producedStreamOwnsItsTask()
    {
        QFETCH(bool, drop);
        auto bodyEnded = std::make_shared<std::atomic<bool>>(false);
        std::optional<Stream<int>> stream(producedStream<int>(
            StreamBuffering::unbounded, [bodyEnded](const StreamProducer<int> &producer, std::stop_token stop) {
                producer.yield(1);
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock lock(mutex);
                never.wait(lock, stop, [] { return false; });
                *bodyEnded = true;
            }));
        QCOMPARE(nextWithin(*stream), std::optional(1));
        QVERIFY(!*bodyEnded);
        if (drop)
            stream.reset();
        else
            stream->cancel();
        QVERIFY(bodyEnded->load());
    }

    void pollingTickerRunsOnTheClock()
    {
        auto clock = std::make_shared<test::TestClock>();
        TickStream ticks = pollingTicks(0.3, clock);
        QVERIFY(clock->waitForSleeps(1));
        // The first tick comes a full interval after creation, not before.
        QCOMPARE(clock->sleeps(), QList<Clock::duration>{300ms});
        clock->advance(299ms);
        QVERIFY(!ticks.tryNext());
        clock->advance(1ms);
        QVERIFY(nextWithin(ticks));
        // A consumer that falls behind finds one tick waiting, not several.
        for (int sleep = 2; sleep <= 4; ++sleep) {
            QVERIFY(clock->waitForSleeps(sleep));
            clock->advance(300ms);
        }
        QVERIFY(clock->waitForSleeps(5)); // the third of these ticks has been given
        QVERIFY(ticks.tryNext());
        QVERIFY(!ticks.tryNext());
        QCOMPARE(clock->sleeps(), QList<Clock::duration>(5, 300ms));

        // Ending the stream wakes the sleeping ticker and waits for it.
        ticks.cancel();
        QCOMPARE(clock->sleepers(), 0);
    }

    void snapshotStreamDeliversEverySnapshotInOrder()
    {
        auto provider = std::make_shared<test::FakeClipboardProvider>();
        auto stored = std::make_shared<std::atomic<int>>(0);
        const ClipboardRules changed{RecordingMode::ignore, RecordingMode::normal, RecordingMode::normal};
        Stream<ClipboardSnapshot> snapshots = clipboardSnapshots(provider, 0.5, [stored, changed] {
            return stored->load() == 0 ? ClipboardRules::defaultRules() : changed;
        });
        provider->queueRead(textSnapshot(QStringLiteral("one")));
        provider->queueRead(std::nullopt);                     // nothing new
        provider->queueRead(ClipboardSnapshot({}, {}, false)); // no items: not delivered
        provider->queueRead(textSnapshot(QStringLiteral("two"), true));
        provider->queueRead(textSnapshot(QStringLiteral("three")));
        QTRY_VERIFY_WITH_TIMEOUT(provider->isWatching(), 60000);
        // Ticks are given one at a time, after each read, so none merges with the next.
        for (int i = 0; i < 5; ++i) {
            if (i == 3)
                stored->store(1); // a change of the settings applies from the next read on
            provider->tick();
            QTRY_COMPARE_WITH_TIMEOUT(provider->readCount.load(), i + 1, 60000);
        }
        QCOMPARE(nextWithin(snapshots), textSnapshot(QStringLiteral("one")));
        QCOMPARE(nextWithin(snapshots), textSnapshot(QStringLiteral("two"), true));
        QCOMPARE(nextWithin(snapshots), textSnapshot(QStringLiteral("three")));
        QCOMPARE(provider->rulesSeen.at(2), ClipboardRules::defaultRules());
        QCOMPARE(provider->rulesSeen.at(3), changed);

        // Ending the consumer waits for the reading task, which ends the provider's ticks: no read
        // can follow.
        snapshots.cancel();
        QVERIFY(provider->tickStreamEnded.load());
        QVERIFY(!provider->isWatching());
        provider->tick();
        QCOMPARE(provider->readCount.load(), 5);
    }
};

QTEST_GUILESS_MAIN(TestCaptureStreams)
#include "tst_capturestreams.moc"
