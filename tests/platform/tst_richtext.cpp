// The rich-text codec: RTF reading (code pages, Unicode, destinations), round trips of every
// formatting feature, flat RTFD containers, HTML that never fetches, hostile input, documents built
// only up to the display bound, HTML whose parse would cost too much, and the bounds on what a
// display lays out.
#include "platform/richtext/DisplayBounds.h"
#include "platform/richtext/FlatRtfd.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/SafeTextDocument.h"
#include "platform/support/Errors.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>

#include <functional>
#include <memory>

using namespace lumetra;
using namespace lumetra::richtext;
using test::pngBytes;

namespace {

using Builder = std::function<void(QTextCursor &)>;

// Renders the character attributes the codec is tested on in a fixed order, so two formats can be
// compared as strings. Attributes not listed here are invisible to summary() and to the tests that
// compare its output.
QString richTextDescribe(const QTextCharFormat &format)
{
    QStringList parts;
    // Any weight from DemiBold up counts as bold, so a round trip may change the exact weight as
    // long as it stays on the same side of this threshold.
    if (format.fontWeight() >= QFont::DemiBold)
        parts << QStringLiteral("b");
    if (format.fontItalic())
        parts << QStringLiteral("i");
    if (format.fontUnderline())
        parts << QStringLiteral("u");
    if (format.fontStrikeOut())
        parts << QStringLiteral("s");
    // Only the first family is reported; a difference in the fallback families after it would go
    // unnoticed. An unset property gives an empty list and therefore no entry.
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        parts << QStringLiteral("font=") + families.first();
    // Tests whether the property is set rather than looking at its value, so a reader that writes
    // an explicit default size where there was none shows up as a difference. The two colours
    // below are handled the same way.
    if (format.hasProperty(QTextFormat::FontPointSize))
        parts << QStringLiteral("size=%1").arg(format.fontPointSize());
    // name() gives "#rrggbb", so transparency is not part of the comparison.
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        parts << QStringLiteral("fg=") + format.foreground().color().name();
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        parts << QStringLiteral("bg=") + format.background().color().name();
    return parts.join(u' ');
}

// One line per paragraph and run: "text [formatting]", with images as "<image WxH>".
QStringList summary(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Every paragraph yields a line, even an empty one, which is just the mark. Lost or added
        // empty paragraphs therefore change the length of the list.
        QString line = QStringLiteral("¶");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // An image is one object replacement character whose format holds the name and size.
            // The name is left out on purpose of the line, because writing and reading may rename
            // images while the size has to survive.
            if (fragment.charFormat().isImageFormat()) {
                const QTextImageFormat image = fragment.charFormat().toImageFormat();
                line += QStringLiteral("<image %1x%2>").arg(image.width()).arg(image.height());
                continue;
            }
            // The two-string form of arg() fills both places in one pass, so a "%2" inside the
            // document's own text is not taken for a placeholder. Chained calls would replace it.
            line += QStringLiteral("[%1|%2]").arg(fragment.text(), richTextDescribe(fragment.charFormat()));
        }
        lines << line;
    }
    return lines;
}

// Returns the encoded bytes behind the image fragment with the given index, counted from 0 in
// document order across paragraphs. An index past the last image gives an empty array, which then
// fails the comparison with the expected bytes.
QByteArray imageBytesAt(const QTextDocument &document, int index)
{
    int seen = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isImageFormat())
                continue;
            // Compares first and counts afterwards, and is reached only for image fragments: with
            // index 1 the first image makes seen 1 and the second one matches.
            if (seen++ == index)
                return document
                    .resource(QTextDocument::ImageResource, QUrl(it.fragment().charFormat().toImageFormat().name()))
                    .toByteArray();
        }
    }
    return {};
}

// The characters of a document, paragraphs separated by a newline and nothing else converted.
QString plainTextOf(const QTextDocument &document)
{
    // toPlainText() would turn no-break spaces into spaces and line separators (U+2028) into
    // newlines, and the tests need to tell these apart. toRawText() keeps them, so only the
    // paragraph separator is replaced.
    return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// Reads and reports how it went: "corrupt" for the clean failure, else the plain text.
QString outcome(const QByteArray &data, DocumentType type)
{
    try {
        // The temporary document lives until the end of this statement, and the text is copied out
        // before it goes.
        return plainTextOf(*readDocument(data, type));
    } catch (const FileError &error) {
        // Only FileError is caught. Any other exception leaves this function and fails the test,
        // which is intended for the damaged and random input.
        return error.code() == FileErrorCode::fileReadCorruptFile ? QStringLiteral("corrupt")
                                                                  : QStringLiteral("other error");
    }
}

// Shares its type with real document text, so no test case may use a document whose text is this
// very word.
const QString corrupt = QStringLiteral("corrupt");
// For rows where both a document and a clean failure are acceptable. What such a row still checks
// is that reading comes to an end and throws nothing but FileError.
const QString anyOutcome = QStringLiteral("*any*");

} // namespace

// Qt Test pairs each slot with the slot of the same name plus "_data" and runs it once per row, so
// the two must be renamed together. The class has no members: every slot builds its own documents
// and none depends on the order in which they run.
class TestRichText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Breaks go into runs without one, never inside a character or before what joins the character
    // before; long paragraphs are cut there too; text within the bounds comes out unchanged. The
    // same holds for a document, whose kept characters keep their formats.
    void displayBoundsKeepCharactersWhole_data()
    {
        using namespace richtext::displaybounds;
        QTest::addColumn<QString>("text");
        // An empty value means that the exact result is not compared and only the general rules in
        // the test body apply.
        QTest::addColumn<QString>("shown");
        // Exactly the longest run that passes without a break, so the rows below can go over the
        // bound by known amounts.
        const QString run(maxUnbrokenRun, QLatin1Char('a'));
        const QString zwsp{QChar(insertedBreak)};
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("short lines") << QStringLiteral("one two\nthree") << QStringLiteral("one two\nthree");
        // The space ends the first run and the count starts again, so two full runs side by side
        // stay unchanged.
        QTest::newRow("a run at the bound") << run + " " + run << run + " " + run;
        // The break goes in after exactly maxUnbrokenRun characters, not at the end of the run.
        QTest::newRow("a run over the bound") << run + "bb" << run + zwsp + "bb";
        // The accent is the first character past the bound but belongs to the "a" before it, so
        // the break moves one place on and lands before the "b".
        QTest::newRow("a combining mark at the bound")
            << run + QStringLiteral("\u0301b") << run + QStringLiteral("\u0301") + zwsp + "b";
        QTest::newRow("a joiner at the bound")
            << run + QStringLiteral("\u200Db") << run + QStringLiteral("\u200D") + zwsp + "b";
        // Lengths are counted in UTF-16 units: the emoji takes two, and with maxUnbrokenRun - 2
        // letters the bound is reached. One letter is left over and comes after the break.
        QTest::newRow("surrogate pairs") << QString(run).replace(0, 1, emoji)
                                         << emoji + run.sliced(1, maxUnbrokenRun - 2) + zwsp + "a";
        // A line cannot wrap at U+00A0, so it counts as part of the run. Here it is the first
        // character over the bound and gets the break in front of it.
        QTest::newRow("no-break spaces break nothing")
            << run + QStringLiteral("\u00A0b") << run + zwsp + QStringLiteral("\u00A0b");
        // Each "w" becomes the four characters "w w ", which makes the line about 40 characters
        // longer than maxShownParagraph. The frequent spaces keep run breaks out of the result, so
        // only the paragraph cut shows.
        const QString longLine =
            QString(maxShownParagraph / 4 + 10, QLatin1Char('w')).replace(QLatin1String("w"), "w w ");
        // The cut part is replaced by one ellipsis, and the following paragraph stays whole: the
        // bound applies to each paragraph by itself.
        QTest::newRow("a long paragraph")
            << longLine + "\nnext" << longLine.first(maxShownParagraph) + QChar(ellipsis) + "\nnext";
        QString pairs;
        for (qsizetype i = 0; i < maxShownParagraph / 2 + 1; ++i)
            pairs += i % 100 == 0 ? QStringLiteral(" ") : emoji;
        // Cut in the middle of a pair: the pair goes whole; only the invariants are checked.
        QTest::newRow("a cut between surrogates moves before the pair") << pairs << QString();
    }
    // Checks the string function first and then holds the document function to the same result, so
    // the two cannot drift apart.
    void displayBoundsKeepCharactersWhole()
    {
        using namespace richtext::displaybounds;
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QString bounded = richtext::boundedForDisplay(text);
        if (!shown.isEmpty())
            QCOMPARE(bounded, shown);
        // These rules hold for every row: no inserted break stands before the second half of a
        // surrogate pair or before a combining mark, and no high surrogate has lost its partner.
        for (qsizetype i = 0; i < bounded.size(); ++i) {
            if (bounded[i] == QChar(insertedBreak) && i + 1 < bounded.size())
                QVERIFY(!bounded[i + 1].isLowSurrogate() && !bounded[i + 1].isMark());
            if (bounded[i].isHighSurrogate())
                QVERIFY(i + 1 < bounded.size() && bounded[i + 1].isLowSurrogate());
        }

        QTextDocument document;
        document.setPlainText(text);
        // One colour over the whole document makes any character visible that was put in, or left
        // behind, without the surrounding format.
        QTextCharFormat red;
        red.setForeground(QColor(Qt::red));
        QTextCursor all(&document);
        all.select(QTextCursor::Document);
        all.mergeCharFormat(red);
        // The return value says whether the document was changed, which must agree with whether
        // the string version differs from its input.
        QCOMPARE(richtext::boundForDisplay(document), bounded != text);
        // The document's characters keep no-break spaces (its plain text would turn them into spaces).
        QString characters = richtext::documentCharacters(document);
        // The document's characters may end with one newline that the string form does not have;
        // it is taken off only when the bounded text does not end with one itself.
        if (characters.endsWith(u'\n') && !bounded.endsWith(u'\n'))
            characters.chop(1);
        QCOMPARE(characters, bounded);
        // Includes the fragments holding inserted breaks and the ellipsis, so these must take on
        // the format of the text around them.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().foreground().color(), QColor(Qt::red));
        }
    }

    // Tables nested deeper than five levels are read as their text, each cell a paragraph.
    void deeplyNestedTablesAreReadAsText_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("tables");
        // Five is the deepest nesting that still comes out as tables; the next row is the first
        // one past the limit.
        QTest::newRow("5 deep") << 5 << true;
        QTest::newRow("6 deep") << 6 << false;
        QTest::newRow("30 deep") << 30 << false;
    }
    void deeplyNestedTablesAreReadAsText()
    {
        QFETCH(int, depth);
        QFETCH(bool, tables);
        QByteArray html = "<p>before</p>";
        // Each level has a cell with its label and a second cell that holds the next level, so
        // "level 1" to "level n" must all be found whichever way the document is read.
        for (int level = 1; level <= depth; ++level)
            html += "<table><tr><td>level " + QByteArray::number(level) + "</td><td>";
        html += "<b>inner</b>";
        for (int level = 1; level <= depth; ++level)
            html += "</td></tr></table>";
        const richtext::DisplayDocument read = richtext::readDisplayDocument(html, richtext::DocumentType::html);
        bool hasTable = false;
        // Looking at the direct children of the root frame is enough, because the outermost table
        // would be one of them if any table had been kept.
        for (QTextFrame *frame : read.document->rootFrame()->childFrames())
            hasTable = hasTable || frame->inherits("QTextTable");
        QCOMPARE(hasTable, tables);
        const QString text = read.document->toPlainText();
        QVERIFY(text.startsWith(QStringLiteral("before")));
        for (int level = 1; level <= depth; ++level)
            QVERIFY(text.contains(QStringLiteral("level %1").arg(level)));
        QVERIFY(text.contains(QStringLiteral("inner")));
        // Text form must leave no object placeholder behind where a table stood.
        QVERIFY(!text.contains(QChar::ObjectReplacementCharacter));
    }

    // Each row is a whole RTF document with the text expected from it. One space after a control
    // word belongs to the word and is not text, which is why many inputs have more spaces than
    // their results.
    void readsPlainRtf_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");
        QTest::newRow("words") << QByteArray("{\\rtf1\\ansi Hello world}") << "Hello world";
        // A backslash directly before a line break in the source means the same as \par, while
        // \line stays inside the paragraph as U+2028.
        QTest::newRow("paragraphs and line breaks")
            << QByteArray("{\\rtf1 one\\par two\\line three\\\ntail}") << "one\ntwo\u2028three\ntail";
        QTest::newRow("tables and headers ignored")
            << QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
                          "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret}}{\\*\\generator X;}\\f0 text}")
            << "text";
        // The star marks a destination that may be skipped when unknown. The skip covers the whole
        // group with the groups inside it, so "a" and "b" end up side by side.
        QTest::newRow("unknown starred destination")
            << QByteArray("{\\rtf1 a{\\*\\unknownthing hidden {nested}}b}") << "ab";
        QTest::newRow("field result shown, instruction not")
            << QByteArray("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}") << "link";
        QTest::newRow("escaped symbols") << QByteArray("{\\rtf1 a\\\\b\\{c\\}d\\~e\\tab f\\emdash}")
                                         << "a\\b{c}d\u00A0e\tf\u2014";
        QTest::newRow("unicode with fallback") << QByteArray("{\\rtf1 caf\\u233 e\\uc2\\u8364 ab!}") << "café€!";
        QTest::newRow("unicode without fallback") << QByteArray("{\\rtf1\\uc0 \\u8364\\u8364 x}") << "€€x";
        // An escaped byte counts as a single fallback character, although it takes four characters
        // in the source.
        QTest::newRow("fallback is a hex byte") << QByteArray("{\\rtf1 \\u8364\\'80x}") << "€x";
        // Three characters are due to be skipped but the group closes after one. The rest of the
        // skip ends with the group, so "bc" is kept.
        QTest::newRow("fallback ends with the group") << QByteArray("{\\rtf1\\uc3 {\\u8364 a}bc}") << "€bc";
        // RTF writes code units as signed 16-bit numbers: -10179 + 65536 is 0xD83D and -8704 +
        // 65536 is 0xDE00, together U+1F600.
        QTest::newRow("surrogate pair") << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << QString::fromUtf8("😀");
        QTest::newRow("negative BMP value") << QByteArray("{\\rtf1 \\u-4064?}") << "\uF020";
        QTest::newRow("cp1252 by default") << QByteArray("{\\rtf1 \\'80\\'93x\\'94}") << "€“x”";
        QTest::newRow("ansicpg1251") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << "При";
        // The font's charset overrides the document's code page: 0xCF is Cyrillic under \f1. \f0
        // is not in the font table, so byte 0x80 falls back to the default code page and gives the
        // euro sign.
        QTest::newRow("font charset 204")
            << QByteArray("{\\rtf1{\\fonttbl{\\f1\\fcharset204 Arial;}}\\f1 \\'cf\\f0 \\'80}") << "П€";
        // The second character has its lead byte as an escape and its trail byte as the plain
        // letter "N" (0x4E). The reader has to join the two before decoding, or "N" would appear
        // as text.
        QTest::newRow("double-byte code page") << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'83N}") << "あク";
        QTest::newRow("mac roman") << QByteArray("{\\rtf1\\mac \\'8e}") << "é";
        // Bytes above 0x7F that are not escaped are decoded through the code page as well.
        QTest::newRow("raw high bytes") << QByteArray("{\\rtf1 caf\xe9}") << "café";
        QTest::newRow("leading white space") << QByteArray("\r\n {\\rtf1 x}") << "x";
        QTest::newRow("text after the document ignored") << QByteArray("{\\rtf1 x}trailing") << "x";
    }

    void readsPlainRtf()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        const auto document = readDocument(rtf, DocumentType::rtf);
        QCOMPARE(plainTextOf(*document), expected);
    }

    void readsFormatting()
    {
        // Colour indexes count from the empty first entry of the table, so \cf1 is red and \cb2 is
        // blue. \fs28 is in half points and gives 14. Of the two spaces after \b0 the first ends
        // the control word and the second is text.
        const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil Menlo;\\f1\\froman Times;}"
                               "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                               "\\f0\\fs28 \\b bold\\b0  {\\i\\ul it}\\ulnone\\strike x\\strike0 "
                               "\\plain\\f1\\cf1\\cb2 c}";
        const auto document = readDocument(rtf, DocumentType::rtf);
        // Closing the inner group drops italic and underline but keeps font and size, as those
        // were set outside it. \plain then clears the size too, which is why the last run has
        // none.
        QCOMPARE(summary(*document), QStringList{QStringLiteral("¶[bold|b font=Menlo size=14][ |font=Menlo size=14]"
                                                                "[it|i u font=Menlo size=14][x|s font=Menlo size=14]"
                                                                "[c|font=Times fg=#ff0000 bg=#0000ff]")});
    }

    void roundTripsFormatting_data()
    {
        QTest::addColumn<Builder>("build");
        // Wraps the change between unformatted text on both sides, so the round trip has to show
        // that the format starts and stops at the right characters.
        auto withFormat = [](std::function<void(QTextCharFormat &)> set) {
            // Captures by value because the builder is stored in the test table and called after
            // this function has returned.
            return Builder([set](QTextCursor &cursor) {
                cursor.insertText(QStringLiteral("plain "));
                QTextCharFormat format;
                set(format);
                cursor.insertText(QStringLiteral("styled"), format);
                // The explicit empty format is needed: without it the cursor would go on with the
                // format of the text just inserted.
                cursor.insertText(QStringLiteral(" after"), QTextCharFormat());
            });
        };
        QTest::newRow("bold") << withFormat([](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); });
        QTest::newRow("italic") << withFormat([](QTextCharFormat &f) { f.setFontItalic(true); });
        QTest::newRow("underline") << withFormat([](QTextCharFormat &f) { f.setFontUnderline(true); });
        QTest::newRow("strike-through") << withFormat([](QTextCharFormat &f) { f.setFontStrikeOut(true); });
        QTest::newRow("font family") << withFormat(
            [](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("DejaVu Sans Mono")}); });
        // Braces open and close groups in RTF, so an unescaped name would break the font table and
        // everything after it.
        QTest::newRow("font family with braces")
            << withFormat([](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("Odd {Font}")}); });
        // RTF stores sizes as whole half points: 13.5 is written as 27 and must come back without
        // rounding.
        QTest::newRow("size in half points") << withFormat([](QTextCharFormat &f) { f.setFontPointSize(13.5); });
        QTest::newRow("foreground colour")
            << withFormat([](QTextCharFormat &f) { f.setForeground(QColor(0x12, 0x34, 0x56)); });
        QTest::newRow("background colour")
            << withFormat([](QTextCharFormat &f) { f.setBackground(QColor(0xff, 0xee, 0x00)); });
        QTest::newRow("everything at once") << withFormat([](QTextCharFormat &f) {
            f.setFontWeight(QFont::Bold);
            f.setFontItalic(true);
            f.setFontUnderline(true);
            f.setFontStrikeOut(true);
            f.setFontFamilies({QStringLiteral("Serif")});
            f.setFontPointSize(30);
            f.setForeground(QColor(Qt::red));
            f.setBackground(QColor(Qt::blue));
        });
        QTest::newRow("paragraphs, empty lines and tabs") << Builder([](QTextCursor &cursor) {
            cursor.insertText(QStringLiteral("first\tcolumn"));
            // Two breaks in a row leave an empty paragraph between them, which must survive as a
            // paragraph of its own.
            cursor.insertBlock();
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("third\u2028same paragraph"));
        });
        // Mixes characters that are RTF syntax, characters of several scripts, an emoji that needs
        // two code units, and an invisible joiner that is easily lost.
        QTest::newRow("unicode and RTF specials") << Builder([](QTextCursor &cursor) {
            cursor.insertText(QString::fromUtf8("\\{braces}\u00A0żółw ∑ 日本語 😀 \u200D end"));
        });
    }

    void roundTripsFormatting()
    {
        QFETCH(Builder, build);
        QTextDocument original;
        QTextCursor cursor(&original);
        build(cursor);
        const QByteArray rtf = writeDocument(original, DocumentType::rtf);
        const auto read = readDocument(rtf, DocumentType::rtf);
        // The text is compared first because a difference there is easier to read than one in the
        // formatted summary.
        QCOMPARE(plainTextOf(*read), plainTextOf(original));
        QCOMPARE(summary(*read), summary(original));
        // Written RTF is plain ASCII, whatever the text.
        for (const char byte : rtf)
            QVERIFY(static_cast<unsigned char>(byte) < 0x80);
    }

    void rtfdWithImageRoundTrips()
    {
        QTextDocument original;
        // Kept as encoded bytes so that the later comparisons are byte for byte: the picture has
        // to be carried through, not decoded and encoded again.
        const QByteArray png = pngBytes(4, 3, Qt::red);
        original.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("picture")), png);
        QTextCursor cursor(&original);
        cursor.insertText(QStringLiteral("before "));
        QTextImageFormat image;
        image.setName(QStringLiteral("picture"));
        // Differs from the picture's own 4 by 3 pixels, so the summary shows whether the display
        // size was stored or just taken from the image.
        image.setWidth(40);
        image.setHeight(30);
        cursor.insertImage(image);
        cursor.insertText(QStringLiteral(" after"));
        cursor.insertImage(image); // the same image twice is one attachment file
        QVERIFY(hasAttachments(original));

        const QByteArray rtfd = writeDocument(original, DocumentType::rtfd);
        const flatrtfd::Contents contents = flatrtfd::read(rtfd);
        QCOMPARE(contents.attachments.size(), 1);
        QCOMPARE(contents.attachments.begin().value(), png);

        const auto read = readDocument(rtfd, DocumentType::rtfd);
        QVERIFY(hasAttachments(*read));
        QCOMPARE(plainTextOf(*read), plainTextOf(original));
        QCOMPARE(summary(*read), summary(original));
        QCOMPARE(imageBytesAt(*read, 0), png);
        // Both places in the text must lead to the one stored attachment.
        QCOMPARE(imageBytesAt(*read, 1), png);

        // Plain RTF embeds the picture instead, and reads back the same way.
        const auto fromRtf = readDocument(writeDocument(original, DocumentType::rtf), DocumentType::rtf);
        QCOMPARE(summary(*fromRtf), summary(original));
        QCOMPARE(imageBytesAt(*fromRtf, 0), png);
    }

    void documentsWithoutImagesHaveNoAttachments()
    {
        // 65532 is U+FFFC, the character that stands for an embedded object. Coming from text with
        // no image behind it, it has to be dropped, or the document would seem to contain one.
        const auto document = readDocument("{\\rtf1 text \\uc0\\u65532 more}", DocumentType::rtf);
        QVERIFY(!hasAttachments(*document));
        QCOMPARE(plainTextOf(*document), QStringLiteral("text more"));
        // An image whose data cannot be had is not written at all.
        QTextDocument missing;
        QTextCursor cursor(&missing);
        QTextImageFormat image;
        image.setName(QStringLiteral("nowhere.png"));
        cursor.insertImage(image);
        const QByteArray rtfd = writeDocument(missing, DocumentType::rtfd);
        QVERIFY(flatrtfd::read(rtfd).attachments.isEmpty());
    }

    // Every row has to be refused as a whole; a container that is only partly readable gives no
    // document.
    void damagedContainerFails_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray rtf = "{\\rtf1 x}";
        // One valid container is the basis for the damaged ones below, each of which changes a
        // single thing. The check after it proves that the undamaged form is accepted, so the
        // failures come from the damage.
        const QByteArray good = flatrtfd::write(rtf, {{QStringLiteral("a.png"), pngBytes(2, 2, Qt::green)}});
        QVERIFY(flatrtfd::read(good).attachments.size() == 1);
        // The cuts fall in the fixed header, in the RTF and in the attachment, from nothing at all
        // to just one byte short. None may pass for a shorter valid container.
        for (const int cut : {0, 4, 8, 11, 15, 20, 25, 28, 30, int(good.size()) - 1})
            QTest::addRow("truncated at %d", cut) << good.left(cut);
        // The data has to end exactly where the last attachment ends.
        QTest::newRow("trailing byte") << good + 'x';
        QByteArray magic = good;
        magic[0] = 'X';
        QTest::newRow("wrong magic") << magic;
        QByteArray version = good;
        // This offset, like 11 and 12 below, is part of the container's byte layout; if the header
        // changes, these rows would damage something else and must be moved with it.
        version[9] = 2;
        QTest::newRow("unknown version") << version;
        QByteArray flags = good;
        flags[11] = 1;
        QTest::newRow("unknown flags") << flags;
        QByteArray rtfLength = good;
        // The length is stored with its highest byte first, so this one change makes it far larger
        // than the data.
        rtfLength[12] = char(0x7f);
        QTest::newRow("RTF length beyond the end") << rtfLength;
        // The container is well formed apart from the name, so the refusal has to come from the
        // check on names when reading. The next three rows work the same way.
        QTest::newRow("path in a name") << flatrtfd::write(rtf, {{QStringLiteral("../a.png"), "x"}});
        QTest::newRow("dot dot") << flatrtfd::write(rtf, {{QStringLiteral(".."), "x"}});
        QTest::newRow("empty name") << flatrtfd::write(rtf, {{QString(), "x"}});
        QTest::newRow("duplicate names") << flatrtfd::write(rtf,
                                                            {{QStringLiteral("a"), "x"}, {QStringLiteral("a"), "y"}});
        // With no attachments the count is the last field, so its two lowest bytes can be set from
        // the end. The count then claims at least 65535 entries where no data follows.
        QByteArray count = flatrtfd::write(rtf, {});
        count[count.size() - 1] = char(0xff);
        count[count.size() - 2] = char(0xff);
        QTest::newRow("huge attachment count") << count;
        // The container itself is intact here; the failure has to come from the RTF inside it.
        QTest::newRow("container of garbage RTF") << flatrtfd::write("not rtf", {});
        QTest::newRow("plain RTF is not a container") << rtf;
    }

    void damagedContainerFails()
    {
        QFETCH(QByteArray, data);
        QCOMPARE(outcome(data, DocumentType::rtfd), corrupt);
    }

    // Each row names the exact text that must be recovered, or the clean failure. Changing the
    // reader's tolerance for damaged input means changing the expected values here.
    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<DocumentType>("type");
        QTest::addColumn<QString>("expected");
        const auto rtf = DocumentType::rtf;
        const auto html = DocumentType::html;
        QTest::newRow("empty RTF") << QByteArray() << rtf << corrupt;
        // The length is given because the data starts with a zero byte, at which a plain string
        // constructor would stop.
        QTest::newRow("garbage bytes") << QByteArray("\x00\xff\x13garbage{}\\", 12) << rtf << corrupt;
        // A document that breaks off after the header counts as empty, not as corrupt.
        QTest::newRow("RTF header only") << QByteArray("{\\rtf") << rtf << QString();
        // The end of the data closes whatever groups are still open, and the text read so far is
        // kept.
        QTest::newRow("unclosed groups") << QByteArray("{\\rtf1 abc{\\b def") << rtf << "abcdef";
        // The first closing brace ends the document, so the other braces and "def" lie outside it.
        QTest::newRow("extra closing braces") << QByteArray("{\\rtf1 abc}}}}def") << rtf << "abc";
        // Nesting depth is limited, whether or not the groups are closed again. The sibling row
        // below has as many groups but little depth and must be read in full.
        QTest::newRow("100k nested groups") << "{\\rtf1 " + QByteArray(100000, '{') << rtf << corrupt;
        QTest::newRow("100k nested groups closed")
            << "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}" << rtf << corrupt;
        QTest::newRow("100k sibling groups")
            << "{\\rtf1 " + QByteArray("{x}").repeated(100000) + "}" << rtf << QString(100000, u'x');
        // A count larger than the data takes everything that is left, including the closing brace,
        // while a negative count in the next row skips nothing.
        QTest::newRow("huge bin") << QByteArray("{\\rtf1 a\\bin99999999999999 xyz}") << rtf << "a";
        QTest::newRow("negative bin") << QByteArray("{\\rtf1 a\\bin-5 xyz}") << rtf << "axyz";
        // The three skipped bytes are "{}" and the backslash, so what follows is the letter "b"
        // and not a control word. Bytes inside binary data must not be read as syntax.
        QTest::newRow("bin data skipped") << QByteArray("{\\rtf1 a\\bin3 {}\\b}") << rtf << "ab";
        QTest::newRow("truncated hex byte") << QByteArray("{\\rtf1 a\\'4") << rtf << "a";
        QTest::newRow("truncated hex escape") << QByteArray("{\\rtf1 a\\'") << rtf << "a";
        // Only the escape itself is dropped; the two characters that are not hex digits stay as
        // text.
        QTest::newRow("bad hex digits") << QByteArray("{\\rtf1 a\\'zz}") << rtf << "azz";
        QTest::newRow("trailing backslash") << QByteArray("{\\rtf1 a\\") << rtf << "a";
        // A value that cannot be used gives no character, yet its fallback is still skipped: "ab"
        // leaves "b", "cd" leaves "d", "ef" leaves "f" and "gh" leaves "h".
        QTest::newRow("unicode out of range")
            << QByteArray("{\\rtf1 \\u99999999999999 ab\\u-99999 cd\\u70000 ef\\u0 gh}") << rtf << "bdfh";
        // Each half without its partner becomes U+FFFD, so the resulting string is valid UTF-16.
        QTest::newRow("lone surrogates") << QByteArray("{\\rtf1 \\u-10179?a\\u-8704?b}") << rtf << "\uFFFDa\uFFFDb";
        // The huge skip count applies after the "A" (65) and uses up all the remaining text.
        QTest::newRow("giant unicode skip") << QByteArray("{\\rtf1\\uc99999999999 \\u65 abc}") << rtf << "A";
        QTest::newRow("giant font size") << QByteArray("{\\rtf1\\fs999999999999 big\\fs-40 neg}") << rtf << "bigneg";
        QTest::newRow("long control word") << "{\\rtf1 \\" + QByteArray(100000, 'a') + " x}" << rtf << "x";
        // The number has far more digits than an integer can hold; the reader has to get through
        // them without overflow and go on with the text.
        QTest::newRow("long parameter") << "{\\rtf1 \\b" + QByteArray(100000, '9') + " x}" << rtf << "x";
        // Indexes outside the tables, negative ones included, leave the text in place.
        QTest::newRow("huge colour and font indexes")
            << QByteArray("{\\rtf1{\\colortbl;\\red999\\green-3\\blue1;}\\cf2147483647\\cb-1\\f-7\\f99999999999 x}")
            << rtf << "x";
        QTest::newRow("picture of garbage")
            << QByteArray("{\\rtf1 a{\\pict\\pngblip 0123456789abcdefZZ}b}") << rtf << "ab";
        QTest::newRow("picture bin beyond the end")
            << QByteArray("{\\rtf1 a{\\pict\\pngblip\\bin999999 xx") << rtf << "a";
        // Plain RTF has no container to take an attachment from, so the name is not followed
        // anywhere. The value -4 is U+FFFC, which is dropped as well.
        QTest::newRow("attachment reference in plain RTF")
            << QByteArray("{\\rtf1 a{{\\NeXTGraphic ../../etc/passwd}\\u-4?}b}") << rtf << "ab";
        // The depth limit has to apply inside tables too, not just in the text of the document.
        QTest::newRow("deep font table") << "{\\rtf1{\\fonttbl" + QByteArray(100000, '{') + "}x}" << rtf << corrupt;
        QTest::newRow("empty HTML") << QByteArray() << html << corrupt;
        // The length is needed for the leading zero byte again. The character references are
        // outside the valid range.
        QTest::newRow("HTML garbage") << QByteArray("\x00\xff<<<>>>&#xffffffff;&#0;", 24) << html << anyOutcome;
        QTest::newRow("HTML 100k nested divs") << QByteArray("<div>").repeated(100000) + "x" << html << corrupt;
        QTest::newRow("HTML 100k unclosed paragraphs and breaks")
            << QByteArray("<p>x<br>").repeated(100000) << html << corrupt;
        // End tags that close nothing: Qt ignores them, so the elements nest (6 s at this size).
        QTest::newRow("HTML end tags of elements never opened")
            << QByteArray("<div></q>").repeated(16000) << html << corrupt;
        QTest::newRow("HTML end tags of other elements")
            << QByteArray("<div></span>").repeated(16000) << html << corrupt;
        // A character reference spells "div" for Qt, so that end tag may close the inner element.
        QTest::newRow("HTML element names spelt with references")
            << QByteArray("<div><d&#105;v></div>").repeated(4000) << html << corrupt;
        // A paragraph closes the bold text around it in Qt, which then ignores the end tag.
        QTest::newRow("HTML end tags of elements a paragraph closed")
            << "<p>" + ("<b><p>" + QByteArray("<div>").repeated(20) + "</b>").repeated(2000) << html << corrupt;
        QTest::newRow("HTML images that load nothing")
            << QByteArray("<img src=\"x.png\">").repeated(5000) << html << corrupt;
        // The cost lies in the product: 1000 rules against 4000 elements are 4 million
        // comparisons, though neither number is extreme alone.
        QTest::newRow("HTML style sheet matched against many elements")
            << "<style>" + QByteArray("p span { color: red }\n").repeated(1000) + "</style>" +
                   QByteArray("<p><span>x</span></p>").repeated(2000)
            << html << corrupt;
        // These elements are closed at once and do not nest, so the count alone need not lead to a
        // refusal.
        QTest::newRow("HTML 100k closed spans") << QByteArray("<span>x</span>").repeated(100000) << html << anyOutcome;
        QTest::newRow("HTML 2k nested tables")
            << QByteArray("<table><tr><td>").repeated(2000) + "x" << html << anyOutcome;
        // The image leaves no placeholder in the text, so the result is the two letters with
        // nothing between them.
        QTest::newRow("HTML network image")
            << QByteArray("<p>a<img src=\"http://127.0.0.1:9/x.png\" width=10 height=10>b</p>") << html << "ab";
        QTest::newRow("HTML file image") << QByteArray("<p>a<img src=\"file:///etc/passwd\">b</p>") << html << "ab";
    }

    void hostileInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(DocumentType, type);
        QFETCH(QString, expected);
        const QString result = outcome(data, type);
        if (expected != anyOutcome)
            QCOMPARE(result, expected);
        // Text recovered from damaged RTF must be something the writer can represent. HTML rows
        // are left out because their expected text does not depend on the RTF writer.
        if (result != corrupt && type != DocumentType::html) {
            // Whatever was read writes and reads again.
            const auto document = readDocument(data, type);
            // The second read has to give the same text as the first, which would fail if
            // leftovers of the damage had ended up in the document.
            QCOMPARE(plainTextOf(*readDocument(writeDocument(*document, DocumentType::rtf), DocumentType::rtf)),
                     plainTextOf(*document));
        }
    }

    // A document larger than the display bound is built up to it and read on as characters only:
    // the characters are the whole document's, and only a whole read gives a document.
    void largeRtfIsBuiltOnlyUpToTheDisplayBound_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("characters");
        QTest::addColumn<bool>("complete");
        const int pieces = limits::maxDisplayPieces;
        const QByteArray png = pngBytes(2, 2, Qt::blue);
        // Each repeat brings one run and one paragraph, so half as many repeats as pieces stay
        // within the bound.
        QTest::newRow("within the bound") << "{\\rtf1 " + QByteArray("a\\par ").repeated(pieces / 2) + "}"
                                          << QStringLiteral("a\n").repeated(pieces / 2) << true;
        QTest::newRow("paragraphs") << "{\\rtf1 " + QByteArray("a\\par ").repeated(pieces * 2) + "z}"
                                    << QStringLiteral("a\n").repeated(pieces * 2) + u'z' << false;
        // Everything is in one paragraph here, so the runs must be counted as well as the
        // paragraphs.
        QTest::newRow("formatted runs") << "{\\rtf1 " + QByteArray("\\b a\\b0 b").repeated(pieces) + "}"
                                        << QStringLiteral("ab").repeated(pieces) << false;
        // A single run passes the limit on characters by 10 while using hardly any pieces, so the
        // two limits are tested apart.
        QTest::newRow("one long run") << "{\\rtf1 " + QByteArray(limits::maxDisplayCharacters + 10, 'x') + "}"
                                      << QString(limits::maxDisplayCharacters + 10, u'x') << false;
        // Inserted as text, paragraph separators would each start a paragraph uncounted.
        QTest::newRow("paragraph separators") << "{\\rtf1\\uc0 " + QByteArray("a\\u8233 ").repeated(pieces * 2) + "}"
                                              << QStringLiteral("a\n").repeated(pieces * 2) << false;
        // The image is past the bound: it still counts as a character of the document but must not
        // be loaded into the part that is built.
        QTest::newRow("image after the bound")
            << "{\\rtf1 " + QByteArray("a\\par ").repeated(pieces * 2) + "{\\pict\\pngblip " + png.toHex() + "}}"
            << QStringLiteral("a\n").repeated(pieces * 2) + QChar::ObjectReplacementCharacter << false;
    }

    void largeRtfIsBuiltOnlyUpToTheDisplayBound()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, characters);
        QFETCH(bool, complete);
        const DisplayDocument read = readDisplayDocument(rtf, DocumentType::rtf);
        QCOMPARE(read.complete, complete);
        QCOMPARE(read.characters, characters);
        const QString built = plainTextOf(*read.document);
        // What is built must be the beginning of the whole text, with nothing left out or altered
        // on the way.
        QVERIFY(characters.startsWith(built));
        // One more than the bound is allowed because a QTextDocument has a block even when it is
        // empty.
        QVERIFY(read.document->blockCount() <= limits::maxDisplayPieces + 1);
        QVERIFY(built.size() <= limits::maxDisplayCharacters);
        QCOMPARE(hasAttachments(*read.document), false);
        if (complete) {
            QCOMPARE(plainTextOf(*readDocument(rtf, DocumentType::rtf)), characters);
        } else {
            // readDocument() refuses such a document instead of returning the cut one, so a caller
            // cannot write a shortened text back by mistake.
            QCOMPARE(outcome(rtf, DocumentType::rtf), corrupt);
            QCOMPARE(built.size() < characters.size(), true);
        }
    }

    void giantFontSizeIsClamped()
    {
        const auto document = readDocument("{\\rtf1\\fs999999999999 big}", DocumentType::rtf);
        const QTextCharFormat format = document->begin().begin().fragment().charFormat();
        // RTF counts half points, so 1638 points stand for \fs3276. The exact number matters: the
        // size is limited, neither ignored nor allowed to overflow.
        QCOMPARE(format.fontPointSize(), 1638.0);
    }

    void randomInputNeverCrashes()
    {
        // Mutations of a realistic document: every one either reads or fails cleanly.
        QTextDocument source;
        QTextCursor cursor(&source);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(QColor(Qt::darkGreen));
        format.setFontFamilies({QStringLiteral("Sans")});
        cursor.insertText(QStringLiteral("Hello ʕ•ᴥ•ʔ {x}\\"), format);
        cursor.insertBlock();
        source.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")), pngBytes(2, 2, Qt::blue));
        QTextImageFormat image;
        image.setName(QStringLiteral("p"));
        cursor.insertImage(image);
        const QByteArray rtf = writeDocument(source, DocumentType::rtf);
        const QByteArray rtfd = writeDocument(source, DocumentType::rtfd);
        // Made of the characters that RTF treats specially, digits, letters found in control
        // words, and two bytes outside ASCII, so that edits tend to hit the syntax and not just
        // the text.
        const QByteArray alphabet = "{}\\'*-0123456789abufsx \xff\x80;";
        // The fixed seed gives the same edits on every run, so a failing round can be repeated.
        QRandomGenerator random(20240601);
        for (int round = 0; round < 3000; ++round) {
            // Every third round damages the container, the others the RTF. The type passed to
            // outcome() below uses the same condition, and the two must be kept alike.
            QByteArray data = (round % 3 == 0) ? rtfd : rtf;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits; ++e) {
                // At most 8 edits of up to 16 bytes each remove 128 bytes, so the sources must
                // stay longer than that: there is no valid position in empty data.
                const qsizetype at = random.bounded(int(data.size()));
                switch (random.bounded(3)) {
                case 0:
                    data[at] = alphabet[random.bounded(int(alphabet.size()))];
                    break;
                case 1:
                    data.remove(at, 1 + random.bounded(16));
                    break;
                default:
                    data.insert(at, alphabet[random.bounded(int(alphabet.size()))]);
                    break;
                }
            }
            const QString result = outcome(data, round % 3 == 0 ? DocumentType::rtfd : DocumentType::rtf);
            // Text and the clean failure are both fine. An error with another code fails here, and
            // any other exception escapes from outcome() and fails the test.
            QVERIFY(result != QStringLiteral("other error"));
        }
    }

    void htmlNeverFetches()
    {
        // The files really exist and can be read. With missing files, a reader that tried to load
        // them would look just like one that does not.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString css = dir.filePath(QStringLiteral("bold.css"));
        const QString png = dir.filePath(QStringLiteral("picture.png"));
        {
            // The inner scope closes both files, so their contents are on disk before the HTML is
            // read.
            QFile file(css);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Changes both weight and colour, so the style sheet would leave two visible traces on
            // the first paragraph if it were loaded.
            file.write("p { font-weight: bold; color: red }");
            QFile image(png);
            QVERIFY(image.open(QIODevice::WriteOnly));
            image.write(pngBytes(3, 3, Qt::red));
        }
        const QByteArray cssUrl = QUrl::fromLocalFile(css).toEncoded();
        const QByteArray pngUrl = QUrl::fromLocalFile(png).toEncoded();
        // Tries the different ways a page can name a resource: linked and imported style sheets,
        // backgrounds in CSS and in attributes, and images with full and with relative addresses.
        const QByteArray html = "<html><head><link rel=\"stylesheet\" href=\"" + cssUrl +
                                "\"><link rel=stylesheet href=\"http://127.0.0.1:9/s.css\">"
                                "<style>body { background-image: url(" +
                                pngUrl + ") } @import url(" + cssUrl +
                                ");</style>"
                                "</head><body style=\"background: url('" +
                                pngUrl + "')\"><p>one<img src=\"" + pngUrl +
                                "\"><img src=\"picture.png\"></p><table background=\"" + pngUrl +
                                "\"><tr><td>two</td></tr></table>"
                                "</body></html>";
        const auto document = readDocument(html, DocumentType::html);
        QCOMPARE(document->toPlainText().simplified(), QStringLiteral("one two"));
        QVERIFY(!hasAttachments(*document));
        // The first run is "one", which the style sheet would have made bold and red.
        const QTextCharFormat format = document->begin().begin().fragment().charFormat();
        QVERIFY(format.fontWeight() < QFont::DemiBold);
        QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
        // Asking the document itself for the names it holds still gives nothing.
        QVERIFY(!document->resource(QTextDocument::ImageResource, QUrl(QString::fromUtf8(pngUrl))).isValid());
        // Asks for the address directly, since a loader that only skips resources while parsing
        // could still fetch them on a later request.
        QVERIFY(!document->resource(QTextDocument::StyleSheetResource, QUrl(QString::fromUtf8(cssUrl))).isValid());
    }

    void htmlInlineImages()
    {
        const QByteArray small = pngBytes(5, 5, Qt::green);
        const QByteArray html = "<p>x<img src=\"data:image/png;base64," + small.toBase64() + "\">y</p>";
        const auto document = readDocument(html, DocumentType::html);
        QVERIFY(hasAttachments(*document));
        // The bytes must come out exactly as they were encoded, without a detour through a decoded
        // image.
        QCOMPARE(imageBytesAt(*document, 0), small);
        QCOMPARE(plainTextOf(*document), QStringLiteral("x\uFFFCy"));
        // The image goes into RTFD as an attachment.
        const auto rtfd = readDocument(writeDocument(*document, DocumentType::rtfd), DocumentType::rtfd);
        QCOMPARE(imageBytesAt(*rtfd, 0), small);

        // Beyond the size cap the inline image is refused like any other resource.
        QByteArray big = small;
        // The data still begins with the complete picture accepted above, so its size is what
        // makes the difference. The text around it has to survive the refusal.
        big.append(QByteArray(3 * 1024 * 1024, '\0'));
        const auto refused =
            readDocument("<p>x<img src=\"data:image/png;base64," + big.toBase64() + "\">y</p>", DocumentType::html);
        QVERIFY(!hasAttachments(*refused));
        QCOMPARE(plainTextOf(*refused), QStringLiteral("xy"));
        // Data that is not an image is refused too.
        const auto script =
            readDocument("<p>x<img src=\"data:text/html;base64,PGI+aGk8L2I+\">y</p>", DocumentType::html);
        QVERIFY(!hasAttachments(*script));
    }

    // Before Qt parses HTML the reader writes out the end tags that Qt would imply (and closes what
    // an end tag for an element further out closes); Qt reads the result as it reads the original.
    void htmlReadsAsQtReadsIt_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("well formed") << QByteArray("<html><body><p>a <b>bold <i>both</i></b></p><div><p>c</p></div>"
                                                   "</body></html>");
        QTest::newRow("table") << QByteArray("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
        QTest::newRow("nested lists") << QByteArray("<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>");
        // A new item closes the open item of its own list only. "b" must be closed before "c", but
        // "a" has to stay open until the inner list has ended.
        QTest::newRow("list items left open") << QByteArray("<ul><li>a<ul><li>b<li>c</ul><li>d</ul>e");
        QTest::newRow("paragraphs left open") << QByteArray("<div><p>a<p>b</div>c");
        QTest::newRow("cells and rows left open") << QByteArray("<table><tr><td>a<td>b<tr><td>c</table>d");
        // Cells and rows outside any table, as in the next row, must not be given a table that Qt
        // would not build.
        QTest::newRow("stray cell") << QByteArray("<p>a</p><td>b</td><td>c</td><p>d</p>");
        QTest::newRow("stray row") << QByteArray("<tr><td>a</td></tr><tr><td>b</td></tr>c");
        QTest::newRow("definition list left open") << QByteArray("<dl><dt>a<dd>b<dt>c<dd>d</dl>e");
        // The end tag for the outer element arrives while the inner one is still open, so the
        // order of the closing tags the reader writes decides the format of "c".
        QTest::newRow("misnested inline") << QByteArray("<p><b>a<i>b</b>c</i>d</p>");
        QTest::newRow("end tags of nothing") << QByteArray("<div>a</q>b</span>c</div>d");
        QTest::newRow("empty elements") << QByteArray("<p>a<br>b<hr>c<br/>d</p>");
        QTest::newRow("unknown empty elements") << QByteArray("<p>a<wbr>b<input type=text>c</p>d");
        QTest::newRow("head left open") << QByteArray("<html><head><title>t</title><body><p>x</p>");
        // Tags inside a comment or a quoted attribute are not elements. Taking them for such would
        // unbalance the end tags that the reader writes.
        QTest::newRow("comments and quoted markup")
            << QByteArray("<!-- <div> --><span title=\"a>b</span>\">x</span><!doctype html>y");
    }

    void htmlReadsAsQtReadsIt()
    {
        QFETCH(QByteArray, html);
        // The reference is the same HTML given to setHtml() directly, without the reader's own
        // preparation, so the expected values follow the Qt version in use.
        SafeTextDocument direct;
        direct.setHtml(QString::fromUtf8(html));
        const auto read = readDocument(html, DocumentType::html);
        QCOMPARE(plainTextOf(*read), plainTextOf(direct));
        QCOMPARE(summary(*read), summary(direct));
        // Goes beyond the two comparisons above, which see only the characters and the attributes
        // named in summary().
        QVERIFY(sameContent(*read, direct));
    }

    void htmlReadsTextAndFormatting()
    {
        // The byte 0xE9 is "é" in the declared charset but is not valid UTF-8 by itself, so the
        // text is right only if the declaration is followed.
        const auto document = readDocument(
            "<meta charset=\"iso-8859-1\"><p><b>bold</b> caf\xe9</p><p><i>second</i></p>", DocumentType::html);
        QCOMPARE(plainTextOf(*document), QStringLiteral("bold café\nsecond"));
        const auto rtf = readDocument(writeDocument(*document, DocumentType::rtf), DocumentType::rtf);
        QCOMPARE(plainTextOf(*rtf), plainTextOf(*document));
        QVERIFY(rtf->begin().begin().fragment().charFormat().fontWeight() >= QFont::DemiBold);
    }

    void htmlIsWrittenSelfContained()
    {
        QTextDocument original;
        const QByteArray png = pngBytes(4, 3, Qt::red);
        original.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("picture")), png);
        QTextCursor cursor(&original);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(QStringLiteral("caf\u00e9 "), bold);
        QTextImageFormat image;
        image.setName(QStringLiteral("picture"));
        cursor.insertImage(image);
        // An image whose bytes are nowhere to be found is left out rather than named.
        image.setName(QStringLiteral("missing.png"));
        // The name has data behind it, but the two bytes are no image, so the writer has to look
        // at the content and not just at whether the resource exists.
        original.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("missing.png")), QByteArray("no"));
        cursor.insertImage(image);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("<second> & \u4e2d"), QTextCharFormat());

        const QByteArray html = writeDocument(original, DocumentType::html);
        QVERIFY(html.contains("data:image/png;base64,"));
        // The picture's internal name must not be left as its source, because it means nothing
        // outside this document.
        QVERIFY(!html.contains("\"picture\""));
        QVERIFY(!html.contains("missing.png"));
        const auto read = readDocument(html, DocumentType::html);
        // Two images went in and one placeholder comes back. The angle brackets and the ampersand
        // show that the text was escaped in the markup.
        QCOMPARE(plainTextOf(*read), QStringLiteral("caf\u00e9 \uFFFC\n<second> & \u4e2d"));
        QCOMPARE(imageBytesAt(*read, 0), png);
        QVERIFY(read->begin().begin().fragment().charFormat().fontWeight() >= QFont::DemiBold);
        // The source document is left as it was.
        QCOMPARE(plainTextOf(original), QStringLiteral("caf\u00e9 \uFFFC\uFFFC\n<second> & \u4e2d"));
        QCOMPARE(typeIdentifier(DocumentType::html), QStringLiteral("public.html"));
    }

    void sameContentComparesCharactersAttributesAndImages()
    {
        QTextDocument base;
        base.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("a")), pngBytes(2, 2, Qt::red));
        QTextCursor cursor(&base);
        cursor.insertText(QStringLiteral("one "));
        QTextImageFormat image;
        image.setName(QStringLiteral("a"));
        cursor.insertImage(image);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("two"));

        // A clone without a parent belongs to the caller, hence the smart pointers here and below.
        std::unique_ptr<QTextDocument> clone(base.clone());
        QVERIFY(sameContent(base, *clone));
        // Written and read again: other image names and fragments, the same content.
        const auto rtfd = readDocument(writeDocument(base, DocumentType::rtfd), DocumentType::rtfd);
        // Compares two documents that have both been through RTFD, so that a second pass must add
        // no further change.
        QVERIFY(sameContent(*rtfd, *readDocument(writeDocument(*rtfd, DocumentType::rtfd), DocumentType::rtfd)));

        std::unique_ptr<QTextDocument> bolder(base.clone());
        QTextCursor select(bolder.get());
        // Selects positions 0 to 3, the word "one". The characters stay equal and the weight alone
        // has to make the documents differ.
        select.setPosition(0);
        select.setPosition(3, QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        select.mergeCharFormat(bold);
        QVERIFY(!sameContent(base, *bolder));

        std::unique_ptr<QTextDocument> otherPicture(base.clone());
        // Replaces the data under the same name, so the difference is found only if the image
        // bytes are compared and not just their names.
        otherPicture->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("a")), pngBytes(2, 2, Qt::blue));
        QVERIFY(!sameContent(base, *otherPicture));

        std::unique_ptr<QTextDocument> otherText(base.clone());
        // A new cursor stands at the start of the document, so the text changes there while
        // everything after it stays the same.
        QTextCursor(otherText.get()).insertText(QStringLiteral("x"));
        QVERIFY(!sameContent(base, *otherText));
    }
};

// Creates the application object that fonts, images and text documents need. The generated file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestRichText)
#include "tst_richtext.moc"
