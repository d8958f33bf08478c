// Resource files: round trips at the read-step and segment edges, names that follow the bytes,
// files bound to their name and scope, failures that leave the disk as it was, streaming between
// scopes and archives through the container.
#include "core/store/ClipboardStorageError.h"
#include "core/store/EncryptedClipboardResource.h"
#include "platform/files/SecurityScopedAccess.h"
#include "platform/support/Errors.h"
#include "support/ResourceFixture.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTest>
#include <stdexcept>
#include <sys/stat.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// The two scopes map to sibling folders under the fixture's store: history files land in "Files"
// and snippet files in "SnippetFiles", which misplacedFiles() relies on when it builds paths by
// hand.
constexpr auto encryptedResourceHistory = ClipboardResourceScope::history;
constexpr auto encryptedResourceSnippets = ClipboardResourceScope::snippets;

// Builds a payload that can be recomputed from its size alone, so a test can compare what it reads
// back without keeping a copy. An empty size gives an empty array.
QByteArray encryptedResourcePatterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The i * 131 part repeats after 256 bytes; i / 251 shifts it at an interval that does not
    // divide 256, so neighbouring blocks differ. Byte 0 is 0 and byte 256 is 1, where the product
    // alone would give 0 for both. A block that is lost, doubled or swapped therefore shows up in
    // the comparison.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The class has no data members: tests that touch the store build their
// own ResourceFixture, so none depends on files or keys left by an earlier one. Resource calls go
// through offGuiThread(), which hands back the result or lets the exception out to the checks
// around it.
class TestEncryptedClipboardResource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        // The sizes sit on both sides of a boundary, where an off-by-one would drop or repeat a
        // byte. A read step is 65536 bytes and a segment is 1048576, so one segment is exactly 16
        // read steps, and 65537 leaves a last step of a single byte.
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("one read step") << qsizetype(65536);
        QTest::newRow("one byte over a read step") << qsizetype(65537);
        QTest::newRow("one segment") << qsizetype(1 << 20);
        QTest::newRow("one byte over a segment") << qsizetype((1 << 20) + 1);
    }
    void roundTrip()
    {
        QFETCH(qsizetype, size);
        ResourceFixture fixture;
        const EncryptedClipboardResource resource(fixture.configuration);
        const QByteArray bytes = encryptedResourcePatterned(size);
        // The name is taken from the content first and then passed to writeData(), because the
        // resource is stored under the name the caller gives. Both calls share one trip off the
        // test thread.
        const QString name = offGuiThread([&] {
            const QString blob = resource.blobName(bytes);
            resource.writeData(bytes, blob, encryptedResourceHistory);
            return blob;
        });
        QCOMPARE(offGuiThread([&] { return resource.readData(name, encryptedResourceHistory); }), bytes);

        // From here the test looks at the disk directly, since a correct read says nothing about
        // leftover files or permissions.
        const QString folder = fixture.resourceFolder(encryptedResourceHistory);
        QCOMPARE(namesIn(folder), QStringList{name}); // no temporary file left
        // Only the owner may read the file or enter the folders. The mode is checked at three
        // levels: the file, the scope's folder and the store folder above it.
        QCOMPARE(modeOf(folder + "/" + name), 0600);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(QFileInfo(folder).path()), 0700);
        // The first 64 plain bytes must not appear in the stored file. Shorter payloads are
        // exempt: one byte can turn up in encrypted data by chance, and an empty array is
        // contained in every array.
        QVERIFY(!readFile(folder + "/" + name).contains(bytes.left(64)) || bytes.size() < 64);
    }

    void names()
    {
        ResourceFixture fixture;
        const EncryptedClipboardResource resource(fixture.configuration);
        const QString name = offGuiThread([&] { return resource.blobName("payload"); });
        // 64 lowercase hex digits stand for 32 bytes. The anchors also rule out separators and any
        // other extension, so a name is always a plain file name.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}\\.blob$").match(name).hasMatch());
        QCOMPARE(offGuiThread([&] { return resource.blobName("payload"); }), name);
        // One added character must change the name, while the same bytes above gave the same name
        // twice. Equal content can so be recognised by its name.
        QVERIFY(offGuiThread([&] { return resource.blobName("payload!"); }) != name);

        // The salt label is part of the stored format: this pins it (and the key schedule).
        const crypto::SecureBytes databaseKey(
            QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
        // The expected value is written out rather than computed, so a change to the derivation
        // cannot pass by changing both sides. If this comparison breaks, names and keys derived
        // for files already on disk would no longer match.
        QCOMPARE(
            EncryptedClipboardResource::derivedKey(databaseKey, encryptedResourceHistory, "blob-names").bytes().toHex(),
            QByteArray("d127ee121f7b1d5da5a27c7af8107cf97ae8ede4d2bf596437f0242bd34efabe"));
        // A second fixed value with the other scope and another label, so that both inputs of the
        // derivation are covered.
        QCOMPARE(
            EncryptedClipboardResource::derivedKey(databaseKey, encryptedResourceSnippets, "a.blob").bytes().toHex(),
            QByteArray("45b707b642dcdc1adee32ccabf9d44c2b1d2a4354115cc8c7d29c622f71a36ba"));
        // Another database key names the same bytes differently.
        QVERIFY(EncryptedClipboardResource::blobName(databaseKey, "payload") != name);
    }

    void sameBytesInBothScopes()
    {
        ResourceFixture fixture;
        const EncryptedClipboardResource resource(fixture.configuration);
        const QByteArray bytes = encryptedResourcePatterned(5000);
        const QString name = offGuiThread([&] {
            // The key is loaded once and handed to the overloads that take it. blobName() takes no
            // scope, which is why one name serves for both writes.
            const crypto::SecureBytes key = resource.databaseKey();
            const QString blob = EncryptedClipboardResource::blobName(key, bytes);
            resource.writeData(key, bytes, blob, encryptedResourceHistory);
            resource.writeData(key, bytes, blob, encryptedResourceSnippets);
            return blob;
        });
        const QString inHistory = fixture.resourceFolder(encryptedResourceHistory) + "/" + name;
        const QString inSnippets = fixture.resourceFolder(encryptedResourceSnippets) + "/" + name;
        // Name, content and database key are equal, so only the scope can account for a fixed
        // difference between the files. The read below shows that the snippets' copy still opens
        // normally in its own scope.
        QVERIFY(readFile(inHistory) != readFile(inSnippets));
        QCOMPARE(offGuiThread([&] { return resource.readData(name, encryptedResourceSnippets); }), bytes);

        // The history's file copied by hand over the snippets' one does not open there.
        QVERIFY(QFile::remove(inSnippets));
        // QFile::copy() refuses to overwrite, so the snippets' file has to be removed first.
        QVERIFY(QFile::copy(inHistory, inSnippets));
        QCOMPARE(fileErrorOf([&] { offGuiThread([&] { return resource.readData(name, encryptedResourceSnippets); }); }),
                 FileErrorCode::fileReadCorruptFile);
    }

    void misplacedFiles_data()
    {
        // An empty move leaves a.blob where it was written. Otherwise it is the new path relative
        // to the store folder, and readName with readSnippets says which name and scope are then
        // asked for.
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("readName");
        QTest::addColumn<bool>("readSnippets");
        QTest::addColumn<FileErrorCode>("expected");
        // The bytes are untouched and only the name differs, yet the file counts as corrupt rather
        // than missing: it exists but does not open under another name.
        QTest::newRow("renamed") << "Files/other.blob"
                                 << "other.blob" << false << FileErrorCode::fileReadCorruptFile;
        QTest::newRow("moved to the other folder") << "SnippetFiles/a.blob"
                                                   << "a.blob" << true << FileErrorCode::fileReadCorruptFile;
        QTest::newRow("missing") << ""
                                 << "never.blob" << false << FileErrorCode::fileReadNoSuchFile;
        QTest::newRow("a folder in its place") << ""
                                               << "folder.blob" << false << FileErrorCode::fileReadNoSuchFile;
        // Refused at once: reading a FIFO would wait for a writer for ever.
        QTest::newRow("a FIFO in its place") << ""
                                             << "fifo.blob" << false << FileErrorCode::fileReadNoSuchFile;
        // The link points to an intact resource in the same folder, so following it would find
        // valid data. Links are reported as missing instead.
        QTest::newRow("a link to the resource") << ""
                                                << "link.blob" << false << FileErrorCode::fileReadNoSuchFile;
    }
    void misplacedFiles()
    {
        QFETCH(QString, move);
        QFETCH(QString, readName);
        QFETCH(bool, readSnippets);
        QFETCH(FileErrorCode, expected);
        ResourceFixture fixture;
        const EncryptedClipboardResource resource(fixture.configuration);
        offGuiThread([&] { resource.writeData("secret bytes", "a.blob", encryptedResourceHistory); });
        const QString store = fixture.folder.path() + "/store/";
        // Every row gets the same set of obstacles, and only the name it reads decides which one
        // it meets. SnippetFiles must be made by hand because the single write went to the history
        // and rename() does not create folders.
        QVERIFY(QDir().mkpath(store + "SnippetFiles"));
        QVERIFY(QDir().mkpath(store + "Files/folder.blob"));
        QCOMPARE(::mkfifo(QFile::encodeName(store + "Files/fifo.blob").constData(), 0600), 0);
        QVERIFY(QFile::link(store + "Files/a.blob", store + "Files/link.blob"));
        // Done last, because the link above is made to the original path. The move leaves it
        // dangling, which no moving row reads.
        if (!move.isEmpty())
            QVERIFY(QFile::rename(store + "Files/a.blob", store + move));
        QCOMPARE(fileErrorOf([&] {
                     offGuiThread([&] {
                         return resource.readData(readName,
                                                  readSnippets ? encryptedResourceSnippets : encryptedResourceHistory);
                     });
                 }),
                 expected);
    }

    void keyAndPathFailuresTouchNothing_data()
    {
        // The expected case is held as text because two unrelated exception types,
        // ClipboardStorageError and FileError, are compared in one column.
        QTest::addColumn<int>("storedKeyLength"); // -1: no key
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no key") << -1 << "a.blob"
                                << "keyMissing";
        // A stored key must be exactly 32 bytes: 16 is well short and 33 is one too many. The path
        // rows use 32 so that the path alone is at fault.
        QTest::newRow("short key") << 16 << "a.blob"
                                   << "invalidKey";
        QTest::newRow("long key") << 33 << "a.blob"
                                  << "invalidKey";
        QTest::newRow("path leaving the folder") << 32 << "../a.blob"
                                                 << "fileReadInvalidFileName";
        QTest::newRow("empty path") << 32 << ""
                                    << "fileReadInvalidFileName";
    }
    void keyAndPathFailuresTouchNothing()
    {
        QFETCH(int, storedKeyLength);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        ResourceFixture fixture;
        if (storedKeyLength < 0)
            fixture.keys->inner.setStoredKey(std::nullopt);
        else
            fixture.keys->inner.setStoredKey(crypto::SecureBytes(QByteArray(storedKeyLength, 'k')));
        const EncryptedClipboardResource resource(fixture.configuration);
        // Stays empty when nothing is thrown, and so matches no expected name: a write that
        // wrongly succeeds fails the row.
        QString caught;
        try {
            offGuiThread([&] { resource.writeData("bytes", path, encryptedResourceHistory); });
        } catch (const ClipboardStorageError &error) {
            caught = ClipboardStorageError::caseName(error.kind());
        } catch (const FileError &error) {
            caught = fileErrorCodeName(error.code());
        }
        QCOMPARE(caught, expected);
        // Not even the store folder may exist, so key and path have to be checked before any
        // folder is made.
        QVERIFY(!existsNoFollow(fixture.folder.path() + "/store"));
    }

    void failedWritesKeepTheEarlierFile()
    {
        ResourceFixture fixture;
        const EncryptedClipboardResource resource(fixture.configuration);
        offGuiThread([&] { resource.writeData("earlier", "a.blob", encryptedResourceHistory); });
        const QString folder = fixture.resourceFolder(encryptedResourceHistory);

        // The body fails after handing over four bytes, so a write is already under way. Its own
        // exception must reach the caller, and the partial output must not replace the earlier
        // file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, offGuiThread([&] {
                                     resource.write("a.blob", encryptedResourceHistory, [](ByteSink &sink) {
                                         sink.write("part", 4);
                                         throw std::runtime_error("body failed");
                                     });
                                 }));
        std::stop_source stop;
        // Stop is requested before the calls start, so the outcome does not depend on timing.
        // Reading honours the token as well as writing.
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, offGuiThread([&] {
                                     resource.writeData("later", "a.blob", encryptedResourceHistory, stop.get_token());
                                 }));
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, offGuiThread([&] {
                                     resource.readData("a.blob", encryptedResourceHistory, stop.get_token());
                                 }));

        QCOMPARE(namesIn(folder), QStringList{"a.blob"});
        QCOMPARE(offGuiThread([&] { return resource.readData("a.blob", encryptedResourceHistory); }),
                 QByteArray("earlier"));

        // A successful write replaces the file as a new one: a reader that opened the earlier file
        // still reads it whole.
        QFile earlier(folder + "/a.blob");
        // Must be opened before the second write, so that this handle belongs to the earlier file.
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        offGuiThread([&] { resource.writeData("later", "a.blob", encryptedResourceHistory); });
        QCOMPARE(offGuiThread([&] { return resource.readData("a.blob", encryptedResourceHistory); }),
                 QByteArray("later"));
        // Compares stored bytes, not plain ones. Had the write changed the file in place, the open
        // handle would read the new bytes and both sides would be equal.
        QVERIFY(earlier.readAll() != readFile(folder + "/a.blob"));
        QCOMPARE(namesIn(folder), QStringList{"a.blob"});
    }

    void streamsToTheOtherScopeWithOneKeyRead()
    {
        ResourceFixture fixture;
        const EncryptedClipboardResource resource(fixture.configuration);
        // 300000 bytes are four full read steps and 37856 bytes more, so the copy cannot be done
        // in a single read.
        const QByteArray bytes = encryptedResourcePatterned(300000);
        offGuiThread([&] {
            const crypto::SecureBytes key = resource.databaseKey();
            resource.writeData(key, bytes, "copy.file", encryptedResourceHistory);
            // The write runs inside the reader's callback and pulls from its source, so the source
            // is used only while the read is open. The copy is encrypted anew for the snippets, as
            // a file moved between scopes does not open.
            resource.readStream(key, "copy.file", encryptedResourceHistory, [&](ByteSource &source) {
                resource.writeCopy(key, "copy.file", encryptedResourceSnippets, source);
            });
            QCOMPARE(resource.readData(key, "copy.file", encryptedResourceSnippets), bytes);
        });
        // Reading the database key counts as a load, and the overloads that take a key must add
        // none. Four operations here share the first one.
        QCOMPARE(fixture.keys->loads.load(), 1);
    }

    void archivesThroughTheContainer()
    {
        ResourceFixture fixture;
        const EncryptedClipboardResource resource(fixture.configuration);
        QTemporaryDir source;
        // The space and the non-ASCII letter check that entry names survive the archive unchanged.
        const QString tree = source.path() + "/Fotos Ä";
        QVERIFY(QDir().mkpath(tree + "/inner"));
        QVERIFY(writeFile(tree + "/inner/a.txt", "alpha"));
        QVERIFY(writeFile(tree + "/b.bin", encryptedResourcePatterned(70000)));
        // The target is relative on purpose. After extraction it must resolve inside the copy; an
        // absolute one would still point into the source tree.
        QVERIFY(QFile::link("inner/a.txt", tree + "/link"));

        QTemporaryDir destination;
        offGuiThread([&] {
            // The archiver writes straight into the encrypted sink and the extractor reads
            // straight from the decrypted source, so the archive never needs a plain file of its
            // own in this test.
            resource.write("tree.file", encryptedResourceHistory,
                           [&](ByteSink &sink) { EncryptedClipboardResource::archiveItem(tree, sink); });
            resource.readStream("tree.file", encryptedResourceHistory, [&](ByteSource &stream) {
                EncryptedClipboardResource::extractArchive(stream, destination.path());
            });
        });
        const QString copy = destination.path() + "/Fotos Ä";
        QCOMPARE(readFile(copy + "/inner/a.txt"), QByteArray("alpha"));
        QCOMPARE(readFile(copy + "/b.bin"), encryptedResourcePatterned(70000));
        // symLinkTarget() gives an absolute path, resolved against the folder of the link, so this
        // proves the copy refers to its own a.txt.
        QCOMPARE(QFileInfo(copy + "/link").symLinkTarget(), copy + "/inner/a.txt");

        MemoryCountingSink sink;
        // A folder with content is more than one entry and is refused, while the link below is
        // accepted.
        QCOMPARE(fileErrorOf([&] { EncryptedClipboardResource::archiveSingleEntry(tree, sink); }),
                 FileErrorCode::fileReadUnknown);
        EncryptedClipboardResource::archiveSingleEntry(tree + "/link", sink);
        QVERIFY(sink.count > 0);
    }

    void scopedAccessRunsTheWork()
    {
        // The path does not exist, which shows that the work runs whether or not there is a file
        // to gain access to.
        const QUrl url = QUrl::fromLocalFile("/nonexistent");
        QCOMPARE(withSecurityScopedAccess(url, [] { return 7; }), 7);
        // The return type is spelled out because a body that only throws would otherwise be
        // deduced as void. The exception has to pass through the wrapper unchanged.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 withSecurityScopedAccess(url, []() -> int { throw std::runtime_error("x"); }));
    }

private:
    // Counts the bytes and drops them, for checks that need to know that something was written but
    // not what.
    struct MemoryCountingSink : ByteSink {
        void write(const char *, qsizetype size) override { count += size; }
        qsizetype count = 0;
    };
};

QTEST_GUILESS_MAIN(TestEncryptedClipboardResource)
#include "tst_encryptedclipboardresource.moc"
