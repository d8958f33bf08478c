// Output preparation: Reveal text, prepared files for previews, files for sharing, typing text,
// linked-file status and digest pairs, over a store configuration in a throwaway folder.
#include "core/history/ClipboardOutputPreparation.h"
#include "core/store/ClipboardPreparedFile.h"
#include "core/store/PreparedFileCache.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/Bookmark.h"
#include "platform/richtext/RichText.h"
#include "platform/support/Errors.h"
#include "support/ResourceFixture.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

using namespace lumetra;
using test::pngBytes;

namespace {

// Exercises ClipboardOutputPreparation with Qt Test: small builders make items, previews, file
// references and entries, and the slots pass them to one output object and compare the results.
// Most calls run through the offGuiThread or onWorkerWithEvents helpers, and a few failing calls
// are made directly on the test thread. The fixture's folder and the file cache live as long as
// the test object, so files and prepared copies from one slot can still exist in the next. In
// expectations, this marker stands for an empty optional, which keeps "no text" apart from an
// empty string.
const QString none = QStringLiteral("<none>");

// Flat RTFD of `before`, an image, and a paragraph break.
QByteArray rtfdWithImage(const QString &before)
{
    QTextDocument document;
    // The resource URL and the image format's name must both be "p", because the document finds
    // the image bytes through that name.
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")), pngBytes(2, 2, Qt::red));
    QTextCursor cursor(&document);
    cursor.insertText(before);
    QTextImageFormat image;
    image.setName(QStringLiteral("p"));
    cursor.insertImage(image);
    // This break is the source of the trailing newline in the expected texts: inserting "word"
    // here later reads back as "word\n".
    cursor.insertBlock();
    return richtext::writeDocument(document, richtext::DocumentType::rtfd);
}

// The result of make is dereferenced unchecked, so pass only bytes that it accepts as rich text.
ClipboardItemPreview richPreview(const QByteArray &rtfd)
{
    return ClipboardItemPreview::richText(*ClipboardRichTextPreview::make(rtfd, ClipboardPreviewKind::rtfd));
}

// Bytes and kind are passed on independently, which lets a test label the same PNG bytes as png
// and then as tiff.
ClipboardItemPreview dataPreview(const QByteArray &bytes, ClipboardPreviewKind kind)
{
    return ClipboardItemPreview::data(*ClipboardDataPreview::make(bytes, kind));
}

// Call this while the file still exists, since the bookmark is made immediately. Tests that need a
// stale bookmark rename or delete the file afterwards.
ClipboardFileReference linkedFile(const QString &path, bool withBookmark = true)
{
    ClipboardFileReference reference;
    reference.originalURL = QUrl::fromLocalFile(path);
    if (withBookmark)
        reference.bookmarkData = Bookmark::create(path);
    reference.filename = QFileInfo(path).fileName();
    return reference;
}

// Sets neither a location nor a bookmark, so the file can be found only through the resource name
// and the folder of its scope. Without a scope there is no folder to look in.
ClipboardFileReference storedCopy(const QString &name, std::optional<ClipboardResourceScope> scope)
{
    ClipboardFileReference reference;
    reference.resourcePath = name;
    reference.resourceScope = scope;
    return reference;
}

ClipboardItem fileItem(const ClipboardFileReference &reference)
{
    return ClipboardItem({ClipboardRepresentation(QStringLiteral("public.file-url"), reference)}, false);
}

// Each call makes a new UUID, so two entries built from the same items still have different
// identities. Both timestamps take the same instant.
ClipboardEntry entryOf(const QList<ClipboardItem> &items)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return ClipboardEntry{ClipboardRecord{QUuid::createUuid(), QStringLiteral("t"), ClipboardContext{}, now, now, 0,
                                          ClipboardPreviewKind::unknown, false},
                          items};
}

// Items and previews are not checked against each other, so a row may pass items with an empty
// preview list.
ClipboardEntryDetails detailsOf(const QList<ClipboardItem> &items, const QList<ClipboardItemPreview> &previews)
{
    const ClipboardEntry entry = entryOf(items);
    return ClipboardEntryDetails(ClipboardItemRecord::history(entry.record), items, ClipboardPreview{previews, {}},
                                 std::nullopt);
}

} // namespace

class TestClipboardOutputPreparation : public QObject {
    Q_OBJECT

private:
    // Declaration order matters for these three members: output is built from the fixture's
    // configuration and the cache, so both must come before it. Destruction runs the other way,
    // with output going first.
    test::ResourceFixture fixture;
    std::shared_ptr<PreparedFileCache> cache = PreparedFileCache::create();
    ClipboardOutputPreparation output{fixture.configuration, cache};

    QString makeFile(const QString &name, const QByteArray &bytes = "content")
    {
        const QString path = fixture.folder.filePath(name);
        // The folder is shared by all slots, so a file of the same name may be left over. The
        // result is ignored because having nothing to remove is fine.
        QFile::remove(path);
        // QVERIFY returns without a value and so cannot be used in a function that returns a path;
        // qFatal ends the run instead.
        if (!test::writeFile(path, bytes))
            qFatal("cannot write a test file");
        return path;
    }

private Q_SLOTS:
    void revealText_data()
    {
        QTest::addColumn<ClipboardItem>("item");
        QTest::addColumn<ClipboardItemPreview>("preview");
        QTest::addColumn<QString>("expected");

        const QByteArray html = "<p>Hello <b>world</b></p><p>again</p>";
        const QByteArray png = pngBytes(2, 2, Qt::green);
        const QByteArray onlyImage = rtfdWithImage(QString());
        const QByteArray wordAndImage = rtfdWithImage(QStringLiteral("word"));
        // Whitespace counts as text: three spaces come back as three spaces, neither trimmed nor
        // treated as nothing.
        QTest::newRow("plain spaces") << ClipboardItem::fromText(QStringLiteral("   "))
                                      << ClipboardItemPreview::plainText(QStringLiteral("   ")) << "   ";
        // The document still holds a paragraph break, yet the expected result is no text rather
        // than "\n". In the next row, a single word is enough for the text to be returned with its
        // break, and the image leaves no character in it.
        QTest::newRow("rich text of only an image")
            << ClipboardItem({{kFlatRtfdType, onlyImage}}, false) << richPreview(onlyImage) << none;
        QTest::newRow("rich text with a word")
            << ClipboardItem({{kFlatRtfdType, wordAndImage}}, false) << richPreview(wordAndImage) << "word\n";
        // The two paragraphs are joined by one newline, the bold markup vanishes and no newline
        // follows the last paragraph.
        QTest::newRow("html document") << ClipboardItem({{kHtmlType, html}}, false)
                                       << dataPreview(html, ClipboardPreviewKind::html) << "Hello world\nagain";
        QTest::newRow("png") << ClipboardItem({{QStringLiteral("public.png"), png}}, false)
                             << dataPreview(png, ClipboardPreviewKind::png) << none;
        // The item's bytes are readable characters, but a link preview still gives no text to
        // reveal.
        QTest::newRow("link") << ClipboardItem({{QStringLiteral("public.url"), "https://example.org"}}, false)
                              << ClipboardItemPreview::url(QUrl(QStringLiteral("https://example.org"))) << none;
        QTest::newRow("file") << ClipboardItem() << ClipboardItemPreview::file({QUrl::fromLocalFile("/etc/hosts"), {}})
                              << none;
        QTest::newRow("unavailable") << ClipboardItem() << ClipboardItemPreview::unavailable() << none;
    }

    void revealText()
    {
        QFETCH(ClipboardItem, item);
        QFETCH(ClipboardItemPreview, preview);
        QFETCH(QString, expected);
        const std::optional<QString> text = test::onWorkerWithEvents([&] { return output.revealText(item, preview); });
        // A returned empty string would fail the rows that expect the marker, since only an empty
        // optional is replaced by it.
        QCOMPARE(text.value_or(none), expected);
    }

    void preparedFilesOfBytesAreShared()
    {
        const QByteArray rtfd = rtfdWithImage(QStringLiteral("x"));
        const QByteArray png = pngBytes(2, 2, Qt::blue);
        // Both results are held at once, and each call builds its own preview. Equal URLs
        // therefore show that sharing depends on the content and not on the preview object.
        auto first = test::offGuiThread([&] { return output.preparedFile(richPreview(rtfd)); });
        auto second = test::offGuiThread([&] { return output.preparedFile(richPreview(rtfd)); });
        QCOMPARE(second->url(), first->url());
        QVERIFY(first->directory());
        QCOMPARE(test::readFile(first->url().toLocalFile()), rtfd);
        // Owner may read and write; group and others have no access.
        QCOMPARE(test::modeOf(first->url().toLocalFile()), 0600);
        QCOMPARE(QFileInfo(first->url().toLocalFile()).fileName(),
                 ClipboardRichTextPreview::make(rtfd, ClipboardPreviewKind::rtfd)->fileItem.filename);
        QVERIFY(first->url().toLocalFile().startsWith(fixture.temporaryFiles()));

        // Other bytes, or the same bytes under another name, give other files.
        auto otherBytes =
            test::offGuiThread([&] { return output.preparedFile(dataPreview(png, ClipboardPreviewKind::png)); });
        // Only the kind changes here. The bytes stay PNG, as the read below confirms, so the
        // different URL comes from the file name alone.
        auto otherName =
            test::offGuiThread([&] { return output.preparedFile(dataPreview(png, ClipboardPreviewKind::tiff)); });
        QVERIFY(otherBytes->url() != first->url());
        QVERIFY(otherName->url() != otherBytes->url());
        QCOMPARE(test::readFile(otherName->url().toLocalFile()), png);

        const PreviewFile file(png, QStringLiteral("png"));
        // The identifier joins "data:", the 64 hex digits of the SHA-256, ":" and the file name.
        // Changing either the bytes or the name therefore changes it.
        QCOMPARE(ClipboardOutputPreparation::dataIdentifier(file),
                 QStringLiteral("data:") + crypto::hex(crypto::sha256(png)) + QStringLiteral(":") + file.filename);
    }

    void preparedFilesOfFilesAndLinks()
    {
        const QString path = makeFile(QStringLiteral("used in place.txt"));
        auto inPlace = test::offGuiThread([&] {
            return output.preparedFile(ClipboardItemPreview::file({QUrl::fromLocalFile(path), {}}));
        });
        QCOMPARE(inPlace->url(), QUrl::fromLocalFile(path));
        // A file used where it lies has no prepared directory, unlike the files written from bytes
        // in the previous test.
        QVERIFY(!inPlace->directory());
        auto linked = test::offGuiThread([&] {
            return output.preparedFile(ClipboardItemPreview::file({QUrl::fromLocalFile(path), linkedFile(path)}));
        });
        QCOMPARE(linked->url(), QUrl::fromLocalFile(path));
        const QUrl web(QStringLiteral("https://example.org/a"));
        QCOMPARE(test::offGuiThread([&] { return output.preparedFile(ClipboardItemPreview::url(web)); })->url(), web);

        // Neither preview has a file or link to hand out, so the call must throw, and the
        // exception has to travel back from the worker for fileErrorOf to see its code.
        for (const ClipboardItemPreview &preview :
             {ClipboardItemPreview::plainText(QStringLiteral("x")), ClipboardItemPreview::unavailable()}) {
            QCOMPARE(test::fileErrorOf([&] { test::offGuiThread([&] { return output.preparedFile(preview); }); }),
                     FileErrorCode::fileReadUnsupportedScheme);
        }
        std::stop_source stop;
        // The stop is requested before the call, so even a link, which otherwise comes back
        // unchanged, ends in OperationCancelled.
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 output.preparedFile(ClipboardItemPreview::url(web), stop.get_token()));
    }

    void sharingUsesCopies()
    {
        const QString original = makeFile(QStringLiteral("report.txt"), "the report");
        // A bookmark of a file that is gone no longer resolves: the original location is shared.
        const QString gone = makeFile(QStringLiteral("gone.txt"));
        // The order matters: the bookmark is made while gone.txt exists, then the file is deleted,
        // and only then is the location pointed at report.txt. The bookmark and the location thus
        // name different files, and the result shows which one was used.
        ClipboardFileReference reference = linkedFile(gone);
        QFile::remove(gone);
        reference.originalURL = QUrl::fromLocalFile(original);

        // Both previews must end at report.txt: the first falls back from its dead bookmark to the
        // reference's location, the second has no reference and uses its own URL.
        const QList<ClipboardItemPreview> previews{
            ClipboardItemPreview::file({QUrl::fromLocalFile(gone), reference}),
            ClipboardItemPreview::file({QUrl::fromLocalFile(original), std::nullopt})};
        for (const ClipboardItemPreview &preview : previews) {
            const QUrl shared = test::offGuiThread([&] { return output.shareableFileURL(preview); });
            QVERIFY(shared != QUrl::fromLocalFile(original));
            QVERIFY(shared.toLocalFile().startsWith(fixture.temporaryFiles()));
            // The copy keeps the original's name, so the receiver sees report.txt although the
            // path lies in the temporary folder.
            QCOMPARE(QFileInfo(shared.toLocalFile()).fileName(), QStringLiteral("report.txt"));
            QCOMPARE(test::readFile(shared.toLocalFile()), QByteArray("the report"));
        }
        // Handed off: the copy outlives every holder until the next start. (Holders release their
        // copies on the cache's worker; finishing its releases lets every release run.)
        cache->finishReleases();
        const QUrl shared = test::offGuiThread([&] { return output.shareableFileURL(previews[1]); });
        cache->finishReleases();
        QVERIFY(QFileInfo::exists(shared.toLocalFile()));

        // Bytes of data previews are shared through their prepared file.
        const QByteArray png = pngBytes(2, 2, Qt::yellow);
        const QUrl data =
            test::offGuiThread([&] { return output.shareableFileURL(dataPreview(png, ClipboardPreviewKind::png)); });
        cache->finishReleases();
        QCOMPARE(test::readFile(data.toLocalFile()), png);
    }

    void typingText_data()
    {
        QTest::addColumn<QList<ClipboardItem>>("items");
        QTest::addColumn<QList<ClipboardItemPreview>>("previews");
        QTest::addColumn<QString>("expected");

        // Both files must exist before the rows are built, because linkedFile makes bookmarks from
        // them.
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b b.txt"));
        const QByteArray png = pngBytes(2, 2, Qt::red);
        const QByteArray rich = rtfdWithImage(QStringLiteral("two"));
        // Texts are joined with one newline: "one", "\n", then "two\n", whose last newline is the
        // rich text's own paragraph break. The empty preview list shows that the text comes from
        // the items.
        QTest::newRow("two texts") << QList<ClipboardItem>{ClipboardItem::fromText(QStringLiteral("one")),
                                                           ClipboardItem({{kFlatRtfdType, rich}}, false)}
                                   << QList<ClipboardItemPreview>{} << "one\ntwo\n";
        // Files are typed as plain local paths, one per line, with no newline at the end. The
        // space in "b b.txt" is neither quoted nor percent-encoded.
        QTest::newRow("two files")
            << QList<ClipboardItem>{fileItem(linkedFile(a)), fileItem(linkedFile(b))}
            << QList<ClipboardItemPreview>{ClipboardItemPreview::file({QUrl::fromLocalFile(a), linkedFile(a)}),
                                           ClipboardItemPreview::file({QUrl::fromLocalFile(b), linkedFile(b)})}
            << a + QStringLiteral("\n") + b;
        // One item that cannot be typed voids the whole result; the path of a.txt is not returned
        // by itself.
        QTest::newRow("a file and an image")
            << QList<ClipboardItem>{fileItem(linkedFile(a)),
                                    ClipboardItem({{QStringLiteral("public.png"), png}}, false)}
            << QList<ClipboardItemPreview>{ClipboardItemPreview::file({QUrl::fromLocalFile(a), linkedFile(a)}),
                                           dataPreview(png, ClipboardPreviewKind::png)}
            << none;
        // Nothing to type gives an empty optional, not an empty string.
        QTest::newRow("no items") << QList<ClipboardItem>{} << QList<ClipboardItemPreview>{} << none;
    }

    void typingText()
    {
        QFETCH(QList<ClipboardItem>, items);
        QFETCH(QList<ClipboardItemPreview>, previews);
        QFETCH(QString, expected);
        const std::optional<QString> text =
            test::onWorkerWithEvents([&] { return output.typingText(detailsOf(items, previews)); });
        QCOMPARE(text.value_or(none), expected);
    }

    void linkedFileStatus()
    {
        const QString present = makeFile(QStringLiteral("present.txt"));
        const QString moved = makeFile(QStringLiteral("moved.txt"));
        const QString deleted = makeFile(QStringLiteral("deleted.txt"));
        // All three references are made before the rename and the removal below, so each bookmark
        // starts from an existing file.
        const ClipboardFileReference presentRef = linkedFile(present);
        const ClipboardFileReference movedRef = linkedFile(moved);
        const ClipboardFileReference deletedRef = linkedFile(deleted);
        QVERIFY(QFile::rename(moved, fixture.folder.filePath(QStringLiteral("elsewhere.txt"))));
        QVERIFY(QFile::remove(deleted));

        // A stored copy whose resource file exists, one whose file is missing, one without scope.
        const QString storedName = QStringLiteral("A.file");
        // The scope's folder may not exist yet, and the write below needs it.
        QDir().mkpath(fixture.resourceFolder(ClipboardResourceScope::snippets));
        QVERIFY(test::writeFile(fixture.resourceFolder(ClipboardResourceScope::snippets) + "/" + storedName, "x"));
        const ClipboardFileReference stored = storedCopy(storedName, ClipboardResourceScope::snippets);
        const ClipboardFileReference missing = storedCopy(QStringLiteral("B.file"), ClipboardResourceScope::snippets);
        // Uses the name of the file that does exist, so the absent scope is the only reason for it
        // to count as unavailable.
        const ClipboardFileReference noScope = storedCopy(storedName, std::nullopt);
        const ClipboardFileReference escaping =
            storedCopy(QStringLiteral("../A.file"), ClipboardResourceScope::snippets);

        // The urls field expects linked locations only; stored copies add none. The name is
        // printed on failure, since these cases run in one loop and not as data rows.
        struct Case {
            const char *name;
            QList<ClipboardItem> items;
            QList<QUrl> urls;
            bool unavailable;
        };
        const QUrl presentURL = QUrl::fromLocalFile(present);
        // One unavailable file sets the flag for the whole entry but does not drop the others: a
        // missing stored copy beside a present file gives the present URL and true. Moved and
        // deleted files are still listed at their original location. Without a bookmark, a present
        // file at its location is enough, while text items affect neither field.
        const QList<Case> cases{
            {"present", {fileItem(presentRef)}, {presentURL}, false},
            {"moved", {fileItem(movedRef)}, {QUrl::fromLocalFile(moved)}, true},
            {"deleted", {fileItem(deletedRef)}, {QUrl::fromLocalFile(deleted)}, true},
            {"stored copy", {fileItem(stored)}, {}, false},
            {"missing stored copy beside a present file",
             {fileItem(missing), fileItem(presentRef)},
             {presentURL},
             true},
            {"stored copy without scope", {fileItem(noScope)}, {}, true},
            {"stored copy outside its folder", {fileItem(escaping)}, {}, true},
            {"no bookmark", {fileItem(linkedFile(present, false))}, {presentURL}, false},
            {"no location", {fileItem(ClipboardFileReference{})}, {}, true},
            {"text only", {ClipboardItem::fromText(QStringLiteral("x"))}, {}, false},
        };
        for (const Case &c : cases) {
            const ClipboardLinkedFileStatus status =
                test::offGuiThread([&] { return output.linkedFileStatus(entryOf(c.items)); });
            QVERIFY2(status.urls == c.urls, c.name);
            QVERIFY2(status.hasUnavailableFiles == c.unavailable, c.name);
        }

        // Stopped, the walk returns what it had.
        std::stop_source stop;
        stop.request_stop();
        // Run to the end, this entry would list one URL and set the flag, as in the "deleted"
        // case. The default status therefore shows that the stop took effect before the first
        // item, and that it returns normally where preparedFile throws.
        const ClipboardLinkedFileStatus partial = test::offGuiThread(
            [&] { return output.linkedFileStatus(entryOf({fileItem(deletedRef)}), stop.get_token()); });
        QCOMPARE(partial, ClipboardLinkedFileStatus{});
        // An entry without items is a caller's error and throws, whereas an entry of only text
        // gives an empty status.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, output.linkedFileStatus(entryOf({})));
    }

    void textDocumentsOfEntries()
    {
        const auto documents = test::offGuiThread([&] {
            return output.textDocuments(
                entryOf({ClipboardItem::fromText(QStringLiteral("a")), ClipboardItem::fromText(QStringLiteral("b"))}));
        });
        // One document per item, in item order. The size is checked first because the next line
        // reads index 1.
        QCOMPARE(documents.size(), 2);
        QCOMPARE(*documents[1].plainText, QStringLiteral("b"));
    }

    void digestPairs()
    {
        // The explicit length is needed because the data begins with a zero byte, at which a plain
        // C string would end. Each byte gives two lowercase digits with a leading zero where
        // needed, so 0x0f becomes "0f".
        QCOMPARE(digestHexPairs(QByteArray("\x00\x0f\xa0\xff", 4)),
                 (QStringList{QStringLiteral("00"), QStringLiteral("0f"), QStringLiteral("a0"), QStringLiteral("ff")}));
        const QByteArray digest = crypto::sha256("abc");
        const QString joined = digestHexPairs(digest).join(QString());
        // A SHA-256 digest has 32 bytes, so 32 pairs join to 64 characters.
        QCOMPARE(joined.size(), 64);
        QCOMPARE(joined, crypto::hex(digest));
    }
};

// Supplies main with the application object that runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestClipboardOutputPreparation)
#include "tst_clipboardoutputpreparation.moc"
