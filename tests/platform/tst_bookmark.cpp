// Bookmarks: a file is found again, a changed or replaced one is reported stale, a deleted one
// or damaged bookmark bytes resolve to nothing.
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace lumetra;
using namespace lumetra::test;

// Takes a bookmark of a file, changes the file in one way per row, and checks whether resolving
// the bookmark still gives the path and whether it is called stale. Further tests feed resolve()
// altered bytes, which must give an empty result, and feed create() unusable paths, which must
// throw a FileError with a fitting code. Each test makes its own temporary files, so the order of
// the tests does not matter.
class TestBookmark : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolution_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("stale");
        QTest::newRow("unchanged") << "none" << true << false;
        // Reading may move the access time, which must not count as a change.
        QTest::newRow("content read") << "read" << true << false;
        QTest::newRow("modified") << "touch" << true << true;
        QTest::newRow("replaced by another file") << "replace" << true << true;
        QTest::newRow("deleted") << "delete" << false << false;
    }

    void resolution()
    {
        QFETCH(QString, change);
        QFETCH(bool, found);
        QFETCH(bool, stale);
        QTemporaryDir temp;
        // The space and the non-ASCII letter check that the path survives the trip through the
        // bookmark bytes unharmed.
        const QString path = temp.filePath(QStringLiteral("Dokument ä.txt"));
        QVERIFY(writeFile(path, "one"));
        // Taken before the change below, so the bookmark describes the file in its first state.
        const QByteArray bookmark = Bookmark::create(path);
        const QByteArray native = QFile::encodeName(path);
        if (change == QLatin1String("read")) {
            QCOMPARE(readFile(path), QByteArray("one"));
        } else if (change == QLatin1String("touch")) {
            // Sets access and modification time to 1000 seconds after the epoch. That surely
            // differs from the time of the write just above, so no waiting for the clock is
            // needed, and the content stays the same.
            const struct timespec times[2] = {{1000, 0}, {1000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        } else if (change == QLatin1String("replace")) {
            // Written beside and renamed over, as editors save: another inode at the same path.
            const QString other = temp.filePath(QStringLiteral("new"));
            // The new content is three bytes long like the old one, so the file size cannot give
            // the replacement away.
            QVERIFY(writeFile(other, "two"));
            QVERIFY(::rename(QFile::encodeName(other).constData(), native.constData()) == 0);
        } else if (change == QLatin1String("delete")) {
            QVERIFY(QFile::remove(path));
        }

        const std::optional<Bookmark::Resolution> resolved = Bookmark::resolve(bookmark);
        QCOMPARE(resolved.has_value(), found);
        // The comparison above has already failed if the two disagree, so the optional holds a
        // value whenever it is dereferenced here.
        if (found) {
            QCOMPARE(resolved->path, path);
            QCOMPARE(resolved->stale, stale);
        }
    }

    void damagedBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTemporaryDir temp;
        const QByteArray good = Bookmark::create(temp.path());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a bookmark") << QByteArray("file:///home/user/a.txt");
        // One byte too few here and one too many in the next row: the length has to match exactly
        // in both directions.
        QTest::newRow("cut off") << good.left(good.size() - 1);
        QTest::newRow("trailing bytes") << good + "x";
        QByteArray otherVersion = good;
        // Writing to the copy detaches it, so the good bytes stay as they were.
        otherVersion[8] = 2;
        QTest::newRow("other version") << otherVersion;
    }

    void damagedBytes()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!Bookmark::resolve(bytes).has_value());
    }

    void refusedPaths()
    {
        try {
            Bookmark::create(QStringLiteral("relative/a.txt"));
            // Reached only if create() did not throw. The catch block then checks the code, which
            // tells a relative path from a missing file.
            QFAIL("bookmarked a relative path");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileReadInvalidFileName);
        }
        QTemporaryDir temp;
        try {
            Bookmark::create(temp.filePath(QStringLiteral("absent")));
            QFAIL("bookmarked a missing file");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileReadNoSuchFile);
        }
    }

    // The answer is false even for a folder that exists, so callers have no access to end later.
    void scopedAccessIsNeverStarted() { QVERIFY(!Bookmark::startAccessing(QStringLiteral("/tmp"))); }
};

QTEST_GUILESS_MAIN(TestBookmark)
#include "tst_bookmark.moc"
