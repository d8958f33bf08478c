// Prepared copies: shared and counted within a run, kept when handed off, removed by the next
// start without following links, prepared again when changed on disk, and never left half made.
#include "core/store/ClipboardPreparedFile.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PreparedFileCache.h"
#include "platform/support/Errors.h"
#include "support/ResourceFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

constexpr auto fileCacheHistory = ClipboardResourceScope::history;

using Prepared = std::shared_ptr<ClipboardPreparedFile>;

// Builds a reference to a resource in the store, with no original file. Passing std::nullopt as
// the scope makes the incomplete reference that storedCopyWithoutScope() expects to be refused.
ClipboardFileReference storedCopy(const QString &path, std::optional<ClipboardResourceScope> scope = fileCacheHistory)
{
    ClipboardFileReference reference;
    reference.resourcePath = path;
    reference.resourceScope = scope;
    reference.filename = QStringLiteral("note.txt");
    return reference;
}

// Stores the archive of `item` as the resource `path` of the history.
void storeCopy(const ResourceFixture &fixture, const QString &item, const QString &path)
{
    // The lambda borrows the arguments by reference, so offGuiThread() has to be done with it
    // before the function returns.
    offGuiThread([&] {
        EncryptedClipboardResource(fixture.configuration).write(path, fileCacheHistory, [&](ByteSink &sink) {
            EncryptedClipboardResource::archiveItem(item, sink);
        });
    });
}

// A pax archive of regular files with the given names, stored as the resource `path`.
void storeRawArchive(const ResourceFixture &fixture, const QList<QByteArray> &names, const QString &path)
{
    // Built with libarchive directly and not through archiveItem(), so that an archive can hold
    // two items or none at all.
    archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    // libarchive writes straight into this buffer and keeps the count in `used`. The array must
    // not be resized or copied into a new one until the archive is closed.
    QByteArray out(1 << 16, '\0');
    size_t used = 0;
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const QByteArray &name : names) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0600);
        // A header states the size of the data behind it, so the one byte announced here has to
        // match the one byte written below.
        archive_entry_set_size(entry, 1);
        archive_write_header(a, entry);
        archive_write_data(a, "x", 1);
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and its padding, so `used` is final only from here on
    // and the truncation has to come after it. With no names these closing blocks are all there
    // is.
    archive_write_close(a);
    archive_write_free(a);
    out.truncate(qsizetype(used));
    offGuiThread([&] { EncryptedClipboardResource(fixture.configuration).writeData(out, path, fileCacheHistory); });
}

// Prepares on another thread, because ClipboardPreparedFile::prepare() throws std::logic_error
// when called on the test's own, as usersFilesAreUsedInPlace() checks. The cache is passed in, so
// a test can hold two of them as two runs.
Prepared prepareOn(const std::shared_ptr<PreparedFileCache> &cache, const ResourceFixture &fixture,
                   const ClipboardFileReference &reference)
{
    return offGuiThread(
        [&] { return ClipboardPreparedFile::prepare(reference, fixture.configuration, {}, nullptr, cache); });
}

// A write function that puts "content" into "note.txt" and counts its calls.
PreparedFileCache::WriteFunction countingWriter(std::atomic<int> &writes)
{
    // The function keeps a reference to the counter, which must outlive it, and the counter is
    // atomic because the call happens on another thread. It counts before it writes, so a failed
    // attempt counts too.
    return [&writes](const QString &folder) {
        ++writes;
        const QString file = folder + "/note.txt";
        if (!writeFile(file, "content"))
            throw std::runtime_error("cannot write");
        return file;
    };
}

// Gives the number of holders the cache has noted for the folder of `file`, or -1 when it knows no
// such folder. `file` must be a prepared copy: a file used in place has no directory to look up.
int users(const std::shared_ptr<PreparedFileCache> &cache, const Prepared &file)
{
    const auto entry = cache->entry(*file->directory());
    return entry ? entry->users : -1;
}

void setModificationTime(const QString &path, time_t seconds)
{
    // The first time is for access and the second for modification. The flag makes the call act on
    // a link itself and not on what it points to. A failing QCOMPARE here ends only this helper,
    // and the calling test goes on.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

class TestPreparedFileCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoRequestsShareOneFolder()
    {
        ResourceFixture fixture;
        QTemporaryDir source;
        QVERIFY(writeFile(source.path() + "/note.txt", "stored note"));
        storeCopy(fixture, source.path() + "/note.txt", "a.file");
        const auto cache = PreparedFileCache::create();

        Prepared first = prepareOn(cache, fixture, storedCopy("a.file"));
        Prepared second = prepareOn(cache, fixture, storedCopy("a.file"));
        // Equal URLs and a count of 2 show that the second request got the first one's folder and
        // not a copy of its own.
        QCOMPARE(second->url(), first->url());
        QCOMPARE(second->directory(), first->directory());
        QCOMPARE(users(cache, first), 2);
        const QString folder = first->directory()->toLocalFile();
        QCOMPARE(first->url().toLocalFile(), folder + "/note.txt");
        QCOMPARE(readFile(first->url().toLocalFile()), QByteArray("stored note"));
        // The layout is the base folder, then one folder for the run named by session(), then one
        // for each copy. The next start relies on it to tell its own copies from older ones.
        QCOMPARE(QFileInfo(folder).path(), fixture.temporaryFiles() + "/" + cache->session());
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(fixture.temporaryFiles() + "/" + cache->session()), 0700);
        QCOMPARE(modeOf(fixture.temporaryFiles()), 0700);

        first.reset();
        // The count goes down on another thread, so it has to be waited for. The folder must still
        // be there afterwards, as `second` uses it.
        QTRY_COMPARE(users(cache, second), 1);
        QVERIFY(existsNoFollow(folder));
        second.reset();
        QTRY_VERIFY(!existsNoFollow(folder));
        // The release runs on a pool thread: it removes the folder first, then forgets the entry.
        QTRY_VERIFY(!cache->entry(QUrl::fromLocalFile(folder)));
    }

    void finishingReleasesWaitsForTheQueuedOnes()
    {
        ResourceFixture fixture;
        QTemporaryDir source;
        QVERIFY(writeFile(source.path() + "/note.txt", "stored note"));
        storeCopy(fixture, source.path() + "/note.txt", "a.file");
        const auto cache = PreparedFileCache::create();
        Prepared prepared = prepareOn(cache, fixture, storedCopy("a.file"));
        const QString folder = prepared->directory()->toLocalFile();
        // The holder is gone; its release may still be queued until the cache finishes it.
        prepared.reset();
        cache->finishReleases();
        // Checked at once, without QTRY: when finishReleases() returns, the folder and the entry
        // must both be gone already.
        QVERIFY(!existsNoFollow(folder));
        QVERIFY(!cache->entry(QUrl::fromLocalFile(folder)));
    }

    void handedOffCopySurvivesUntilTheNextStart()
    {
        ResourceFixture fixture;
        QTemporaryDir source;
        QVERIFY(writeFile(source.path() + "/note.txt", "stored note"));
        storeCopy(fixture, source.path() + "/note.txt", "a.file");
        // A second cache over the same configuration stands in for another start of the program.
        // Each has its own session(), and so its own folder below the base.
        const auto earlierRun = PreparedFileCache::create();

        Prepared pasted = prepareOn(earlierRun, fixture, storedCopy("a.file"));
        const QString folder = pasted->directory()->toLocalFile();
        // From here on the copy belongs to whoever received its URL. Asking for the hand-off again
        // is allowed and gives the same URL.
        ClipboardPreparedFile::handOffAll({pasted});
        QCOMPARE(pasted->handOff(), pasted->url());
        // The directory is copied out first, because the entry is looked up after the last holder
        // has gone.
        const QUrl directory = *pasted->directory();
        pasted.reset();
        // An entry that was not handed off would vanish with its last holder. This one stays, with
        // 0 users, and its file stays too.
        QTRY_COMPARE(earlierRun->entry(directory)->users, 0);
        QVERIFY(earlierRun->entry(directory)->handedOff);
        QVERIFY(existsNoFollow(folder + "/note.txt"));

        // The next start: its own copies stay, everything else in the folder goes.
        const auto nextRun = PreparedFileCache::create();
        std::atomic<int> writes = 0;
        // A copy of the new run exists before the cleanup, so the test also shows that
        // removeStaleFiles() spares its own session while the earlier folder goes.
        Prepared current = offGuiThread(
            [&] { return nextRun->prepare("data:current", fixture.configuration, countingWriter(writes)); });
        offGuiThread([&] { nextRun->removeStaleFiles(fixture.configuration); });
        QVERIFY(!existsNoFollow(folder));
        QCOMPARE(namesIn(fixture.temporaryFiles()), QStringList{nextRun->session()});
        QCOMPARE(readFile(current->url().toLocalFile()), QByteArray("content"));
    }

    void cleanupOfAnEarlierRunFollowsNoLink()
    {
        ResourceFixture fixture;
        const QString base = fixture.temporaryFiles();
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.path() + "/keep.txt", "user's file"));
        QVERIFY(QDir().mkpath(base + "/EARLIER-SESSION/0123/Extracted/inner"));
        QVERIFY(writeFile(base + "/EARLIER-SESSION/0123/Extracted/inner/file", "copy"));
        // Two links lead out of the base folder, one to a folder from deep inside an old session
        // and one to a file from the top level. The cleanup has to remove the links and leave
        // their targets alone.
        QVERIFY(QFile::link(outside.path(), base + "/EARLIER-SESSION/0123/Extracted/to-outside"));
        QVERIFY(QFile::link(outside.path() + "/keep.txt", base + "/stray-link"));
        QVERIFY(writeFile(base + "/stray-file", "x"));
        // Extracted folders may be read-only, or even closed to their owner.
        QCOMPARE(::chmod(QFile::encodeName(base + "/EARLIER-SESSION/0123/Extracted/inner/file").constData(), 0400), 0);
        // The modes are set from the inside out, because once this folder has mode 0000 an
        // ordinary user can no longer reach the file in it. The cleanup has to open the folder
        // again before it can empty it.
        QCOMPARE(::chmod(QFile::encodeName(base + "/EARLIER-SESSION/0123/Extracted/inner").constData(), 0000), 0);
        QCOMPARE(::chmod(QFile::encodeName(base + "/EARLIER-SESSION/0123/Extracted").constData(), 0500), 0);
        // A cleanup that followed the link and made the folder writable would show in its mode,
        // which is compared below even if no file was lost.
        QCOMPARE(::chmod(QFile::encodeName(outside.path()).constData(), 0500), 0);

        const auto cache = PreparedFileCache::create();
        offGuiThread([&] { cache->removeStaleFiles(fixture.configuration); });
        QCOMPARE(namesIn(base), QStringList());
        QCOMPARE(readFile(outside.path() + "/keep.txt"), QByteArray("user's file"));
        QCOMPARE(modeOf(outside.path()), 0500);
        // Makes the folder writable again so that QTemporaryDir can delete it with its content.
        QCOMPARE(::chmod(QFile::encodeName(outside.path()).constData(), 0700), 0);

        // Nothing to clean: no folder is made and nothing is logged.
        ResourceFixture empty;
        offGuiThread([&] { cache->cleanUp(empty.configuration); });
        QVERIFY(!existsNoFollow(empty.temporaryFiles()));
    }

    void temporaryFolderMustBeOurs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to another folder") << "link";
        QTest::newRow("a file") << "file";
        QTest::newRow("another user's folder") << "owner";
    }
    void temporaryFolderMustBeOurs()
    {
        QFETCH(QString, kind);
        ResourceFixture fixture;
        const QString base = fixture.temporaryFiles();
        QTemporaryDir elsewhere;
        QVERIFY(writeFile(elsewhere.path() + "/other", "someone's"));
        if (kind == "link") {
            // The link leads to a folder that does belong to the test's user. It has to be refused
            // all the same, because the base itself must be a real folder.
            QVERIFY(QFile::link(elsewhere.path(), base));
        } else if (kind == "file") {
            QVERIFY(writeFile(base, "file"));
        } else {
            // Only root may give a folder away, so other users skip this row alone and still run
            // the two before it.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            QVERIFY(QDir().mkpath(base + "/EARLIER"));
            // Only the base changes its owner; the folder in it stays root's. Root could delete it
            // in spite of the new owner, so its survival shows that ownership is checked and not
            // merely a failed access.
            QCOMPARE(::chown(QFile::encodeName(base).constData(), 65534, 65534), 0);
        }
        const auto cache = PreparedFileCache::create();
        std::atomic<int> writes = 0;
        QCOMPARE(fileErrorOf([&] {
                     offGuiThread(
                         [&] { return cache->prepare("data:x", fixture.configuration, countingWriter(writes)); });
                 }),
                 FileErrorCode::fileWriteNoPermission);
        QCOMPARE(fileErrorOf([&] { offGuiThread([&] { cache->removeStaleFiles(fixture.configuration); }); }),
                 FileErrorCode::fileWriteNoPermission);
        offGuiThread([&] { cache->cleanUp(fixture.configuration); }); // logs, never throws
        // The refusal has to come before the write function is called, so nothing is written
        // through the link.
        QCOMPARE(writes.load(), 0);
        QCOMPARE(namesIn(elsewhere.path()), QStringList{"other"});
        if (kind == "owner")
            QVERIFY(existsNoFollow(base + "/EARLIER"));
    }

    void temporaryFolderModeIsRepaired()
    {
        ResourceFixture fixture;
        QVERIFY(QDir().mkpath(fixture.temporaryFiles()));
        // Too wide a mode on a folder of our own is put right, unlike a wrong owner or a link,
        // which are refused.
        QCOMPARE(::chmod(QFile::encodeName(fixture.temporaryFiles()).constData(), 0755), 0);
        const auto cache = PreparedFileCache::create();
        std::atomic<int> writes = 0;
        Prepared file =
            offGuiThread([&] { return cache->prepare("data:x", fixture.configuration, countingWriter(writes)); });
        QCOMPARE(modeOf(fixture.temporaryFiles()), 0700);
    }

    void copyChangedOnDiskIsPreparedAgain_data()
    {
        QTest::addColumn<QString>("change");
        // The total after both requests: 1 when the first copy is used again, 2 when it had to be
        // written anew.
        QTest::addColumn<int>("expectedWrites");
        QTest::newRow("unchanged") << "none" << 1;
        QTest::newRow("read only") << "read" << 1;
        QTest::newRow("content changed") << "content" << 2;
        QTest::newRow("touched") << "touch" << 2;
        QTest::newRow("deleted") << "delete" << 2;
        QTest::newRow("moved away") << "move" << 2;
        QTest::newRow("folder deleted") << "folder" << 2;
    }
    void copyChangedOnDiskIsPreparedAgain()
    {
        QFETCH(QString, change);
        QFETCH(int, expectedWrites);
        ResourceFixture fixture;
        const auto cache = PreparedFileCache::create();
        std::atomic<int> writes = 0;
        // `first` is held through the change and the second request, so the entry is still in use
        // when its file is found altered.
        Prepared first =
            offGuiThread([&] { return cache->prepare("data:x", fixture.configuration, countingWriter(writes)); });
        const QString file = first->url().toLocalFile();
        if (change == "read") {
            // Reading a copy must not count as a change, or a copy would be written again each
            // time someone had opened it.
            QCOMPARE(readFile(file), QByteArray("content"));
        } else if (change == "content") {
            QVERIFY(writeFile(file, "changed by another program"));
        } else if (change == "touch") {
            // The content stays the same and only the time moves, so a check of the size or the
            // bytes alone would miss this row.
            setModificationTime(file, 1000000000);
        } else if (change == "delete") {
            QVERIFY(QFile::remove(file));
        } else if (change == "move") {
            QVERIFY(QFile::rename(file, fixture.folder.path() + "/taken"));
        } else if (change == "folder") {
            QVERIFY(QDir(first->directory()->toLocalFile()).removeRecursively());
        }
        Prepared second =
            offGuiThread([&] { return cache->prepare("data:x", fixture.configuration, countingWriter(writes)); });
        QCOMPARE(writes.load(), expectedWrites);
        // The new copy takes the old path, so the URL that `first` handed out leads to good
        // content again, and both holders are counted on the one entry.
        QCOMPARE(second->url(), first->url());
        QCOMPARE(readFile(file), QByteArray("content"));
        QCOMPARE(users(cache, second), 2);

        first.reset();
        second.reset();
        QTRY_VERIFY(!existsNoFollow(QFileInfo(file).path()));
    }

    void failedPreparationLeavesNothing_data()
    {
        QTest::addColumn<QList<QByteArray>>("names"); // items of the stored archive; empty: the write throws
        QTest::addColumn<FileErrorCode>("expected");
        QTest::newRow("write fails") << QList<QByteArray>() << FileErrorCode::fileWriteUnknown;
        QTest::newRow("archive of two items") << QList<QByteArray>{"a", "b"} << FileErrorCode::fileReadCorruptFile;
        QTest::newRow("archive of nothing") << QList<QByteArray>{} << FileErrorCode::fileReadCorruptFile;
    }
    void failedPreparationLeavesNothing()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(FileErrorCode, expected);
        ResourceFixture fixture;
        const auto cache = PreparedFileCache::create();
        // The list of names is empty both for the failing write and for the archive of nothing, so
        // the row's name has to tell them apart.
        const bool throwingWrite = QByteArray(QTest::currentDataTag()) == "write fails";
        std::optional<FileErrorCode> error;
        if (throwingWrite) {
            error = fileErrorOf([&] {
                offGuiThread([&] {
                    return cache->prepare("data:x", fixture.configuration, [](const QString &folder) -> QString {
                        // Leaves a file behind before it throws, so the check at the end fails if
                        // the cache does not clear the folder of a broken attempt.
                        writeFile(folder + "/half", "half");
                        throw FileError(FileErrorCode::fileWriteUnknown);
                    });
                });
            });
        } else {
            storeRawArchive(fixture, names, "raw.file");
            error = fileErrorOf([&] { prepareOn(cache, fixture, storedCopy("raw.file")); });
        }
        QCOMPARE(error, expected);
        // Whether the write failed or the archive was refused, the folder of the run must hold no
        // trace of the attempt.
        QCOMPARE(namesIn(fixture.temporaryFiles() + "/" + cache->session()), QStringList());
    }

    void storedCopyWithoutScope()
    {
        ResourceFixture fixture;
        const auto cache = PreparedFileCache::create();
        QCOMPARE(fileErrorOf([&] { prepareOn(cache, fixture, storedCopy("a.file", std::nullopt)); }),
                 FileErrorCode::coderInvalidValue);
        // The reference is refused before any folder is made, so even the base does not exist.
        QVERIFY(!existsNoFollow(fixture.temporaryFiles()));
    }

    void usersFilesAreUsedInPlace()
    {
        ResourceFixture fixture;
        QTemporaryDir source;
        QVERIFY(writeFile(source.path() + "/mine.txt", "mine"));
        ClipboardFileReference reference;
        reference.originalURL = QUrl::fromLocalFile(source.path() + "/mine.txt");
        const auto cache = PreparedFileCache::create();
        Prepared file = prepareOn(cache, fixture, reference);
        QCOMPARE(file->url(), *reference.originalURL);
        // No directory means that no copy was made and the cache has nothing to remove. The
        // hand-off then gives the user's own file.
        QVERIFY(!file->directory());
        QCOMPARE(file->handOff(), *reference.originalURL);

        reference.originalURL = QUrl::fromLocalFile(source.path() + "/gone.txt");
        QCOMPARE(fileErrorOf([&] { prepareOn(cache, fixture, reference); }), FileErrorCode::fileReadNoSuchFile);
        // Neither an original nor a stored copy is left in the reference, which is reported in the
        // same way as a file that is gone.
        reference.originalURL.reset();
        QCOMPARE(fileErrorOf([&] { prepareOn(cache, fixture, reference); }), FileErrorCode::fileReadNoSuchFile);
        // Called directly, on the test's own thread, and not through prepareOn(). The thread is
        // objected to before the empty reference is, which would otherwise give a missing file as
        // above.
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 ClipboardPreparedFile::prepare(reference, fixture.configuration, {}, nullptr, cache));
    }

    void externalIdentifierFollowsTheTree()
    {
        QTemporaryDir source;
        const QString tree = source.path() + "/Tree";
        QVERIFY(QDir().mkpath(tree + "/inner"));
        QVERIFY(writeFile(tree + "/inner/a.txt", "alpha"));
        QTemporaryDir outside;
        QVERIFY(QFile::link(outside.path(), tree + "/outside"));
        const QUrl url = QUrl::fromLocalFile(tree);

        const QString identifier = ClipboardPreparedFile::externalIdentifier(url);
        QVERIFY(identifier.startsWith("external:"));
        // "external:" is 9 characters long and 64 more follow it, whatever the size of the tree.
        QCOMPARE(identifier.size(), 9 + 64);
        QCOMPARE(readFile(tree + "/inner/a.txt"), QByteArray("alpha"));
        // The file was read in between, which must not change the identifier.
        QCOMPARE(ClipboardPreparedFile::externalIdentifier(url), identifier);
        // What a link inside points to is not part of the tree.
        QVERIFY(writeFile(outside.path() + "/new", "x"));
        QCOMPARE(ClipboardPreparedFile::externalIdentifier(url), identifier);

        // Only the time of a file deep in the tree changes, with name and content as before, and
        // that alone has to give a new identifier.
        setModificationTime(tree + "/inner/a.txt", 1000000000);
        const QString touched = ClipboardPreparedFile::externalIdentifier(url);
        QVERIFY(touched != identifier);
        QVERIFY(writeFile(tree + "/inner/b.txt", "beta"));
        // Compared with `touched` and not with the first identifier, so that the difference comes
        // from the added file.
        QVERIFY(ClipboardPreparedFile::externalIdentifier(url) != touched);
        QCOMPARE(fileErrorOf([&] { ClipboardPreparedFile::externalIdentifier(QUrl::fromLocalFile(tree + "/no")); }),
                 FileErrorCode::fileReadNoSuchFile);
    }

    void externalCopies()
    {
        ResourceFixture fixture;
        QTemporaryDir source;
        const QString tree = source.path() + "/Tree";
        QVERIFY(QDir().mkpath(tree + "/inner"));
        QVERIFY(writeFile(tree + "/inner/a.txt", "alpha"));
        QVERIFY(QFile::link("inner/a.txt", tree + "/link"));
        // Opening a fifo to read waits for a writer, and here none ever comes. The copy has to
        // leave it out, or the test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(tree + "/fifo").constData(), 0600), 0);
        // Set only after the file inside was written. The copy has to do likewise: fill its own
        // folder first and close it afterwards, since nothing can be created in a folder of mode
        // 0500 without root's rights.
        QCOMPARE(::chmod(QFile::encodeName(tree + "/inner").constData(), 0500), 0);
        const auto cache = PreparedFileCache::create();
        const QUrl url = QUrl::fromLocalFile(tree);

        Prepared first =
            offGuiThread([&] { return ClipboardPreparedFile::prepareExternal(url, fixture.configuration, {}, cache); });
        Prepared second =
            offGuiThread([&] { return ClipboardPreparedFile::prepareExternal(url, fixture.configuration, {}, cache); });
        const QString copy = first->url().toLocalFile();
        QCOMPARE(second->url(), first->url());
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("Tree"));
        QCOMPARE(readFile(copy + "/inner/a.txt"), QByteArray("alpha"));
        // The link is relative, so in the copy it must lead to the copied a.txt. symLinkTarget()
        // gives the absolute path, which would show a link still leading to the source.
        QCOMPARE(QFileInfo(copy + "/link").symLinkTarget(), copy + "/inner/a.txt");
        QCOMPARE(modeOf(copy + "/inner"), 0500);
        QVERIFY(!existsNoFollow(copy + "/fifo"));

        first.reset();
        second.reset();
        QTRY_VERIFY(!existsNoFollow(copy)); // read-only folders inside are removed too
        // Gives back the right to write in the source folder, without which QTemporaryDir could
        // not delete the file in it.
        QCOMPARE(::chmod(QFile::encodeName(tree + "/inner").constData(), 0700), 0);
    }
};

QTEST_GUILESS_MAIN(TestPreparedFileCache)
#include "tst_preparedfilecache.moc"
