// The preview model: stored kind raw values, content-named preview files, data previews and their
// PDF titles, item-preview kinds and texts, and the shared rich-text document.
#include "core/model/ClipboardPreview.h"

#include "support/StandardMetatypes.h"

#include <QDir>
#include <QLocale>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <thread>
#include <vector>

using namespace lumetra;

namespace {

// A rich-text preview built from a document made here, without reading any bytes.
ClipboardRichTextPreview richPreview(const QByteArray &bytes, ClipboardPreviewKind kind, const QString &text)
{
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(text);
    return ClipboardRichTextPreview{PreviewFile(bytes, toRaw(kind)), kind, SharedRichTextDocument(std::move(document))};
}

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

class TestClipboardPreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void kindRawValues()
    {
        const QStringList raw{"plainText", "url", "file", "rtf", "rtfd", "tiff", "png", "pdf", "html", "unknown"};
        QCOMPARE(allClipboardPreviewKinds().size(), raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            QCOMPARE(toRaw(allClipboardPreviewKinds().at(i)), raw.at(i));
            QCOMPARE(clipboardPreviewKindFromRaw(raw.at(i)), allClipboardPreviewKinds().at(i));
        }
        for (const QString &other :
             {QStringLiteral("PlainText"), QStringLiteral("RTF"), QString(), QStringLiteral("jpeg")})
            QCOMPARE(clipboardPreviewKindFromRaw(other), std::nullopt);
    }

    void previewFileNames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("filename");
        QTest::newRow("hello") << QByteArray("hello") << "png"
                               << "5d41402abc4b2a76b9719d911017c592.png";
        QTest::newRow("empty") << QByteArray() << "pdf"
                               << "d41d8cd98f00b204e9800998ecf8427e.pdf";
        QTest::newRow("one byte changed") << QByteArray("hellp") << "png"
                                          << "c983190483df167d2a3841463c2a9341.png";
    }

    void previewFileNames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        QFETCH(QString, filename);
        const PreviewFile file(bytes, extension);
        QCOMPARE(file.filename, filename);
        QCOMPARE(file.data, bytes);
        QCOMPARE(PreviewFile(bytes, extension), file);
    }

    void dataPreviews_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<QString>("refusal"); // empty when a preview is made
        QTest::newRow("tiff") << ClipboardPreviewKind::tiff << QString();
        QTest::newRow("png") << ClipboardPreviewKind::png << QString();
        QTest::newRow("pdf") << ClipboardPreviewKind::pdf << QString();
        QTest::newRow("html") << ClipboardPreviewKind::html << QString();
        QTest::newRow("rtf") << ClipboardPreviewKind::rtf << "Unsupported image content type rtf";
        QTest::newRow("plainText") << ClipboardPreviewKind::plainText << "Unsupported image content type plainText";
        QTest::newRow("unknown") << ClipboardPreviewKind::unknown << "Unsupported image content type unknown";
    }

    void dataPreviews()
    {
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(QString, refusal);
        const QByteArray bytes("not really an image");
        if (!refusal.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(refusal));
        const auto preview = ClipboardDataPreview::make(bytes, kind);
        QCOMPARE(preview.has_value(), refusal.isEmpty());
        if (preview) {
            QCOMPARE(preview->contentType, kind);
            QCOMPARE(preview->data(), bytes);
            QCOMPARE(preview->fileItem.filename, crypto_name(bytes) + QLatin1Char('.') + toRaw(kind));
            QCOMPARE(ClipboardItemPreview::data(*preview).kind(), kind);
        }
    }

    void emptyDataIsStillAPreview()
    {
        const auto preview = ClipboardDataPreview::make(QByteArray(), ClipboardPreviewKind::png);
        QVERIFY(preview);
        QCOMPARE(preview->fileItem.filename, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e.png"));
    }

    void pdfTitles_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::newRow("empty pdf") << ClipboardPreviewKind::pdf << qsizetype(0)
                                   << std::optional<QString>("PDF: 0 bytes");
        QTest::newRow("small pdf") << ClipboardPreviewKind::pdf << qsizetype(999)
                                   << std::optional<QString>("PDF: 999 bytes");
        QTest::newRow("pdf in kB") << ClipboardPreviewKind::pdf << qsizetype(1500)
                                   << std::optional<QString>("PDF: 1.5 kB");
        QTest::newRow("pdf in MB") << ClipboardPreviewKind::pdf << qsizetype(2400000)
                                   << std::optional<QString>("PDF: 2.4 MB");
        QTest::newRow("png") << ClipboardPreviewKind::png << qsizetype(10) << std::optional<QString>();
        QTest::newRow("tiff") << ClipboardPreviewKind::tiff << qsizetype(10) << std::optional<QString>();
        QTest::newRow("html") << ClipboardPreviewKind::html << qsizetype(10) << std::optional<QString>();
    }

    void pdfTitles()
    {
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(qsizetype, size);
        QFETCH(std::optional<QString>, title);
        QCOMPARE(ClipboardDataPreview::make(QByteArray(size, 'x'), kind)->pdfTitle(), title);
    }

    void itemPreviews_data()
    {
        QTest::addColumn<ClipboardItemPreview>("preview");
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<bool>("textual");
        QTest::addColumn<std::optional<QString>>("text");
        const QString home = QDir::homePath();
        QTest::newRow("plain text") << ClipboardItemPreview::plainText("hi") << ClipboardPreviewKind::plainText << true
                                    << std::optional<QString>("hi");
        QTest::newRow("url") << ClipboardItemPreview::url(QUrl("https://example.org/a%20b?q=1"))
                             << ClipboardPreviewKind::url << true
                             << std::optional<QString>("https://example.org/a%20b?q=1");
        QTest::newRow("file in home") << ClipboardItemPreview::file(
                                             {fileUrl(home + "/Documents/a b.txt"), std::nullopt})
                                      << ClipboardPreviewKind::file << false
                                      << std::optional<QString>("~/Documents/a b.txt");
        QTest::newRow("file outside home")
            << ClipboardItemPreview::file({fileUrl("/etc/hosts"), std::nullopt}) << ClipboardPreviewKind::file << false
            << std::optional<QString>("/etc/hosts");
        QTest::newRow("rich text") << ClipboardItemPreview::richText(
                                          richPreview("{\\rtf1 x}", ClipboardPreviewKind::rtfd, "one\ntwo"))
                                   << ClipboardPreviewKind::rtfd << true << std::optional<QString>("one\ntwo");
        QTest::newRow("data") << ClipboardItemPreview::data(
                                     *ClipboardDataPreview::make("x", ClipboardPreviewKind::html))
                              << ClipboardPreviewKind::html << false << std::optional<QString>();
        QTest::newRow("unavailable") << ClipboardItemPreview::unavailable() << ClipboardPreviewKind::unknown << false
                                     << std::optional<QString>();
    }

    void itemPreviews()
    {
        QFETCH(ClipboardItemPreview, preview);
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(bool, textual);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(preview.kind(), kind);
        QCOMPARE(preview.isTextual(), textual);
        QCOMPARE(preview.text(), text);
        const ClipboardPreview entry{{preview, ClipboardItemPreview::plainText("second")}, QString()};
        QCOMPARE(entry.primaryItem(), preview);
        QCOMPARE(entry.itemCount(), 2);
    }

    void emptyPreview()
    {
        const ClipboardPreview empty;
        QVERIFY(empty.primaryItem().isUnavailable());
        QCOMPARE(empty.primaryItem().kind(), ClipboardPreviewKind::unknown);
        QCOMPARE(empty.itemCount(), 0);
    }

    void displayPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        const QString home = QDir::homePath();
        QTest::newRow("inside") << home + "/notes.txt"
                                << "~/notes.txt";
        QTest::newRow("home itself") << home << "~";
        QTest::newRow("sibling with the same prefix") << home + "2/notes.txt" << home + "2/notes.txt";
        QTest::newRow("outside") << "/tmp/notes.txt"
                                 << "/tmp/notes.txt";
    }

    void displayPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE((ClipboardFilePreview{fileUrl(path), std::nullopt}).displayPath(), shown);
    }

    void richTextPreviewsCompareByTheirFiles()
    {
        const QByteArray bytes("{\\rtf1 same}");
        // Documents read at different times take no part in equality.
        QCOMPARE(richPreview(bytes, ClipboardPreviewKind::rtf, "a"),
                 richPreview(bytes, ClipboardPreviewKind::rtf, "b"));
        // The same bytes as RTF and as RTFD are named differently.
        QVERIFY(richPreview(bytes, ClipboardPreviewKind::rtf, "a") !=
                richPreview(bytes, ClipboardPreviewKind::rtfd, "a"));
    }

    void sharedDocumentText()
    {
        auto document = std::make_unique<QTextDocument>();
        QTextCursor cursor(document.get());
        cursor.insertText(QStringLiteral("first\u00a0line"));
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("second"));
        const SharedRichTextDocument shared(std::move(document));
        // Paragraphs end in line feeds; non-breaking spaces stay what they are.
        QCOMPARE(shared.plainText(), QStringLiteral("first\u00a0line\nsecond"));
    }

    void sharedDocumentIsClonedFromManyThreads()
    {
        auto document = std::make_unique<QTextDocument>();
        document->setHtml(QStringLiteral("<p><b>bold</b> and <i>italic</i></p><p>second</p>"));
        std::optional<SharedRichTextDocument> shared(SharedRichTextDocument(std::move(document)));
        const SharedRichTextDocument copy = *shared;
        shared.reset(); // the copy keeps the document alive
        std::vector<std::thread> threads;
        std::atomic<int> matches = 0;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&copy, &matches] {
                for (int j = 0; j < 20; ++j) {
                    const auto clone = copy.clone();
                    if (clone->toPlainText() == QStringLiteral("bold and italic\nsecond"))
                        ++matches;
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(matches.load(), 80);
    }

private:
    static QString crypto_name(const QByteArray &bytes) { return PreviewFile(bytes, QString()).filename.chopped(1); }
};

QTEST_MAIN(TestClipboardPreview)
#include "tst_clipboardpreview.moc"
