// Preview processing: legacy text normalisation, the order in which kinds are tried, entry texts,
// whole-text links, paths naming files, and titles (cut at 64 grapheme clusters).
#include "core/model/ClipboardPreviewProcessing.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "platform/richtext/RichText.h"
#include "platform/text/LinkMatcher.h"

#include "support/ResourceFixture.h"
#include "support/StandardMetatypes.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumetra;
namespace processing = lumetra::ClipboardPreviewProcessing;

namespace {

const QString kRtf = QStringLiteral("public.rtf");
const QString kPng = QStringLiteral("public.png");
const QString kPdf = QStringLiteral("com.adobe.pdf");
const QString kTiff = QStringLiteral("public.tiff");
const QString kHtml = QStringLiteral("public.html");
const QString kUrl = QStringLiteral("public.url");
const QString kFileUrl = QStringLiteral("public.file-url");
const QString kRtfd = QStringLiteral("com.apple.flat-rtfd");
const QString kUtf16 = QStringLiteral("public.utf16-plain-text");
const QString kUtf16External = QStringLiteral("public.utf16-external-plain-text");
const QString kMacText = kTraditionalMacPlainTextType;
const QString kCoreText = kCorePasteboardTextType;

ClipboardRepresentation inlineRep(const QString &type, const QByteArray &bytes)
{
    return ClipboardRepresentation(type, bytes);
}

ClipboardRepresentation resourceRep(const QString &type)
{
    return ClipboardRepresentation(type, ClipboardRepresentation::Resource{QStringLiteral("ab/cd.blob")},
                                   ClipboardResourceScope::history);
}

ClipboardItem item(const QList<ClipboardRepresentation> &representations, bool usesPlainText = false)
{
    return ClipboardItem(representations, usesPlainText);
}

QByteArray validBytes(const QString &type)
{
    if (type == kRtf)
        return QByteArray("{\\rtf1\\ansi rich}");
    if (type == kRtfd) {
        QTextDocument document;
        document.setPlainText(QStringLiteral("flat rich"));
        return richtext::writeDocument(document, richtext::DocumentType::rtfd);
    }
    if (type == kUrl)
        return QByteArray("https://example.com/");
    if (type == kFileUrl)
        return QByteArray("file:///tmp/x.txt");
    if (type == kPlainTextType)
        return QByteArray("plain words");
    return QByteArray("bytes of ") + type.toUtf8();
}

QString repeated(const QString &piece, int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

const ClipboardDatabaseConfiguration &configuration()
{
    static const ClipboardDatabaseConfiguration config{};
    return config;
}

} // namespace

class TestPreviewProcessing : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    QString path(const QString &name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(m_folder.isValid());
        QFile file(path(QStringLiteral("report.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4");
        file.close();
        QFile spaced(path(QStringLiteral("my notes.txt")));
        QVERIFY(spaced.open(QIODevice::WriteOnly));
        spaced.close();
        QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600) == 0);
        QVERIFY(QFile::link(path(QStringLiteral("report.pdf")), path(QStringLiteral("link.pdf"))));
        QVERIFY(QFile::link(path(QStringLiteral("missing")), path(QStringLiteral("dangling"))));
        QFile locked(path(QStringLiteral("locked.txt")));
        QVERIFY(locked.open(QIODevice::WriteOnly));
        locked.close();
        QVERIFY(::chmod(QFile::encodeName(locked.fileName()).constData(), 0) == 0);
    }

    void normalizedItem_data()
    {
        QTest::addColumn<ClipboardItem>("input");
        QTest::addColumn<ClipboardItem>("expected");

        const ClipboardRepresentation png = inlineRep(kPng, "png bytes");
        const ClipboardRepresentation html = inlineRep(kHtml, "<b>x</b>");

        QTest::newRow("no legacy flavour stays") << item({inlineRep(kUtf16, QByteArray("h\0i\0", 4)), png})
                                                 << item({inlineRep(kUtf16, QByteArray("h\0i\0", 4)), png});
        QTest::newRow("only Mac text becomes UTF-8")
            << item({inlineRep(kMacText, "caf\x8E \xD2quoted\xD3")})
            << item({inlineRep(kPlainTextType, "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D")});
        QTest::newRow("only the other legacy flavour")
            << item({png, inlineRep(kCoreText, "\xDB 5")}) << item({inlineRep(kPlainTextType, "\xE2\x82\xAC 5"), png});
        QTest::newRow("valid UTF-8 wins and moves first")
            << item({png, inlineRep(kMacText, "mac"), html, inlineRep(kPlainTextType, "utf \xC3\xA9")})
            << item({inlineRep(kPlainTextType, "utf \xC3\xA9"), png, html});
        QTest::newRow("invalid UTF-8 falls back to the legacy bytes")
            << item({inlineRep(kPlainTextType, "bad \xFF"), inlineRep(kMacText, "na\x8Fve")})
            << item({inlineRep(kPlainTextType, "na\xC3\xA8ve")});
        QTest::newRow("UTF-16 little-endian before legacy")
            << item({inlineRep(kMacText, "mac"), inlineRep(kUtf16, QByteArray("\xFF\xFEh\0i\0", 6)), png})
            << item({inlineRep(kPlainTextType, "hi"), inlineRep(kUtf16, QByteArray("\xFF\xFEh\0i\0", 6)), png});
        QTest::newRow("external UTF-16 big-endian with BOM")
            << item({inlineRep(kMacText, "mac"), inlineRep(kUtf16External, QByteArray("\xFE\xFF\0h\0i", 6))})
            << item({inlineRep(kPlainTextType, "hi"), inlineRep(kUtf16External, QByteArray("\xFE\xFF\0h\0i", 6))});
        QTest::newRow("external UTF-16 without BOM read big-endian")
            << item({inlineRep(kUtf16External, QByteArray("\0o\0k", 4)), inlineRep(kCoreText, "x")})
            << item({inlineRep(kPlainTextType, "ok"), inlineRep(kUtf16External, QByteArray("\0o\0k", 4))});
        QTest::newRow("undecodable UTF-16 passes to the legacy text")
            << item({inlineRep(kUtf16, QByteArray("h\0i", 3)), inlineRep(kCoreText, "legacy")})
            << item({inlineRep(kPlainTextType, "legacy"), inlineRep(kUtf16, QByteArray("h\0i", 3))});
        QTest::newRow("a stored plain text is passed over")
            << item({resourceRep(kPlainTextType), inlineRep(kMacText, "inline")})
            << item({inlineRep(kPlainTextType, "inline")});
        QTest::newRow("legacy stored as a resource only stays")
            << item({resourceRep(kMacText), png}) << item({resourceRep(kMacText), png});
        QTest::newRow("used as plain text stays so")
            << item({inlineRep(kMacText, "x"), html}, true) << item({inlineRep(kPlainTextType, "x"), html}, true);
        QTest::newRow("empty legacy bytes give empty text")
            << item({inlineRep(kMacText, QByteArray())}) << item({inlineRep(kPlainTextType, QByteArray())});
    }

    void normalizedItem()
    {
        QFETCH(ClipboardItem, input);
        QFETCH(ClipboardItem, expected);
        const ClipboardItem result = processing::normalizedItem(input);
        QCOMPARE(result, expected);
        QCOMPARE(result.usesPlainText(), expected.usesPlainText());
    }

    void kindOrder_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("unreadable"); // types given bytes that make no preview
        QTest::addColumn<ClipboardPreviewKind>("expected");

        const auto &order = processing::kindSearchOrder();
        QCOMPARE(order.size(), 9);
        // Every kind wins over all kinds after it, whatever the representation order.
        for (qsizetype i = 0; i < order.size(); ++i) {
            QStringList types;
            for (qsizetype j = order.size() - 1; j >= i; --j)
                types.append(order.at(j).second);
            QTest::addRow("%s first", qPrintable(toRaw(order.at(i).first)))
                << types << QStringList() << order.at(i).first;
        }
        QTest::newRow("unreadable rtf falls to plain text")
            << QStringList{kPlainTextType, kRtf} << QStringList{kRtf} << ClipboardPreviewKind::plainText;
        QTest::newRow("unreadable rtfd falls to html")
            << QStringList{kHtml, kRtfd} << QStringList{kRtfd} << ClipboardPreviewKind::html;
        QTest::newRow("url without bytes falls to plain text")
            << QStringList{kUrl, kPlainTextType} << QStringList{kUrl} << ClipboardPreviewKind::plainText;
        QTest::newRow("file url that is no file url falls to png")
            << QStringList{kFileUrl, kPng} << QStringList{kFileUrl} << ClipboardPreviewKind::png;
        QTest::newRow("invalid UTF-8 alone gives nothing")
            << QStringList{kPlainTextType} << QStringList{kPlainTextType} << ClipboardPreviewKind::unknown;
        QTest::newRow("unknown types are never previewed")
            << QStringList{QStringLiteral("public.data"), QStringLiteral("image/webp")} << QStringList()
            << ClipboardPreviewKind::unknown;
    }

    void kindOrder()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, unreadable);
        QFETCH(ClipboardPreviewKind, expected);
        QList<ClipboardRepresentation> representations;
        for (const QString &type : types) {
            QByteArray bytes = validBytes(type);
            if (unreadable.contains(type))
                bytes = type == kUrl ? QByteArray() : type == kFileUrl ? QByteArray("https://x.org") : "\xFF\xFE";
            representations.append(inlineRep(type, bytes));
        }
        const ClipboardPreview preview = storedPreview({item(representations)}, configuration());
        QCOMPARE(preview.items.size(), 1);
        QCOMPARE(preview.primaryItem().kind(), expected);
    }

    void usedAsPlainTextSeesOnlyPlainText()
    {
        const ClipboardItem rich =
            item({inlineRep(kRtf, validBytes(kRtf)), inlineRep(kPlainTextType, "the text")}, true);
        const ClipboardPreview preview = storedPreview({rich}, configuration());
        QCOMPARE(preview.primaryItem().kind(), ClipboardPreviewKind::plainText);
        QCOMPARE(preview.textRepresentation, QStringLiteral("the text"));
    }

    void entryTextsAndTitles_data()
    {
        QTest::addColumn<QList<ClipboardItem>>("items");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");

        QTest::newRow("no items") << QList<ClipboardItem>() << QString() << QStringLiteral("Clipboard Content");
        QTest::newRow("two texts") << QList<ClipboardItem>{ClipboardItem::fromText("a"), ClipboardItem::fromText("b")}
                                   << QStringLiteral("a\nb") << QStringLiteral("2 items: a\tb");
        QTest::newRow("image with text") << QList<ClipboardItem>{item(
                                                {inlineRep(kPng, "png"), inlineRep(kPlainTextType, "caption")})}
                                         << QStringLiteral("caption") << QStringLiteral("caption");
        QTest::newRow("two images") << QList<ClipboardItem>{item({inlineRep(kPng, "1")}), item({inlineRep(kPng, "2")})}
                                    << QString() << QStringLiteral("2 items: Clipboard Content");
        QTest::newRow("one pdf") << QList<ClipboardItem>{item({inlineRep(kPdf, QByteArray(1500, 'p'))})} << QString()
                                 << QStringLiteral("PDF: 1.5 kB");
        QTest::newRow("rich text without plain text")
            << QList<ClipboardItem>{item({inlineRep(kRtf, "{\\rtf1 one\\~two}")})} << QStringLiteral("one\u00A0two")
            << QStringLiteral("one\u00A0two");
        // The document is built only up to the display bound; the entry's text is the whole text.
        QTest::newRow("rich text beyond the display bound")
            << QList<ClipboardItem>{item(
                   {inlineRep(kRtf, "{\\rtf1 " + QByteArray("ab\\par ").repeated(50000) + "end}")})}
            << QStringLiteral("ab\n").repeated(50000) + QStringLiteral("end")
            << QStringLiteral("ab\t").repeated(21) + QStringLiteral("a");
        QTest::newRow("invalid plain text gives no text")
            << QList<ClipboardItem>{item({inlineRep(kPlainTextType, "\xFF"), inlineRep(kHtml, "<p>x</p>")}),
                                    ClipboardItem::fromText("b")}
            << QStringLiteral("b") << QStringLiteral("2 items: b");
        QTest::newRow("item without preview")
            << QList<ClipboardItem>{item({inlineRep(QStringLiteral("public.data"), "x")})} << QString()
            << QStringLiteral("Clipboard Content");
        QTest::newRow("web link") << QList<ClipboardItem>{ClipboardItem::fromText("https://example.com/a")}
                                  << QStringLiteral("https://example.com/a") << QStringLiteral("https://example.com/a");
    }

    void entryTextsAndTitles()
    {
        QFETCH(QList<ClipboardItem>, items);
        QFETCH(QString, text);
        QFETCH(QString, title);
        const ClipboardPreview preview = storedPreview(items, configuration());
        QCOMPARE(preview.items.size(), items.size());
        QCOMPARE(preview.textRepresentation, text);
        QCOMPARE(preview.title(), title);
    }

    void filesInEntries()
    {
        // A copied file contributes its path, the home folder written as a tilde; its title is its name.
        const QString homeFile = QDir::homePath() + QStringLiteral("/Documents/report.pdf");
        const ClipboardItem copied = item({inlineRep(kFileUrl, QUrl::fromLocalFile(homeFile).toEncoded())});
        ClipboardPreview preview = storedPreview({copied}, configuration());
        QCOMPARE(preview.primaryItem().kind(), ClipboardPreviewKind::file);
        QCOMPARE(preview.textRepresentation, QStringLiteral("~/Documents/report.pdf"));
        QCOMPARE(preview.title(), QStringLiteral("File: report.pdf"));

        // A stored reference is shown under its original URL.
        ClipboardFileReference reference;
        reference.originalURL = QUrl::fromLocalFile(QStringLiteral("/srv/data/folder/"));
        const ClipboardItem stored = item({ClipboardRepresentation(kFileUrl, reference)});
        preview = storedPreview({stored, copied}, configuration());
        const ClipboardItemPreview primary = preview.primaryItem();
        const auto *file = primary.get<ClipboardFilePreview>();
        QVERIFY(file);
        QCOMPARE(file->url, *reference.originalURL);
        QCOMPARE(file->reference, reference);
        QCOMPARE(preview.title(), QStringLiteral("2 items: File: folder"));

        // A path in text names a file preview only while the file exists.
        const QString existing = path(QStringLiteral("report.pdf"));
        preview = storedPreview({ClipboardItem::fromText(existing + QLatin1Char('\n'))}, configuration());
        QCOMPARE(preview.primaryItem().kind(), ClipboardPreviewKind::file);
        QCOMPARE(preview.textRepresentation, existing + QLatin1Char('\n'));
        QCOMPARE(preview.title(), QStringLiteral("File: report.pdf"));
    }

    void storedPayloads()
    {
        test::ResourceFixture fixture;
        const EncryptedClipboardResource resources(fixture.configuration);
        test::offGuiThread([&] {
            resources.writeData("stored text", QStringLiteral("one.blob"), ClipboardResourceScope::history);
            resources.writeData("second", QStringLiteral("two.blob"), ClipboardResourceScope::snippets);
        });
        const auto stored = [](const QString &type, const QString &path, ClipboardResourceScope scope) {
            return ClipboardRepresentation(type, ClipboardRepresentation::Resource{path}, scope);
        };

        // Decrypted resources give previews and entry texts, under one reading of the key.
        const QList<ClipboardItem> items{
            item({stored(kPlainTextType, QStringLiteral("one.blob"), ClipboardResourceScope::history)}),
            item({stored(kPlainTextType, QStringLiteral("two.blob"), ClipboardResourceScope::snippets)}),
        };
        const int loadsBefore = fixture.keys->loads;
        ClipboardPreview preview = test::offGuiThread([&] { return storedPreview(items, fixture.configuration); });
        QCOMPARE(fixture.keys->loads - loadsBefore, 1);
        QCOMPARE(preview.textRepresentation, QStringLiteral("stored text\nsecond"));
        QCOMPARE(preview.primaryItem(), ClipboardItemPreview::plainText(QStringLiteral("stored text")));

        // A missing resource, or one without a scope, is passed over: the next kind is tried and the
        // entry text comes from the preview.
        const ClipboardItem damaged = item({
            stored(kHtml, QStringLiteral("missing.blob"), ClipboardResourceScope::history),
            ClipboardRepresentation(kUrl, ClipboardRepresentation::Resource{QStringLiteral("one.blob")}),
            inlineRep(kRtf, validBytes(kRtf)),
            stored(kPlainTextType, QStringLiteral("gone.blob"), ClipboardResourceScope::history),
        });
        preview = test::offGuiThread([&] { return storedPreview({damaged}, fixture.configuration); });
        QCOMPARE(preview.primaryItem().kind(), ClipboardPreviewKind::rtf);
        QCOMPARE(preview.textRepresentation, QStringLiteral("rich"));

        // A stored file copy without its original URL is shown under its own name.
        ClipboardFileReference copy;
        copy.resourcePath = QStringLiteral("0A1B.file");
        copy.resourceScope = ClipboardResourceScope::history;
        copy.filename = QStringLiteral("Quarterly Report.pdf");
        preview = test::offGuiThread(
            [&] { return storedPreview({item({ClipboardRepresentation(kFileUrl, copy)})}, fixture.configuration); });
        const ClipboardItemPreview primary = preview.primaryItem();
        const auto *file = primary.get<ClipboardFilePreview>();
        QVERIFY(file);
        QCOMPARE(file->url.toLocalFile(),
                 fixture.resourceFolder(ClipboardResourceScope::history) + QStringLiteral("/Quarterly Report.pdf"));
        QCOMPARE(preview.title(), QStringLiteral("File: Quarterly Report.pdf"));

        // Decrypting on the GUI thread is a programming error, not an unreadable payload.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, storedPreview(items, fixture.configuration));
    }

    void wholeLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isLink");

        const char *links[] = {
            "https://example.com",
            "http://example.com/path/to?q=1&r=%20#frag",
            "https://en.wikipedia.org/wiki/Link_(disambiguation)",
            "HTTPS://EXAMPLE.COM/",
            "ftp://files.example.net/pub/file.tar.gz",
            "http://localhost:8080/x",
            "http://192.168.1.1/",
            "http://[::1]:631/printers",
            "https://user:secret@example.com/",
            "ssh://git@example.org/repo.git",
            "https://b\u00FCcher.de/katalog",
            "www.example.com",
            "www.example.co.uk/page",
            "example.org",
            "docs.example.io:8443/api?x=1",
            "mailto:someone@example.com",
            "mailto:someone@example.com?subject=Hi",
            "someone@example.com",
            "first.last+tag@mail.example.de",
        };
        for (const char *link : links)
            QTest::addRow("link %s", link) << QString::fromUtf8(link) << true;

        const char *others[] = {
            "",
            " https://example.com",
            "https://example.com ",
            "https://example.com\n",
            "https://example.com now",
            "see https://example.com",
            "https://example.com.",
            "https://example.com,",
            "https://example.com)",
            "(https://example.com)",
            "\"https://example.com\"",
            "<https://example.com>",
            "https://exa mple.com",
            "https://",
            "https://example",
            "http://-bad-.com",
            "file:///nonexistent/hosts",
            "javascript:alert(1)",
            "localhost:3000",
            "hello",
            "notes.txt",
            "archive.tar.gz",
            "www.example",
            "e.g.",
            "3.14",
            "someone@localhost",
            "@example.com",
            "a@b@example.com",
            "mailto:",
            "two\twords.com",
            "example.com/\u200Bhidden",
        };
        for (const char *other : others)
            QTest::addRow("not %s", other) << QString::fromUtf8(other) << false;
    }

    void wholeLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, isLink);
        QCOMPARE(text::LinkMatcher::isWholeLink(text), isLink);
        const ClipboardItemPreview preview = processing::textPreview(text);
        QCOMPARE(preview.kind(), isLink ? ClipboardPreviewKind::url : ClipboardPreviewKind::plainText);
        if (isLink)
            QCOMPARE(preview.text(), std::optional(QUrl(text, QUrl::StrictMode).toString(QUrl::FullyEncoded)));
        else
            QCOMPARE(preview.text(), std::optional(text)); // never trimmed
    }

    void fileURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("path"); // the named file, or none

        const QString report = path(QStringLiteral("report.pdf"));
        const QString folder = path(QStringLiteral("folder"));
        const QString spaced = path(QStringLiteral("my notes.txt"));
        const QString reportURL = QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded);

        QTest::newRow("absolute path") << report << std::optional(report);
        QTest::newRow("trailing newline") << report + QStringLiteral("\n") << std::optional(report);
        QTest::newRow("surrounding spaces")
            << QStringLiteral("  ") + report + QStringLiteral("  ") << std::optional(report);
        QTest::newRow("folder") << folder << std::optional(folder);
        QTest::newRow("name with a space") << spaced << std::optional(spaced);
        QTest::newRow("symbolic link to a file")
            << path(QStringLiteral("link.pdf")) << std::optional(path(QStringLiteral("link.pdf")));
        QTest::newRow("home folder") << QStringLiteral("~") << std::optional(QDir::homePath());
        QTest::newRow("file URL") << reportURL << std::optional(report);
        QTest::newRow("file URL with escapes")
            << QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded) << std::optional(spaced);
        QTest::newRow("file URL on localhost")
            << QStringLiteral("file://localhost") + QUrl::fromLocalFile(report).path(QUrl::FullyEncoded)
            << std::optional(report);

        const std::optional<QString> none;
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("only white space") << QStringLiteral(" \n\t") << none;
        QTest::newRow("two paths on two lines") << report + QLatin1Char('\n') + folder << none;
        QTest::newRow("tab inside") << report + QStringLiteral("\tx") << none;
        QTest::newRow("missing path") << path(QStringLiteral("missing")) << none;
        QTest::newRow("dangling link") << path(QStringLiteral("dangling")) << none;
        QTest::newRow("fifo is no file") << path(QStringLiteral("pipe")) << none;
        QTest::newRow("device is no file") << QStringLiteral("/dev/null") << none;
        QTest::newRow("relative name") << QStringLiteral("report.pdf") << none;
        QTest::newRow("double slash") << QLatin1Char('/') + report << none;
        QTest::newRow("tilde user") << QStringLiteral("~root") << none;
        QTest::newRow("file URL of another host")
            << QStringLiteral("file://example.com") + QUrl::fromLocalFile(report).path(QUrl::FullyEncoded) << none;
        QTest::newRow("file URL with query") << reportURL + QStringLiteral("?x=1") << none;
        QTest::newRow("file URL with fragment") << reportURL + QStringLiteral("#top") << none;
        QTest::newRow("web URL") << QStringLiteral("https://example.com/") << none;
        if (::geteuid() != 0) // root reads everything
            QTest::newRow("unreadable file") << path(QStringLiteral("locked.txt")) << none;
    }

    void fileURL()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, path);
        const auto url = processing::fileURL(text);
        QCOMPARE(url.has_value(), path.has_value());
        if (path)
            QCOMPARE(url->toLocalFile(), *path);
        const ClipboardPreviewKind kind = processing::textPreview(text).kind();
        QCOMPARE(kind == ClipboardPreviewKind::file, path.has_value());
        if (!path && text.startsWith(QLatin1String("file:")))
            QCOMPARE(kind, ClipboardPreviewKind::plainText); // a file URL is never shown as a web link
    }

    void titles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");

        const QString x64 = repeated(QStringLiteral("x"), 64);
        QTest::newRow("empty") << QString() << 1 << QStringLiteral("Clipboard Content");
        QTest::newRow("white space only") << QStringLiteral(" \n\t \r\n") << 1 << QStringLiteral("Clipboard Content");
        QTest::newRow("trimmed") << QStringLiteral("  hello  \n") << 1 << QStringLiteral("hello");
        QTest::newRow("line feeds become tabs") << QStringLiteral("a\nb\n\nc") << 1 << QStringLiteral("a\tb\t\tc");
        QTest::newRow("carriage return stays") << QStringLiteral("a\r\nb\rc") << 1 << QStringLiteral("a\r\tb\rc");
        QTest::newRow("100 letters") << repeated(QStringLiteral("x"), 100) << 1 << x64;
        QTest::newRow("64 letters stay") << x64 << 1 << x64;
        QTest::newRow("emoji with skin tone") << repeated(QStringLiteral("\U0001F44D\U0001F3FD"), 70) << 1
                                              << repeated(QStringLiteral("\U0001F44D\U0001F3FD"), 64);
        QTest::newRow("family emoji") << repeated(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 65) << 1
                                      << repeated(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 64);
        QTest::newRow("flags") << repeated(QStringLiteral("\U0001F1E9\U0001F1EA"), 65) << 1
                               << repeated(QStringLiteral("\U0001F1E9\U0001F1EA"), 64);
        QTest::newRow("combining accents")
            << repeated(QStringLiteral("e\u0301\u0323"), 80) << 1 << repeated(QStringLiteral("e\u0301\u0323"), 64);
        QTest::newRow("cut before the tabs")
            << QStringLiteral("a") + repeated(QStringLiteral("\r\n"), 70) + QStringLiteral("b") << 1
            << QStringLiteral("a") + repeated(QStringLiteral("\r\t"), 31) + QStringLiteral("\r");
        QTest::newRow("two items") << QStringLiteral("a\nb") << 2 << QStringLiteral("2 items: a\tb");
        QTest::newRow("several items without text") << QString() << 12 << QStringLiteral("12 items: Clipboard Content");
        QTest::newRow("count prefix is cut too") << x64 << 3 << QStringLiteral("3 items: ") + x64.left(55);
        QTest::newRow("long text") << repeated(QStringLiteral("e\u0301"), 5000) << 1
                                   << repeated(QStringLiteral("e\u0301"), 64);
        QTest::newRow("one long cluster")
            << QStringLiteral("a") + repeated(QStringLiteral("\u0301"), 5000) + QStringLiteral("bc") << 1
            << QStringLiteral("a") + repeated(QStringLiteral("\u0301"), 5000) + QStringLiteral("bc");
        QTest::newRow("count of zero") << QStringLiteral("t") << 0 << QStringLiteral("t");
        QTest::newRow("placeholders in text")
            << QStringLiteral("%1 and %2") << 2 << QStringLiteral("2 items: %1 and %2");
    }

    void titles()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, title);
        QCOMPARE(processing::title(text, count), title);
    }
};

QTEST_MAIN(TestPreviewProcessing)
#include "tst_previewprocessing.moc"
