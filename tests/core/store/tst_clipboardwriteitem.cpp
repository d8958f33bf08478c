// Stored payloads back into bytes and files: the write items of the clipboard, the bytes of one
// representation, the file of a reference, and private files that never exist with wider modes.
#include "core/store/ClipboardPreparedFile.h"
#include "core/store/ClipboardWriteItem.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "core/store/PreparedFileCache.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"
#include "support/ResourceFixture.h"
#include "support/TestSupport.h"

#include <QTest>
#include <stdexcept>
#include <sys/stat.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// The scope is optional so that a test can build a resource without one, which both make and
// resolvedData answer with coderInvalidValue.
ClipboardRepresentation writeItemResource(const QString &type, const QString &path,
                                          std::optional<ClipboardResourceScope> scope)
{
    return ClipboardRepresentation(type, ClipboardRepresentation::Resource{path}, scope);
}

ClipboardRepresentation file(const ClipboardFileReference &reference)
{
    return ClipboardRepresentation(QStringLiteral("public.file-url"), reference);
}

// Sets the URL alone, with no bookmark and no stored copy, so the result depends on whether a file
// exists at that path.
ClipboardFileReference original(const QString &path)
{
    ClipboardFileReference reference;
    reference.originalURL = QUrl::fromLocalFile(path);
    return reference;
}

// Names a resource of the history scope instead of a path on disk. With the database in a folder
// "store", "a.file" stands for store/Files/a.file.
ClipboardFileReference stored(const QString &path)
{
    ClipboardFileReference reference;
    reference.resourcePath = path;
    reference.resourceScope = ClipboardResourceScope::history;
    return reference;
}

} // namespace

// Covers the write items, the bytes of a single representation and the private files, from one
// fixture or temporary folder per test. Calls to ClipboardWriteItem::make run through offGuiThread
// because make throws std::logic_error on the main thread; cancelledAndGuiThread makes the one
// direct call, to show that.
class TestClipboardWriteItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusedBeforeAnythingIsTouched_data()
    {
        QTest::addColumn<bool>("noItems");
        QTest::newRow("no items") << true;
        QTest::newRow("an item without representations") << false;
    }
    void refusedBeforeAnythingIsTouched()
    {
        QFETCH(bool, noItems);
        ResourceFixture fixture;
        QList<ClipboardItem> items;
        // The good item comes first on purpose. If make checked items while resolving them, it
        // would load the key and prepare a copy of a.file before it met the empty item.
        if (!noItems)
            items = {ClipboardItem({file(stored("a.file"))}, false), ClipboardItem({}, false)};
        QCOMPARE(
            fileErrorOf([&] { offGuiThread([&] { return ClipboardWriteItem::make(items, fixture.configuration); }); }),
            FileErrorCode::coderInvalidValue);
        // No key load and no temporary folder together show that the whole list is checked before
        // any work starts.
        QCOMPARE(fixture.keys->loads.load(), 0);
        QVERIFY(!existsNoFollow(fixture.temporaryFiles()));
    }

    // Mixes inline bytes, encrypted resources from both scopes, a user's own file and a stored
    // copy in one operation, then compares the finished write items byte for byte.
    void resolvesEveryPayload()
    {
        ResourceFixture fixture;
        const EncryptedClipboardResource store(fixture.configuration);
        // The two payloads differ in length, content and scope, so a swapped or truncated result
        // can't pass the comparison below.
        const QByteArray image(5000, 'i');
        const QByteArray rtf(6000, 'r');
        QTemporaryDir user;
        QVERIFY(writeFile(user.path() + "/mine.txt", "mine"));
        QVERIFY(writeFile(user.path() + "/copied.txt", "copied"));
        offGuiThread([&] {
            store.writeData(image, "image.blob", ClipboardResourceScope::history);
            store.writeData(rtf, "rtf.blob", ClipboardResourceScope::snippets);
            // A stored file is written through a sink: archiveItem feeds copied.txt into it, and
            // make later turns the archive back into a real file.
            store.write("copied.file", ClipboardResourceScope::history, [&](ByteSink &sink) {
                EncryptedClipboardResource::archiveItem(user.path() + "/copied.txt", sink);
            });
        });
        // The baseline is taken after the writes, since they may have loaded the key themselves.
        const int loadsBefore = fixture.keys->loads.load();

        const QList<ClipboardItem> items{
            ClipboardItem({ClipboardRepresentation(kPlainTextType, QByteArray("hello")),
                           writeItemResource("public.png", "image.blob", ClipboardResourceScope::history),
                           writeItemResource("public.rtf", "rtf.blob", ClipboardResourceScope::snippets)},
                          false),
            ClipboardItem({file(original(user.path() + "/mine.txt"))}, false),
            ClipboardItem({file(stored("copied.file"))}, false),
            // Used as plain text without any plain text: a write item without representations.
            ClipboardItem({ClipboardRepresentation("public.html", QByteArray("<b>x</b>"))}, true),
        };
        // The test makes its own cache so that it can still ask for an entry's user count after
        // the result is gone.
        const auto cache = PreparedFileCache::create();
        ClipboardWriteItem::Result result =
            offGuiThread([&] { return ClipboardWriteItem::make(items, fixture.configuration, {}, cache); });

        // Three encrypted payloads, two in the history scope and one in the snippets scope, share
        // this one load.
        QCOMPARE(fixture.keys->loads.load() - loadsBefore, 1); // one key read for the whole operation
        // There is one prepared file for each file reference, in item order: index 0 is mine.txt
        // and index 1 is the decrypted copy. The image and text payloads add none.
        QCOMPARE(result.preparedFiles.size(), 2);
        const QUrl copy = result.preparedFiles.at(1)->url();
        QCOMPARE(readFile(copy.toLocalFile()), QByteArray("copied"));
        QVERIFY(copy.toLocalFile().startsWith(fixture.temporaryFiles() + "/"));
        QVERIFY(result.accessedURLs.isEmpty()); // no sandbox, so no access to end

        // A file reaches the clipboard as the encoded bytes of its URL. For the user's own file
        // that is the original location, for the stored copy the new temporary one.
        const QList<ClipboardWriteItem> expected{
            {{{kPlainTextType, "hello"}, {"public.png", image}, {"public.rtf", rtf}}},
            {{{"public.file-url", QUrl::fromLocalFile(user.path() + "/mine.txt").toEncoded()}}},
            {{{"public.file-url", copy.toEncoded()}}},
            {},
        };
        // The sizes must agree first, or the loop could index past the end of the result.
        QCOMPARE(result.items.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(result.items.at(i) == expected.at(i), qPrintable(QString::number(i)));

        // Handed off, the copy outlives the result.
        const QString folder = result.preparedFiles.at(1)->directory()->toLocalFile();
        // After the hand-off, dropping the prepared files must no longer remove the copy on disk.
        ClipboardPreparedFile::handOffAll(result.preparedFiles);
        // The directory is copied out before the result is cleared, because clearing it releases
        // the prepared files that it is read from.
        const QUrl directory = *result.preparedFiles.at(1)->directory();
        result = {};
        // The user count may fall a little later than the release, so the check polls. At zero
        // users the folder would be free to go, and the next line shows that the hand-off kept it.
        QTRY_COMPARE(cache->entry(directory)->users, 0);
        QVERIFY(existsNoFollow(folder));
    }

    void failuresReleaseWhatWasPrepared_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<FileErrorCode>("expected");
        // "deleted" matches no branch in the test, so it uses the default there: a reference to a
        // path where no file was made.
        QTest::newRow("deleted file") << "deleted" << FileErrorCode::fileReadNoSuchFile;
        QTest::newRow("resource without scope") << "unscoped" << FileErrorCode::coderInvalidValue;
        QTest::newRow("missing resource") << "missing" << FileErrorCode::fileReadNoSuchFile;
    }
    // One item that resolves is followed by one that fails, so make has a prepared copy to give
    // back when it throws.
    void failuresReleaseWhatWasPrepared()
    {
        QFETCH(QString, second);
        QFETCH(FileErrorCode, expected);
        ResourceFixture fixture;
        QTemporaryDir user;
        QVERIFY(writeFile(user.path() + "/copied.txt", "copied"));
        offGuiThread([&] {
            EncryptedClipboardResource(fixture.configuration)
                .write("copied.file", ClipboardResourceScope::history, [&](ByteSink &sink) {
                    EncryptedClipboardResource::archiveItem(user.path() + "/copied.txt", sink);
                });
        });
        ClipboardRepresentation failing = file(original(user.path() + "/deleted.txt"));
        if (second == "unscoped")
            failing = writeItemResource("public.png", "image.blob", std::nullopt);
        else if (second == "missing")
            failing = writeItemResource("public.png", "image.blob", ClipboardResourceScope::history);
        // The order matters: with the failing item first, there might be no copy yet whose release
        // could be observed.
        const QList<ClipboardItem> items{ClipboardItem({file(stored("copied.file"))}, false),
                                         ClipboardItem({failing}, false)};
        const auto cache = PreparedFileCache::create();
        QCOMPARE(fileErrorOf([&] {
                     offGuiThread([&] { return ClipboardWriteItem::make(items, fixture.configuration, {}, cache); });
                 }),
                 expected);
        // The copy made for the first item is released and removed.
        QTRY_COMPARE(namesIn(fixture.temporaryFiles() + "/" + cache->session()), QStringList());
    }

    void cancelledAndGuiThread()
    {
        ResourceFixture fixture;
        const QList<ClipboardItem> items{ClipboardItem::fromText("text")};
        std::stop_source stop;
        // The stop is requested before the call, so the token is already set when make starts and
        // the outcome doesn't depend on timing.
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, offGuiThread([&] {
                                     return ClipboardWriteItem::make(items, fixture.configuration, stop.get_token());
                                 }));
        // Called directly on the main thread. The item is plain inline text, so the refusal
        // concerns the thread and not what the payload would need.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, ClipboardWriteItem::make(items, fixture.configuration));
    }

    void resolvedData_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("expected"); // "url:<path>" for the bytes of a URL, or an error code
        QTest::newRow("file") << "file"
                              << "url:/mine.txt";
        QTest::newRow("deleted file") << "deleted"
                                      << "fileReadNoSuchFile";
        // "nowhere" matches no branch below, so the reference stays empty: no URL, no bookmark and
        // no resource path.
        QTest::newRow("no location") << "nowhere"
                                     << "fileNoSuchFile";
        QTest::newRow("bookmark before original") << "bookmark"
                                                  << "url:/mine.txt";
        QTest::newRow("stale bookmark") << "stale"
                                        << "url:/mine.txt";
        // The result is the URL of the stored file itself inside the store, not of a decrypted
        // copy as make would prepare.
        QTest::newRow("stored copy") << "stored"
                                     << "url:/store/Files/a.file";
        // The original URL still points at an existing file in this row, yet the call fails: a
        // resource path without a scope does not fall back to the original.
        QTest::newRow("stored copy without scope") << "unscoped"
                                                   << "fileNoSuchFile";
        QTest::newRow("resource without scope") << "resource"
                                                << "coderInvalidValue";
    }
    // Success and failure are folded into one string, so a single comparison covers both kinds of
    // row.
    void resolvedData()
    {
        QFETCH(QString, payload);
        QFETCH(QString, expected);
        ResourceFixture fixture;
        const QString root = fixture.folder.path();
        QVERIFY(writeFile(root + "/mine.txt", "mine"));
        QVERIFY(QDir().mkpath(root + "/store/Files"));
        QVERIFY(writeFile(root + "/store/Files/a.file", "sealed"));

        ClipboardFileReference reference;
        if (payload == "file") {
            reference = original(root + "/mine.txt");
        } else if (payload == "deleted") {
            reference = original(root + "/deleted.txt");
        } else if (payload == "bookmark" || payload == "stale") {
            // other.txt is never created, so the expected /mine.txt can come from the bookmark
            // alone.
            reference = original(root + "/other.txt");
            reference.bookmarkData = Bookmark::create(root + "/mine.txt");
            // Rewriting the file after the bookmark was made changes its content and size, from 4
            // bytes to 13. The bookmark must still lead to the same path.
            if (payload == "stale")
                QVERIFY(writeFile(root + "/mine.txt", "changed since"));
        } else if (payload == "stored" || payload == "unscoped") {
            reference = stored("a.file");
            // The original URL is a decoy that names a real file: if it won over the stored copy,
            // the outcome would be url:/mine.txt.
            reference.originalURL = QUrl::fromLocalFile(root + "/mine.txt");
            if (payload == "unscoped")
                reference.resourceScope.reset();
        }
        const ClipboardRepresentation representation =
            payload == "resource" ? writeItemResource("public.png", "a.blob", std::nullopt) : file(reference);
        QString outcome;
        try {
            const QByteArray bytes =
                offGuiThread([&] { return lumetra::resolvedData(representation, fixture.configuration); });
            // Cutting off the root makes the outcome independent of the temporary folder's name:
            // root + "/mine.txt" becomes "url:/mine.txt".
            outcome = QStringLiteral("url:") + QUrl::fromEncoded(bytes).toLocalFile().mid(root.size());
        } catch (const FileError &error) {
            outcome = fileErrorCodeName(error.code());
        }
        QCOMPARE(outcome, expected);
    }

    // Runs on the main thread with a default configuration, which works because inline bytes are
    // returned without the store or its key.
    void inlineDataNeedsNoWorker()
    {
        ClipboardDatabaseConfiguration nowhere;
        QCOMPARE(lumetra::resolvedData(ClipboardRepresentation(kPlainTextType, QByteArray("x")), nowhere),
                 QByteArray("x"));
    }

    void writePrivateFile_data()
    {
        QTest::addColumn<QString>("existing"); // what is at the name before
        QTest::newRow("nothing") << "";
        QTest::newRow("a wider file") << "file";
        QTest::newRow("a link to another file") << "link";
    }
    // Whatever stood at the name before, the result must be a fresh file with mode 0600 that holds
    // just the new bytes.
    void writePrivateFile()
    {
        QFETCH(QString, existing);
        QTemporaryDir folder;
        QTemporaryDir outside;
        const QString target = folder.path() + "/preview.html";
        QVERIFY(writeFile(outside.path() + "/other", "other"));
        if (existing == "file") {
            QVERIFY(writeFile(target, "old"));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        } else if (existing == "link") {
            QVERIFY(QFile::link(outside.path() + "/other", target));
        }
        // With the mask cleared, the process can't narrow the mode by accident. Under a mask of
        // 077 a file created with 0666 would also end up as 0600 and hide a mistake. The old mask
        // is put back right after the call, as it applies to the whole process.
        const mode_t previous = ::umask(0);
        const QUrl url = lumetra::writePrivateFile(QUrl::fromLocalFile(folder.path()), "preview.html", "<p>new</p>");
        ::umask(previous);
        QCOMPARE(url, QUrl::fromLocalFile(target));
        QCOMPARE(modeOf(target), 0600);
        QCOMPARE(readFile(target), QByteArray("<p>new</p>"));
        // In the link row the link must be replaced, not followed; writing through it would
        // overwrite this file outside the folder.
        QCOMPARE(readFile(outside.path() + "/other"), QByteArray("other"));
        // A single name also shows that no temporary file is left beside the target.
        QCOMPARE(namesIn(folder.path()), QStringList{"preview.html"});
    }

    void writePrivateFileLeavesNothingOnFailure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<FileErrorCode>("expected");
        // The folder at the name holds a file, so it can't be replaced by the new file, and the
        // failure comes while writing rather than from the name check.
        QTest::newRow("a folder in the way") << "busy" << true << FileErrorCode::fileWriteUnknown;
        QTest::newRow("parent name") << ".." << false << FileErrorCode::fileReadInvalidFileName;
        // A name has to be a single component. This one would otherwise land in the parent folder,
        // which is why the test lists the parent as well.
        QTest::newRow("path") << "../escape" << false << FileErrorCode::fileReadInvalidFileName;
        QTest::newRow("empty") << "" << false << FileErrorCode::fileReadInvalidFileName;
    }
    void writePrivateFileLeavesNothingOnFailure()
    {
        QFETCH(QString, name);
        QFETCH(bool, folderInTheWay);
        QFETCH(FileErrorCode, expected);
        QTemporaryDir parent;
        const QString folder = parent.path() + "/out";
        QVERIFY(QDir().mkpath(folder));
        if (folderInTheWay) {
            QVERIFY(QDir().mkpath(folder + "/busy"));
            QVERIFY(writeFile(folder + "/busy/inside", "x"));
        }
        const QStringList before = namesIn(folder);
        QCOMPARE(fileErrorOf([&] { lumetra::writePrivateFile(QUrl::fromLocalFile(folder), name, "secret"); }),
                 expected);
        QCOMPARE(namesIn(folder), before);
        QCOMPARE(namesIn(parent.path()), QStringList{"out"});
        // The target folder is not created on demand: a missing one is a write error, unlike the
        // bad names above.
        QCOMPARE(
            fileErrorOf([&] { lumetra::writePrivateFile(QUrl::fromLocalFile(parent.path() + "/missing"), "a", "b"); }),
            FileErrorCode::fileWriteUnknown);
    }
};

// The guiless main creates a QCoreApplication on this thread, so the tests need no display and
// "GUI thread" here means the main thread.
QTEST_GUILESS_MAIN(TestClipboardWriteItem)
#include "tst_clipboardwriteitem.moc"
