// test-labels: x11
// Copying history entries back through the real system clipboard while the history records it:
// another X client reads exactly the stored formats and bytes, secure content carries the markers
// and KDE's hint, and neither copy is recorded again, while a copy of another program still is.
#include "app/capture/SystemClipboard.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/ClipboardOwner.h"
#include "support/EntryFixtures.h"
#include "support/OffGuiThread.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <future>

using namespace lumetra;
using test::newEntry;
using test::offeredTargets;
using test::offGuiThread;
using test::pngBytes;
using test::xclipOut;

class TestClipboardHistoryWriteBack : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::shared_ptr<SystemClipboard> m_clipboard;
    std::shared_ptr<ClipboardHistory> m_history;
    std::vector<std::unique_ptr<QProcess>> m_owners;
    std::atomic<int> m_prompts{0};
    int m_markers = 0;

    QList<ClipboardRecord> records()
    {
        return offGuiThread([&] { return m_history->store()->history().historyRecords(); });
    }
    qint64 uses(const QUuid &id)
    {
        return offGuiThread([&] { return m_history->store()->history().historyDetails(id, false)->accessedCount(); });
    }
    // Another program's copy, recorded by the running recorder.
    void xclipIn(const QByteArray &text) { m_owners.push_back(test::startXclip({}, text)); }
    // The copy back runs on a worker while this thread keeps serving the watcher's events.
    void copyBack(const ClipboardEntry &entry)
    {
        std::future<void> done = std::async(std::launch::async, [&] { m_history->prepareOutput(entry); });
        QTRY_VERIFY_WITH_TIMEOUT(done.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 60000);
        done.get();
    }
    // Checks that our write was not recorded: a copy of another program made after it is the next
    // entry, and the only new one (copies are recorded one after another, in order).
    void expectNotRecorded(qsizetype count)
    {
        const QString marker = QStringLiteral("after our write %1").arg(++m_markers);
        xclipIn(marker.toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(isStored(marker), 60000);
        QCOMPARE(records().size(), count + 1);
    }
    bool isStored(const QString &title)
    {
        const QList<ClipboardRecord> all = records();
        return std::any_of(all.cbegin(), all.cend(), [&](const ClipboardRecord &r) { return r.title == title; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        m_watcher = std::make_shared<X11ClipboardWatcher>();
        QVERIFY(m_watcher->isValid());
        m_clipboard = std::make_shared<SystemClipboard>(*m_defaults, m_watcher);

        ClipboardHistory::Options options = test::temporaryHistoryOptions(m_dir);
        options.authenticateItem = [this](std::stop_token) { ++m_prompts; };
        m_history = ClipboardHistory::create(m_clipboard, ClipboardStorage::inMemory, std::move(options));
        offGuiThread([&] { m_history->startRecording(0.2); });

        // The recorder runs: another program's copy is recorded.
        xclipIn("recorded");
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 60000);
    }
    void cleanupTestCase()
    {
        offGuiThread([&] { m_history->stopRecording(); });
        m_history.reset();
        m_clipboard.reset();
        m_watcher.reset();
        for (auto &process : m_owners) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void copiesBackEveryFormatByteForByte()
    {
        const ClipboardEntry entry = offGuiThread([&] {
            return m_history->store()->history().saveHistoryEntry(
                newEntry({ClipboardItem({{kPlainTextType, QByteArray("caf\xc3\xa9 text")},
                                         {QStringLiteral("public.html"), QByteArray("<p>caf\xc3\xa9 <b>html</b></p>")},
                                         {QStringLiteral("public.png"), pngBytes()}},
                                        false)},
                         false));
        });
        const qsizetype count = records().size();
        copyBack(entry);

        const QByteArrayList targets = offeredTargets();
        QVERIFY(targets.contains("text/html"));
        QVERIFY(targets.contains("image/png"));
        QVERIFY(!targets.contains("org.nspasteboard.ConcealedType"));
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("caf\xc3\xa9 text"));
        QCOMPARE(xclipOut("text/html"), QByteArray("<p>caf\xc3\xa9 <b>html</b></p>"));
        QCOMPARE(xclipOut("image/png"), pngBytes());
        expectNotRecorded(count);
        QCOMPARE(uses(entry.id()), entry.record.accessedCount + 1);
    }

    void secureCopyIsMarkedAndNotRecorded()
    {
        const ClipboardEntry entry = offGuiThread([&] {
            return m_history->store()->history().saveHistoryEntry(
                newEntry({ClipboardItem::fromText(QStringLiteral("hunter2"))}, true));
        });
        const qsizetype count = records().size();
        const int prompts = m_prompts.load();
        copyBack(entry);
        QCOMPARE(m_prompts.load(), prompts + 1);

        const QByteArrayList targets = offeredTargets();
        QVERIFY(targets.contains("org.nspasteboard.ConcealedType"));
        QVERIFY(targets.contains("org.nspasteboard.TransientType"));
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("hunter2"));
        QCOMPARE(xclipOut("org.nspasteboard.ConcealedType"), QByteArray());
        QCOMPARE(xclipOut("x-kde-passwordManagerHint"), QByteArray("secret"));
        expectNotRecorded(count);
        QCOMPARE(uses(entry.id()), entry.record.accessedCount + 1);

        // The recorder is still running.
        xclipIn("after the copies");
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), count + 2, 60000);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestClipboardHistoryWriteBack test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardhistorywriteback.moc"
