// The change monitor over fake sources: one tick at start and at every switch of
// "useCompatibilityCapture", forwarding, the fallback to polling with its log line, stopping, and
// the end of a source by itself.
#include "app/capture/ClipboardChangeMonitor.h"
#include "core/history/ClipboardProviding.h"
#include "platform/settings/UserDefaults.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace lumetra;
using namespace std::chrono_literals;

namespace {
// A source the test ticks by hand; it records whether its stream ended.
struct FakeSource {
    std::optional<StreamProducer<Tick>> producer;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    int made = 0;

    TickStream make()
    {
        auto pair = makeStream<Tick>(StreamBuffering::newestOnly);
        ended = std::make_shared<std::atomic<bool>>(false);
        pair.stream.setOnTermination([flag = ended] { *flag = true; });
        producer = pair.producer;
        ++made;
        return std::move(pair.stream);
    }
    void tick() { producer->yield(Tick{}); }
};

int drain(TickStream &ticks)
{
    int n = 0;
    while (ticks.tryNext())
        ++n;
    return n;
}
} // namespace

class TestClipboardChangeMonitor : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;

private Q_SLOTS:
    void init() { m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("s.json"))); }
    void cleanup()
    {
        m_defaults.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("s.json")));
    }

    void switchesAtRunTimeWithOneTick()
    {
        FakeSource polling, notifications;
        auto monitor = ClipboardChangeMonitor::create(
            *m_defaults, [&] { return polling.make(); },
            [&]() -> std::optional<TickStream> { return notifications.make(); });
        TickStream ticks = monitor->start();
        QCOMPARE(drain(ticks), 1); // a read right at start
        QVERIFY(monitor->usesNotifications());

        notifications.tick();
        QTest::qWait(60);
        QCOMPARE(drain(ticks), 1);

        // Another setting: nothing.
        m_defaults->setBool(QStringLiteral("somethingElse"), true);
        QTest::qWait(50);
        QCOMPARE(drain(ticks), 0);

        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, true);
        QTRY_VERIFY(!monitor->usesNotifications());
        QTRY_VERIFY(notifications.ended->load()); // the subscription went
        QTest::qWait(50);
        QCOMPARE(drain(ticks), 1); // exactly one tick for the switch
        polling.tick();
        QTest::qWait(60);
        QCOMPARE(drain(ticks), 1);

        // The same value again changes nothing.
        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, true);
        QTest::qWait(50);
        QCOMPARE(drain(ticks), 0);
        QCOMPARE(polling.made, 1);

        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, false);
        QTRY_VERIFY(monitor->usesNotifications());
        QTRY_VERIFY(polling.ended->load());
        QTest::qWait(50);
        QCOMPARE(drain(ticks), 1);

        // Ending the consumer stops the monitor and its source.
        ticks.cancel();
        QTRY_VERIFY(notifications.ended->load());
        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, true);
        QTest::qWait(50);
        QCOMPARE(polling.made, 1);
    }

    void fallsBackToPollingWhenNotificationsAreUnavailable()
    {
        FakeSource polling;
        auto monitor = ClipboardChangeMonitor::create(
            *m_defaults, [&] { return polling.make(); }, [] { return std::optional<TickStream>(); });
        QTest::ignoreMessage(QtCriticalMsg, "Clipboard change notifications unavailable; using polling.");
        TickStream ticks = monitor->start();
        QVERIFY(!monitor->usesNotifications());
        QCOMPARE(drain(ticks), 1);
        polling.tick();
        QTest::qWait(60);
        QCOMPARE(drain(ticks), 1);

        // Compatibility on and off again: still polling, the message again, one tick each time.
        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, true);
        QTRY_COMPARE(polling.made, 2);
        QTest::qWait(30);
        QCOMPARE(drain(ticks), 1);
        QTest::ignoreMessage(QtCriticalMsg, "Clipboard change notifications unavailable; using polling.");
        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, false);
        QTRY_COMPARE(polling.made, 3);
        QTest::qWait(30);
        QCOMPARE(drain(ticks), 1);
        ticks.cancel();
    }

    void burstReachesSlowReaderAsOneTick()
    {
        FakeSource notifications;
        auto monitor = ClipboardChangeMonitor::create(
            *m_defaults, [] { return pollingTicks(60); },
            [&]() -> std::optional<TickStream> { return notifications.make(); });
        TickStream ticks = monitor->start();
        drain(ticks);
        for (int i = 0; i < 10; ++i)
            notifications.tick();
        QTest::qWait(100);
        QCOMPARE(drain(ticks), 1);
    }

    // A source that ends by itself (its display went away) ends the monitor's stream with one log
    // line, and the monitor makes no other source afterwards.
    void aSourceEndingByItselfEndsTheMonitor_data()
    {
        QTest::addColumn<bool>("polling");
        QTest::newRow("notifications") << false;
        QTest::newRow("polling") << true;
    }

    void aSourceEndingByItselfEndsTheMonitor()
    {
        QFETCH(bool, polling);
        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, polling);
        FakeSource pollingSource, notifications;
        auto monitor = ClipboardChangeMonitor::create(
            *m_defaults, [&] { return pollingSource.make(); },
            [&]() -> std::optional<TickStream> { return notifications.make(); });
        FakeSource &current = polling ? pollingSource : notifications;
        TickStream ticks = monitor->start();
        QCOMPARE(drain(ticks), 1);
        QCOMPARE(current.made, 1);

        const test::LogCapture::Scope logs;
        current.producer->finish();
        QTRY_VERIFY(ticks.hasEnded());
        QCOMPARE(test::LogCapture::take(),
                 QStringList{QStringLiteral("Clipboard changes can no longer be watched; recording stopped.")});

        // Stopped for good: another setting makes no source.
        m_defaults->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, !polling);
        monitor->update();
        QCOMPARE(pollingSource.made + notifications.made, 1);
    }
};

QTEST_GUILESS_MAIN(TestClipboardChangeMonitor)
#include "tst_clipboardchangemonitor.moc"
