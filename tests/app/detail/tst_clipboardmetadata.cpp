/*
 * Checks how ClipboardMetadata describes a clip in words and numbers, from its previewed content
 * or, for a locked record, from its kind and item count alone. One table covers content, with rows
 * for text counting, links, files, images and odd cases such as no items; another covers the
 * locked form, which must never carry text counts. The test bodies only construct the object and
 * compare its fields, so the rules themselves are found in the rows. A last case reads an image's
 * pixel size from its header.
 */
#include "app/detail/ClipboardMetadata.h"
#include "support/PreviewFixtures.h"

#include <QtTest>

using namespace lumetra;
using lumetra::test::damaged;
using lumetra::test::previewOf;

namespace {

ClipboardItemPreview text(const QString &value)
{
    return ClipboardItemPreview::plainText(value);
}

// The result of make is dereferenced unchecked, so callers must pass a kind it accepts. Empty and
// damaged bytes are passed as well: bad content is for the metadata to deal with.
ClipboardItemPreview data(const QByteArray &bytes, ClipboardPreviewKind kind)
{
    return ClipboardItemPreview::data(*ClipboardDataPreview::make(bytes, kind));
}

} // namespace

class TestClipboardMetadata : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromPreview_data()
    {
        QTest::addColumn<ClipboardPreview>("preview");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<qint64>("itemCount");
        QTest::addColumn<bool>("hasCounts");
        QTest::addColumn<qint64>("characters");
        QTest::addColumn<qint64>("words");

        const QByteArray png = test::imageBytes(QSize(1920, 1080));
        // The expected size text is taken from the real length, so the image rows do not depend on
        // the encoder.
        const QString pngSize = ClipboardMetadata::byteSizeText(png.size());
        const ClipboardItemPreview file =
            ClipboardItemPreview::file({QUrl::fromLocalFile(QStringLiteral("/home/me/Report 2024.pdf")), {}});

        QTest::newRow("one text") << previewOf({text(QStringLiteral("Hello, world!"))}) << "Text"
                                  << "13 characters" << qint64(1) << true << qint64(13) << qint64(2);
        // 2 + 1 + 2 = 5 characters. The newline also keeps "ab" and "cd" apart as 2 words.
        QTest::newRow("two texts, joining newline counted")
            << previewOf({text(QStringLiteral("ab")), text(QStringLiteral("cd"))}) << "Multiple Items"
            << "2 items" << qint64(2) << true << qint64(5) << qint64(2);
        // A single item without text drops the counts for the whole clip, even for the text beside
        // it. The zeros are fillers that fromPreview does not compare when hasCounts is false.
        QTest::newRow("text then file: no counts") << previewOf({text(QStringLiteral("ab")), file}) << "Multiple Items"
                                                   << "2 items" << qint64(2) << false << qint64(0) << qint64(0);
        // Spaces, line breaks and tabs count as characters, 12 here, but no run of them or of
        // punctuation makes a word. The counts are present with 0 words, not absent.
        QTest::newRow("spaces and punctuation only") << previewOf({text(QStringLiteral("  ,;-- !? \n\t"))}) << "Text"
                                                     << "12 characters" << qint64(1) << true << qint64(12) << qint64(0);
        // The words are don, t, e and mail.
        QTest::newRow("apostrophe and hyphen split words")
            << previewOf({text(QStringLiteral("don't e-mail"))}) << "Text"
            << "12 characters" << qint64(1) << true << qint64(12) << qint64(4);
        QTest::newRow("one character") << previewOf({text(QStringLiteral("x"))}) << "Text"
                                       << "1 character" << qint64(1) << true << qint64(1) << qint64(1);
        // An accented letter, a family emoji and a flag with two spaces between them: 5 visible
        // characters, although QString stores 2 + 1 + 8 + 1 + 4 = 16 code units. Both emoji also
        // count as words.
        QTest::newRow("graphemes, not code units")
            << previewOf(
                   {text(QStringLiteral("e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA"))})
            << "Text"
            << "5 characters" << qint64(1) << true << qint64(5) << qint64(3);
        // Counted on the encoded form, so the escaped space adds 3 characters and its digits join
        // the letter after it. The 6 words are the scheme, the two parts of the host, a, 20b and
        // c.
        QTest::newRow("link with host") << previewOf({ClipboardItemPreview::url(
                                               QUrl(QStringLiteral("https://example.org/a%20b?c")))})
                                        << "Link"
                                        << "example.org" << qint64(1) << true << qint64(27) << qint64(6);
        // Without a host the summary falls back to the scheme in capitals.
        QTest::newRow("mailto link") << previewOf({ClipboardItemPreview::url(QUrl(QStringLiteral("mailto:a@b.c")))})
                                     << "Link"
                                     << "MAILTO" << qint64(1) << true << qint64(12) << qint64(4);
        // With neither host nor scheme the summary repeats the kind. The counts are still there: 4
        // + 1 + 1 + 1 + 4 = 11 characters.
        QTest::newRow("link without host and scheme")
            << previewOf({ClipboardItemPreview::url(QUrl(QStringLiteral("just/a/path")))}) << "Link"
            << "Link" << qint64(1) << true << qint64(11) << qint64(3);
        // The summary is the last part of the path, with its space unescaped.
        QTest::newRow("file") << previewOf({file}) << "File"
                              << "Report 2024.pdf" << qint64(1) << false << qint64(0) << qint64(0);
        QTest::newRow("png with pixel size")
            << previewOf({data(png, ClipboardPreviewKind::png)}) << "Image"
            << QStringLiteral("1920 \u00d7 1080 \u00b7 ") + pngSize << qint64(1) << false << qint64(0) << qint64(0);
        // When no pixel size can be read, the summary leaves out that part and its separator.
        QTest::newRow("damaged png: byte size alone")
            << previewOf({data(damaged(png), ClipboardPreviewKind::png)}) << "Image" << pngSize << qint64(1) << false
            << qint64(0) << qint64(0);
        // 1500 bytes give 1.5 kB, so a kilobyte is 1000 bytes here.
        QTest::newRow("pdf") << previewOf({data(QByteArray(1500, 'p'), ClipboardPreviewKind::pdf)}) << "PDF"
                             << "1.5 kB" << qint64(1) << false << qint64(0) << qint64(0);
        QTest::newRow("empty html") << previewOf({data(QByteArray(), ClipboardPreviewKind::html)}) << "HTML"
                                    << "Zero bytes" << qint64(1) << false << qint64(0) << qint64(0);
        QTest::newRow("unavailable") << previewOf({ClipboardItemPreview::unavailable()}) << "Clipboard Data"
                                     << "No Preview" << qint64(1) << false << qint64(0) << qint64(0);
        // An empty clip takes the form for several items, since its count is not 1, and has no
        // text counts.
        QTest::newRow("no items") << previewOf({}) << "Multiple Items"
                                  << "0 items" << qint64(0) << false << qint64(0) << qint64(0);
    }
    void fromPreview()
    {
        QFETCH(ClipboardPreview, preview);
        QFETCH(QString, kind);
        QFETCH(QString, summary);
        QFETCH(qint64, itemCount);
        QFETCH(bool, hasCounts);
        QFETCH(qint64, characters);
        QFETCH(qint64, words);

        const ClipboardMetadata metadata(preview);
        QCOMPARE(metadata.kind, kind);
        QCOMPARE(metadata.summary, summary);
        QCOMPARE(metadata.itemCount, itemCount);
        QCOMPARE(metadata.textCounts.has_value(), hasCounts);
        // The optional may be dereferenced only when it holds a value; rows without counts end
        // here.
        if (hasCounts) {
            QCOMPARE(metadata.textCounts->characters, characters);
            QCOMPARE(metadata.textCounts->words, words);
        }
    }

    // A single locked item has an empty summary, as nothing but its kind is known; from several
    // items on, the summary gives their number. The kind text of several items hides the record's
    // own kind, as in the row with plain text.
    void lockedRecord_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("previewKind");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one item") << ClipboardPreviewKind::rtf << qint64(1) << "Rich Text"
                                  << "";
        QTest::newRow("three items") << ClipboardPreviewKind::plainText << qint64(3) << "Multiple Items"
                                     << "3 items";
        QTest::newRow("tiff") << ClipboardPreviewKind::tiff << qint64(1) << "Image"
                              << "";
        QTest::newRow("unknown") << ClipboardPreviewKind::unknown << qint64(1) << "Clipboard Data"
                                 << "";
    }
    void lockedRecord()
    {
        QFETCH(ClipboardPreviewKind, previewKind);
        QFETCH(qint64, count);
        QFETCH(QString, kind);
        QFETCH(QString, summary);
        ClipboardRecord record;
        record.previewKind = previewKind;
        // Marks the record as locked. The constructor below gets the item count as an argument,
        // because this record has no items to count.
        record.isSecure = true;
        const ClipboardMetadata metadata(record, count);
        QCOMPARE(metadata.kind, kind);
        QCOMPARE(metadata.summary, summary);
        QCOMPARE(metadata.itemCount, count);
        QVERIFY(!metadata.textCounts);
    }

    void pixelSizeReadsTheHeaderOnly()
    {
        // A header claiming 60000 × 60000 pixels over one pixel of data: the size is read, nothing
        // is decoded.
        QCOMPARE(ClipboardMetadata::pixelSize(test::pngClaiming(QSize(60000, 60000))),
                 std::optional<QSize>(QSize(60000, 60000)));
        // Bytes that are no image give nullopt and not an empty size, which is what lets a summary
        // leave the dimensions out.
        QCOMPARE(ClipboardMetadata::pixelSize(QByteArray("not an image")), std::nullopt);
    }
};

QTEST_MAIN(TestClipboardMetadata)
#include "tst_clipboardmetadata.moc"
