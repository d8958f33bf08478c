// The encrypted database on disk: first start, keying failures, foreign databases left untouched,
// the lease between two processes (a copy of this test binary holds it), and the reset.
#include "core/store/ClipboardSchema.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/EncryptedClipboardDatabase.h"
#include "platform/secrets/SecretStore.h"
#include "platform/support/Errors.h"
#include "support/ScriptedSecretStore.h"
#include "support/StoreHolder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QTest>

#include <iostream>
#include <sys/stat.h>

using namespace lumetra;
using lumetra::test::readLine;
using Case = ClipboardStorageError::Case;

namespace {

// The uuid is the one bound value, so a test can tell its rows apart while the remaining columns
// stay fixed.
const char *insertEntry = "INSERT INTO entries (uuid, collection, title, contentText, contentType, accessedCount, "
                          "timestamp) VALUES (?, 'history', 'Title', 'text', 'text', 0, 1.0)";

// Lays out everything below one temporary root: the database in its storage folder, and the
// temporary copies under runtime. Without a key argument each call gets its own empty provider, so
// a test that reopens a database must reuse the configuration or pass the same key.
ClipboardDatabaseConfiguration configurationIn(const QString &folder,
                                               std::shared_ptr<InMemoryDatabaseKeyProvider> key = nullptr)
{
    return {QUrl::fromLocalFile(folder + QStringLiteral("/com.lumetra.mac/clipboard.db")),
            key ? key : std::make_shared<InMemoryDatabaseKeyProvider>(),
            QUrl::fromLocalFile(folder + QStringLiteral("/runtime/Lumetra Files-clipboard.db"))};
}

// lstat reports on a link itself and not on its target. The mask drops the file type, so a regular
// file with mode 0600 gives 0100600 & 07777 = 0600. A missing path gives -1, which equals no real
// mode.
int modeOf(const QString &path)
{
    struct stat status {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Returns the kind of the storage error that the work throws. Other exception types pass through
// to the caller. If nothing is thrown the test is already marked as failed, and the value returned
// then just satisfies the signature.
Case failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ClipboardStorageError &error) {
        return error.kind();
    }
    QTest::qFail("no ClipboardStorageError was thrown", __FILE__, __LINE__);
    return Case::resetFailed;
}

// Every file below a folder with its bytes, to show that nothing changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a stray dot file would show up too. Folders and modes are not
    // recorded: two snapshots are equal when the same paths hold the same bytes.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, test::readFile(path));
    }
    return files;
}

std::int64_t countEntries(SqlConnection &connection)
{
    // An aggregate query without grouping yields exactly one row, so the optional holds a value
    // even for an empty table.
    return std::get<std::int64_t>(*connection.queryValue("SELECT count(*) FROM entries"));
}

// The helper mode: `--hold-lease <database path>` reads the key in hexadecimal from stdin, opens the
// database, says "ready" and then writes one entry for each "write" line, until it is killed.
int holdLease(const QString &databasePath)
{
    // The parent sends the key through stdin because its provider lives in that process's memory,
    // where this one can't reach it.
    std::string hexKey;
    std::getline(std::cin, hexKey);
    auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
    key->setStoredKey(crypto::SecureBytes(QByteArray::fromHex(QByteArray::fromStdString(hexKey))));
    // The database object holds the lease, so it is declared outside the try block and outlives
    // the connection. The temporary folder has to be filled in but is not used by this helper.
    EncryptedClipboardDatabase database(
        {QUrl::fromLocalFile(databasePath), key, QUrl::fromLocalFile(QDir::tempPath() + "/unused")});
    try {
        SqlConnection connection = database.open(ClipboardSchema::prepare);
        // std::endl flushes. Without that the line could sit in the pipe's buffer while the parent
        // waits for it.
        std::cout << "ready" << std::endl;
        std::string line;
        int written = 0;
        // The loop blocks between commands and so keeps the connection and the lease alive. It
        // ends when stdin closes, if the process isn't killed first.
        while (std::getline(std::cin, line)) {
            // Counting up gives each row its own uuid: HELPER-1, HELPER-2 and so on.
            connection.execute(insertEntry, QStringLiteral("HELPER-%1").arg(++written));
            std::cout << "written " << written << std::endl;
        }
    } catch (const std::exception &error) {
        // The reason goes to stdout, where the parent reads it in place of "ready" and its
        // comparison fails with a useful text.
        std::cout << "failed " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

// Each test works in its own temporary root. Opening takes the lease, finds or makes the key, and
// then runs the given prepare function on the keyed connection. The lease belongs to the database
// object, not to the connection, so many tests open through a temporary object that gives it up at
// the end of the statement, which lets the next open go ahead.
class TestEncryptedClipboardDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartCreatesFolderKeyAndFiles()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        // An optional lets the test destroy this object later and build another in its place.
        std::optional<EncryptedClipboardDatabase> database(std::in_place, configuration);
        // Construction alone takes no lease; that happens in open.
        QVERIFY(!database->lease());
        {
            // The inner scope closes the connection before the file's bytes are examined below.
            // The database object, and with it the lease, lives on.
            SqlConnection connection = database->open(ClipboardSchema::prepare);
            QVERIFY(database->lease());
            connection.execute(insertEntry, QStringLiteral("A"));
            // SQLCipher 3.4 has no cipher_status; the keyed open relied on its provider instead.
            const auto provider = connection.queryValue("PRAGMA cipher_provider");
            QVERIFY(provider && !std::get<QString>(*provider).isEmpty());
            QCOMPARE(connection.queryValue("PRAGMA cipher_page_size"), std::optional<SqlValue>(QStringLiteral("8192")));
        }
        const QString path = configuration.databasePath();
        QCOMPARE(modeOf(root.path() + "/com.lumetra.mac"), 0700);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(path + ".lock"), 0600);
        // The provider started empty, so this key was made by the first open. Its 32 bytes are the
        // length that opening requires.
        QCOMPARE(key->storedKey()->size(), 32);
        const QByteArray file = test::readFile(path);
        QVERIFY(file.size() >= 8192);
        // The size is a whole number of 8192-byte pages, which agrees with the page size the
        // connection reported.
        QCOMPARE(file.size() % 8192, 0);
        // A plain SQLite file starts with these 16 bytes. The length is passed explicitly because
        // the last one is a NUL, which would otherwise end the string at 15.
        QVERIFY(!file.startsWith(QByteArray("SQLite format 3\0", 16)));
        QVERIFY(!file.contains("app_metadata")); // the schema is encrypted too

        // While its lease lives even this object's next open is refused; a new object opens once the
        // first is gone.
        QCOMPARE(failureOf([&] { database->open(ClipboardSchema::prepare); }), Case::inUse);
        // emplace destroys the old object before it constructs the new one, so the first lease is
        // gone by the time the next open asks for it.
        database.emplace(configuration);
        SqlConnection again = database->open(ClipboardSchema::prepare);
        // The row inserted through the first object is there, so the second open read the existing
        // file with the stored key and did not start afresh.
        QCOMPARE(countEntries(again), 1);
    }

    void anExistingStorageFolderIsMadePrivate()
    {
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        const QString folder = root.path() + "/com.lumetra.mac";
        QVERIFY(QDir().mkpath(folder));
        // The wider mode is set explicitly so that the starting point doesn't depend on the
        // process's umask.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        EncryptedClipboardDatabase database(configuration);
        // The returned connection is dropped at once; the change of the folder's mode is a side
        // effect of open.
        database.open(ClipboardSchema::prepare);
        QCOMPARE(modeOf(folder), 0700);
    }

    // Only a regular file takes the lease: a FIFO or a link in its place is refused at once (a FIFO
    // opened for reading would wait for a writer for ever) and the link's target is not touched.
    void aLockFileThatIsNoRegularFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link") << "link";
    }

    void aLockFileThatIsNoRegularFileIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        // The folder is made by hand so that the FIFO or link can be in place before the first
        // open.
        QVERIFY(QDir().mkpath(root.path() + "/com.lumetra.mac"));
        const QByteArray lock = QFile::encodeName(configuration.databasePath() + ".lock");
        const QString target = root.path() + "/target";
        QVERIFY(test::writeFile(target, "kept"));
        if (kind == "fifo")
            QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
        else
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), lock.constData()), 0);
        EncryptedClipboardDatabase database(configuration);
        // The kind is unavailable and not inUse, since nobody holds the lease: the lock itself
        // can't be used.
        QCOMPARE(failureOf([&] { database.open(ClipboardSchema::prepare); }), Case::unavailable);
        QVERIFY(!database.lease());
        QCOMPARE(test::readFile(target), QByteArray("kept"));
        // The lease comes first: when it can't be taken, no database file is created.
        QVERIFY(!QFileInfo::exists(configuration.databasePath()));
    }

    // Walks one database through a wrong key, a key of the wrong length, no key and a failing
    // secret store. Each has its own error kind, and none may alter the files.
    void keyingFailures()
    {
        QTemporaryDir root;
        auto key = std::make_shared<test::ScriptedKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        {
            // This open creates both the database and its key, which the following steps then
            // replace.
            EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
        }
        const crypto::SecureBytes original = *key->storedKey();
        const auto before = snapshot(root.path() + "/com.lumetra.mac");

        // The length is right but the value is not, so the key passes the length check and the
        // failure appears when the file can't be decrypted.
        key->setStoredKey(crypto::SecureBytes(crypto::randomBytes(32)));
        QCOMPARE(failureOf([&] { EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare); }),
                 Case::unavailable);

        // 31 bytes is one short. The length is judged on its own, so this reads as an invalid key
        // and not as a damaged database.
        key->setStoredKey(crypto::SecureBytes(QByteArray(31, 'k')));
        QCOMPARE(failureOf([&] { EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare); }),
                 Case::invalidKey);

        // For an existing database a missing key is an error. Making a new one would leave the old
        // content unreadable behind a key that doesn't fit.
        key->setStoredKey(std::nullopt);
        QCOMPARE(failureOf([&] { EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare); }),
                 Case::keyMissing);
        QVERIFY(!key->storedKey()); // no key was made for an existing database

        // A store that can't answer is kept apart from one that answers "no key"; taking one for
        // the other would report a key as lost when it may still be there.
        key->secrets().setFailure(4);
        QVERIFY(failureOf([&] { EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare); }) ==
                Case::keychain);
        key->secrets().setFailure(std::nullopt);

        QCOMPARE(snapshot(root.path() + "/com.lumetra.mac"), before);
        // With the original key back the database opens normally, which shows that the four
        // refusals did no lasting harm.
        key->setStoredKey(original);
        SqlConnection connection = EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
        QCOMPARE(countEntries(connection), 0);
    }

    // A database that may not grow (the engine answers SQLITE_FULL, as on a full disk) names the
    // cause at start-up instead of "couldn't open", and its error reads as out of space.
    void aFullDiskIsNamedAtOpen()
    {
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        // Runs as the prepare step on the keyed connection. The limit is set before the schema is
        // created, and one page has no room for its tables, so the real schema code meets the full
        // database.
        const auto full = [](SqlConnection &connection) {
            connection.execute(QStringLiteral("PRAGMA max_page_count = 1"));
            ClipboardSchema::prepare(connection);
        };
        QCOMPARE(failureOf([&] { EncryptedClipboardDatabase(configuration).open(full); }), Case::outOfSpace);

        SqlConnection memory = SqlConnection::openInMemory();
        memory.execute(QStringLiteral("CREATE TABLE t (v BLOB)"));
        // The schema page and the table's root page already use up both pages, so the 64 KiB value
        // below has nowhere to go.
        memory.execute(QStringLiteral("PRAGMA max_page_count = 2"));
        try {
            memory.execute(QStringLiteral("INSERT INTO t VALUES (?)"), QByteArray(64 * 1024, 'x'));
            QFAIL("the insert did not fail");
        } catch (const SqlError &error) {
            QVERIFY(error.isOutOfSpace());
            // The same question is asked of the SQL error itself and of the helper that accepts
            // different exception types.
            QVERIFY(ClipboardStorageError::isOutOfSpace(error));
        }
        // Other engine failures are not.
        try {
            // A missing table is an ordinary SQL error. If it counted as out of space, users would
            // be told to free disk space for no reason.
            memory.execute(QStringLiteral("INSERT INTO missing VALUES (1)"));
            QFAIL("the insert did not fail");
        } catch (const SqlError &error) {
            QVERIFY(!ClipboardStorageError::isOutOfSpace(error));
        }
        // File errors count as well, while a storage error of another kind does not.
        QVERIFY(ClipboardStorageError::isOutOfSpace(FileError(FileErrorCode::fileWriteOutOfSpace)));
        QVERIFY(!ClipboardStorageError::isOutOfSpace(ClipboardStorageError::unavailable()));
    }

    void plaintextDatabaseIsUnavailable()
    {
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        QDir().mkpath(root.path() + "/com.lumetra.mac");
        {
            // Opened without a key, so the file on disk is an ordinary unencrypted database.
            SqlConnection::open(configuration.databasePath()).execute("CREATE TABLE t (x)");
        }
        // The key is made in advance. Otherwise open would find a database without a key and stop
        // with keyMissing, and the plaintext content would never be tried.
        configuration.keyProvider->loadKey(true);
        const QByteArray before = test::readFile(configuration.databasePath());
        QCOMPARE(failureOf([&] { EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare); }),
                 Case::unavailable);
        QCOMPARE(test::readFile(configuration.databasePath()), before);
    }

    void foreignDatabaseIsLeftUntouched_data()
    {
        QTest::addColumn<QString>("setup");
        // A new SQLite database has user_version 0, so the table is the one sign that this file is
        // not simply empty.
        QTest::newRow("user table at version 0") << "CREATE TABLE notes (x)";
        // The schema here is version 1, as resetCases checks, so 2 stands for a database that this
        // code doesn't understand.
        QTest::newRow("version 2") << "PRAGMA user_version = 2";
    }

    void foreignDatabaseIsLeftUntouched()
    {
        QFETCH(QString, setup);
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        {
            // The foreign setup replaces the normal prepare step but uses the same key and
            // encryption, so the next open can decrypt the file and must refuse it for its schema.
            EncryptedClipboardDatabase(configuration).open([&](SqlConnection &c) { c.execute(setup); });
        }
        // The whole root is captured, including the lock file, so the refused open may not leave
        // extra files anywhere below it.
        const auto before = snapshot(root.path());
        QCOMPARE(failureOf([&] { EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare); }),
                 Case::unsupportedSchema);
        QCOMPARE(snapshot(root.path()), before);
    }

    void secondLeaseInThisProcessIsInUse()
    {
        QTemporaryDir root;
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        EncryptedClipboardDatabase first(configuration);
        SqlConnection connection = first.open(ClipboardSchema::prepare);
        // Both objects belong to one process. Classic POSIX record locks are owned by the process
        // and would not conflict here, so the lease has to hold between objects as well as between
        // processes.
        const ClipboardStorageError::Case kind =
            failureOf([&] { EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare); });
        QCOMPARE(kind, Case::inUse);
    }

    // The key is kept exactly as long as the lease; closing drops both, so the same object opens again.
    void closeDropsLeaseAndKey()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        EncryptedClipboardDatabase database(configurationIn(root.path(), key));
        QVERIFY(!database.heldKey());
        {
            // The connection is closed at the end of this scope, before the database object gives
            // up its lease and key.
            SqlConnection connection = database.open(ClipboardSchema::prepare);
            QCOMPARE(database.heldKey()->bytes(), key->storedKey()->bytes());
            // A refused second open must not disturb what the object already holds, which the
            // lease check after it confirms.
            QCOMPARE(failureOf([&] { database.open(ClipboardSchema::prepare); }), Case::inUse);
            QVERIFY(database.lease());
        }
        database.close();
        QVERIFY(!database.lease());
        QVERIFY(!database.heldKey());
        SqlConnection again = database.open(ClipboardSchema::prepare);
        QVERIFY(database.heldKey());
    }

    // A copy of this binary holds the lease as a real second process and is then killed, to show
    // that the lease ends with its holder and needs no clean-up.
    void secondProcessIsRefusedUntilTheFirstDies()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        {
            // Creates the database and its key, then lets go of the lease so that the helper can
            // take it.
            EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
        }

        QProcess holder;
        // The extra argument sends the child into holdLease through main below, instead of running
        // the tests again.
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-lease", configuration.databasePath()});
        QVERIFY(holder.waitForStarted());
        // The helper reads one line, so the newline is needed; without it the child would keep
        // waiting for the rest of the key.
        holder.write(key->storedKey()->bytes().toHex() + "\n");
        // "ready" arrives after the helper has opened the database. Going on without waiting for
        // it would make the refusal below a matter of timing.
        QCOMPARE(readLine(holder), QByteArray("ready"));

        // failureOf returns just the kind, and here the text shown to the user is checked too, so
        // the exception is caught by hand.
        try {
            EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
            QFAIL("the second open succeeded");
        } catch (const ClipboardStorageError &error) {
            QCOMPARE(error.kind(), Case::inUse);
            QCOMPARE(error.description(),
                     u"Another copy of Lumetra is using this clipboard history. Quit that copy and try again."_qs);
        }
        // The helper can still write after the refused open, so the attempt did not damage the
        // holder's connection.
        holder.write("write\n");
        QCOMPARE(readLine(holder), QByteArray("written 1"));

        holder.kill(); // SIGKILL: no clean-up of any kind
        QVERIFY(holder.waitForFinished());
        // The lock file outlives its owner, yet the next open succeeds: the file's presence alone
        // does not mean that the database is in use.
        QVERIFY(QFileInfo::exists(configuration.databasePath() + ".lock"));
        SqlConnection connection = EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
        // The row was committed before the helper answered, so it survives the kill.
        QCOMPARE(countEntries(connection), 1);
    }

    void resetCases_data()
    {
        QTest::addColumn<QString>("destination"); // relative to the temporary root
        QTest::addColumn<int>("cancelAt");        // 0 none, 1 before the copy, 2 after it
        QTest::addColumn<bool>("keyPresent");
        QTest::addColumn<int>("expected"); // a Case, or -1 for success, -2 for cancellation
        QTest::addColumn<bool>("copySaved");

        QTest::newRow("missing key") << "chosen" << 0 << false << -1 << true;
        QTest::newRow("valid key") << "chosen" << 0 << true << -1 << true;
        // Saving next to the database is allowed. The copy gets a folder of its own there, and the
        // reset must not remove it with the old storage.
        QTest::newRow("into the storage folder") << "com.lumetra.mac" << 0 << true << -1 << true;
        QTest::newRow("cancelled before the copy") << "chosen" << 1 << true << -2 << false;
        // The second check comes once the copy is complete. The copy is kept, but the storage must
        // stay as it was.
        QTest::newRow("cancelled after the copy") << "chosen" << 2 << true << -2 << true;
        // A copy in here would be placed inside a folder that is itself being copied and then
        // removed. The next two rows cover the folder itself and the temporary copies.
        QTest::newRow("inside Files") << "com.lumetra.mac/Files/inner" << 0 << true << int(Case::copyFailed) << false;
        QTest::newRow("Files itself") << "com.lumetra.mac/Files" << 0 << true << int(Case::copyFailed) << false;
        QTest::newRow("inside the temporary copies")
            << "runtime/Lumetra Files-clipboard.db" << 0 << true << int(Case::copyFailed) << false;
        // This path is not created by the test, so it shows that a reset doesn't make the
        // destination folder on its own.
        QTest::newRow("missing folder") << "nowhere/deeper" << 0 << true << int(Case::copyFailed) << false;
    }

    // Runs one reset and checks three things: how it ended, whether a complete copy was saved, and
    // whether the storage was replaced or left exactly as before.
    void resetCases()
    {
        QFETCH(QString, destination);
        QFETCH(int, cancelAt);
        QFETCH(bool, keyPresent);
        QFETCH(int, expected);
        QFETCH(bool, copySaved);

        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        // The history folder gets content below, while the snippets folder is never made. That
        // also tests that a reset copes with a resource folder that doesn't exist.
        const QList<QUrl> resourceFolders{configuration.resourceDirectory(ClipboardResourceScope::history),
                                          configuration.resourceDirectory(ClipboardResourceScope::snippets)};
        {
            SqlConnection connection = EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
            connection.execute(insertEntry, QStringLiteral("OLD"));
        }
        const QString files = resourceFolders[0].toLocalFile();
        QVERIFY(QDir().mkpath(files + "/inner"));
        QVERIFY(test::writeFile(files + "/a.blob", "blob"));
        QVERIFY(QDir().mkpath(root.path() + "/chosen"));
        QVERIFY(QDir().mkpath(root.path() + "/runtime/Lumetra Files-clipboard.db"));
        // Copied by value, because the provider's key may be removed now or replaced during the
        // reset.
        const crypto::SecureBytes oldKey = *key->storedKey();
        if (!keyPresent)
            key->setStoredKey(std::nullopt);
        const auto storageBefore = snapshot(root.path() + "/com.lumetra.mac");

        int checks = 0;
        // Answers true at exactly one check. With cancelAt 2 the first call gives 1 and continues,
        // and the second gives 2 and cancels. With 0 it never matches, because the count starts at
        // 1.
        auto isCancelled = [&] { return ++checks == cancelAt; };
        EncryptedClipboardDatabase database(configuration);
        // Success is the starting value, so it stands unless one of the handlers below replaces
        // it.
        int outcome = -1;
        try {
            SqlConnection connection = database.reset(QUrl::fromLocalFile(root.path() + "/" + destination),
                                                      resourceFolders, ClipboardSchema::prepare, isCancelled);
            // No rows means that the old entry is gone and that this is a new database with the
            // current schema.
            QCOMPARE(countEntries(connection), 0);
            QCOMPARE(std::get<std::int64_t>(*connection.queryValue("PRAGMA user_version")), 1);
            QVERIFY(database.lease());
        } catch (const ClipboardStorageError &error) {
            outcome = int(error.kind());
        } catch (const OperationCancelled &) {
            outcome = -2;
        }
        QCOMPARE(outcome, expected);

        QDir copyParent(root.path() + "/" + destination);
        const QStringList copies = copyParent.entryList({"Lumetra Storage Copy *"}, QDir::Dirs);
        QCOMPARE(copies.size(), copySaved ? 1 : 0);
        if (copySaved) {
            const QString copy = copyParent.filePath(copies.first());
            // "Lumetra Storage Copy " is 21 characters long, so the rest of the name is the
            // identifier, which must be a valid UUID in capitals.
            QVERIFY(QUuid::fromString(copies.first().mid(21)).isNull() == false);
            QCOMPARE(copies.first().mid(21), copies.first().mid(21).toUpper());
            QCOMPARE(modeOf(copy), 0700);
            QCOMPARE(test::readFile(copy + "/Files/a.blob"), QByteArray("blob"));
            QVERIFY(QFileInfo(copy + "/Files/inner").isDir());
            QVERIFY(QFileInfo::exists(copy + "/clipboard.db"));
            // The lock file has no meaning outside the live storage, so it isn't part of the copy.
            QVERIFY(!QFileInfo::exists(copy + "/clipboard.db.lock"));
            QVERIFY(!QFileInfo::exists(copy + "/SnippetFiles"));
            QCOMPARE(QString::fromUtf8(test::readFile(copy + "/Read Me.txt")), storageCopyReadMeText());
        }

        if (expected == -1) {
            QVERIFY(!QFileInfo::exists(files));
            QCOMPARE(key->storedKey().has_value(), true);
            // A valid key is kept and used for the new database. In the row without a key a new
            // one was made, so there is nothing to compare.
            if (keyPresent)
                QCOMPARE(key->storedKey()->bytes(), oldKey.bytes()); // the saved copy stays readable
            QVERIFY(QFileInfo::exists(configuration.databasePath() + ".lock"));
        } else {
            // Nothing of the storage was removed or changed, and the old database still opens.
            QCOMPARE(snapshot(root.path() + "/com.lumetra.mac"), storageBefore);
            // The rows that reach this point never removed the key; setting it again makes sure
            // that the reopening uses the original one.
            key->setStoredKey(oldKey);
            SqlConnection connection = EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
            QCOMPARE(countEntries(connection), 1);
        }
    }

    void resetReplacesAnInvalidKey()
    {
        QTemporaryDir root;
        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        {
            EncryptedClipboardDatabase(configuration).open(ClipboardSchema::prepare);
        }
        // 33 bytes is one too many. Unlike a valid key this one can't be kept, so the reset has to
        // make a new key of the right length.
        key->setStoredKey(crypto::SecureBytes(QByteArray(33, 'k')));
        EncryptedClipboardDatabase database(configuration);
        database.reset(QUrl::fromLocalFile(root.path()), {}, ClipboardSchema::prepare);
        QCOMPARE(key->storedKey()->size(), 32);
    }

    void resetStopsOnKeyringFailureAndWhileInUse()
    {
        QTemporaryDir root;
        auto key = std::make_shared<test::ScriptedKeyProvider>();
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path(), key);
        EncryptedClipboardDatabase second(configuration);
        {
            // The first object holds the lease for this scope. The second must fail with inUse
            // before it copies or deletes anything.
            EncryptedClipboardDatabase first(configuration);
            SqlConnection open = first.open(ClipboardSchema::prepare);
            QCOMPARE(failureOf([&] { second.reset(QUrl::fromLocalFile(root.path()), {}, ClipboardSchema::prepare); }),
                     Case::inUse);
        }

        // The lease is free again, so the reset gets as far as the key. A failing secret store has
        // to stop it, unlike a missing key, which it replaces.
        key->secrets().setFailure(7);
        QVERIFY(failureOf([&] { second.reset(QUrl::fromLocalFile(root.path()), {}, ClipboardSchema::prepare); }) ==
                Case::keychain);
        // Neither attempt left a copy behind, and the next line shows that the database file is
        // still in place.
        QVERIFY(QDir(root.path()).entryList({"Lumetra Storage Copy *"}, QDir::Dirs).isEmpty());
        QVERIFY(QFileInfo::exists(configuration.databasePath()));
    }
};

// Written by hand instead of with a QTest macro, because the helper mode must be recognised before
// QTest sees the arguments, which it would not understand. Any other command line runs the tests
// as usual.
int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-lease") == 0)
        return holdLease(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestEncryptedClipboardDatabase test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_encryptedclipboarddatabase.moc"
