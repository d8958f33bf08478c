// Typing content and the content checks: what Type Text enters for sets of type identifiers, the
// kind table, and which entries can be edited, converted to plain text or reverted to rich text.
#include "core/model/ClipboardTypingContent.h"
#include "platform/text/UniformTypes.h"

#include <QTest>

using namespace lumetra;

using Typing = std::optional<ClipboardTypingContent>;

namespace {

// Table-driven checks of how type identifiers decide what can be typed: text, file paths or
// nothing. Each slot ending in _data fills a table, and the slot of the same name runs once per
// row and fetches its columns. The decision is tested from one item's types, from several items,
// from a preview kind and from a whole entry, where items may also be marked as used as plain
// text. The last pair checks which identifiers are known and which category they belong to.
constexpr Typing kText = ClipboardTypingContent::text;
constexpr Typing kFiles = ClipboardTypingContent::filePaths;
constexpr Typing kNone = std::nullopt;

// Every representation gets the same one-byte content, so items built here differ only in their
// types, the order of these and the plain text flag.
ClipboardItem itemOf(const QStringList &types, bool usesPlainText = false)
{
    QList<ClipboardRepresentation> representations;
    for (const QString &type : types)
        representations.append(ClipboardRepresentation(type, QByteArray("x")));
    return ClipboardItem(representations, usesPlainText);
}

ClipboardEntryDetails detailsOf(const QList<ClipboardItem> &items)
{
    // A default record and an empty preview are enough, which leaves the items as the only thing
    // that varies between entries.
    ClipboardRecord record;
    return ClipboardEntryDetails(ClipboardItemRecord::history(record), items, ClipboardPreview{}, std::nullopt);
}

} // namespace

class TestTypingContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fall into groups: text types alone, file types with or without company, text beside
    // a type that blocks it, text beside types that do not, and items with nothing to type.
    void oneItem_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<Typing>("expected");

        QTest::newRow("plain text") << QStringList{"public.utf8-plain-text"} << kText;
        QTest::newRow("each text type alone") << QStringList{"public.utf16-external-plain-text"} << kText;
        QTest::newRow("link only") << QStringList{"public.url"} << kText;
        QTest::newRow("rich text") << QStringList{"public.rtf", "public.html", "com.apple.flat-rtfd"} << kText;
        QTest::newRow("file url") << QStringList{"public.file-url"} << kFiles;
        QTest::newRow("file names") << QStringList{"NSFilenamesPboardType"} << kFiles;
        // A file type decides the outcome even in company: an image beside it does not block it,
        // and in the next row plain text does not turn the answer into text.
        QTest::newRow("file with image") << QStringList{"public.file-url", "public.png"} << kFiles;
        QTest::newRow("file with text") << QStringList{"public.utf8-plain-text", "public.file-url"} << kFiles;
        // From here to the archive row, one image, audiovisual, pdf or archive type is enough to
        // stop an item with text from being typed.
        QTest::newRow("text with tiff") << QStringList{"public.utf8-plain-text", "public.tiff"} << kNone;
        QTest::newRow("text with pdf") << QStringList{"public.html", "com.adobe.pdf"} << kNone;
        QTest::newRow("text with movie") << QStringList{"public.utf8-plain-text", "com.apple.quicktime-movie"} << kNone;
        QTest::newRow("text with zip") << QStringList{"public.utf8-plain-text", "public.zip-archive"} << kNone;
        // The blocking types are recognised by MIME name as well as by uniform type identifier.
        QTest::newRow("text with MIME image") << QStringList{"public.utf8-plain-text", "image/webp"} << kNone;
        QTest::newRow("text with MIME audio") << QStringList{"public.utf8-plain-text", "audio/ogg"} << kNone;
        QTest::newRow("text with MIME video") << QStringList{"public.utf8-plain-text", "video/mp4"} << kNone;
        QTest::newRow("text with MIME pdf") << QStringList{"public.utf8-plain-text", "application/pdf"} << kNone;
        QTest::newRow("text with MIME archive")
            << QStringList{"public.utf8-plain-text", "application/x-7z-compressed"} << kNone;
        // Types that are not known must not block: three of them surround the plain text here, and
        // the answer is still text.
        QTest::newRow("text with unknown types")
            << QStringList{"com.example.private", "public.utf8-plain-text", "application/x-unheard-of", "dyn.ah62d4"}
            << kText;
        // These two MIME types are recognised but do not block, unlike the image and archive names
        // above.
        QTest::newRow("text with known harmless MIME")
            << QStringList{"public.utf8-plain-text", "text/plain;charset=utf-8", "application/json"} << kText;
        QTest::newRow("repetitions") << QStringList{"public.rtf", "public.rtf"} << kText;
        QTest::newRow("only an image") << QStringList{"public.png"} << kNone;
        QTest::newRow("only unknown") << QStringList{"com.example.private"} << kNone;
        // An empty list gives no answer rather than counting as text by default.
        QTest::newRow("nothing") << QStringList{} << kNone;
        QTest::newRow("legacy text is not a text type") << QStringList{"com.apple.traditional-mac-plain-text"} << kNone;
    }

    void oneItem()
    {
        QFETCH(QStringList, types);
        QFETCH(Typing, expected);
        QCOMPARE(typingContentOfItem(types), expected);
        // The order of the types must not matter, so each row is checked backwards too: the file
        // with image row also runs with the image first.
        QStringList reversed(types.crbegin(), types.crend());
        QCOMPARE(typingContentOfItem(reversed), expected);
    }

    // Convertible is true in just the rows that type as text and hold a rich type, so typing as
    // text is necessary for conversion but not sufficient.
    void severalItems_data()
    {
        QTest::addColumn<QList<QStringList>>("items");
        QTest::addColumn<Typing>("expected");
        QTest::addColumn<bool>("convertible");

        const QStringList plain{"public.utf8-plain-text"};
        const QStringList rtf{"public.rtf", "public.utf8-plain-text"};
        const QStringList file{"public.file-url"};
        const QStringList image{"public.png"};
        QTest::newRow("no items") << QList<QStringList>{} << kNone << false;
        // Types as text, yet there is nothing to convert because neither item has a rich type.
        QTest::newRow("two texts") << QList<QStringList>{plain, plain} << kText << false;
        // One rich item among plain ones is enough to make the whole list convertible.
        QTest::newRow("text and rich") << QList<QStringList>{plain, rtf} << kText << true;
        QTest::newRow("rich alone") << QList<QStringList>{rtf} << kText << true;
        // Conversion does not require a plain text representation beside the rich one.
        QTest::newRow("html alone") << QList<QStringList>{{"public.html"}} << kText << true;
        QTest::newRow("two files") << QList<QStringList>{file, file} << kFiles << false;
        // Items must agree: text and files together give nothing, whichever comes first, although
        // each could be typed on its own.
        QTest::newRow("text then file") << QList<QStringList>{plain, file} << kNone << false;
        QTest::newRow("file then text") << QList<QStringList>{file, rtf} << kNone << false;
        // One item that cannot be typed spoils the whole list, both for typing and for conversion.
        QTest::newRow("rich then image") << QList<QStringList>{rtf, image} << kNone << false;
        QTest::newRow("image first") << QList<QStringList>{image, plain} << kNone << false;
        QTest::newRow("rich with pdf") << QList<QStringList>{{"public.rtf", "com.adobe.pdf"}} << kNone << false;
    }

    void severalItems()
    {
        QFETCH(QList<QStringList>, items);
        QFETCH(Typing, expected);
        QFETCH(bool, convertible);
        // This overload takes bare type lists, so no item is marked as used as plain text;
        // entryChecks covers that flag.
        QCOMPARE(typingContentOfItems(items), expected);
        QCOMPARE(canConvertToPlainText(items), convertible);
    }

    void kinds_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<Typing>("expected");
        QTest::newRow("plainText") << ClipboardPreviewKind::plainText << kText;
        QTest::newRow("url") << ClipboardPreviewKind::url << kText;
        // The only kind that yields file paths; the others yield text or nothing.
        QTest::newRow("file") << ClipboardPreviewKind::file << kFiles;
        QTest::newRow("rtf") << ClipboardPreviewKind::rtf << kText;
        QTest::newRow("rtfd") << ClipboardPreviewKind::rtfd << kText;
        QTest::newRow("tiff") << ClipboardPreviewKind::tiff << kNone;
        QTest::newRow("png") << ClipboardPreviewKind::png << kNone;
        QTest::newRow("pdf") << ClipboardPreviewKind::pdf << kNone;
        QTest::newRow("html") << ClipboardPreviewKind::html << kText;
        QTest::newRow("unknown") << ClipboardPreviewKind::unknown << kNone;
    }

    void kinds()
    {
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(Typing, expected);
        QCOMPARE(typingContent(kind), expected);
    }

    // Editable is true in exactly the rows whose typing is text. Convertible needs a rich item not
    // yet used as plain text, and revertible needs one that is.
    void entryChecks_data()
    {
        QTest::addColumn<QList<ClipboardItem>>("items");
        QTest::addColumn<Typing>("typing");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("convertible");
        QTest::addColumn<bool>("revertible");

        const QStringList richWithText{"public.rtf", "public.utf8-plain-text"};
        // An entry without items answers no to every check.
        QTest::newRow("not loaded") << QList<ClipboardItem>{} << kNone << false << false << false;
        QTest::newRow("plain text") << QList<ClipboardItem>{itemOf({"public.utf8-plain-text"})} << kText << true
                                    << false << false;
        QTest::newRow("rich text") << QList<ClipboardItem>{itemOf(richWithText)} << kText << true << true << false;
        // Same types as the row above, but the flag swaps the last two answers: already used as
        // plain text, the item can only be reverted.
        QTest::newRow("rich used as plain")
            << QList<ClipboardItem>{itemOf(richWithText, true)} << kText << true << false << true;
        // Both answers are true at once because they come from different items: the first, marked
        // as plain, can be reverted, and the second, still rich, can be converted.
        QTest::newRow("plain and rich items")
            << QList<ClipboardItem>{itemOf({"public.html", "public.utf8-plain-text"}, true), itemOf({"public.rtf"})}
            << kText << true << true << true;
        // The flag leaves nothing to type when the item has no plain text representation, and the
        // entry cannot be reverted either.
        QTest::newRow("used as plain without plain text")
            << QList<ClipboardItem>{itemOf({"public.rtf"}, true)} << kNone << false << false << false;
        // With the flag set, the image beside the text no longer blocks typing. The next row has
        // rich text and an image without the flag and gives nothing.
        QTest::newRow("rich with image used as plain")
            << QList<ClipboardItem>{itemOf({"public.rtf", "public.png", "public.utf8-plain-text"}, true)} << kText
            << true << false << true;
        QTest::newRow("rich with image") << QList<ClipboardItem>{itemOf({"public.rtf", "public.png"})} << kNone << false
                                         << false << false;
        // Files can be typed as paths, but that does not make them editable.
        QTest::newRow("files") << QList<ClipboardItem>{itemOf({"public.file-url"}), itemOf({"public.file-url"})}
                               << kFiles << false << false << false;
        QTest::newRow("text and file") << QList<ClipboardItem>{itemOf(richWithText), itemOf({"public.file-url"})}
                                       << kNone << false << false << false;
    }

    void entryChecks()
    {
        QFETCH(QList<ClipboardItem>, items);
        QFETCH(Typing, typing);
        QFETCH(bool, editable);
        QFETCH(bool, convertible);
        QFETCH(bool, revertible);
        const ClipboardEntryDetails details = detailsOf(items);
        QCOMPARE(typingContent(details), typing);
        // Must hold for text only: entries that type as file paths count as not being text, just
        // like those with nothing to type.
        QCOMPARE(isTextContent(items), typing == kText);
        QCOMPARE(canEditContent(details), editable);
        QCOMPARE(canConvertToPlainText(details), convertible);
        QCOMPARE(canRevertToRichText(details), revertible);
    }

    // Being known and having a category are separate: an identifier can be known with an empty
    // category, as plain text is, while an unknown one never has a category in these rows.
    void conformance_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("known");
        QTest::addColumn<std::optional<UniformTypeCategory>>("category");

        using C = UniformTypeCategory;
        QTest::newRow("jpeg") << "public.jpeg" << true << std::optional(C::image);
        // Differs from the usual spelling only in its capitals, and must still be found.
        QTest::newRow("case-insensitive") << "Public.PNG" << true << std::optional(C::image);
        QTest::newRow("gif") << "com.compuserve.gif" << true << std::optional(C::image);
        QTest::newRow("mp3") << "public.mp3" << true << std::optional(C::audiovisualContent);
        QTest::newRow("pdf") << "com.adobe.pdf" << true << std::optional(C::pdf);
        QTest::newRow("gzip") << "org.gnu.gnu-zip-archive" << true << std::optional(C::archive);
        QTest::newRow("plain text") << "public.utf8-plain-text" << true << std::optional<C>();
        QTest::newRow("MIME png") << "image/png" << true << std::optional(C::image);
        QTest::newRow("MIME svg") << "image/svg+xml" << true << std::optional(C::image);
        QTest::newRow("MIME flac") << "audio/flac" << true << std::optional(C::audiovisualContent);
        QTest::newRow("MIME webm") << "video/webm" << true << std::optional(C::audiovisualContent);
        QTest::newRow("MIME pdf") << "application/pdf" << true << std::optional(C::pdf);
        QTest::newRow("MIME zip") << "application/zip" << true << std::optional(C::archive);
        // An alternative name must lead to the same category as the type it stands for.
        QTest::newRow("MIME alias of gzip") << "application/x-gzip" << true << std::optional(C::archive);
        QTest::newRow("MIME compressed tar") << "application/x-compressed-tar" << true << std::optional(C::archive);
        // Such a document counts as an archive because its format is a zip container.
        QTest::newRow("MIME office document built on zip")
            << "application/vnd.openxmlformats-officedocument.wordprocessingml.document" << true
            << std::optional(C::archive);
        QTest::newRow("MIME html") << "text/html" << true << std::optional<C>();
        // The parameter after the semicolon must not keep the type from being recognised.
        QTest::newRow("MIME with parameter") << "text/plain;charset=utf-8" << true << std::optional<C>();
        QTest::newRow("unknown MIME") << "application/x-unheard-of" << false << std::optional<C>();
        QTest::newRow("unknown identifier") << "com.example.private" << false << std::optional<C>();
        // Contains slashes like a MIME name but is not one, and must simply come out as unknown.
        QTest::newRow("path-like") << "a/b/c" << false << std::optional<C>();
    }

    void conformance()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, known);
        QFETCH(std::optional<UniformTypeCategory>, category);
        QCOMPARE(UniformTypes::isKnown(identifier), known);
        // Asks about all four categories, so a wrong extra match fails too: image/png must conform
        // to image and to none of the other three. With an empty category the comparison is false
        // each time, so all four answers must be no.
        for (UniformTypeCategory each : {UniformTypeCategory::image, UniformTypeCategory::audiovisualContent,
                                         UniformTypeCategory::pdf, UniformTypeCategory::archive})
            QCOMPARE(UniformTypes::conformsTo(identifier, each), category == each);
    }
};

QTEST_GUILESS_MAIN(TestTypingContent)
#include "tst_typingcontent.moc"
