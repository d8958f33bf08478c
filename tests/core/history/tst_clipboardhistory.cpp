// The history service driven by a scripted capture source: the order of the recording decisions
// (application rule, markers, text limit, secure flag), duplicate refreshes, recording after a busy
// store, the capture task's start, stop and release, preparing against a database held by another
// process, stale temporary files, the write queue under concurrent and cancelled callers, and the
// source-application cache, a quit while a copy, a read, a write and the ticker are all under way,
// and copies that a full database refuses told until one is stored again.
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "core/model/ClipboardPreviewProcessing.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/PayloadResolution.h"
#include "core/store/PreparedFileCache.h"
#include "platform/richtext/SafeTextDocument.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/FakeClipboardProvider.h"
#include "support/LogCapture.h"
#include "support/OffGuiThread.h"
#include "support/TestClock.h"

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

// One service over a scripted source, with its settings and storage in a throwaway folder and its
// time on a test clock.
struct Fixture {
    explicit Fixture(ClipboardStorage storage = ClipboardStorage::inMemory, bool withHistory = true) : storage(storage)
    {
        key->inner.setStoredKey(crypto::SecureBytes(QByteArray(32, '\x42')));
        configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/data/clipboard.db"));
        configuration.keyProvider = key;
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Lumetra Files"));
        settings = std::make_shared<UserDefaults>(folder.path() + QStringLiteral("/settings.json"));
        if (withHistory)
            makeHistory();
    }
    void makeHistory()
    {
        history = ClipboardHistory::create(provider, storage, {configuration, settings, {}, {}, clock});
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
        QTRY_VERIFY_WITH_TIMEOUT(provider->tickStreamsMade() > made && provider->liveTickStreams() == 1, 60000);
    }

    // One copy, read on a tick of its own.
    void copy(const ClipboardSnapshot &snapshot, std::optional<Markers> markers = std::nullopt)
    {
        const int reads = provider->readCount.load();
        provider->copy(snapshot, markers);
        QTRY_COMPARE_WITH_TIMEOUT(provider->readCount.load(), reads + 1, 60000);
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
        QTRY_VERIFY_WITH_TIMEOUT(stored(), 60000);
    }

    QList<ClipboardRecord> records()
    {
        return offGuiThread([&] { return history->store()->history().historyRecords(); });
    }
    // The stored entries without the settle markers, newest first (dates are whole seconds, so
    // entries of one second come in no particular order).
    QList<ClipboardEntry> entries()
    {
        QList<ClipboardEntry> result;
        for (const ClipboardRecord &record : records()) {
            if (record.title.startsWith(QLatin1Char('#')))
                continue;
            const auto details =
                offGuiThread([&] { return history->store()->history().historyDetails(record.id, true); });
            if (details)
                result.append(details->entry());
        }
        return result;
    }

    const ClipboardStorage storage;
    QTemporaryDir folder;
    std::shared_ptr<test::TestClock> clock = std::make_shared<test::TestClock>();
    std::shared_ptr<GatedKey> key = std::make_shared<GatedKey>();
    ClipboardDatabaseConfiguration configuration;
    std::shared_ptr<UserDefaults> settings;
    std::shared_ptr<FakeClipboardProvider> provider = std::make_shared<FakeClipboardProvider>();
    std::shared_ptr<ClipboardHistory> history;
    int settles = 0;
};

// A point where threads stop until the test lets them go on.
class Gate {
public:
    // Marks the caller arrived and waits until the gate is open.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Waits until `count` threads have arrived; the timeout only ends a test that would hang.
    bool waitForArrivals(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_arrived >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
};

// A scripted source whose ticks come from the polling ticker on a test clock. A read without a
// scripted result stays under way until it is stopped, and then (as a read of a slow clipboard
// owner does) ends only when `readEnd` is opened.
class TickingProvider : public FakeClipboardProvider {
public:
    explicit TickingProvider(std::shared_ptr<test::TestClock> clock) : m_clock(std::move(clock)) {}

    TickStream changes(double interval) override { return pollingTicks(interval, m_clock); }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &rules, std::stop_token stop) override
    {
        if (std::optional<ClipboardSnapshot> scripted = FakeClipboardProvider::readChange(rules, stop))
            return scripted;
        ++readsUnderWay;
        {
            std::mutex mutex;
            std::condition_variable_any stopped;
            std::unique_lock lock(mutex);
            stopped.wait(lock, stop, [] { return false; });
        }
        readEnd.pass();
        return std::nullopt;
    }

    std::atomic<int> readsUnderWay{0};
    Gate readEnd;

private:
    std::shared_ptr<test::TestClock> m_clock;
};

// The threads of this process that have not begun to exit. (The kernel lists a thread until its
// exit is complete, a moment after a thread that joined it has gone on; an exiting thread carries
// PF_EXITING in the flags field of its stat.)
QSet<QString> liveThreads()
{
    constexpr qulonglong exiting = 0x4;
    QSet<QString> threads;
    for (const QString &id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        const QByteArray line = stat.readAll();
        // After the name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 6 && (fields[6].toULongLong() & exiting) == 0)
            threads.insert(id);
    }
    return threads;
}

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
        // The read alone does not decide: the application rule is applied after it, so the first
        // copy has to be recorded before the rule changes.
        f.settle();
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

    // A copy's content is read once: the stored text comes from the preview recording made (an RTF
    // that does not read is reported each time it is read).
    void recordingReadsTheContentOnce()
    {
        Fixture f;
        f.start();
        const ClipboardItem item({ClipboardRepresentation(QStringLiteral("public.rtf"), "not rtf"),
                                  ClipboardRepresentation(kPlainTextType, "words")},
                                 false);
        f.copy(ClipboardSnapshot({item}, {}, false));
        f.settle();
        QCOMPARE(LogCapture::take().filter(QStringLiteral("Rich text preview could not be decoded")).size(), 1);
        QCOMPARE(f.entries().size(), 1);
    }

    // A rich text far beyond the display bound is stored and copied back byte for byte; its preview
    // shows the beginning, and the entry's text (title, search) is the whole text.
    void richTextBeyondTheDisplayBoundIsKeptWhole()
    {
        Fixture f(ClipboardStorage::disk);
        // Longer than the default text limit, which counts the whole text.
        f.settings->setInteger(ClipboardPreferences::Key::maximumTextLength, 0);
        f.start();
        QByteArray rtf = "{\\rtf1\\ansi ";
        for (int line = 0; line < 3 * richtext::limits::maxDisplayPieces; ++line)
            rtf += "{\\b line} " + QByteArray::number(line) + "\\par ";
        rtf += "lastword}";
        f.copy(ClipboardSnapshot({ClipboardItem({ClipboardRepresentation(QStringLiteral("public.rtf"), rtf)}, false)},
                                 {}, false));
        f.settle();
        const QList<ClipboardEntry> entries = f.entries();
        QCOMPARE(entries.size(), 1);
        const ClipboardEntry &entry = entries[0];
        QVERIFY(entry.record.title.startsWith(QStringLiteral("line 0\tline 1\tline 2\t")));

        const auto details =
            offGuiThread([&] { return f.history->store()->history().historyDetails(entry.id(), true); });
        QVERIFY(details);
        const ClipboardItemPreview shown = details->preview.primaryItem();
        const auto *rich = shown.get<ClipboardRichTextPreview>();
        QVERIFY(rich);
        QVERIFY(!rich->attributedString.isComplete());
        QVERIFY(details->preview.textRepresentation.endsWith(QStringLiteral("\nlastword")));
        const QList<ClipboardRecord> found =
            offGuiThread([&] { return f.history->store()->history().searchHistory(QStringLiteral("lastword"), {}); });
        QCOMPARE(found.size(), 1);

        offGuiThread(
            [&] { f.history->prepareOutput(entry, std::nullopt, std::nullopt, ClipboardDataSource::history, {}); });
        const QList<QList<ClipboardWriteItem>> writes = f.provider->writes();
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].size(), 1);
        QCOMPARE(writes[0][0].representations.size(), 1);
        QCOMPARE(writes[0][0].representations[0].typeIdentifier, QStringLiteral("public.rtf"));
        QVERIFY(writes[0][0].representations[0].data == rtf); // byte for byte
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
        offGuiThread([&] { f.history->store()->history().markCopied(first.id); });
        f.clock->advance(1s); // stored dates are whole seconds
        offGuiThread([&] { f.history->store()->history().markCopied(before[0].record.id); }); // "between" on top
        f.clock->advance(1s);

        f.copy(textSnapshot(QStringLiteral("again"), QStringLiteral("org.example.Two"), secondSecure));
        f.settle();
        const QList<ClipboardEntry> after = f.entries();
        QCOMPARE(after.size(), 2);
        const ClipboardRecord &refreshed = after[0].record;
        QCOMPARE(refreshed.id, first.id);
        QCOMPARE(refreshed.accessedCount, 1);
        QCOMPARE(refreshed.context.sourceAppBundleID, std::optional<QString>(QStringLiteral("org.example.Two")));
        QCOMPARE(refreshed.date, f.clock->currentDateTime());
        QCOMPARE(first.date.secsTo(refreshed.date), 2);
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
        offGuiThread([&] { holder->database().open(0s); });

        offGuiThread([&] { f.history->startRecording(0.5); });
        QVERIFY(!f.history->isRecording());
        QCOMPARE(LogCapture::take(),
                 QStringList{QStringLiteral("Clipboard storage is unavailable; recording has not started.")});
        QVERIFY(!f.provider->isWatching());

        // Preparing waits between attempts; the holder lets go meanwhile.
        std::exception_ptr failure;
        std::thread preparing([&] {
            try {
                f.history->prepare(10s);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        const bool waiting = f.clock->waitForSleepers(1);
        offGuiThread([&] { holder.reset(); });
        f.clock->advance(100ms);
        preparing.join();
        QVERIFY(waiting);
        QVERIFY(!failure);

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

        // Stopping waits for the capture task and the threads it owns.
        offGuiThread([&] { f.history->stopRecording(); });
        QVERIFY(!f.history->isRecording());
        QVERIFY(!f.provider->isWatching());

        f.start();
        const std::weak_ptr<ClipboardHistory> weak = f.history;
        f.history.reset();
        QVERIFY(weak.expired()); // the capture task never holds it
        QVERIFY(!f.provider->isWatching());
    }

    // A capture task whose source ended by itself (its display went away) lets go: recording reads
    // as stopped, stopping returns at once, and starting again records.
    void captureTaskEndingByItself()
    {
        Fixture f;
        f.start();
        QVERIFY(f.history->isRecording());
        f.provider->endTickStreams();
        QTRY_VERIFY_WITH_TIMEOUT(!f.history->isRecording(), 60000);
        offGuiThread([&] { f.history->stopRecording(); });

        f.start();
        QVERIFY(f.history->isRecording());
        f.copy(textSnapshot(QStringLiteral("after")));
        f.settle();
        QCOMPARE(f.entries().size(), 1);
    }

    // Quitting while a copy is recorded (its write held behind a store operation), the next read is
    // under way and the ticker sleeps: the service's end stops and joins every thread it started,
    // and the held write still reaches the store before the store closes.
    void quitJoinsEveryThread()
    {
        Fixture f(ClipboardStorage::disk, false);
        auto provider = std::make_shared<TickingProvider>(f.clock);
        f.provider = provider;
        const QSet<QString> before = liveThreads();
        f.makeHistory();
        offGuiThread([&] { f.history->startRecording(1.0); });
        // The history list the store fills on a thread of its own at the open is complete once a
        // read of it returns; that thread ends then (it would wait for the held store below).
        offGuiThread([&] { (void)f.history->store()->history().historyRecords(); });

        // A store operation that holds the store until its gate opens.
        Gate storeGate;
        ClipboardStore *const store = f.history->store().get();
        const std::weak_ptr<ClipboardStore> storeAlive = f.history->store();
        std::thread holder([&] { store->database().withConnection([&](SqlConnection &) { storeGate.pass(); }); });
        auto letGoOnFailure = qScopeGuard([&] {
            storeGate.open();
            provider->readEnd.open();
            holder.join();
        });
        QVERIFY(storeGate.waitForArrivals(1));

        // A tick: the copy is read, and its write waits for the store.
        provider->queueRead(textSnapshot(QStringLiteral("recorded while quitting")));
        QVERIFY(f.clock->waitForSleeps(1));
        f.clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(f.history->submittedChanges(), 1, 60000);
        // Another tick: a read that stays under way; the ticker sleeps again.
        QVERIFY(f.clock->waitForSleeps(2));
        f.clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(provider->readsUnderWay.load(), 1, 60000);
        QVERIFY(f.clock->waitForSleeps(3));
        // The write queue, the capture task, the snapshot reader, the ticker, the holder, and the
        // store's own thread that gives memory back when it is idle.
        QTRY_COMPARE((liveThreads() - before).size(), 6);

        // Quit: the last reference goes, on a thread of its own. The capture task is told to stop,
        // and the service waits for it (so it is still there to be asked).
        ClipboardHistory *const service = f.history.get();
        std::atomic<bool> quitDone{false};
        std::thread quitter([&quitDone, history = std::move(f.history)]() mutable {
            history.reset();
            quitDone = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(!service->isRecording(), 60000);
        // The capture task finishes its copy first: the store is let go and the write is done.
        storeGate.open();
        // Then its snapshot reader is stopped; the read under way takes its time to end, and the
        // quit waits for it: the store cannot close meanwhile. (A quit that did not wait would
        // close it now; the short wait only gives such a fault room to show. The service here
        // cannot get there, however long it is given.)
        QVERIFY(provider->readEnd.waitForArrivals(1));
        (void)QTest::qWaitFor([&] { return quitDone || storeAlive.expired(); }, 500);
        QVERIFY(!storeAlive.expired());
        QVERIFY(!quitDone);
        provider->readEnd.open();
        quitter.join();
        holder.join();
        letGoOnFailure.dismiss();
        QVERIFY(quitDone);
        QVERIFY(storeAlive.expired());
        QVERIFY(!provider->isWatching());
        const QSet<QString> left = liveThreads() - before;
        QVERIFY2(left.isEmpty(), qPrintable(QStringList(left.cbegin(), left.cend()).join(QLatin1Char(' '))));

        // The write was done before the store closed.
        ClipboardStore reopened(ClipboardStorage::disk, f.configuration);
        const QList<ClipboardRecord> stored = offGuiThread([&] {
            reopened.database().open(0s);
            return reopened.history().historyRecords();
        });
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().title, QStringLiteral("recorded while quitting"));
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
            offGuiThread([&] { first.database().open(0s); });
        }
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-store", f.configuration.databasePath()});
        QVERIFY(holder.waitForStarted());
        holder.write(f.key->inner.storedKey()->bytes().toHex() + "\n");
        QCOMPARE(readLine(holder), QByteArray("ready"));

        // The waits run through at once on the clock, which logs them.
        f.clock->setAdvancesWhileSleeping(true);
        QCOMPARE(storageFailure([&] { f.history->prepare(0s); }), ClipboardStorageError::Case::inUse);
        QVERIFY(f.clock->sleeps().isEmpty()); // one attempt
        QCOMPARE(storageFailure([&] { f.history->prepare(400ms); }), ClipboardStorageError::Case::inUse);
        QCOMPARE(f.clock->sleeps(), QList<Clock::duration>(4, 100ms));

        // Without the lease nothing is removed: the other copy may have handed these files out.
        offGuiThread([&] { f.history->removeStaleTemporaryFiles(); });
        QVERIFY(QFileInfo::exists(stale));

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        offGuiThread([&] { f.history->prepare(0s); });
        offGuiThread([&] { f.history->prepare(10s); }); // already open: at once, without a wait
        QCOMPARE(f.clock->sleeps().size(), 4);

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
            offGuiThread([&] { earlier.database().open(0s); });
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
        QTRY_COMPARE_WITH_TIMEOUT(f.key->waiting(), 1, 60000);

        const qint64 submitted = f.history->submittedChanges();
        second = std::thread([&] {
            try {
                f.history->resetStorage(copies, cancel.get_token());
            } catch (const ClipboardStorageError &error) {
                secondFailure = error.kind();
            } catch (const OperationCancelled &) {
            }
            secondDone = true;
        });
        // Its reset is queued behind the held one; then its caller is cancelled.
        QTRY_COMPARE_WITH_TIMEOUT(f.history->submittedChanges(), submitted + 1, 60000);
        cancel.request_stop();
        QVERIFY(!secondDone); // the queue is held: it still waits for its change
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

    // A copy that the database cannot take because it may not grow (the engine answers
    // SQLITE_FULL, as on a full disk) sets the out-of-space state and tells the observer once, however
    // many copies fail; the next copy stored clears it and tells so.
    void aFullDiskIsToldUntilACopyIsRecorded()
    {
        Fixture f(ClipboardStorage::disk);
        std::mutex mutex;
        QList<bool> told;
        f.history->setOutOfSpaceObserver([&](bool full) {
            std::lock_guard lock(mutex);
            told.append(full);
        });
        const auto toldSoFar = [&] {
            std::lock_guard lock(mutex);
            return told;
        };
        f.start();
        f.settle();
        QVERIFY(!f.history->isOutOfSpace());
        const auto limitPages = [&](const QString &pages) {
            offGuiThread([&] {
                f.history->store()->database().withConnection([&](SqlConnection &connection) {
                    connection.execute(QStringLiteral("PRAGMA max_page_count = ") + pages);
                });
            });
        };
        // No page more than the database has now. The free room of its pages takes a few entries
        // of nearly a page each; then one fails, and another one fails again.
        limitPages(QStringLiteral("1"));
        QStringList notRecorded;
        const auto failedWrites = [&] {
            for (const QString &line : LogCapture::take())
                if (line.startsWith(QStringLiteral("Could not record clipboard entry: ")))
                    notRecorded.append(line);
            return notRecorded.size();
        };
        int stored = 0;
        for (int copy = 0; copy < 20 && failedWrites() == 0; ++copy) {
            f.copy(textSnapshot(QString(3900, QLatin1Char('a' + copy))));
            QTRY_VERIFY_WITH_TIMEOUT(failedWrites() > 0 || f.entries().size() > stored, 60000);
            stored = int(f.entries().size());
            QCOMPARE(f.history->isOutOfSpace(), failedWrites() > 0);
        }
        QCOMPARE(failedWrites(), 1);
        QCOMPARE(toldSoFar(), QList<bool>{true});
        f.copy(textSnapshot(QString(3900, QLatin1Char('z'))));
        QTRY_COMPARE_WITH_TIMEOUT(failedWrites(), 2, 60000);
        QVERIFY(f.history->isOutOfSpace());
        QCOMPARE(toldSoFar(), QList<bool>{true});
        QCOMPARE(f.entries().size(), stored);

        limitPages(QStringLiteral("1073741823"));
        f.settle();
        QVERIFY(!f.history->isOutOfSpace());
        QCOMPARE(toldSoFar(), (QList<bool>{true, false}));
        f.copy(textSnapshot(QStringLiteral("stored again")));
        f.settle();
        QCOMPARE(toldSoFar(), (QList<bool>{true, false}));
        f.history->setOutOfSpaceObserver({});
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
