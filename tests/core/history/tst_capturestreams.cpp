// The capture interface: rule combination and stored form, snapshots, the two stream policies with
// their termination, the polling ticker and the snapshot stream over a fake capture source.
#include "core/history/ClipboardProviding.h"
#include "support/FakeClipboardProvider.h"

#include <QElapsedTimer>
#include <QTest>
#include <thread>

using namespace lumetra;
using namespace std::chrono_literals;

namespace {
ClipboardSnapshot textSnapshot(const QString &text, bool secure = false)
{
    return ClipboardSnapshot({ClipboardItem::fromText(text)}, {}, secure);
}

// Waits on a worker for the next element, so that a hang fails the test instead of blocking it.
template <typename T> std::optional<T> nextWithin(Stream<T> &stream, std::chrono::milliseconds timeout)
{
    std::stop_source stop;
    std::optional<T> result;
    std::thread waiter([&] { result = stream.next(stop.get_token()); });
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < timeout.count() && !stream.hasEnded())
        std::this_thread::sleep_for(5ms);
    if (!result)
        stop.request_stop();
    waiter.join();
    return result;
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

    void pollingTickerStartsOneIntervalAfterCreation()
    {
        QElapsedTimer timer;
        timer.start();
        TickStream ticks = pollingTicks(0.3);
        std::this_thread::sleep_for(150ms);
        QVERIFY(!ticks.tryNext()); // no tick at once
        QVERIFY(nextWithin(ticks, 2000ms));
        QVERIFY(timer.elapsed() >= 290);
        // A consumer that falls behind finds one tick waiting, not several.
        std::this_thread::sleep_for(1000ms);
        QVERIFY(ticks.tryNext());
        QVERIFY(!ticks.tryNext());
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
        QTRY_VERIFY_WITH_TIMEOUT(provider->isWatching(), 2000);
        // Ticks are given one at a time, after each read, so none merges with the next.
        for (int i = 0; i < 5; ++i) {
            if (i == 3)
                stored->store(1); // a change of the settings applies from the next read on
            provider->tick();
            QTRY_COMPARE_WITH_TIMEOUT(provider->readCount.load(), i + 1, 2000);
        }
        QCOMPARE(nextWithin(snapshots, 2000ms), textSnapshot(QStringLiteral("one")));
        QCOMPARE(nextWithin(snapshots, 2000ms), textSnapshot(QStringLiteral("two"), true));
        QCOMPARE(nextWithin(snapshots, 2000ms), textSnapshot(QStringLiteral("three")));
        QCOMPARE(provider->rulesSeen.at(2), ClipboardRules::defaultRules());
        QCOMPARE(provider->rulesSeen.at(3), changed);

        // Ending the consumer ends the provider's ticks; no read follows.
        snapshots.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(provider->tickStreamEnded.load(), 2000);
        provider->tick();
        std::this_thread::sleep_for(50ms);
        QCOMPARE(provider->readCount.load(), 5);
    }
};

QTEST_GUILESS_MAIN(TestCaptureStreams)
#include "tst_capturestreams.moc"
