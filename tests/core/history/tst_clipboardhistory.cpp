// The history service driven by a scripted capture source: the order of the recording decisions
// (application rule, markers, text limit, secure flag), duplicate refreshes, recording after a busy
// store, the capture task's start, stop and release, preparing against a database held by another
// process, stale temporary files, the write queue under concurrent and cancelled callers, and the
// source-application cache.
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "core/model/ClipboardPreviewProcessing.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/PayloadResolution.h"
#include "core/store/PreparedFileCache.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/FakeClipboardProvider.h"
#include "support/LogCapture.h"
#include "support/OffGuiThread.h"

#include "support/StoreHolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

using namespace lumetra;
using lumetra::test::holdStore;
using lumetra::test::readLine;
using namespace std::chrono_literals;
using test::FakeClipboardProvider;
using test::LogCapture;
using test::offGuiThread;
using Markers = FakeClipboardProvider::Markers;

namespace {

// Key source that can hold every key request until released (to keep the write queue busy).
class GatedKey : public ClipboardDatabaseKeyProviding {
public:
    crypto::SecureBytes loadKey(bool creatingIfMissing) const override
    {
        pass();
        return inner.loadKey(creatingIfMissing);
    }
    crypto::SecureBytes loadKeyReplacingInvalid() const override
    {
        pass();
        return inner.loadKeyReplacingInvalid();
    }
    void close()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    int waiting() const
    {
        std::lock_guard lock(mutex);
        return waiters;
    }

    InMemoryDatabaseKeyProvider inner;

private:
    void pass() const
    {
        std::unique_lock lock(mutex);
        ++waiters;
        changed.wait(lock, [this] { return open; });
        --waiters;
    }
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable int waiters = 0;
    bool open = true;
};

ClipboardSnapshot textSnapshot(const QString &text, const QString &bundleID = {}, bool secure = false)
{
    ClipboardContext context;
    if (!bundleID.isEmpty())
        context.sourceAppBundleID = bundleID;
    return ClipboardSnapshot({ClipboardItem::fromText(text)}, context, secure);
}

QString textOf(const ClipboardEntry &entry)
{
    return storedPreview(entry.items, ClipboardDatabaseConfiguration{}).textRepresentation;
}

// One service over a scripted source, with its settings and storage in a throwaway folder.
struct Fixture {
    explicit Fixture(ClipboardStorage storage = ClipboardStorage::inMemory)
    {
        key->inner.setStoredKey(crypto::SecureBytes(QByteArray(32, '\x42')));
        configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/data/clipboard.db"));
        configuration.keyProvider = key;
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Lumetra Files"));
        settings = std::make_shared<UserDefaults>(folder.path() + QStringLiteral("/settings.json"));
        history = ClipboardHistory::create(provider, storage, {configuration, settings, {}, {}});
    }
    ~Fixture()
    {
        if (history)
            offGuiThread([&] { history->stopRecording(); });
    }

    // Starts recording and waits until the new capture task watches, and a task it replaced no
    // longer does (a copy made before that could reach either).
    void start()
    {
        const int made = provider->tickStreamsMade();
        offGuiThread([&] { history->startRecording(0.5); });
        QTRY_VERIFY_WITH_TIMEOUT(provider->tickStreamsMade() > made && provider->liveTickStreams() == 1, 5000);
    }

    // One copy, read on a tick of its own.
    void copy(const ClipboardSnapshot &snapshot, std::optional<Markers> markers = std::nullopt)
    {
        const int reads = provider->readCount.load();
        provider->copy(snapshot, markers);
        QTRY_COMPARE_WITH_TIMEOUT(provider->readCount.load(), reads + 1, 5000);
    }

    // Copies a marker text and waits until it is stored: every copy before it has then been
    // recorded or dropped, since copies are recorded one after another.
    void settle()
    {
        // Short, so that it passes the smallest text limit of the tests.
        const QString marker = QStringLiteral("#%1").arg(++settles);
        copy(textSnapshot(marker));
        const auto stored = [&] {
            const QList<ClipboardRecord> all = records();
            return std::any_of(all.cbegin(), all.cend(), [&](const auto &record) { return record.title == marker; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(stored(), 5000);
    }

    QList<ClipboardRecord> records()
    {
        return offGuiThread([&] { return history->store()->historyRecords(); });
    }
    // The stored entries without the settle markers, newest first (dates are whole seconds, so
    // entries of one second come in no particular order).
    QList<ClipboardEntry> entries()
    {
        QList<ClipboardEntry> result;
        for (const ClipboardRecord &record : records()) {
            if (record.title.startsWith(QLatin1Char('#')))
                continue;
            const auto details = offGuiThread([&] { return history->store()->historyDetails(record.id, true); });
            if (details)
                result.append(details->entry());
        }
        return result;
    }

    QTemporaryDir folder;
    std::shared_ptr<GatedKey> key = std::make_shared<GatedKey>();
    ClipboardDatabaseConfiguration configuration;
    std::shared_ptr<UserDefaults> settings;
    std::shared_ptr<FakeClipboardProvider> provider = std::make_shared<FakeClipboardProvider>();
    std::shared_ptr<ClipboardHistory> history;
    int settles = 0;
};

ClipboardStorageError::Case storageFailure(const std::function<void()> &work)
{
    try {
        offGuiThread(work);
    } catch (const ClipboardStorageError &error) {
        return error.kind();
    }
    return ClipboardStorageError::Case::resetFailed; // stands for "no storage error"
}

} // namespace

class TestClipboardHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qInstallMessageHandler(LogCapture::handler); }
    void init() { LogCapture::take(); }

    // One copy through the whole chain: the content rules and markers in the source, then the
    // application rule, the secure flag and the text limit in the service.
    void decisionOrder_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<QString>("appRule"); // the stored rule for bundleID; empty: none stored
        QTest::addColumn<bool>("concealed");  // the copy carries the concealed marker
        QTest::addColumn<QString>("concealedRule");
        QTest::addColumn<int>("limit"); // -1: not set (200000)
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("secure");

        const QString app = QStringLiteral("org.example.Editor");
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
        QTest::newRow("plain copy") << QString() << QString() << false << "secure" << -1 << "hello" << true << false;
        QTest::newRow("application without a rule")
            << app << QString() << false << "secure" << -1 << "x" << true << false;
        QTest::newRow("ignored application") << app << "ignore" << false << "secure" << -1 << "x" << false << false;
        QTest::newRow("ignored application wins over a secure marker")
            << app << "ignore" << true << "secure" << -1 << "x" << false << false;
        QTest::newRow("ignored marker wins over a secure application")
            << app << "secure" << true << "ignore" << -1 << "x" << false << false;
        QTest::newRow("secure application") << app << "secure" << false << "secure" << -1 << "x" << true << true;
        QTest::newRow("normal application keeps a secure marker")
            << app << "normal" << true << "secure" << -1 << "x" << true << true;
        QTest::newRow("normal marker rule") << app << "normal" << true << "normal" << -1 << "x" << true << false;
        QTest::newRow("default rules: password manager is secure")
            << "org.keepassxc.KeePassXC" << QString() << false << "secure" << -1 << "x" << true << true;
        QTest::newRow("exactly the limit")
            << QString() << QString() << false << "secure" << 5 << "12345" << true << false;
        QTest::newRow("one over the limit")
            << QString() << QString() << false << "secure" << 5 << "123456" << false << false;
        QTest::newRow("secure application over the limit")
            << app << "secure" << false << "secure" << 5 << "123456" << false << false;
        QTest::newRow("emoji sequences count once each")
            << QString() << QString() << false << "secure" << 5 << family.repeated(5) << true << false;
        QTest::newRow("six emoji sequences are over")
            << QString() << QString() << false << "secure" << 5 << family.repeated(6) << false << false;
        QTest::newRow("limit 0 records any length")
            << QString() << QString() << false << "secure" << 0 << QString(300000, QLatin1Char('a')) << true << false;
        QTest::newRow("default limit") << QString() << QString() << false << "secure" << -1
                                       << QString(200001, QLatin1Char('a')) << false << false;
    }

    void decisionOrder()
    {
        QFETCH(QString, bundleID);
        QFETCH(QString, appRule);
        QFETCH(bool, concealed);
        QFETCH(QString, concealedRule);
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(bool, recorded);
        QFETCH(bool, secure);

        Fixture f;
        if (!appRule.isEmpty())
            ClipboardPreferences::saveAppRecordingRules({{bundleID, *recordingModeFromRaw(appRule)}}, *f.settings);
        ClipboardRules rules;
        rules.sensitive = *recordingModeFromRaw(concealedRule);
        ClipboardPreferences::saveContentRecordingRules(rules, *f.settings);
        if (limit >= 0)
            f.settings->setInteger(ClipboardPreferences::Key::maximumTextLength, limit);

        f.start();
        f.copy(textSnapshot(text, bundleID), Markers{false, concealed, false});
        f.settle();
        // A dropped copy leaves no trace in the log either.
        QVERIFY2(LogCapture::take().isEmpty(), "recording logged a message");

        const QList<ClipboardEntry> entries = f.entries();
        QCOMPARE(entries.size(), recorded ? 1 : 0);
        if (!recorded)
            return;
        QCOMPARE(entries[0].record.isSecure, secure);
        QCOMPARE(textOf(entries[0]), text);
        QCOMPARE(entries[0].record.context.sourceAppBundleID.value_or(QString()), bundleID);
        QCOMPARE(entries[0].record.previewKind, ClipboardPreviewKind::plainText);
        QCOMPARE(entries[0].record.accessedCount, 0);
        if (!secure)
            QCOMPARE(entries[0].record.title, ClipboardPreviewProcessing::title(text, 1));
    }

    // The preferences are read for every copy: a changed rule applies to the next one.
    void preferencesApplyToTheNextCopy()
    {
        Fixture f;
        const QString app = QStringLiteral("org.example.Notes");
        f.start();
        f.copy(textSnapshot(QStringLiteral("first"), app));
        ClipboardPreferences::saveAppRecordingRules({{app, RecordingMode::ignore}}, *f.settings);
        f.copy(textSnapshot(QStringLiteral("second"), app));
        f.copy(textSnapshot(QStringLiteral("third"), QStringLiteral("org.example.Other")));
        f.settle();
        QStringList texts;
        for (const ClipboardEntry &entry : f.entries())
            texts.append(textOf(entry));
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    }

    // Legacy plain text is stored as UTF-8 plain text.
    void legacyTextIsNormalised()
    {
        Fixture f;
        f.start();
        ClipboardItem legacy({ClipboardRepresentation(kTraditionalMacPlainTextType, QByteArrayLiteral("caf\x8e"))},
                             false);
        f.copy(ClipboardSnapshot({legacy}, {}, false));
        f.settle();
        const QList<ClipboardEntry> entries = f.entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].items, QList<ClipboardItem>{ClipboardPreviewProcessing::normalizedItem(legacy)});
        QCOMPARE(entries[0].record.title, QStringLiteral("café"));
    }

    // A repeated copy refreshes the stored entry: identity and use count stay, the new copy's
    // context and date are taken, it moves to the top, and protection is never lost.
    void duplicateRefreshesTheEntry_data()
    {
        QTest::addColumn<bool>("firstSecure");
        QTest::addColumn<bool>("secondSecure");
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain twice") << false << false << false;
        QTest::newRow("secure entry copied plainly stays secure") << true << false << true;
        QTest::newRow("secure copy protects the entry") << false << true << true;
    }

    void duplicateRefreshesTheEntry()
    {
        QFETCH(bool, firstSecure);
        QFETCH(bool, secondSecure);
        QFETCH(bool, secure);

        Fixture f;
        f.start();
        f.copy(textSnapshot(QStringLiteral("again"), QStringLiteral("org.example.One"), firstSecure));
        f.copy(textSnapshot(QStringLiteral("between")));
        f.settle();
        QList<ClipboardEntry> before = f.entries();
        QCOMPARE(before.size(), 2);
        if (textOf(before[0]) == QStringLiteral("again"))
            std::swap(before[0], before[1]);
        const ClipboardRecord first = before[1].record;
        offGuiThread([&] { f.history->store()->markCopied(first.id); });
        std::this_thread::sleep_for(1100ms);                                        // stored dates are whole seconds
        offGuiThread([&] { f.history->store()->markCopied(before[0].record.id); }); // "between" on top
        std::this_thread::sleep_for(1100ms);

        f.copy(textSnapshot(QStringLiteral("again"), QStringLiteral("org.example.Two"), secondSecure));
        f.settle();
        const QList<ClipboardEntry> after = f.entries();
        QCOMPARE(after.size(), 2);
        const ClipboardRecord &refreshed = after[0].record;
        QCOMPARE(refreshed.id, first.id);
        QCOMPARE(refreshed.accessedCount, 1);
        QCOMPARE(refreshed.context.sourceAppBundleID, std::optional<QString>(QStringLiteral("org.example.Two")));
        QVERIFY(refreshed.date > first.date);
        QCOMPARE(refreshed.isSecure, secure);
        QCOMPARE(textOf(after[0]), QStringLiteral("again"));
        QCOMPARE(textOf(after[1]), QStringLiteral("between"));
    }

    // Recording refused while another holder has the database logs once; after the holder lets go,
    // preparing waits it out and recording then works.
    void recordingAfterABusyStore()
    {
        Fixture f(ClipboardStorage::disk);
        auto holder = std::make_unique<ClipboardStore>(ClipboardStorage::disk, f.configuration);
        offGuiThread([&] { holder->open(0s); });

        offGuiThread([&] { f.history->startRecording(0.5); });
        QVERIFY(!f.history->isRecording());
        QCOMPARE(LogCapture::take(),
                 QStringList{QStringLiteral("Clipboard storage is unavailable; recording has not started.")});
        QVERIFY(!f.provider->isWatching());

        std::thread releaser([&] {
            std::this_thread::sleep_for(300ms);
            holder.reset();
        });
        offGuiThread([&] { f.history->prepare(10s); });
        releaser.join();

        f.start();
        QVERIFY(f.history->isRecording());
        f.copy(textSnapshot(QStringLiteral("after")));
        f.settle();
        QCOMPARE(f.entries().size(), 1);
    }

    // Starting again replaces the capture task; stopping ends it and the source's watching; the
    // service's release ends it too.
    void captureTaskLifecycle()
    {
        Fixture f;
        offGuiThread([&] { f.history->stopRecording(); }); // not recording: returns at once
        f.start();
        f.start();
        f.copy(textSnapshot(QStringLiteral("once")));
        f.settle();
        QCOMPARE(f.entries().size(), 1); // recorded by one task only

        offGuiThread([&] { f.history->stopRecording(); });
        QVERIFY(!f.history->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(!f.provider->isWatching(), 5000);

        f.start();
        const std::weak_ptr<ClipboardHistory> weak = f.history;
        f.history.reset();
        QVERIFY(weak.expired()); // the capture task holds it only weakly
        QTRY_VERIFY_WITH_TIMEOUT(!f.provider->isWatching(), 5000);
    }

    // Preparing against a database that another process holds: zero makes one attempt, a timeout
    // waits it out; stale temporary files go only while this process holds the lease.
    void prepareAgainstAnotherProcess()
    {
        Fixture f(ClipboardStorage::disk);
        const QString stale = f.configuration.temporaryFiles.toLocalFile() + QStringLiteral("/OLD-SESSION");
        QVERIFY(QDir().mkpath(stale));
        {
            ClipboardStore first(ClipboardStorage::disk, f.configuration);
            offGuiThread([&] { first.open(0s); });
        }
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-store", f.configuration.databasePath()});
        QVERIFY(holder.waitForStarted());
        holder.write(f.key->inner.storedKey()->bytes().toHex() + "\n");
        QCOMPARE(readLine(holder), QByteArray("ready"));

        auto started = std::chrono::steady_clock::now();
        QCOMPARE(storageFailure([&] { f.history->prepare(0s); }), ClipboardStorageError::Case::inUse);
        QVERIFY(std::chrono::steady_clock::now() - started < 2s);
        started = std::chrono::steady_clock::now();
        QCOMPARE(storageFailure([&] { f.history->prepare(400ms); }), ClipboardStorageError::Case::inUse);
        QVERIFY(std::chrono::steady_clock::now() - started >= 400ms);

        // Without the lease nothing is removed: the other copy may have handed these files out.
        offGuiThread([&] { f.history->removeStaleTemporaryFiles(); });
        QVERIFY(QFileInfo::exists(stale));

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        offGuiThread([&] { f.history->prepare(0s); });
        started = std::chrono::steady_clock::now();
        offGuiThread([&] { f.history->prepare(0s); }); // already open: at once
        QVERIFY(std::chrono::steady_clock::now() - started < 1s);

        offGuiThread([&] { f.history->removeStaleTemporaryFiles(); });
        QVERIFY(!QFileInfo::exists(stale));
    }

    // Changes run one at a time in submission order; a caller cancelled while its change waits in
    // the queue still has it run, and waits for it.
    void writeQueueOrderAndCancelledCaller()
    {
        Fixture f(ClipboardStorage::disk);
        const QUrl copies = QUrl::fromLocalFile(f.folder.path() + QStringLiteral("/copies"));
        QVERIFY(QDir().mkpath(copies.toLocalFile()));
        {
            // A store to reset: made once, then left.
            ClipboardStore earlier(ClipboardStorage::disk, f.configuration);
            offGuiThread([&] { earlier.open(0s); });
        }
        f.key->close(); // the first reset holds the queue inside the key request
        std::exception_ptr firstFailure;
        std::thread first([&] {
            try {
                f.history->resetStorage(copies);
            } catch (...) {
                firstFailure = std::current_exception();
            }
        });
        std::stop_source cancel;
        std::optional<ClipboardStorageError::Case> secondFailure;
        std::atomic<bool> secondDone{false};
        // Whatever happens below, the threads are let go and joined before the fixture goes.
        std::thread second;
        auto joinAll = qScopeGuard([&] {
            f.key->release();
            first.join();
            if (second.joinable())
                second.join();
        });
        QTRY_COMPARE_WITH_TIMEOUT(f.key->waiting(), 1, 5000);

        second = std::thread([&] {
            try {
                f.history->resetStorage(copies, cancel.get_token());
            } catch (const ClipboardStorageError &error) {
                secondFailure = error.kind();
            } catch (const OperationCancelled &) {
            }
            secondDone = true;
        });
        std::this_thread::sleep_for(300ms); // time to queue its reset behind the held one
        cancel.request_stop();
        std::this_thread::sleep_for(100ms);
        QVERIFY(!secondDone); // still waiting for its queued change
        f.key->release();
        first.join();
        second.join();
        joinAll.dismiss();
        QVERIFY(!firstFailure);
        // The second reset ran after the first one had opened the new store, and was refused.
        QCOMPARE(secondFailure, std::optional(ClipboardStorageError::Case::inUse));

        // A caller cancelled before submitting queues nothing.
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 offGuiThread([&] { f.history->resetStorage(copies, cancel.get_token()); }));
    }

    void sourceApplicationCache()
    {
        Fixture f;
        const SourceApp editor{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
        f.provider->setAppName(editor.bundleID, editor);
        ClipboardRecord record;
        QCOMPARE(f.history->sourceApp(record), std::nullopt);
        QCOMPARE(f.provider->appNameCount.load(), 0);

        record.context.sourceAppBundleID = editor.bundleID;
        QCOMPARE(f.history->sourceApp(record), std::optional(editor));
        QCOMPARE(f.history->sourceApp(record), std::optional(editor));
        QCOMPARE(f.provider->appNameCount.load(), 1);

        record.context.sourceAppBundleID = QStringLiteral("org.example.Unknown");
        QCOMPARE(f.history->sourceApp(record), std::nullopt);
        QCOMPARE(f.history->sourceApp(record), std::nullopt);
        QCOMPARE(f.provider->appNameCount.load(), 3); // an unresolved one is asked every time
    }

    void changesFollowRecording()
    {
        Fixture f;
        const ClipboardChanges changes = f.history->changes();
        f.start();
        f.copy(textSnapshot(QStringLiteral("one")));
        const auto next = offGuiThread([&] { return changes.updates->next(); });
        QVERIFY(next);
        QVERIFY(next->history > changes.revision.history);
        QCOMPARE(next->snippets, changes.revision.snippets);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-store") == 0)
        return holdStore(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestClipboardHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardhistory.moc"
