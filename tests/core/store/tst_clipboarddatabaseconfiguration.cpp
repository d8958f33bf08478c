// Where the store's files live, the resource-path rule, and the storage copy made before a reset.
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/support/Errors.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumetra;

// The tests share no state. The copy tests build their own temporary tree, the path test uses
// made-up paths that it never opens, and the first test just compares locations.
class TestClipboardDatabaseConfiguration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected paths are built from QStandardPaths at run time, so the test follows the
    // environment it runs in and no home folder is hard-coded.
    void currentConfiguration()
    {
        const ClipboardDatabaseConfiguration current = ClipboardDatabaseConfiguration::current();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QCOMPARE(current.databasePath(), data + "/com.lumetra.mac/clipboard.db");
        // The cast gives null for another kind of provider, so it has to be verified before the
        // account is read. The account equals the database's file name.
        const auto *key = dynamic_cast<const ClipboardDatabaseKey *>(current.keyProvider.get());
        QVERIFY(key);
        QCOMPARE(key->account(), QStringLiteral("clipboard.db"));
        QCOMPARE(QFileInfo(current.temporaryFiles.toLocalFile()).fileName(),
                 QStringLiteral("Lumetra Files-clipboard.db"));
        // The parent folder is compared just when the variable is set; otherwise this test makes
        // no statement about where the temporary files go. cleanPath drops a trailing slash, which
        // QFileInfo::path() wouldn't return.
        if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
            QCOMPARE(QFileInfo(current.temporaryFiles.toLocalFile()).path(),
                     QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        // Both resource folders are siblings of the database file, one for each scope.
        QCOMPARE(current.resourceDirectory(ClipboardResourceScope::history).toLocalFile(),
                 data + "/com.lumetra.mac/Files");
        QCOMPARE(current.resourceDirectory(ClipboardResourceScope::snippets).toLocalFile(),
                 data + "/com.lumetra.mac/SnippetFiles");
    }

    // Accepted paths list their result relative to the database's folder. The rule works on whole
    // components between slashes: empty ones, "." and ".." are refused, and other names that start
    // with a dot are allowed.
    void resourcePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("name") << "a.blob"
                              << "/Files/a.blob";
        QTest::newRow("two names") << "folder/a.file"
                                   << "/Files/folder/a.file";
        // Three dots are an ordinary file name, so a rule that refused any name starting with ".."
        // would be too strict.
        QTest::newRow("three dots") << "..."
                                    << "/Files/...";
        QTest::newRow("leading dot") << ".hidden"
                                     << "/Files/.hidden";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("leading slash") << "/etc/passwd"
                                       << "";
        // The slash leaves an empty last component, just as "a//b" has an empty middle one.
        QTest::newRow("trailing slash") << "a/"
                                        << "";
        QTest::newRow("double slash") << "a//b"
                                      << "";
        QTest::newRow("dot") << "./a"
                             << "";
        QTest::newRow("dot dot") << "../clipboard.db"
                                 << "";
        // The ".." components come after a normal name, so looking at the start of the path isn't
        // enough: a/../../b would end up one level above the resource folder.
        QTest::newRow("inner dot dot") << "a/../../b"
                                       << "";
        QTest::newRow("only dot dot") << ".."
                                      << "";
        // Built from a QChar because a plain C string literal would end at the NUL, and the row
        // would then test the valid name "a".
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b") << "";
    }

    // One body serves both kinds of row. A refused path must throw FileError and an accepted one
    // must return, and the checks on "expected" in each branch fail the row if the wrong one is
    // taken.
    void resourcePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const ClipboardDatabaseConfiguration configuration{QUrl::fromLocalFile("/store/clipboard.db"), nullptr,
                                                           QUrl::fromLocalFile("/run/tmp")};
        try {
            const QUrl url = configuration.resourceURL(path, ClipboardResourceScope::history);
            QCOMPARE(url.toLocalFile(), "/store" + expected);
            QVERIFY(!expected.isEmpty());
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileReadInvalidFileName);
            QVERIFY(expected.isEmpty());
        }
        // mid(6) cuts the leading "/Files", so "/Files/a.blob" becomes "/a.blob" and the snippets
        // result must be /store/SnippetFiles/a.blob. Refused rows skip this, as the call would
        // throw outside the try block.
        if (!expected.isEmpty())
            QCOMPARE(configuration.resourceURL(path, ClipboardResourceScope::snippets).toLocalFile(),
                     "/store/SnippetFiles" + expected.mid(6));
    }

    void storageCopyOfWhatExists()
    {
        QTemporaryDir root;
        const QString storage = root.path() + "/storage";
        QVERIFY(QDir().mkpath(storage + "/Files/sub"));
        QVERIFY(test::writeFile(storage + "/Files/sub/x.file", "x"));
        QVERIFY(test::writeFile(storage + "/clipboard.db", "db"));
        QVERIFY(test::writeFile(storage + "/clipboard.db-wal", "wal"));
        // The lock file lies in the storage folder but isn't in the list below, so it must not
        // turn up in the copy.
        QVERIFY(test::writeFile(storage + "/clipboard.db.lock", ""));
        QVERIFY(QFile::link(storage + "/Files/sub/x.file", storage + "/Files/link"));
        // No content, and never waited on: a FIFO is left out.
        QCOMPARE(::mkfifo(QFile::encodeName(storage + "/Files/fifo").constData(), 0600), 0);
        // SnippetFiles, -shm and -journal were never created. Listed items that don't exist are
        // skipped and don't make the copy fail.
        const QList<QUrl> items{QUrl::fromLocalFile(storage + "/Files"),
                                QUrl::fromLocalFile(storage + "/SnippetFiles"),
                                QUrl::fromLocalFile(storage + "/clipboard.db"),
                                QUrl::fromLocalFile(storage + "/clipboard.db-wal"),
                                QUrl::fromLocalFile(storage + "/clipboard.db-shm"),
                                QUrl::fromLocalFile(storage + "/clipboard.db-journal")};

        // The storage folder itself may hold the copy.
        const QString copy = saveStorageCopy(items, QUrl::fromLocalFile(storage), {}).toLocalFile();
        // The returned URL is the new folder itself, created directly inside the chosen
        // destination.
        QCOMPARE(QFileInfo(copy).path(), storage);
        QDir copied(copy);
        // The exact list, hidden entries included, shows that nothing else was copied. Name order
        // puts upper case before lower case, so "Read Me.txt" precedes "clipboard.db".
        QCOMPARE(copied.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 QStringList({"Files", "Read Me.txt", "clipboard.db", "clipboard.db-wal"}));
        QCOMPARE(test::readFile(copy + "/Files/sub/x.file"), QByteArray("x"));
        // The link is kept as a link and not replaced by the content it points to.
        QVERIFY(QFileInfo(copy + "/Files/link").isSymLink());
        QVERIFY(!QFileInfo::exists(copy + "/Files/fifo"));
        QCOMPARE(test::readFile(copy + "/clipboard.db-wal"), QByteArray("wal"));
        QCOMPARE(test::readFile(copy + "/Read Me.txt"),
                 QByteArray("This is a preserved copy of Lumetra storage before a reset.\n"
                            "The database and managed resources require their original encryption key, which is not "
                            "included.\n"
                            "If that key is missing, this copy cannot recover the encrypted data.\n"
                            "Files linked outside Lumetra storage are not included."));
    }

    // Destinations are relative to the test's root. A copy may not be placed inside a folder that
    // is itself being copied, nor inside the temporary files.
    void refusedDestinations_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::newRow("Files") << "storage/Files";
        QTest::newRow("inside Files") << "storage/Files/sub";
        // The text of this path doesn't mention Files. It is refused because the link resolves to
        // storage/Files/sub, so comparing unresolved paths would miss it.
        QTest::newRow("through a link into Files") << "linkToFiles";
        QTest::newRow("inside SnippetFiles") << "storage/SnippetFiles/deeper";
        QTest::newRow("temporary copies") << "runtime/Lumetra Files-clipboard.db";
        QTest::newRow("inside temporary copies") << "runtime/Lumetra Files-clipboard.db/inner";
        // The destination has to exist already; saving doesn't create it.
        QTest::newRow("missing folder") << "missing";
    }

    void refusedDestinations()
    {
        QFETCH(QString, destination);
        QTemporaryDir root;
        const QString storage = root.path() + "/storage";
        QVERIFY(QDir().mkpath(storage + "/Files/sub"));
        // Creates the temporary folder and its subfolder, so those two rows can't be refused
        // merely because the destination is missing.
        QVERIFY(QDir().mkpath(root.path() + "/runtime/Lumetra Files-clipboard.db/inner"));
        QVERIFY(QFile::link(storage + "/Files/sub", root.path() + "/linkToFiles"));
        const QList<QUrl> items{QUrl::fromLocalFile(storage + "/Files"), QUrl::fromLocalFile(storage + "/SnippetFiles"),
                                QUrl::fromLocalFile(storage + "/clipboard.db")};
        try {
            saveStorageCopy(items, QUrl::fromLocalFile(root.path() + "/" + destination),
                            QUrl::fromLocalFile(root.path() + "/runtime/Lumetra Files-clipboard.db"));
            // Reached when nothing was thrown. QFAIL records the failure and leaves the test
            // function.
            QFAIL("the copy was saved");
        } catch (const ClipboardStorageError &error) {
            QCOMPARE(error.kind(), ClipboardStorageError::Case::copyFailed);
        }
        // Searches the whole tree, since a refused copy must not leave a partial folder behind,
        // wherever it might have been started.
        QDirIterator it(root.path(), {"Lumetra Storage Copy *"}, QDir::Dirs, QDirIterator::Subdirectories);
        QVERIFY(!it.hasNext());
    }
};

QTEST_GUILESS_MAIN(TestClipboardDatabaseConfiguration)
#include "tst_clipboarddatabaseconfiguration.moc"
