// The clipboard store on both storages: opening within a deadline (against a lease held by another
// process, a copy of this test binary), reset, close and reopen, the key held with the lease, the
// database's locks as other processes see them, the GUI-thread rule, and the retry schedule of
// opening on a test clock.
#include "core/store/ClipboardOpenRetry.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/ClipboardStore.h"
#include "core/store/EncryptedClipboardDatabase.h"
#include "platform/secrets/SecretStore.h"
#include "platform/support/Errors.h"
#include "support/OffGuiThread.h"
#include "support/TestClock.h"

#include "support/StoreHolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::holdStore;
using lumetra::test::readLine;
using namespace std::chrono_literals;
using test::offGuiThread;
using Case = ClipboardStorageError::Case;

namespace {

const char *insertEntry = "INSERT INTO entries (uuid, collection, title, contentText, contentType, accessedCount, "
                          "timestamp) VALUES (?, 'history', 'Title', 'text', 'text', 0, 1.0)";

// Counts the requests that reach the keyring stand-in.
class CountingKey : public ClipboardDatabaseKeyProviding {
public:
    crypto::SecureBytes loadKey(bool creatingIfMissing) const override
    {
        ++loads;
        return key.loadKey(creatingIfMissing);
    }
    crypto::SecureBytes loadKeyReplacingInvalid() const override
    {
        ++loads;
        return key.loadKeyReplacingInvalid();
    }
    InMemoryDatabaseKeyProvider key;
    mutable std::atomic<int> loads{0};
};

ClipboardDatabaseConfiguration configurationIn(const QString &folder,
                                               std::shared_ptr<ClipboardDatabaseKeyProviding> key = nullptr)
{
    return {QUrl::fromLocalFile(folder + QStringLiteral("/com.lumetra.mac/clipboard.db")),
            key ? key : std::make_shared<InMemoryDatabaseKeyProvider>(),
            QUrl::fromLocalFile(folder + QStringLiteral("/runtime/Lumetra Files-clipboard.db"))};
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

std::int64_t countEntries(ClipboardStore &store)
{
    return offGuiThread([&] {
        return store.database().withConnection([](SqlConnection &connection) {
            return std::get<std::int64_t>(*connection.queryValue("SELECT count(*) FROM entries"));
        });
    });
}

void insert(ClipboardStore &store, const QString &uuid)
{
    offGuiThread([&] {
        store.database().withConnection([&](SqlConnection &connection) { connection.execute(insertEntry, uuid); });
    });
}

template <typename Work> Case failureOf(Work work)
{
    try {
        offGuiThread(work);
    } catch (const ClipboardStorageError &error) {
        return error.kind();
    }
    QTest::qFail("no ClipboardStorageError was thrown", __FILE__, __LINE__);
    return Case::resetFailed;
}

// The sleeps a test clock was asked for, in milliseconds.
QList<int> sleepsOf(const test::TestClock &clock)
{
    QList<int> sleeps;
    for (const Clock::duration sleep : clock.sleeps())
        sleeps.append(int(std::chrono::duration_cast<std::chrono::milliseconds>(sleep).count()));
    return sleeps;
}

// The process that another process finds holding a lock on `path` that keeps writers out (asked
// from a child, since a process never sees its own locks this way); nothing when it is unlocked.
std::optional<pid_t> lockHolderSeenByAnotherProcess(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
        const bool asked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0;
        const pid_t answer = asked && probe.l_type != F_UNLCK ? probe.l_pid : 0;
        const bool written = ::write(channel[1], &answer, sizeof answer) == sizeof answer;
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    pid_t answer = 0;
    const bool read = child > 0 && ::read(channel[0], &answer, sizeof answer) == sizeof answer;
    ::close(channel[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (!read || answer == 0)
        return std::nullopt;
    return answer;
}

} // namespace

class TestClipboardStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothStorages_data()
    {
        QTest::addColumn<ClipboardStorage>("storage");
        QTest::newRow("disk") << ClipboardStorage::disk;
        QTest::newRow("in memory") << ClipboardStorage::inMemory;
    }

    // Made without touching a file; opened with a working schema; closed and reopened, the disk keeps
    // what was written and memory forgets it; memory never writes a file.
    void bothStorages()
    {
        QFETCH(ClipboardStorage, storage);
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        auto store = std::make_unique<ClipboardStore>(storage, configuration);
        QCOMPARE(store->database().storage(), storage);
        QCOMPARE(store->resources().historyResources().scope(), ClipboardResourceScope::history);
        QCOMPARE(store->resources().snippetResources().scope(), ClipboardResourceScope::snippets);
        QCOMPARE(store->resources().snippetResources().storage(), storage);
        QVERIFY(!store->database().isConnected());
        QVERIFY(filesBelow(root.path()).isEmpty());

        offGuiThread([&] { store->database().open(0s); });
        QVERIFY(store->database().isConnected());
        insert(*store, QStringLiteral("A"));
        QCOMPARE(countEntries(*store), 1);
        const auto version = offGuiThread([&] {
            return store->database().withConnection(
                [](SqlConnection &c) { return c.queryValue("PRAGMA user_version"); });
        });
        QCOMPARE(version, std::optional<SqlValue>(std::int64_t(1)));

        offGuiThread([&] { store->database().close(); });
        QVERIFY(!store->database().isConnected());
        // Another operation opens the connection again by itself.
        QCOMPARE(countEntries(*store), storage == ClipboardStorage::disk ? 1 : 0);

        store.reset();
        if (storage == ClipboardStorage::inMemory) {
            QVERIFY(filesBelow(root.path()).isEmpty());
        } else {
            QVERIFY(QFileInfo::exists(configuration.databasePath()));
            // Destroying the store released the lease: a new store opens at once.
            ClipboardStore again(storage, configuration);
            offGuiThread([&] { again.database().open(0s); });
            QCOMPARE(countEntries(again), 1);
        }
    }

    // The key that opened the database answers every key request while the store is open; before
    // and after, requests go to the keyring. A close and a second open of the same store work.
    void keyIsHeldWithTheLease()
    {
        QTemporaryDir root;
        auto counting = std::make_shared<CountingKey>();
        ClipboardStore store(ClipboardStorage::disk, configurationIn(root.path(), counting));
        const auto &provider = store.database().configuration().keyProvider;
        QVERIFY(store.resources().historyResources().configuration().keyProvider == provider);

        offGuiThread([&] { store.database().open(0s); });
        const int loadsAfterOpen = counting->loads;
        QCOMPARE(loadsAfterOpen, 1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(offGuiThread([&] { return provider->loadKey(false).bytes(); }),
                     counting->key.storedKey()->bytes());
        QCOMPARE(counting->loads.load(), loadsAfterOpen);

        offGuiThread([&] { store.database().close(); });
        offGuiThread([&] { provider->loadKey(false); });
        QCOMPARE(counting->loads.load(), loadsAfterOpen + 1);

        offGuiThread([&] { store.database().open(0s); });
        QVERIFY(store.database().isConnected());
        QCOMPARE(counting->loads.load(), loadsAfterOpen + 2);
    }

    void inMemoryStorageNeedsNoKey()
    {
        QTemporaryDir root;
        ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        configuration.keyProvider = nullptr;
        ClipboardStore store(ClipboardStorage::inMemory, configuration);
        offGuiThread([&] { store.database().open(0s); });
        QCOMPARE(countEntries(store), 0);
    }

    void failedOpenLeavesTheStoreUnconnected()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        { // A database whose key then goes missing.
            ClipboardStore store(ClipboardStorage::disk, configuration);
            offGuiThread([&] { store.database().open(0s); });
        }
        const auto stored = key->storedKey();
        key->setStoredKey(std::nullopt);
        ClipboardStore store(ClipboardStorage::disk, configuration);
        // Not inUse, so no retry: the error comes at once, whatever the timeout.
        QCOMPARE(failureOf([&] { store.database().open(1h); }), Case::keyMissing);
        QVERIFY(!store.database().isConnected());
        QCOMPARE(failureOf([&] { store.database().withConnection([](SqlConnection &) {}); }), Case::keyMissing);
        // The failed attempts left no lease behind.
        key->setStoredKey(stored);
        offGuiThread([&] { store.database().open(0s); });
        QVERIFY(store.database().isConnected());
    }

    void openIsCancellable()
    {
        QTemporaryDir root;
        ClipboardStore store(ClipboardStorage::inMemory, configurationIn(root.path()));
        std::stop_source stop;
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 offGuiThread([&] { store.database().open(0s, stop.get_token()); }));
        QVERIFY(!store.database().isConnected());
        offGuiThread([&] { store.database().open(0s); });
        // Connected already: returns at once, yet a cancelled caller still gets its cancellation.
        offGuiThread([&] { store.database().open(0s); });
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 offGuiThread([&] { store.database().open(0s, stop.get_token()); }));
        QVERIFY(store.database().isConnected());
    }

    void guiThreadIsRefused()
    {
        QTemporaryDir root;
        ClipboardStore store(ClipboardStorage::inMemory, configurationIn(root.path()));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store.database().open(0s));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store.database().withConnection([](SqlConnection &) {}));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store.database().close());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store.database().resetStorage(QUrl::fromLocalFile(root.path())));
        QVERIFY(!store.database().isConnected());
        // The change token never blocks, so the GUI thread may use it.
        const ClipboardChanges changes = store.publisher().changes();
        store.publisher().notifyChanged(ClipboardResourceScope::history);
        QCOMPARE(changes.updates->takeNext(), std::optional(ClipboardRevision{1, 0}));
    }

    void resetStorage()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        const QUrl copyFolder = QUrl::fromLocalFile(root.path());

        ClipboardStore memory(ClipboardStorage::inMemory, configuration);
        QCOMPARE(failureOf([&] { memory.database().resetStorage(copyFolder); }), Case::inUse);
        QVERIFY(!memory.database().isConnected());

        {
            ClipboardStore connected(ClipboardStorage::disk, configuration);
            offGuiThread([&] { connected.database().open(0s); });
            insert(connected, QStringLiteral("OLD"));
            QCOMPARE(failureOf([&] { connected.database().resetStorage(copyFolder); }), Case::inUse);
            QCOMPARE(countEntries(connected), 1);
            QVERIFY(QDir(root.path()).entryList({"Lumetra Storage Copy *"}, QDir::Dirs).isEmpty());
        }

        // The key no longer fits the file: the store cannot open, and the reset starts over.
        key->setStoredKey(crypto::SecureBytes(QByteArray(32, 'x')));
        ClipboardStore store(ClipboardStorage::disk, configuration);
        QCOMPARE(failureOf([&] { store.database().open(0s); }), Case::unavailable);
        store.publisher().notifyChanged(ClipboardResourceScope::snippets);
        offGuiThread([&] { store.database().resetStorage(copyFolder); });
        QVERIFY(store.database().isConnected());
        QCOMPARE(countEntries(store), 0);
        QCOMPARE(QDir(root.path()).entryList({"Lumetra Storage Copy *"}, QDir::Dirs).size(), 1);
        QCOMPARE(store.publisher().revision(), (ClipboardRevision{0, 1}));
        // The key of the new database is held like one from an open.
        QCOMPARE(offGuiThread([&] { return store.database().configuration().keyProvider->loadKey(false).bytes(); }),
                 key->storedKey()->bytes());
    }

    // While the store is open with its readers, the database file and its shared-memory index stay
    // locked by this process, as another process sees it.
    void databaseStaysLocked_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("database") << QString();
        QTest::newRow("shared-memory index") << QStringLiteral("-shm");
    }
    void databaseStaysLocked()
    {
        QFETCH(QString, suffix);
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        ClipboardStore store(ClipboardStorage::disk, configuration);
        offGuiThread([&] { store.database().open(0s); });
        insert(store, QStringLiteral("A"));
        QCOMPARE(countEntries(store), 1);

        const std::optional<pid_t> holder = lockHolderSeenByAnotherProcess(configuration.databasePath() + suffix);
        QVERIFY(holder);
        QCOMPARE(*holder, ::getpid());
    }

    // Another process reads the database while the store runs, then the store's process is killed:
    // every save it acknowledged is there when the database opens again.
    void outsideReaderLosesNoSave()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        {
            ClipboardStore first(ClipboardStorage::disk, configuration);
            offGuiThread([&] { first.database().open(0s); });
        }
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-store", configuration.databasePath()});
        QVERIFY(holder.waitForStarted());
        holder.write(key->storedKey()->bytes().toHex() + "\n");
        QCOMPARE(readLine(holder), QByteArray("ready"));
        const auto save = [&holder](const QByteArray &uuid) {
            holder.write("save " + uuid + "\n");
            return readLine(holder) == "saved " + uuid;
        };
        QVERIFY(save("A"));

        {
            SqlConnection outside = SqlConnection::open(configuration.databasePath(), false);
            outside.key(*key->storedKey());
            EncryptedClipboardDatabase::applyCipherSettings(outside);
            QCOMPARE(outside.queryValue("SELECT count(*) FROM entries"), std::optional<SqlValue>(std::int64_t(1)));
        }
        QVERIFY(save("B"));
        QVERIFY(save("C"));
        holder.kill();
        QVERIFY(holder.waitForFinished());

        ClipboardStore reopened(ClipboardStorage::disk, configuration);
        const QStringList uuids = offGuiThread([&] {
            return reopened.database().withConnection([](SqlConnection &connection) {
                QStringList result;
                SqlStatement statement = connection.prepare("SELECT uuid FROM entries ORDER BY uuid");
                while (statement.step())
                    result.append(statement.text(0));
                return result;
            });
        });
        QCOMPARE(uuids, (QStringList{"A", "B", "C"}));
    }

    // A lease held by another process: a zero timeout fails at once; a short one fails only after its
    // deadline; a long one succeeds once the other process quits.
    void openAgainstAnotherProcess()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        {
            ClipboardStore first(ClipboardStorage::disk, configuration);
            offGuiThread([&] { first.database().open(0s); });
            insert(first, QStringLiteral("A"));
        }
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-store", configuration.databasePath()});
        QVERIFY(holder.waitForStarted());
        holder.write(key->storedKey()->bytes().toHex() + "\n");
        QCOMPARE(readLine(holder), QByteArray("ready"));

        // A clock that moves through each wait at once: the short timeout fails after its deadline.
        auto clock = std::make_shared<test::TestClock>();
        clock->setAdvancesWhileSleeping(true);
        ClipboardStore store(ClipboardStorage::disk, configuration, clock);
        QCOMPARE(failureOf([&] { store.database().open(0s); }), Case::inUse);
        const auto start = clock->now();
        QCOMPARE(failureOf([&] { store.database().open(300ms); }), Case::inUse);
        QCOMPARE(clock->now() - start, Clock::duration(300ms));
        QCOMPARE(sleepsOf(*clock), (QList<int>{100, 100, 100}));
        QVERIFY(!store.database().isConnected());
        const auto heldKey = std::dynamic_pointer_cast<HeldDatabaseKey>(store.database().configuration().keyProvider);
        QVERIFY(heldKey && !heldKey->isHeld());

        // A long timeout: the other process quits while the store waits between two attempts.
        clock->setAdvancesWhileSleeping(false);
        const int sleeps = int(clock->sleeps().size());
        std::exception_ptr failure;
        std::thread opener([&] {
            try {
                store.database().open(30s);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        const bool waiting = clock->waitForSleeps(sleeps + 1);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        clock->advance(100ms);
        opener.join();
        QVERIFY(waiting);
        QVERIFY(!failure);
        QVERIFY(store.database().isConnected());
        QCOMPARE(countEntries(store), 1);
        QCOMPARE(sleepsOf(*clock).mid(sleeps), QList<int>{100});
    }

    void retrySchedule_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("succeedAt"); // the attempt that succeeds; 0 for none
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QList<int>>("sleepsMs");
        QTest::addColumn<bool>("inUse");

        QTest::newRow("zero timeout: one attempt") << 0 << 0 << 1 << QList<int>{} << true;
        QTest::newRow("negative timeout: one attempt") << -50 << 0 << 1 << QList<int>{} << true;
        QTest::newRow("last sleep is the remainder") << 230 << 0 << 4 << QList<int>{100, 100, 30} << true;
        QTest::newRow("whole intervals") << 200 << 0 << 3 << QList<int>{100, 100} << true;
        QTest::newRow("succeeds on the third attempt") << 5000 << 3 << 3 << QList<int>{100, 100} << false;
        QTest::newRow("succeeds at once") << 5000 << 1 << 1 << QList<int>{} << false;
    }

    void retrySchedule()
    {
        QFETCH(int, timeoutMs);
        QFETCH(int, succeedAt);
        QFETCH(int, attempts);
        QFETCH(QList<int>, sleepsMs);
        QFETCH(bool, inUse);

        test::TestClock clock;
        clock.setAdvancesWhileSleeping(true);
        int made = 0;
        bool failedInUse = false;
        try {
            retryWhileInUse(
                std::chrono::milliseconds(timeoutMs), {},
                [&] {
                    if (++made != succeedAt)
                        throw ClipboardStorageError::inUse();
                },
                clock);
        } catch (const ClipboardStorageError &error) {
            failedInUse = error.kind() == Case::inUse;
        }
        QCOMPARE(made, attempts);
        QCOMPARE(failedInUse, inUse);
        QCOMPARE(sleepsOf(clock), sleepsMs);
    }

    void retryStopsOnOtherErrorsAndCancellation()
    {
        test::TestClock clock;
        int made = 0;
        QVERIFY_THROWS_EXCEPTION(FileError, retryWhileInUse(
                                                5s, {},
                                                [&] {
                                                    ++made;
                                                    throw FileError(FileErrorCode::fileReadUnknown);
                                                },
                                                clock));
        QCOMPARE(made, 1);
        QVERIFY(clock.sleeps().isEmpty());

        // A stop during a wait ends the call without another attempt.
        std::stop_source stop;
        made = 0;
        bool cancelled = false;
        std::thread retrying([&] {
            try {
                retryWhileInUse(
                    5s, stop.get_token(),
                    [&] {
                        ++made;
                        throw ClipboardStorageError::inUse();
                    },
                    clock);
            } catch (const OperationCancelled &) {
                cancelled = true;
            }
        });
        const bool waiting = clock.waitForSleepers(1);
        stop.request_stop();
        retrying.join();
        QVERIFY(waiting);
        QVERIFY(cancelled);
        QCOMPARE(made, 1);
    }

    // The system clock's continuous clock: a sleep lasts at least until its deadline, and a stop
    // ends it at once.
    void systemClockSleeps()
    {
        const Clock &clock = *Clock::system();
        const auto start = clock.now();
        QVERIFY(clock.sleepUntil(start + 20ms));
        QVERIFY(clock.now() - start >= 20ms);
        std::stop_source stop;
        QVERIFY(clock.sleepFor(10ms, stop.get_token()));
        std::thread stopper([&] {
            // Room for the sleep to begin; a stop that comes first ends it the same way.
            std::this_thread::sleep_for(50ms);
            stop.request_stop();
        });
        // Ends with the stop, long before its deadline.
        QVERIFY(!clock.sleepFor(1h, stop.get_token()));
        stopper.join();
        QCOMPARE(clock.after(std::chrono::nanoseconds::max()), Clock::time_point::max());
        QVERIFY(clock.currentDateTime().timeSpec() == Qt::UTC);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-store") == 0)
        return holdStore(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestClipboardStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardstore.moc"
