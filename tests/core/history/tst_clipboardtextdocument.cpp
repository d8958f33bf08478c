// Text documents: reading rich and plain text from items (order of formats, encodings, skipped
// representations), HTML that fetches nothing, round trips of edited text through makeItem, and
// the two conversions back into representations.
#include "core/history/ClipboardTextDocument.h"
#include "core/store/EncryptedClipboardResource.h"
#include "platform/richtext/RichText.h"
#include "platform/support/Errors.h"
#include "support/ResourceFixture.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QThread>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumetra;
using richtext::DocumentType;
using test::pngBytes;

namespace {

// utf16() yields the code units in host order, so the bytes are little-endian when the host is,
// and no byte order mark is put in front. Each unit takes two bytes, hence size() * 2. The
// QByteArray constructor copies them, so the result does not depend on the lifetime of `text`.
QByteArray utf16le(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// "bold" in bold, then " text" (and an image when asked), written in `type`.
QByteArray richBytes(DocumentType type, bool withImage = false)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The second insertion passes an empty format of its own. Without it the cursor would go on
    // with the format before it and " text" would turn bold as well.
    cursor.insertText(QStringLiteral("bold"), bold);
    cursor.insertText(QStringLiteral(" text"), QTextCharFormat());
    if (withImage) {
        // The image format refers to its picture by name only, so the bytes are registered under
        // the same URL, "p". The image lands at position 9, right after the nine characters of
        // "bold text".
        document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")), pngBytes(3, 2, Qt::red));
        QTextImageFormat image;
        image.setName(QStringLiteral("p"));
        cursor.insertImage(image);
    }
    return richtext::writeDocument(document, type);
}

// Keeps the order of the representations, because the tests compare the order as well as the set
// of types.
QStringList typesOf(const ClipboardItem &item)
{
    QStringList types;
    for (const auto &representation : item.representations())
        types << representation.typeIdentifier;
    return types;
}

// The document is reached only inside the callback, so its characters are copied into a local
// before they are returned.
QString charactersOf(const SharedRichTextDocument &document)
{
    QString text;
    document.read([&](const QTextDocument &d) { text = richtext::documentCharacters(d); });
    return text;
}

// charFormat() describes the character before the cursor, so the cursor goes one place past the
// one asked about: position 0 puts it at 1, which gives the format of the first character.
// `position` must therefore lie before the end of the document.
bool isBoldAt(const QTextDocument &document, int position)
{
    // QTextCursor takes a non-const document. The cast is sound here because the cursor is only
    // moved and read, never used to edit.
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat().fontWeight() >= QFont::DemiBold;
}

// Appends `suffix` at the end of a private copy of the shown text, as the editor would.
std::unique_ptr<QTextDocument> edited(const ClipboardTextDocument &document, const QString &suffix)
{
    // The edit goes to a clone owned by the caller, so the shared text in `document` stays as it
    // was and can still be compared against the edited copy.
    std::unique_ptr<QTextDocument> copy = document.text.clone();
    QTextCursor cursor(copy.get());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(suffix);
    return copy;
}

// A listening socket on the loopback interface that tells whether anyone connected to it.
class LoopbackListener {
public:
    // Port 0, left by the zeroed address, lets the kernel choose a free port, which getsockname
    // then reports. If one of the steps fails, m_port stays 0, so a test has to check port()
    // before it draws conclusions from silence.
    LoopbackListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            ::listen(m_socket, 4) == 0 && ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int port() const { return m_port; }
    bool wasContacted() const
    {
        // The kernel completes connections into the listen queue by itself, so one made earlier is
        // still found here. The socket is non-blocking: with an empty queue the call returns at
        // once with a negative value instead of waiting. A connection that is found is taken off
        // the queue, so a second call reports only a further one.
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return false;
        ::close(client);
        return true;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// An optional without a value compares unequal to every code, so a comparison with an expected
// code also fails when no code comes back.
std::optional<FileErrorCode> readError(const std::function<void()> &work)
{
    return test::fileErrorOf(work);
}

} // namespace

// Most tests follow one path: build an item from literal representations, read it into a document
// through the helper, edit a clone of its text, and pass the clone to makeItem. The result is then
// compared with the item or read again, which checks the written bytes and not just the objects in
// memory.
class TestClipboardTextDocument : public QObject {
    Q_OBJECT

private:
    // Qt Test runs the slots on one object, so this fixture and its configuration are shared by
    // the test functions and their data rows.
    test::ResourceFixture fixture;

    // Reads on a worker while the calling GUI thread goes on handling events. HTML is parsed on
    // the GUI thread, so a caller that merely blocked until the worker was done would leave both
    // threads waiting for each other.
    ClipboardTextDocument read(const ClipboardItem &item)
    {
        return test::onWorkerWithEvents([&] { return ClipboardTextDocument::read(item, fixture.configuration); });
    }

private Q_SLOTS:
    void readsTheFirstUsableFormat_data()
    {
        QTest::addColumn<ClipboardItem>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("richFormat"); // -1: none
        QTest::addColumn<QString>("plainText");
        QTest::addColumn<bool>("isRichText");
        // Whether the document carries rich text that is not shown, which happens when the item is
        // used as plain text.
        QTest::addColumn<bool>("retained");

        const int rtf = int(DocumentType::rtf);
        const int html = int(DocumentType::html);
        const int none = -1;
        // Stands for a plainText without a value, so that a row can tell it from plain text that
        // is present but empty.
        const QString absent = QStringLiteral("<absent>");
        QTest::newRow("url only") << ClipboardItem({{QStringLiteral("public.url"), "https://example.org/"}}, false)
                                  << "https://example.org/" << none << "https://example.org/" << false << false;
        // HTML comes first in the item, yet the RTF is shown: the choice goes by kind of format,
        // not by position. The plain text "plain" is kept beside it although it differs from the
        // shown "bold text".
        QTest::newRow("rtf before html") << ClipboardItem({{kHtmlType, "<p>from html</p>"},
                                                           {kRtfType, richBytes(DocumentType::rtf)},
                                                           {kPlainTextType, "plain"}},
                                                          false)
                                         << "bold text" << rtf << "plain" << true << false;
        // The payload is typed as RTF but does not parse, so the next format is tried. With no
        // plain-text representation, plainText stays without a value; it is not filled in from the
        // HTML.
        QTest::newRow("damaged rtf falls back to html")
            << ClipboardItem({{kRtfType, "not rtf"}, {kHtmlType, "<p>from <b>html</b></p>"}}, false) << "from html"
            << html << absent << true << false;
        // The item's flag decides what is shown: the text is "plain" and isRichText() is false,
        // while richFormat still says RTF and the rich "bold text" is retained.
        QTest::newRow("used as plain text keeps the rich text")
            << ClipboardItem({{kRtfType, richBytes(DocumentType::rtf)}, {kPlainTextType, "plain"}}, true) << "plain"
            << rtf << "plain" << false << true;
        QTest::newRow("utf-16 little-endian without mark")
            << ClipboardItem({{QStringLiteral("public.utf16-plain-text"), utf16le(QStringLiteral("\u00e9t\u00e9"))}},
                             false)
            << "\u00e9t\u00e9" << none << "\u00e9t\u00e9" << false << false;
        // The byte 0xFF cannot occur in UTF-8, so the first representation is rejected. The second
        // begins with the mark FE FF, which makes it big-endian: 00 61 00 62 reads as "ab". The
        // length 4 is given because the literal starts with a zero byte, where a plain C string
        // would end.
        QTest::newRow("invalid utf-8 falls back to utf-16")
            << ClipboardItem({{kPlainTextType, QByteArray("\xff\xfe\xfd")},
                              {QStringLiteral("public.utf16-external-plain-text"),
                               QByteArray("\xfe\xff") + QByteArray("\0a\0b", 4)}},
                             false)
            << "ab" << none << "ab" << false << false;
        // The RTF names a stored blob that this test has not written. Failing to load it counts
        // like a damaged payload: reading moves on to the plain text, and no rich format is
        // recorded.
        QTest::newRow("resource that cannot be read is skipped")
            << ClipboardItem(
                   {ClipboardRepresentation(kRtfType, ClipboardRepresentation::Resource{QStringLiteral("gone.blob")},
                                            ClipboardResourceScope::history),
                    {kPlainTextType, "still here"}},
                   false)
            << "still here" << none << "still here" << false << false;
    }

    void readsTheFirstUsableFormat()
    {
        QFETCH(ClipboardItem, item);
        QFETCH(QString, text);
        QFETCH(int, richFormat);
        QFETCH(QString, plainText);
        QFETCH(bool, isRichText);
        QFETCH(bool, retained);

        const ClipboardTextDocument document = read(item);
        // The item is kept whole, including representations that were skipped; makeItem can give
        // it back only because of this.
        QCOMPARE(document.original, item);
        QCOMPARE(charactersOf(document.text), text);
        QCOMPARE(document.richFormat ? int(*document.richFormat) : -1, richFormat);
        QCOMPARE(document.plainText.value_or(QStringLiteral("<absent>")), plainText);
        QCOMPARE(document.isRichText(), isRichText);
        QCOMPARE(document.retainedRichText.has_value(), retained);
        if (retained)
            QCOMPARE(charactersOf(*document.retainedRichText), QStringLiteral("bold text"));
    }

    void storedPayloadsAreDecrypted()
    {
        const QByteArray rtf = richBytes(DocumentType::rtf);
        // The blob name is worked out from the data and then handed to the item below, which finds
        // the payload by that name. Writing happens off the GUI thread.
        const QString name = test::offGuiThread([&] {
            EncryptedClipboardResource resource(fixture.configuration);
            const QString blob = resource.blobName(rtf);
            resource.writeData(rtf, blob, ClipboardResourceScope::snippets);
            return blob;
        });
        // The scope has to be the one the blob was written under, since name and scope together
        // say where the payload is.
        const ClipboardItem item({ClipboardRepresentation(kRtfType, ClipboardRepresentation::Resource{name},
                                                          ClipboardResourceScope::snippets)},
                                 false);
        const ClipboardTextDocument document = read(item);
        QCOMPARE(charactersOf(document.text), QStringLiteral("bold text"));
        // plainText reflects a plain-text representation of the item, and there is none here,
        // although the shown text does have characters.
        QVERIFY(!document.plainText);
    }

    void nothingReadableFails()
    {
        // Used as plain text with unreadable plain text: the readable RTF does not save it.
        const ClipboardItem item({{kRtfType, richBytes(DocumentType::rtf)}, {kPlainTextType, "\xff\xfe"}}, true);
        QCOMPARE(readError([&] { read(item); }), FileErrorCode::fileReadCorruptFile);
        // An empty payload does not count as an empty document: with nothing else to fall back on,
        // the read fails as it does for corrupt data.
        const ClipboardItem nothing({{kHtmlType, QByteArray()}}, false);
        QCOMPARE(readError([&] { read(nothing); }), FileErrorCode::fileReadCorruptFile);
    }

    void documentsOfItems()
    {
        const ClipboardItem a = ClipboardItem::fromText(QStringLiteral("a"));
        const ClipboardItem b({{kRtfType, richBytes(DocumentType::rtf)}}, false);
        const ClipboardItem png({{QStringLiteral("public.png"), pngBytes(1, 1, Qt::red)}}, false);
        const auto documents = test::offGuiThread([&] {
            return ClipboardTextDocument::documents({a, b}, fixture.configuration);
        });
        // One document per item, in the order given, so index 1 belongs to `b`.
        QCOMPARE(documents.size(), 2);
        QCOMPARE(charactersOf(documents[1].text), QStringLiteral("bold text"));

        // An empty list is refused with the same code as an item that has no text.
        QCOMPARE(readError([&] { ClipboardTextDocument::documents({}, fixture.configuration); }),
                 FileErrorCode::fileReadUnsupportedScheme);
        // One item without text fails the whole call; the readable `a` does not come back by
        // itself.
        QCOMPARE(readError([&] {
                     ClipboardTextDocument::documents({a, png}, fixture.configuration);
                 }),
                 FileErrorCode::fileReadUnsupportedScheme);

        // The stop is requested before the call, so the result does not depend on timing: even one
        // small readable item is not returned.
        std::stop_source stop;
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, test::offGuiThread([&] {
                                     return ClipboardTextDocument::documents({a}, fixture.configuration,
                                                                             stop.get_token());
                                 }));
    }

    void htmlFetchesNothing()
    {
        QTemporaryDir folder;
        // The three images below cover three ways to refer to a picture: an absolute file URL to a
        // file that exists, an HTTP URL to the listener, and a relative name.
        const QString picture = folder.filePath(QStringLiteral("picture.png"));
        QVERIFY(test::writeFile(picture, pngBytes(4, 4, Qt::green)));
        LoopbackListener server;
        // Without a real port the HTML would point nowhere, and the check that nobody connected
        // would hold for the wrong reason.
        QVERIFY(server.port() > 0);

        const QByteArray html = "<p>one<img src=\"" + QUrl::fromLocalFile(picture).toEncoded() +
                                "\">two<img src=\"http://127.0.0.1:" + QByteArray::number(server.port()) +
                                "/x.png\" width=4 height=4>three<img src=\"picture.png\"></p>";
        const ClipboardItem item({{kHtmlType, html}}, false);
        // Read on a worker, with the parse on the GUI thread, as the application does.
        const ClipboardTextDocument document = read(item);
        // Images that are not loaded leave no placeholder character behind, so the three words
        // join up.
        QCOMPARE(charactersOf(document.text), QStringLiteral("onetwothree"));
        // Starts as true so that the check below fails if the callback is not run.
        bool attachments = true;
        document.text.read([&](const QTextDocument &d) { attachments = richtext::hasAttachments(d); });
        QVERIFY(!attachments);
        // Whatever the parse posted to the GUI thread is delivered now; none of it connected.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!server.wasContacted());

        // Read where the caller already is the GUI thread, too.
        const ClipboardTextDocument direct = ClipboardTextDocument::read(item, fixture.configuration);
        // Getting here also shows that a read on the GUI thread does not post the parse to that
        // thread and then wait for it, which would never end.
        QCOMPARE(charactersOf(direct.text), QStringLiteral("onetwothree"));
    }

    void htmlWaitEndsWhenStopped()
    {
        // The GUI thread is busy (it processes no events), so the parse cannot run: a stop ends
        // the wait, and the parse posted earlier is dropped when the GUI thread gets to it.
        const ClipboardItem item({{kHtmlType, "<p>x</p>"}}, false);
        std::stop_source stop;
        // launch::async forces a separate thread; a deferred task would run only inside get(), on
        // the GUI thread, and no wait would take place. The lambda refers to locals by reference,
        // which holds because get() below returns only after the reader has finished.
        auto reading = std::async(std::launch::async, [&] {
            return ClipboardTextDocument::read(item, fixture.configuration, stop.get_token());
        });
        // Whether the stop comes before the reader waits or while it waits, the wait ends with it.
        stop.request_stop();
        // get() rethrows the reader's exception on this thread, where the macro can catch it.
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, reading.get());
        // Lets the GUI thread reach a parse that the reader may have left in its queue, at a time
        // when that reader is already gone.
        QCoreApplication::processEvents();
    }

    void makeItemRoundTrips_data()
    {
        QTest::addColumn<ClipboardItem>("item");
        QTest::addColumn<bool>("usesPlainText");
        QTest::addColumn<QString>("expectedType"); // the first representation after an edit
        // Whether the image must survive the edit, visible as U+FFFC in the text that is read
        // back.
        QTest::addColumn<bool>("keepsAttachment");

        QTest::newRow("rtf") << ClipboardItem({{kRtfType, richBytes(DocumentType::rtf)}}, false) << false << kRtfType
                             << false;
        QTest::newRow("flat rtfd with an image")
            << ClipboardItem({{kFlatRtfdType, richBytes(DocumentType::rtfd, true)}}, false) << false << kFlatRtfdType
            << true;
        QTest::newRow("html") << ClipboardItem({{kHtmlType, "<p><b>bold</b> text</p>"}}, false) << false << kHtmlType
                              << false;
        QTest::newRow("plain text") << ClipboardItem::fromText(QStringLiteral("bold text")) << false << kPlainTextType
                                    << false;
        // The first type is still RTF: saving as plain text leaves the rich text in its place at
        // the front and changes the plain text behind it.
        QTest::newRow("used as plain text")
            << ClipboardItem({{kRtfType, richBytes(DocumentType::rtf)}, {kPlainTextType, "bold text"}}, true) << true
            << kRtfType << false;
    }

    void makeItemRoundTrips()
    {
        QFETCH(ClipboardItem, item);
        QFETCH(bool, usesPlainText);
        QFETCH(QString, expectedType);
        QFETCH(bool, keepsAttachment);

        const ClipboardTextDocument document = read(item);
        // Unchanged text gives the item back as it was.
        const ClipboardItem same =
            test::offGuiThread([&] { return document.makeItem(*document.text.clone(), usesPlainText); });
        // A clone counts as unchanged by its content, not by its identity, so the original item
        // comes back and nothing is written anew.
        QCOMPARE(same, item);

        const auto changed = edited(document, QStringLiteral(" more"));
        const ClipboardItem made = test::offGuiThread([&] { return document.makeItem(*changed, usesPlainText); });
        QCOMPARE(made.usesPlainText(), usesPlainText);
        QCOMPARE(typesOf(made).first(), expectedType);
        const ClipboardTextDocument again = read(made);
        // The suffix goes in after the image, so the kept attachment sits between "bold text" and
        // " more".
        const QString expected =
            keepsAttachment ? QStringLiteral("bold text\uFFFC more") : QStringLiteral("bold text more");
        QCOMPARE(charactersOf(again.text), expected);
        // Holds for the image row too: the plain text leaves out the attachment's character that
        // the rich text has.
        QCOMPARE(again.plainText.value_or(QString()), QStringLiteral("bold text more"));
        if (!usesPlainText) {
            QCOMPARE(again.isRichText(), document.isRichText());
            if (again.isRichText()) {
                bool bold = false;
                // In "bold text more" position 0 is the "b" of the bold word and position 6 the
                // "e" of "text", so formatting has to survive on both sides of the boundary.
                again.text.read([&](const QTextDocument &d) { bold = isBoldAt(d, 0) && !isBoldAt(d, 6); });
                QVERIFY(bold);
            }
        } else {
            // The rich text stays in the item, unchanged, while it is used as plain text.
            QCOMPARE(made.representations().first(), item.representations().first());
        }
    }

    void makeItemOnRichDocuments()
    {
        const ClipboardItem rtf({{kRtfType, richBytes(DocumentType::rtf)}, {kPlainTextType, "bold text"}}, false);
        const ClipboardTextDocument document = read(rtf);

        // Attributes alone changed: the rich text is written again.
        std::unique_ptr<QTextDocument> italic = document.text.clone();
        // Positions 5 to 9 select "text". mergeCharFormat adds italics and leaves the other
        // properties alone, so the characters stay equal and only attributes differ.
        QTextCursor cursor(italic.get());
        cursor.setPosition(5);
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontItalic(true);
        cursor.mergeCharFormat(format);
        const ClipboardItem rewritten = test::offGuiThread([&] { return document.makeItem(*italic, false); });
        QVERIFY(rewritten != rtf);
        QCOMPARE(typesOf(rewritten), (QStringList{kRtfType, kPlainTextType}));
        // The document and its clone are temporaries that live until the end of the full
        // expression, so the fragment still has its document when isValid() is asked.
        QVERIFY(read(rewritten).text.clone()->begin().begin().fragment().isValid());

        // An image added to RTF makes the item flat RTFD.
        std::unique_ptr<QTextDocument> withImage = document.text.clone();
        withImage->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("n")), pngBytes(2, 2, Qt::blue));
        QTextImageFormat image;
        image.setName(QStringLiteral("n"));
        // A new cursor stands at position 0, so the image goes in front of "bold". RTF cannot keep
        // it here, which is why the type changes in the next check.
        QTextCursor(withImage.get()).insertImage(image);
        const ClipboardItem rtfd = test::offGuiThread([&] { return document.makeItem(*withImage, false); });
        QCOMPARE(typesOf(rtfd), (QStringList{kFlatRtfdType, kPlainTextType}));
        // Attachment characters stay out of the plain text.
        QCOMPARE(*rtfd.representations()[1].data(), QByteArray("bold text"));

        // Converted to plain text with nothing edited: the rich text stays, the plain text is replaced.
        const ClipboardItem noPlain({{kRtfType, richBytes(DocumentType::rtf)}, {QStringLiteral("x.custom"), "c"}},
                                    false);
        const ClipboardTextDocument bare = read(noPlain);
        const ClipboardItem converted = test::offGuiThread([&] { return bare.makeItem(*bare.text.clone(), true); });
        QVERIFY(converted.usesPlainText());
        // There was no plain text to replace, so the new one goes to the end, and the unrelated
        // x.custom stays because the characters are unchanged.
        QCOMPARE(typesOf(converted), (QStringList{kRtfType, QStringLiteral("x.custom"), kPlainTextType}));
        QCOMPARE(converted.representations()[0], noPlain.representations()[0]);
        QCOMPARE(*converted.representations()[2].data(), QByteArray("bold text"));

        // Back to rich text: the edited text becomes the rich text, and its characters the plain
        // text; while staying plain, the rich text the editor kept replaces the stored one.
        const ClipboardTextDocument plainShown = read(converted);
        auto plainEdit = edited(plainShown, QStringLiteral("!"));
        // The characters changed, so x.custom, which describes the old content, is gone from the
        // result; only the newly written rich text and its plain text remain.
        const ClipboardItem reverted = test::offGuiThread([&] { return plainShown.makeItem(*plainEdit, false); });
        QVERIFY(!reverted.usesPlainText());
        QCOMPARE(typesOf(reverted), (QStringList{kRtfType, kPlainTextType}));
        QCOMPARE(*reverted.representations()[1].data(), QByteArray("bold text!"));
        // The third argument is the rich text held while plain text is shown. The shown text is
        // unedited here, yet the item must not come back as it was, because the italics in that
        // document differ from the stored RTF.
        const ClipboardItem keptRich =
            test::offGuiThread([&] { return plainShown.makeItem(*plainShown.text.clone(), true, italic.get()); });
        QVERIFY(keptRich.usesPlainText());
        QCOMPARE(typesOf(keptRich), (QStringList{kRtfType, kPlainTextType}));
        QVERIFY(keptRich.representations()[0] != noPlain.representations()[0]);

        std::stop_source stop;
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled, document.makeItem(*italic, false, nullptr, stop.get_token()));
    }

    // A rich text larger than the display bound is shown from its beginning and never written back
    // from it: unchanged it stays the original item, changed it is refused, and converted to plain
    // text it keeps its whole text.
    void makeItemOnDocumentsBeyondTheDisplayBound()
    {
        // Each repetition yields "a", "b" and a paragraph break, so the whole text has 30000 * 3 +
        // 3 = 90003 characters.
        const QByteArray rtf = "{\\rtf1 " + QByteArray("\\b a\\b0 b\\par ").repeated(30000) + "end}";
        const QString whole = QStringLiteral("ab\n").repeated(30000) + QStringLiteral("end");
        const ClipboardItem item({{kRtfType, rtf}, {QStringLiteral("x.custom"), "c"}}, false);
        const ClipboardTextDocument document = read(item);
        QVERIFY(document.isRichText());
        QVERIFY(!document.text.isComplete());
        // plainText() gives the whole text, whereas the document seen by read() and clone() holds
        // only its beginning. The next check demands a true prefix: equal from the start, but
        // shorter.
        QCOMPARE(document.text.plainText(), whole);
        QVERIFY(whole.startsWith(charactersOf(document.text)) && charactersOf(document.text) != whole);

        QCOMPARE(test::offGuiThread([&] { return document.makeItem(*document.text.clone(), false); }), item);
        // Writing the clone back would cut off everything past the shown part, so makeItem fails
        // instead of losing text.
        QCOMPARE(
            readError([&] { test::offGuiThread([&] { return document.makeItem(*edited(document, "!"), false); }); }),
            FileErrorCode::fileWriteUnknown);
        // A change of attributes alone is refused just like changed characters, since it too would
        // mean writing the rich text from the partial document.
        std::unique_ptr<QTextDocument> italic = document.text.clone();
        QTextCursor cursor(italic.get());
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontItalic(true);
        cursor.mergeCharFormat(format);
        QCOMPARE(readError([&] { test::offGuiThread([&] { return document.makeItem(*italic, false); }); }),
                 FileErrorCode::fileWriteUnknown);

        // The clone passed in holds only the beginning, so the full text must come from the
        // document itself. The plain text follows the RTF and x.custom, hence index 2 below.
        const ClipboardItem converted =
            test::offGuiThread([&] { return document.makeItem(*document.text.clone(), true); });
        QVERIFY(converted.usesPlainText());
        QCOMPARE(converted.representations()[0], item.representations()[0]);
        QCOMPARE(*converted.representations()[2].data(), whole.toUtf8());
    }

    void makeItemOnPlainDocuments()
    {
        const ClipboardItem item({{kPlainTextType, "a\r\nb"}, {QStringLiteral("x.custom"), "c"}}, false);
        const ClipboardTextDocument document = read(item);
        // Attributes added to unchanged characters change nothing.
        std::unique_ptr<QTextDocument> bolder = document.text.clone();
        QTextCursor cursor(bolder.get());
        cursor.select(QTextCursor::Document);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.mergeCharFormat(bold);
        // The item comes back with its "\r\n", its x.custom and its own false flag, although true
        // is passed: for a plain document with the same characters the argument makes no
        // difference.
        QCOMPARE(test::offGuiThread([&] { return document.makeItem(*bolder, true); }), item);
        // Changed characters give a single plain-text representation.
        const ClipboardItem made = test::offGuiThread([&] { return document.makeItem(*edited(document, "c"), false); });
        // The line break was read as a single "\n", so appending "c" to "a\nb" gives "a\nbc". The
        // item is built anew from those characters, and x.custom goes with the old text.
        QCOMPARE(made, ClipboardItem::fromText(QStringLiteral("a\nbc")));

        const ClipboardTextDocument fresh = ClipboardTextDocument::fromText(QStringLiteral("new"));
        QCOMPARE(fresh.original, ClipboardItem::fromText(QStringLiteral("new")));
        // plainText has no value even though the original item holds plain text: it is set by
        // reading an item, not by fromText.
        QVERIFY(!fresh.richFormat && !fresh.plainText && !fresh.retainedRichText);
        QCOMPARE(charactersOf(fresh.text), QStringLiteral("new"));
    }

    // Only a U+FFFC whose format is an object's stands for something else; every other one is a
    // character of the text and is handed out, in a plain document and beside images alike.
    void plainCharactersDropOnlyObjects_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, none") << QStringLiteral("a\nb") << false << QString() << QStringLiteral("a\nb");
        QTest::newRow("plain, U+FFFC of the text")
            << QStringLiteral("\uFFFCa\uFFFC\uFFFC\nb") << false << QStringLiteral("\uFFFC")
            << QStringLiteral("\uFFFCa\uFFFC\uFFFC\nb\uFFFC");
        QTest::newRow("an image alone") << QString() << true << QString() << QString();
        // The document ends up with three U+FFFC in a row: one typed, the image, one typed. Only
        // the middle one has an object's format, so two remain in the expected text.
        QTest::newRow("an image between U+FFFC of the text")
            << QStringLiteral("x\uFFFC") << true << QStringLiteral("\uFFFC\ny") << QStringLiteral("x\uFFFC\uFFFC\ny");
    }
    void plainCharactersDropOnlyObjects()
    {
        QFETCH(QString, before);
        QFETCH(bool, withImage);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(before);
        if (withImage) {
            document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")), pngBytes(3, 2, Qt::red));
            QTextImageFormat image;
            image.setName(QStringLiteral("p"));
            cursor.insertImage(image);
        }
        // insertText without a format takes over the one before the cursor but clears its object
        // type, so a U+FFFC typed right after the image counts as text and not as a second image.
        cursor.insertText(after);
        QCOMPARE(plainCharacters(document), expected);

        // Saved as plain text, edited: the text's own U+FFFC are in the bytes.
        const ClipboardTextDocument plain = ClipboardTextDocument::fromText(QStringLiteral("old"));
        // The document need not be a clone of the shown text: its characters are compared with
        // "old", differ, and become the new item. In the row with the image alone that leaves
        // empty plain text.
        const ClipboardItem made = test::offGuiThread([&] { return plain.makeItem(document, true); });
        QCOMPARE(made, ClipboardItem::fromText(expected));
    }

    void richTextItemWritesTheAskedFormat()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(QStringLiteral("caf\u00e9"), bold);
        const ClipboardItem html = ClipboardTextEditing::richTextItem(document, DocumentType::html);
        QCOMPARE(typesOf(html), (QStringList{kHtmlType, kPlainTextType}));
        QVERIFY(!html.usesPlainText());
        // No scope means that the payload sits in the representation itself and not in a stored
        // blob.
        QVERIFY(!html.representations()[0].resourceScope);
        QCOMPARE(*html.representations()[1].data(), QStringLiteral("caf\u00e9").toUtf8());
        // Parsing the written bytes again checks the text and the bold format without depending on
        // the exact markup.
        const auto back = richtext::readDocument(*html.representations()[0].data(), DocumentType::html);
        QCOMPARE(richtext::documentCharacters(*back), QStringLiteral("caf\u00e9"));
        QVERIFY(isBoldAt(*back, 0));
    }

    void plainTextItemReplacesInPlace()
    {
        const ClipboardRepresentation rtf(kRtfType, QByteArray("{\\rtf1 x}"));
        const ClipboardRepresentation old(kPlainTextType, QByteArray("old"));
        const ClipboardRepresentation other(QStringLiteral("x.custom"), QByteArray("c"));
        const ClipboardRepresentation fresh(kPlainTextType, QByteArray("new"));
        // The new plain text takes the place of the old one at index 1, so the order of the others
        // is kept; the last argument becomes the item's flag.
        QCOMPARE(ClipboardTextEditing::plainTextItem(QStringLiteral("new"), {rtf, old, other}, true),
                 ClipboardItem({rtf, fresh, other}, true));
        // With no plain text among the representations, the new one is appended after the last.
        QCOMPARE(ClipboardTextEditing::plainTextItem(QStringLiteral("new"), {rtf, other}, false),
                 ClipboardItem({rtf, other, fresh}, false));
    }
};

// Runs the slots on the main thread of a Qt application, the thread that the HTML parse needs. The
// moc file is included below because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(TestClipboardTextDocument)
#include "tst_clipboardtextdocument.moc"
