// The resource store: which payloads stay inline and which become ".blob" files, which files are
// copied and which bookmarked, copies and resources moved to the other scope, the paths an entry
// names, removal of unused files and of a whole scope, and the scope checks of stored items.
#include "core/model/ClipboardRecord.h"
#include "core/store/ClipboardResourceStore.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"
#include "support/ResourceFixture.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTest>
#include <stdexcept>
#include <stop_token>

using namespace lumetra;
using namespace lumetra::test;

namespace {

constexpr auto history = ClipboardResourceScope::history;
constexpr auto snippets = ClipboardResourceScope::snippets;
constexpr auto disk = ClipboardStorage::disk;
constexpr auto inMemory = ClipboardStorage::inMemory;

const QString fileURLType = QStringLiteral("public.file-url");

// Makes repeatable bytes that do not simply repeat every 256: with seed 0, byte 0 is 0, byte 1 is
// 131 and byte 2 is 262 & 0xff = 6, while byte 256 is 1 because i / 251 has grown to 1. Another
// seed shifts every byte, so buffers of equal size differ and get blobs of their own.
QByteArray patterned(qsizetype size, int seed = 0)
{
    // The buffer starts uninitialised, which is fine because the loop writes every position.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251 + seed) & 0xff);
    return bytes;
}

ClipboardItem itemOf(const ClipboardRepresentation &representation, bool usesPlainText = false)
{
    return ClipboardItem({representation}, usesPlainText);
}

// The parameters follow the member order of ClipboardFileReference, since the return builds it
// from a plain braced list. What is left out stays nullopt, which the comparisons below treat as
// different from an empty value.
ClipboardFileReference referenceOf(std::optional<QUrl> url, std::optional<QByteArray> bookmark = std::nullopt,
                                   std::optional<QString> path = std::nullopt,
                                   std::optional<ClipboardResourceScope> scope = std::nullopt,
                                   std::optional<QString> filename = std::nullopt)
{
    return {std::move(url), std::move(bookmark), std::move(path), scope, std::move(filename)};
}

QByteArray fileURLBytes(const QString &path)
{
    return urlBytes(QUrl::fromLocalFile(path));
}

// What is needed to tell whether a file was written again: its inode and its modification time.
struct Stat {
    ino_t inode = 0;
    timespec modified{};
};

// Uses lstat, so a link is described itself and not its target. A path that cannot be read gives
// inode 0 and a zero time, so two missing files would compare as equal; a test must also check
// that the file exists, as equalBytesShareOneBlob does with namesIn.
Stat statOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {status.st_ino, status.st_mtim};
}

// A file replaced by a new one normally shows another inode, and one rewritten in place shows
// another time. The time is compared down to nanoseconds because both writes may fall within the
// same second.
bool sameFile(const Stat &a, const Stat &b)
{
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// Decrypts the ".file" copy `name` of `scope` and unpacks it into `destination`.
void extractCopy(const ClipboardDatabaseConfiguration &configuration, const QString &name, ClipboardResourceScope scope,
                 const QString &destination)
{
    // The archive is unpacked inside the callback, while readStream is still delivering the
    // decrypted bytes; the source is not kept beyond it. The scope must be the one the copy was
    // sealed for, or reading fails.
    offGuiThread([&] {
        EncryptedClipboardResource(configuration).readStream(name, scope, [&](ByteSource &source) {
            EncryptedClipboardResource::extractArchive(source, destination);
        });
    });
}

} // namespace

// Most tests build a ResourceFixture of their own, store items through a worker thread and then
// check two sides: the items that come back and the files in the scope's folder.
class TestClipboardResourceStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void payloadsGoInlineOrToABlob_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ClipboardResourceScope>("scope");
        QTest::addColumn<ClipboardStorage>("storage");
        // Expected outcome: true for a ".blob" file in the scope's folder, false for bytes that
        // stay in the item unchanged.
        QTest::addColumn<bool>("toBlob");

        QTest::newRow("empty") << kPlainTextType << QByteArray() << history << disk << false;
        // The limit is inclusive: 4096 bytes stay inline and one byte more goes to a file, as the
        // next row shows.
        QTest::newRow("4096 bytes") << kPlainTextType << patterned(4096) << history << disk << false;
        QTest::newRow("4097 bytes") << kPlainTextType << patterned(4097) << history << disk << true;
        QTest::newRow("4097 bytes, snippets") << kPlainTextType << patterned(4097) << snippets << disk << true;
        QTest::newRow("large image") << QStringLiteral("public.png") << patterned(5 << 20, 7) << history << disk
                                     << true;
        // The same bytes as in the row above. In memory the size does not matter, and nothing is
        // written to disk.
        QTest::newRow("large image in memory")
            << QStringLiteral("public.png") << patterned(5 << 20, 7) << history << inMemory << false;
        // A file-URL type whose bytes are no file URL follows the size rule like any other data.
        QTest::newRow("web link as file url, large")
            << fileURLType << QByteArray("https://example.com/?q=" + QByteArray(5000, 'a')) << history << disk << true;
        QTest::newRow("web link as file url, small")
            << fileURLType << QByteArray("https://example.com/") << history << disk << false;
        QTest::newRow("no url at all as file url") << fileURLType << QByteArray() << history << disk << false;
    }
    void payloadsGoInlineOrToABlob()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(ClipboardResourceScope, scope);
        QFETCH(ClipboardStorage, storage);
        QFETCH(bool, toBlob);

        ResourceFixture fixture;
        const ClipboardResourceStore store(scope, storage, fixture.configuration);
        // Other representations and both items keep their order and their plain-text flags.
        const ClipboardRepresentation small(QStringLiteral("public.html"), QByteArray("<b>x</b>"));
        const ClipboardRepresentation payload(type, bytes);
        // The tested payload stands second in the first item, and a second item follows it. A
        // store that reordered representations, dropped the flag or changed a neighbour would fail
        // the comparisons below.
        const QList<ClipboardItem> items{ClipboardItem({small, payload}, true), itemOf(small)};

        const QList<ClipboardItem> stored = offGuiThread([&] { return store.storeItems(items, std::nullopt); });

        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[1], items[1]);
        QVERIFY(stored[0].usesPlainText());
        QCOMPARE(stored[0].representations().size(), 2);
        QCOMPARE(stored[0].representations()[0], small);
        const ClipboardRepresentation &result = stored[0].representations()[1];
        QCOMPARE(result.typeIdentifier, type);
        if (!toBlob) {
            QCOMPARE(result, payload);
            // An inline payload must not even create the folder that holds the database and the
            // resources.
            QVERIFY(!existsNoFollow(QFileInfo(fixture.configuration.databasePath()).path()));
            return;
        }
        QVERIFY(result.isResource());
        QCOMPARE(result.resourceScope, std::optional(scope));
        // The name is worked out from the bytes, so the test can compute it independently and
        // compare it with both the item's path and the folder's content.
        const QString name =
            offGuiThread([&] { return EncryptedClipboardResource(fixture.configuration).blobName(bytes); });
        QCOMPARE(*result.resourcePath(), name);
        QCOMPARE(namesIn(fixture.resourceFolder(scope)), QStringList{name});
        // Resolving the stored reference has to give back the original bytes, which covers
        // encryption and decryption in one step.
        QCOMPARE(offGuiThread([&] { return resolvedData(result, fixture.configuration); }), bytes);
        QCOMPARE(store.resourcePaths(stored), QSet<QString>{name});
    }

    void equalBytesShareOneBlob()
    {
        ResourceFixture fixture;
        const ClipboardResourceStore store(history, disk, fixture.configuration);
        const QByteArray bytes = patterned(10000);
        const QList<ClipboardItem> first{itemOf({kPlainTextType, bytes})};
        // The type differs on purpose: it plays no part in the blob's name, so equal bytes lead to
        // the same file.
        const QList<ClipboardItem> second{itemOf({QStringLiteral("public.rtf"), bytes})};

        const QList<ClipboardItem> storedFirst = offGuiThread([&] { return store.storeItems(first, std::nullopt); });
        const QString folder = fixture.resourceFolder(history);
        const QString name = *storedFirst[0].representations()[0].resourcePath();
        // Taken before the second save. Equal names alone would not show whether the existing file
        // was reused or written again with the same name.
        const Stat before = statOf(folder + "/" + name);

        const QList<ClipboardItem> storedSecond = offGuiThread([&] { return store.storeItems(second, std::nullopt); });
        QCOMPARE(*storedSecond[0].representations()[0].resourcePath(), name);
        QCOMPARE(namesIn(folder), QStringList{name});
        QVERIFY(sameFile(statOf(folder + "/" + name), before)); // not written again
    }

    void readsTheKeyOncePerCall()
    {
        ResourceFixture fixture;
        const ClipboardResourceStore store(history, disk, fixture.configuration);
        // Three different seeds give three different blobs, each above the 4096-byte limit, so the
        // key is needed for each one but may be loaded just once.
        const QList<ClipboardItem> items{itemOf({kPlainTextType, patterned(5000, 1)}),
                                         itemOf({kPlainTextType, patterned(5000, 2)}),
                                         itemOf({kPlainTextType, patterned(5000, 3)})};
        offGuiThread([&] { return store.storeItems(items, std::nullopt); });
        QCOMPARE(fixture.keys->loads.load(), 1);

        // Nothing to write, nothing to ask.
        offGuiThread([&] { return store.storeItems({ClipboardItem::fromText("short")}, std::nullopt); });
        // The count is cumulative, so a value still at 1 means the second call did not ask for the
        // key: its short text stays inline.
        QCOMPARE(fixture.keys->loads.load(), 1);
    }

    // Where a copied file lies, which scope stores it and where it came from decide whether it is
    // copied into the store or bookmarked.
    void fileURLsAreCopiedOrBookmarked_data()
    {
        QTest::addColumn<QString>("where"); // below the fixture's folder
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<ClipboardResourceScope>("scope");
        QTest::addColumn<ClipboardStorage>("storage");
        // An empty string stands for an entry without a source; the test turns it into nullopt
        // before the call.
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("copied");

        const QString app = QStringLiteral("org.gnome.Nautilus.desktop");
        const QString remote = kUniversalClipboardType;
        // The first path lies outside the folder of temporary copies and the second inside it. The
        // deep subfolders show that the whole tree below that folder counts, not just its direct
        // children.
        const QString outside = QStringLiteral("Documents/report.txt");
        const QString inside = QStringLiteral("Lumetra Files-clipboard.db/SESSION/HASH/report.txt");

        QTest::newRow("outside, history") << outside << false << history << disk << app << false;
        QTest::newRow("outside, no source") << outside << false << history << disk << QString() << false;
        // A file from another device is copied only by the history on disk. The next two rows
        // change the scope and the storage in turn, and either change leads to a bookmark.
        QTest::newRow("other device, history") << outside << false << history << disk << remote << true;
        QTest::newRow("other device, snippets") << outside << false << snippets << disk << remote << false;
        QTest::newRow("other device, in memory") << outside << false << history << inMemory << remote << false;
        QTest::newRow("temporary copy, history") << inside << false << history << disk << app << true;
        // Unlike a file from another device, a temporary copy is also copied for snippets; only
        // in-memory storage leaves it bookmarked.
        QTest::newRow("temporary copy, snippets") << inside << false << snippets << disk << app << true;
        QTest::newRow("temporary folder copy")
            << QStringLiteral("Lumetra Files-clipboard.db/S/H/Photos") << true << snippets << disk << app << true;
        QTest::newRow("temporary copy, in memory") << inside << false << history << inMemory << app << false;
        // The path begins with the temporary folder's name but leads out of it, so the decision
        // must be made on the resolved path. The row after it checks the opposite direction.
        QTest::newRow("dot-dot out of the temporary folder")
            << QStringLiteral("Lumetra Files-clipboard.db/../Documents/report.txt") << false << history << disk << app
            << false;
        QTest::newRow("dot-dot into the temporary folder")
            << QStringLiteral("Documents/../Lumetra Files-clipboard.db/S/H/report.txt") << false << history << disk
            << app << true;
        // The folder is a sibling whose name merely begins with the temporary folder's name. A
        // plain comparison of text prefixes would take it for a temporary copy.
        QTest::newRow("folder with the temporary folder's name as prefix")
            << QStringLiteral("Lumetra Files-clipboard.db2/report.txt") << false << history << disk << app << false;
    }
    void fileURLsAreCopiedOrBookmarked()
    {
        QFETCH(QString, where);
        QFETCH(bool, isFolder);
        QFETCH(ClipboardResourceScope, scope);
        QFETCH(ClipboardStorage, storage);
        QFETCH(QString, source);
        QFETCH(bool, copied);

        ResourceFixture fixture;
        const ClipboardResourceStore store(scope, storage, fixture.configuration);
        const QString given = fixture.folder.path() + "/" + where;
        // The file is created at the cleaned path, so mkpath makes just the folder the path ends
        // in. The URL below still carries the path as given, dot-dot parts included, because that
        // is what the store has to judge.
        const QString path = QDir::cleanPath(given);
        if (isFolder) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(writeFile(path + "/inner.txt", "inner"));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(writeFile(path, "the report"));
        }
        const QByteArray urlBytesGiven = fileURLBytes(given);
        const QList<ClipboardItem> items{itemOf({fileURLType, urlBytesGiven})};
        // Passing an empty string would be a source with an empty name, not the absence of one.
        const std::optional<QString> sourceID = source.isEmpty() ? std::nullopt : std::optional(source);

        const QList<ClipboardItem> stored = offGuiThread([&] { return store.storeItems(items, sourceID); });

        const ClipboardRepresentation &result = stored[0].representations()[0];
        QCOMPARE(result.typeIdentifier, fileURLType);
        QVERIFY(result.isFile());
        QCOMPARE(result.resourceScope, std::nullopt);
        const ClipboardFileReference &reference = *result.file();
        // The reference keeps the URL parsed from the bytes it was given; the cleaned path shows
        // up only when the bookmark is resolved.
        QCOMPARE(reference.originalURL, urlFromBytes(urlBytesGiven));
        if (!copied) {
            QCOMPARE(reference.resourcePath, std::nullopt);
            QCOMPARE(reference.resourceScope, std::nullopt);
            QCOMPARE(reference.filename, std::nullopt);
            QVERIFY(reference.bookmarkData);
            const auto resolution = Bookmark::resolve(*reference.bookmarkData);
            QVERIFY(resolution);
            QCOMPARE(resolution->path, path);
            // Neither scope's folder may appear: a bookmarked file leaves nothing in the store,
            // and so it names no resource path either.
            QVERIFY(!existsNoFollow(fixture.resourceFolder(history)));
            QVERIFY(!existsNoFollow(fixture.resourceFolder(snippets)));
            QVERIFY(store.resourcePaths(stored).isEmpty());
            return;
        }
        QCOMPARE(reference.bookmarkData, std::nullopt);
        QCOMPARE(reference.resourceScope, std::optional(scope));
        QCOMPARE(reference.filename, std::optional(QFileInfo(path).fileName()));
        QVERIFY(reference.resourcePath);
        // A copy is named by an upper-case UUID with the ending ".file", unlike a blob, whose name
        // follows from its bytes. The original name is therefore kept in `filename`.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.file$")
                    .match(*reference.resourcePath)
                    .hasMatch());
        QCOMPARE(namesIn(fixture.resourceFolder(scope)), QStringList{*reference.resourcePath});
        QCOMPARE(store.resourcePaths(stored), QSet<QString>{*reference.resourcePath});

        QTemporaryDir extracted;
        extractCopy(fixture.configuration, *reference.resourcePath, scope, extracted.path());
        const QString name = QFileInfo(path).fileName();
        // The archive must hold one top-level entry under the original name. For a folder the file
        // inside it is read as well, which shows that its content was packed and not just the
        // folder itself.
        QCOMPARE(namesIn(extracted.path()), QStringList{name});
        if (isFolder)
            QCOMPARE(readFile(extracted.path() + "/" + name + "/inner.txt"), QByteArray("inner"));
        else
            QCOMPARE(readFile(extracted.path() + "/" + name), QByteArray("the report"));
    }

    void aFileThatCannotBeBookmarkedKeepsItsURL()
    {
        ResourceFixture fixture;
        const ClipboardResourceStore store(history, disk, fixture.configuration);
        // The file is never created, so no bookmark can be made. The call still succeeds, and the
        // reference keeps the URL with its other members empty.
        const QString missing = fixture.folder.path() + "/gone.txt";
        const QList<ClipboardItem> stored = offGuiThread([&] {
            return store.storeItems({itemOf({fileURLType, fileURLBytes(missing)})}, std::nullopt);
        });
        const ClipboardFileReference &reference = *stored[0].representations()[0].file();
        QCOMPARE(reference, referenceOf(QUrl::fromLocalFile(missing)));
    }

    // An entry of one collection saved into the other: its copy and its blob get files of the new
    // scope, sealed for that scope, and the old files stay for the old scope's own clean-up.
    void movingToTheOtherScopeReEncrypts()
    {
        ResourceFixture fixture;
        const ClipboardResourceStore historyStore(history, disk, fixture.configuration);
        const ClipboardResourceStore snippetStore(snippets, disk, fixture.configuration);
        // Placed among the temporary files so that the history copies it, not bookmarks it.
        // Together with the 6000-byte text this gives one ".file" and one ".blob" to move.
        const QString temporary = fixture.temporaryFiles() + "/S/H/notes.txt";
        QVERIFY(QDir().mkpath(QFileInfo(temporary).path()));
        QVERIFY(writeFile(temporary, "notes"));
        const QByteArray large = patterned(6000);
        const QList<ClipboardItem> items{itemOf({fileURLType, fileURLBytes(temporary)}),
                                         itemOf({kPlainTextType, large})};
        const QList<ClipboardItem> inHistory =
            offGuiThread([&] { return historyStore.storeItems(items, std::nullopt); });
        // Taken by value, since it serves below as the starting point for the expected reference.
        const ClipboardFileReference historyCopy = *inHistory[0].representations()[0].file();
        const QString copyName = *historyCopy.resourcePath;
        const QString blobName = *inHistory[1].representations()[0].resourcePath();

        // The input is what the history store returned, so its items name history files instead of
        // holding the bytes. The snippets store has to read those files to seal them again.
        const QList<ClipboardItem> inSnippets =
            offGuiThread([&] { return snippetStore.storeItems(inHistory, std::nullopt); });

        const ClipboardRepresentation &movedCopy = inSnippets[0].representations()[0];
        QCOMPARE(movedCopy.typeIdentifier, fileURLType);
        QCOMPARE(movedCopy.resourceScope, std::nullopt);
        ClipboardFileReference expected = historyCopy;
        // The scope is the one member that changes. The copy keeps its name, original URL and
        // filename.
        expected.resourceScope = snippets;
        QCOMPARE(*movedCopy.file(), expected);
        const ClipboardRepresentation &movedBlob = inSnippets[1].representations()[0];
        // The blob keeps its name in the new scope too, since its bytes are the same.
        QCOMPARE(movedBlob,
                 ClipboardRepresentation(kPlainTextType, ClipboardRepresentation::Resource{blobName}, snippets));
        QCOMPARE(snippetStore.resourcePaths(inSnippets), (QSet<QString>{copyName, blobName}));
        // No moved item still points into the history, so its own clean-up no longer sees these
        // items as users of the old files.
        QVERIFY(historyStore.resourcePaths(inSnippets).isEmpty());

        const QString historyFolder = fixture.resourceFolder(history);
        const QString snippetFolder = fixture.resourceFolder(snippets);
        QStringList both{copyName, blobName};
        // Sorted to match the list from namesIn; which of the two names comes first depends on
        // their random or derived characters.
        both.sort();
        QCOMPARE(namesIn(historyFolder), both);
        QCOMPARE(namesIn(snippetFolder), both);
        const EncryptedClipboardResource resource(fixture.configuration);
        for (const QString &name : {copyName, blobName}) {
            QVERIFY(existsNoFollow(historyFolder + "/" + name)); // the old file stays
            // The names are equal but the stored bytes must differ, while the decrypted content
            // read through each scope must be the same. A plain file copy would pass the second
            // check and fail this one on the first.
            QVERIFY(readFile(historyFolder + "/" + name) != readFile(snippetFolder + "/" + name));
            QCOMPARE(offGuiThread([&] { return resource.readData(name, snippets); }),
                     offGuiThread([&] { return resource.readData(name, history); }));
        }
        QCOMPARE(offGuiThread([&] { return resource.readData(blobName, snippets); }), large);

        // The history's file does not open under the snippets' name: the bytes had to be sealed again.
        QVERIFY(writeFile(snippetFolder + "/" + copyName, readFile(historyFolder + "/" + copyName)));
        QCOMPARE(fileErrorOf([&] { offGuiThread([&] { return resource.readData(copyName, snippets); }); }),
                 std::optional(FileErrorCode::fileReadCorruptFile));
    }

    void fileReferences_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<ClipboardStorage>("storage");
        QTest::addColumn<QString>("expected"); // "unchanged", "copied" or an error code name

        QTest::newRow("copy of this scope") << "own copy" << disk << "unchanged";
        // A copy that names no scope is refused, and the next row expects the same in memory: this
        // check does not depend on the storage.
        QTest::newRow("copy without scope") << "copy without scope" << disk << "coderInvalidValue";
        QTest::newRow("copy without scope, in memory") << "copy without scope" << inMemory << "coderInvalidValue";
        // In-memory storage takes over the foreign reference as it is, without looking for the
        // file. On disk the same reference has to be read, which fails in the next row because no
        // such file exists.
        QTest::newRow("copy of the other scope, in memory") << "other copy" << inMemory << "unchanged";
        QTest::newRow("copy of the other scope, its file gone") << "other copy, gone" << disk << "fileReadNoSuchFile";
        QTest::newRow("bookmark of a file outside") << "bookmark outside" << disk << "unchanged";
        // A bookmark is resolved to see where it leads. One that leads to a temporary copy is
        // turned into a stored copy, while one to a file elsewhere stays as it is.
        QTest::newRow("bookmark of a temporary copy") << "bookmark inside" << disk << "copied";
        QTest::newRow("bookmark of a temporary copy, in memory") << "bookmark inside" << inMemory << "unchanged";
        QTest::newRow("url only of a temporary copy") << "url inside" << disk << "copied";
    }
    void fileReferences()
    {
        QFETCH(QString, kind);
        QFETCH(ClipboardStorage, storage);
        QFETCH(QString, expected);

        ResourceFixture fixture;
        const ClipboardResourceStore store(history, storage, fixture.configuration);
        const QString outside = fixture.folder.path() + "/Documents/a.txt";
        const QString inside = fixture.temporaryFiles() + "/S/H/a.txt";
        for (const QString &path : {outside, inside}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(writeFile(path, "a"));
        }
        ClipboardFileReference reference;
        // A path that matches neither file made above. In the copied bookmark case it shows that
        // the file is found through the bookmark while the original URL is carried over untouched.
        reference.originalURL = QUrl::fromLocalFile("/home/someone/a.txt");
        if (kind == "own copy" || kind == "copy without scope" || kind.startsWith("other copy")) {
            // No file of this name is ever written. The row "own copy" therefore also shows that a
            // reference of the store's own scope is accepted without opening its file.
            reference.resourcePath = QStringLiteral("00000000-0000-0000-0000-000000000000.file");
            reference.filename = QStringLiteral("a.txt");
            if (kind == "own copy")
                reference.resourceScope = history;
            else if (kind != "copy without scope")
                reference.resourceScope = snippets;
        } else if (kind == "bookmark outside") {
            reference.bookmarkData = Bookmark::create(outside);
        } else if (kind == "bookmark inside") {
            reference.bookmarkData = Bookmark::create(inside);
        } else {
            reference.originalURL = QUrl::fromLocalFile(inside);
        }
        const ClipboardRepresentation representation(fileURLType, reference);

        std::optional<ClipboardRepresentation> result;
        // `result` is assigned inside the callback and stays empty when storeItems throws, so each
        // branch checks `error` before it reads the result.
        const auto error = fileErrorOf([&] {
            result = offGuiThread([&] { return store.storeItems({itemOf(representation)}, std::nullopt); })[0]
                         .representations()[0];
        });
        if (expected == "unchanged") {
            QCOMPARE(error, std::nullopt);
            QCOMPARE(*result, representation);
        } else if (expected == "copied") {
            QCOMPARE(error, std::nullopt);
            const ClipboardFileReference &copy = *result->file();
            QCOMPARE(copy.originalURL, reference.originalURL);
            // The bookmark is dropped once the store holds its own copy, so the reference has a
            // single source for the content.
            QCOMPARE(copy.bookmarkData, std::nullopt);
            QCOMPARE(copy.resourceScope, std::optional(history));
            QCOMPARE(copy.filename, std::optional(QStringLiteral("a.txt")));
            QVERIFY(copy.resourcePath && copy.resourcePath->endsWith(".file"));
            QCOMPARE(namesIn(fixture.resourceFolder(history)), QStringList{*copy.resourcePath});
        } else {
            QVERIFY(error);
            QCOMPARE(fileErrorCodeName(*error), expected);
        }
        // The public single-representation form agrees.
        if (expected == "unchanged")
            QCOMPARE(offGuiThread([&] { return store.storeFileReference(representation); }), representation);
    }

    void resourcesOfTheOtherScopeAndTheirErrors()
    {
        ResourceFixture fixture;
        const ClipboardResourceStore store(snippets, disk, fixture.configuration);
        const ClipboardResourceStore memoryStore(snippets, inMemory, fixture.configuration);
        // No "gone.blob" exists in either scope. Whether the call fails therefore shows whether
        // the store tried to read the file.
        const ClipboardRepresentation missing(kPlainTextType, ClipboardRepresentation::Resource{"gone.blob"}, history);
        const ClipboardRepresentation own(kPlainTextType, ClipboardRepresentation::Resource{"gone.blob"}, snippets);
        const ClipboardRepresentation unscoped(kPlainTextType, ClipboardRepresentation::Resource{"x.blob"});

        // Stores one representation through a worker thread. The target is a parameter so that the
        // disk store and the in-memory store go through the same call.
        auto store1 = [](const ClipboardResourceStore &target, const ClipboardRepresentation &representation) {
            return offGuiThread([&] { return target.storeItems({itemOf(representation)}, std::nullopt); });
        };
        QCOMPARE(fileErrorOf([&] { store1(store, missing); }), std::optional(FileErrorCode::fileReadNoSuchFile));
        // A resource without a scope is an invalid value, not a missing file, and the in-memory
        // store refuses it as well.
        QCOMPARE(fileErrorOf([&] { store1(store, unscoped); }), std::optional(FileErrorCode::coderInvalidValue));
        QCOMPARE(fileErrorOf([&] { store1(memoryStore, unscoped); }), std::optional(FileErrorCode::coderInvalidValue));
        // Files of this scope, and anything in memory, are not read.
        QCOMPARE(store1(store, own), QList<ClipboardItem>{itemOf(own)});
        QCOMPARE(store1(memoryStore, missing), QList<ClipboardItem>{itemOf(missing)});

        // Earlier representations' files stay when a later one fails.
        const QByteArray large = patterned(5000);
        // The 5000-byte text comes first and is written as a blob before the missing resource
        // fails the call. Nothing is rolled back, so one file is left, as the check below expects.
        QCOMPARE(fileErrorOf([&] {
                     offGuiThread([&] {
                         const ClipboardRepresentation missingRtf(
                             QStringLiteral("public.rtf"), ClipboardRepresentation::Resource{"gone.blob"}, history);
                         return store.storeItems({ClipboardItem({{kPlainTextType, large}, missingRtf}, false)},
                                                 std::nullopt);
                     });
                 }),
                 std::optional(FileErrorCode::fileReadNoSuchFile));
        QCOMPARE(namesIn(fixture.resourceFolder(snippets)).size(), 1);

        std::stop_source stop;
        // The stop is requested before the call begins. Even an item that needs no file must then
        // end in OperationCancelled.
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, offGuiThread([&] {
                                     return store.storeItems({ClipboardItem::fromText("x")}, std::nullopt,
                                                             stop.get_token());
                                 }));
        // Called directly on the test's own thread, without offGuiThread, which the store refuses
        // with a logic_error. An empty list, in the next line, returns at once even here.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store.storeItems({ClipboardItem::fromText("x")}, std::nullopt));
        QCOMPARE(store.storeItems({}, std::nullopt), QList<ClipboardItem>{});
    }

    void resourcePathsOfItems()
    {
        ResourceFixture fixture;
        const ClipboardResourceStore store(history, disk, fixture.configuration);
        const ClipboardFileReference ownCopy = referenceOf(QUrl::fromLocalFile("/a"), std::nullopt,
                                                           QStringLiteral("c.file"), history, QStringLiteral("a"));
        const ClipboardFileReference otherCopy = referenceOf(QUrl::fromLocalFile("/b"), std::nullopt,
                                                             QStringLiteral("d.file"), snippets, QStringLiteral("b"));
        const ClipboardFileReference bookmark = referenceOf(QUrl::fromLocalFile("/e"), QByteArray("bookmark"));
        // The list mixes inline data, resources of both scopes, copies of both scopes and a
        // bookmark. "a.blob" appears in two items but once in the result, as the paths form a set.
        const QList<ClipboardItem> items{
            ClipboardItem({{kPlainTextType, QByteArray("inline")},
                           {QStringLiteral("public.rtf"), ClipboardRepresentation::Resource{"a.blob"}, history},
                           {QStringLiteral("public.html"), ClipboardRepresentation::Resource{"b.blob"}, snippets}},
                          false),
            ClipboardItem({{fileURLType, ownCopy}}, false),
            ClipboardItem({{fileURLType, otherCopy}}, false),
            ClipboardItem({{fileURLType, bookmark}}, false),
            ClipboardItem({{QStringLiteral("public.png"), ClipboardRepresentation::Resource{"a.blob"}, history}},
                          false),
        };
        // Each store reports the paths of its own scope: a.blob and c.file for the history, b.blob
        // and d.file for the snippets. Inline data and the bookmark add nothing to either.
        QCOMPARE(store.resourcePaths(items), (QSet<QString>{"a.blob", "c.file"}));
        QCOMPARE(ClipboardResourceStore(snippets, disk, fixture.configuration).resourcePaths(items),
                 (QSet<QString>{"b.blob", "d.file"}));
        QVERIFY(store.resourcePaths({ClipboardItem::fromText("only inline")}).isEmpty());
    }

    void removeUnusedKeepsReferencedFiles()
    {
        ResourceFixture fixture;
        const QString folder = fixture.resourceFolder(history);
        const QString otherFolder = fixture.resourceFolder(snippets);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(otherFolder));
        for (const char *name : {"a.blob", "b.blob", "kept.file"})
            QVERIFY(writeFile(folder + "/" + QLatin1String(name), "x"));
        // The same name as in the history folder, to show that removal stays within the store's
        // own scope.
        QVERIFY(writeFile(otherFolder + "/a.blob", "x"));

        // In memory nothing is touched.
        offGuiThread(
            [&] { ClipboardResourceStore(history, inMemory, fixture.configuration).removeUnused({"a.blob"}, {}); });
        QCOMPARE(namesIn(folder), (QStringList{"a.blob", "b.blob", "kept.file"}));

        const ClipboardResourceStore store(history, disk, fixture.configuration);
        // "gone.blob" has no file any more: skipped without error.
        offGuiThread([&] { store.removeUnused({"a.blob", "b.blob", "gone.blob"}, {"b.blob", "unrelated.blob"}); });
        // The candidates are the first argument, and those also in the second are spared: a.blob,
        // b.blob and gone.blob less b.blob leaves a.blob and gone.blob. "kept.file" is not a
        // candidate, so it stays although nothing refers to it.
        QCOMPARE(namesIn(folder), (QStringList{"b.blob", "kept.file"}));
        QCOMPARE(namesIn(otherFolder), QStringList{"a.blob"});

        // Everything referenced: nothing goes.
        offGuiThread([&] { store.removeUnused({"b.blob"}, {"b.blob"}); });
        QCOMPARE(namesIn(folder), (QStringList{"b.blob", "kept.file"}));

        // A path that leaves the folder is refused and removes nothing.
        QVERIFY(writeFile(fixture.folder.path() + "/store/outside.blob", "x"));
        QCOMPARE(fileErrorOf([&] { offGuiThread([&] { store.removeUnused({"../outside.blob"}, {}); }); }),
                 std::optional(FileErrorCode::fileReadInvalidFileName));
        QVERIFY(existsNoFollow(fixture.folder.path() + "/store/outside.blob"));

        // A link in the folder goes, its target stays.
        QVERIFY(QFile::link(fixture.folder.path() + "/store/outside.blob", folder + "/link.blob"));
        offGuiThread([&] { store.removeUnused({"link.blob"}, {}); });
        // Checked without following links: an ordinary existence test on a link looks at the
        // target and would not tell whether the link itself is gone.
        QVERIFY(!existsNoFollow(folder + "/link.blob"));
        QVERIFY(existsNoFollow(fixture.folder.path() + "/store/outside.blob"));

        // The same thread rule as for storeItems: a direct call from the test's thread is a
        // logic_error.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store.removeUnused({"b.blob"}, {}));
    }

    void removeAllRemovesTheScopesFolder()
    {
        ResourceFixture fixture;
        const QString folder = fixture.resourceFolder(history);
        const QString otherFolder = fixture.resourceFolder(snippets);
        QVERIFY(QDir().mkpath(folder + "/extracted"));
        QVERIFY(writeFile(folder + "/a.blob", "x"));
        QVERIFY(writeFile(folder + "/extracted/b", "x"));
        // Takes away write permission from a folder that still holds a file. Its content cannot
        // ordinarily be deleted like that, so removeAll has to cope with a read-only subfolder.
        QVERIFY(QFile::setPermissions(folder + "/extracted", QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(otherFolder));
        QVERIFY(writeFile(otherFolder + "/a.blob", "x"));

        offGuiThread([&] { ClipboardResourceStore(history, inMemory, fixture.configuration).removeAll(); });
        QVERIFY(existsNoFollow(folder + "/a.blob"));

        const ClipboardResourceStore store(history, disk, fixture.configuration);
        // The call on the test's thread throws; the next one, on a worker thread, does the
        // removal. After it the other scope's folder must still hold its file.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store.removeAll());
        offGuiThread([&] { store.removeAll(); });
        QVERIFY(!existsNoFollow(folder));
        QCOMPARE(namesIn(otherFolder), QStringList{"a.blob"});
        offGuiThread([&] { store.removeAll(); }); // nothing left: no error

        // The next write makes the folder again.
        offGuiThread([&] { return store.storeItems({itemOf({kPlainTextType, patterned(5000)})}, std::nullopt); });
        // The 5000 bytes are above the inline limit, so a blob has to be written, and one file in
        // the folder shows that the removed folder was created again.
        QCOMPARE(namesIn(folder).size(), 1);
    }

    void scopeChecks_data()
    {
        // Up to three words separated by spaces: the sort of representation, its scope and its
        // path. The test splits them, so a path here must not contain a space.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("passes");

        QTest::newRow("inline bytes") << "data" << true;
        QTest::newRow("resource of the scope") << "resource snippets a.blob" << true;
        // A path may lead into a subfolder as long as it stays below the scope's folder.
        QTest::newRow("resource in a subfolder") << "resource snippets sub/a.blob" << true;
        QTest::newRow("resource of the other scope") << "resource history a.blob" << false;
        QTest::newRow("resource without scope") << "resource none a.blob" << false;
        QTest::newRow("resource leaving the folder") << "resource snippets ../Files/a.blob" << false;
        // Here "sub/.." returns to the scope's folder and the second ".." leaves it, so a check of
        // the path's beginning alone would not be enough.
        QTest::newRow("resource dot-dot inside") << "resource snippets sub/../../a.blob" << false;
        QTest::newRow("resource absolute") << "resource snippets /etc/passwd" << false;
        // The space at the end matters: splitting then gives an empty third part, which is the
        // empty path under test.
        QTest::newRow("resource empty") << "resource snippets " << false;
        // A reference with no stored copy has no resource path to check, so the missing scope is
        // accepted, unlike in the row "copy without scope".
        QTest::newRow("bookmark without copy") << "bookmark" << true;
        QTest::newRow("copy of the scope") << "copy snippets c.file" << true;
        QTest::newRow("copy of the other scope") << "copy history c.file" << false;
        QTest::newRow("copy without scope") << "copy none c.file" << false;
        QTest::newRow("copy leaving the folder") << "copy snippets ../../clipboard.db" << false;
        // A single dot names the scope's folder itself, not a file in it, and is refused.
        QTest::newRow("copy named dot") << "copy snippets ." << false;
    }
    void scopeChecks()
    {
        QFETCH(QString, kind);
        QFETCH(bool, passes);

        ResourceFixture fixture;
        const QStringList parts = kind.split(' ');
        // value() returns an empty string when the part is missing, so short kinds such as "data"
        // and "bookmark" need no special case here.
        const QString path = parts.value(2);
        const std::optional<ClipboardResourceScope> scope = clipboardResourceScopeFromRaw(parts.value(1));
        // Held in an optional because each branch constructs the representation from different
        // arguments; one of the four always fills it before it is read below.
        std::optional<ClipboardRepresentation> representation;
        if (parts[0] == "data") {
            representation.emplace(kPlainTextType, QByteArray("text"));
        } else if (parts[0] == "resource") {
            representation.emplace(kPlainTextType, ClipboardRepresentation::Resource{path}, scope);
        } else if (parts[0] == "bookmark") {
            representation.emplace(fileURLType, referenceOf(QUrl::fromLocalFile("/x"), QByteArray("b")));
        } else {
            representation.emplace(
                fileURLType, referenceOf(QUrl::fromLocalFile("/x"), std::nullopt, path, scope, QStringLiteral("x")));
        }
        // The second item makes sure the check looks past the first one.
        const QList<ClipboardItem> items{ClipboardItem::fromText("first"), itemOf(*representation)};
        const ClipboardResourceStore store(snippets, disk, fixture.configuration);
        // Called without offGuiThread: this check looks at the items' scopes and paths and runs on
        // the test's thread, unlike storing and removing.
        const auto error = fileErrorOf([&] { store.validateResourceScopes(items, snippets); });
        // Each refused row gives the same error code, whether the scope is wrong, missing or the
        // path leaves the folder.
        QCOMPARE(error, passes ? std::nullopt : std::optional(FileErrorCode::coderInvalidValue));
    }
};

// Provides a main function with a QCoreApplication, which is enough because these tests show no
// windows. The moc output is included after it for the Q_OBJECT class defined above.
QTEST_GUILESS_MAIN(TestClipboardResourceStore)
#include "tst_clipboardresourcestore.moc"
