// The change monitor over fake sources: one tick at start and at every switch of
// "useCompatibilityCapture", forwarding, the fallback to polling with its log line, stopping, and
// the end of a source by itself.
// A source's tick reaches the monitor's stream on the ticking thread, before tick() returns, and the
// setting is applied when the main thread delivers the posted notification: every count below is
// final when it is taken.
#include "app/capture/ClipboardChangeMonitor.h"
#include "core/history/ClipboardProviding.h"
#include "platform/settings/UserDefaults.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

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

// Changes a setting and lets the main thread deliver the change to the monitor.
void set(UserDefaults &defaults, const QString &key, bool value)
{
    defaults.setBool(key, value);
    QCoreApplication::sendPostedEvents();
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
        QCOMPARE(drain(ticks), 1);

        // Another setting: nothing.
        set(*m_defaults, QStringLiteral("somethingElse"), true);
        QCOMPARE(drain(ticks), 0);

        set(*m_defaults, ClipboardChangeMonitor::compatibilityCaptureKey, true);
        QVERIFY(!monitor->usesNotifications());
        QVERIFY(notifications.ended->load()); // the subscription went
        QCOMPARE(drain(ticks), 1);            // exactly one tick for the switch
        notifications.tick();                 // the old source is no longer heard
        QCOMPARE(drain(ticks), 0);
        polling.tick();
        QCOMPARE(drain(ticks), 1);

        // The same value again changes nothing.
        set(*m_defaults, ClipboardChangeMonitor::compatibilityCaptureKey, true);
        QCOMPARE(drain(ticks), 0);
        QCOMPARE(polling.made, 1);

        set(*m_defaults, ClipboardChangeMonitor::compatibilityCaptureKey, false);
        QVERIFY(monitor->usesNotifications());
        QVERIFY(polling.ended->load());
        QCOMPARE(drain(ticks), 1);

        // Ending the consumer stops the monitor and its source.
        ticks.cancel();
        QVERIFY(notifications.ended->load());
        set(*m_defaults, ClipboardChangeMonitor::compatibilityCaptureKey, true);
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
        QCOMPARE(drain(ticks), 1);

        // Compatibility on and off again: still polling, the message again, one tick each time.
        set(*m_defaults, ClipboardChangeMonitor::compatibilityCaptureKey, true);
        QCOMPARE(polling.made, 2);
        QCOMPARE(drain(ticks), 1);
        QTest::ignoreMessage(QtCriticalMsg, "Clipboard change notifications unavailable; using polling.");
        set(*m_defaults, ClipboardChangeMonitor::compatibilityCaptureKey, false);
        QCOMPARE(polling.made, 3);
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
        QCOMPARE(drain(ticks), 1);
    }

    // A source that ends by itself (its display went away), or that has already ended when it is
    // made (there is no display at all), ends the monitor's stream with one log line, and the
    // monitor makes no other source afterwards. Sources that a switch replaces are no such end.
    void aSourceEndingByItselfEndsTheMonitor_data()
    {
        QTest::addColumn<bool>("polling");
        QTest::addColumn<bool>("endedWhenMade");
        QTest::newRow("notifications") << false << false;
        QTest::newRow("polling") << true << false;
        QTest::newRow("notifications, ended when made") << false << true;
        QTest::newRow("polling, ended when made") << true << true;
    }

    void aSourceEndingByItselfEndsTheMonitor()
    {
        QFETCH(bool, polling);
        QFETCH(bool, endedWhenMade);
        const QString key = ClipboardChangeMonitor::compatibilityCaptureKey;
        m_defaults->setBool(key, polling);
        FakeSource pollingSource, notifications;
        const auto made = [&](FakeSource &source) {
            TickStream stream = source.make();
            if (endedWhenMade)
                source.producer->finish();
            return stream;
        };
        auto monitor = ClipboardChangeMonitor::create(
            *m_defaults, [&] { return made(pollingSource); },
            [&]() -> std::optional<TickStream> { return made(notifications); });
        FakeSource &current = polling ? pollingSource : notifications;

        const test::LogCapture::Scope logs;
        TickStream ticks = monitor->start();
        QCOMPARE(drain(ticks), 1);
        if (!endedWhenMade) {
            set(*m_defaults, key, !polling);
            set(*m_defaults, key, polling);
            QCOMPARE(current.made, 2);
            QVERIFY(test::LogCapture::take().isEmpty());
            drain(ticks);
            QVERIFY(!ticks.hasEnded());
            current.producer->finish();
        }
        QVERIFY(ticks.hasEnded());
        QCOMPARE(test::LogCapture::take(),
                 QStringList{QStringLiteral("Clipboard changes can no longer be watched; recording stopped.")});

        // Stopped for good: another setting makes no source.
        const int sources = pollingSource.made + notifications.made;
        set(*m_defaults, key, !polling);
        monitor->update();
        QCOMPARE(pollingSource.made + notifications.made, sources);
    }
};

QTEST_GUILESS_MAIN(TestClipboardChangeMonitor)
#include "tst_clipboardchangemonitor.moc"
