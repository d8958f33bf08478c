// Items, representations and file references: construction rules, equality, and the stored JSON.
#include "core/model/ClipboardItem.h"
#include "platform/support/Errors.h"

#include <QTest>

using namespace lumetra;

namespace {
// JSON fixtures are written with single quotes for readability.
QByteArray j(const char *text)
{
    // Every single quote is replaced, so a fixture cannot contain an apostrophe as data.
    // Backslashes pass through untouched, which the rows with JSON escapes depend on.
    return QByteArray(text).replace('\'', '"');
}
} // namespace

class TestClipboardItem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedBytesOfHi()
    {
        // The two bytes of "hi" are 0x68 0x69, which is "aGk=" in base64. The comparison is on raw
        // bytes, so it also fixes the key order, the lack of whitespace and the omission of a
        // scope that is not set.
        const QByteArray expected = j("[{'representations':[{'payload':{'data':{'_0':'aGk='}},'typeIdentifier':'public."
                                      "utf8-plain-text'}],'usesPlainText':false}]");
        QCOMPARE(encodeClipboardItems({ClipboardItem::fromText(QStringLiteral("hi"))}), expected);
    }

    void firstRepresentationOfEachTypeWins()
    {
        // Type A appears twice, with "1" and then "3". The constructor keeps the first of each
        // type in its original position, leaving A with "1" and B with "2".
        const ClipboardItem item({ClipboardRepresentation(QStringLiteral("A"), QByteArray("1")),
                                  ClipboardRepresentation(QStringLiteral("B"), QByteArray("2")),
                                  ClipboardRepresentation(QStringLiteral("A"), QByteArray("3"))},
                                 false);
        QCOMPARE(item.representations().size(), 2);
        QCOMPARE(item.representations().at(0).typeIdentifier, QStringLiteral("A"));
        QCOMPARE(*item.representations().at(0).data(), QByteArray("1"));
        QCOMPARE(item.representations().at(1).typeIdentifier, QStringLiteral("B"));

        // Decoding must apply the same rule: "MQ==" is "1" and "Mg==" is "2", so the second A is
        // dropped without an error. The fixture also leaves out usesPlainText, which has to read
        // as false.
        const QByteArray twice = j("[{'representations':[{'payload':{'data':{'_0':'MQ=='}},'typeIdentifier':'A'},"
                                   "{'payload':{'data':{'_0':'Mg=='}},'typeIdentifier':'A'}]}]");
        const auto decoded = decodeClipboardItems(twice);
        QCOMPARE(decoded.size(), 1);
        QCOMPARE(decoded.at(0).representations().size(), 1);
        QCOMPARE(*decoded.at(0).representations().at(0).data(), QByteArray("1"));
        QCOMPARE(decoded.at(0).usesPlainText(), false);
    }

    void effectiveRepresentations_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<bool>("usesPlainText");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("rich item keeps all") << QStringList{"public.rtf", "public.utf8-plain-text"} << false
                                             << QStringList{"public.rtf", "public.utf8-plain-text"};
        QTest::newRow("plain keeps only text")
            << QStringList{"public.rtf", "public.utf8-plain-text"} << true << QStringList{"public.utf8-plain-text"};
        // There is no fallback to the rich types: an item marked as plain that has no text offers
        // nothing.
        QTest::newRow("plain without text is empty")
            << QStringList{"public.rtf", "public.png"} << true << QStringList{};
    }

    void effectiveRepresentations()
    {
        QFETCH(QStringList, types);
        QFETCH(bool, usesPlainText);
        QFETCH(QStringList, expected);
        QList<ClipboardRepresentation> representations;
        // All representations share the same content, since only the types and their order are
        // compared.
        for (const QString &type : types)
            representations.append(ClipboardRepresentation(type, QByteArray("x")));
        QStringList effective;
        for (const auto &representation : ClipboardItem(representations, usesPlainText).effectiveRepresentations())
            effective.append(representation.typeIdentifier);
        QCOMPARE(effective, expected);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QList<ClipboardItem>>("items");
        ClipboardFileReference full;
        // The space and the umlaut need percent-encoding in a URL, so this checks that the path
        // survives being written as text and read back.
        full.originalURL = QUrl::fromLocalFile(QStringLiteral("/home/u/Dokumente/Prüfung 1.pdf"));
        // The length is given explicitly because the data starts with a zero byte. Without it the
        // constructor would stop there and produce an empty array, and the row would no longer
        // cover binary bookmark data.
        full.bookmarkData = QByteArray("\x00\x01\xff", 3);
        full.resourcePath = QStringLiteral("AB.file");
        full.resourceScope = ClipboardResourceScope::snippets;
        full.filename = QStringLiteral("Prüfung 1.pdf");

        QTest::newRow("no items") << QList<ClipboardItem>{};
        QTest::newRow("empty text") << QList<ClipboardItem>{ClipboardItem::fromText(QString())};
        QTest::newRow("unicode text") << QList<ClipboardItem>{
            ClipboardItem::fromText(QStringLiteral("naïve ✓ 🙂"))};
        // An item with nothing in it is still an item: it must not be dropped, and its flag is
        // true so that a reader falling back to the default of false is noticed.
        QTest::newRow("no representations") << QList<ClipboardItem>{ClipboardItem({}, true)};
        QTest::newRow("resource with scope") << QList<ClipboardItem>{
            ClipboardItem({ClipboardRepresentation(QStringLiteral("public.png"),
                                                   ClipboardRepresentation::Resource{QStringLiteral("ab/cd.blob")},
                                                   ClipboardResourceScope::history)},
                          false)};
        // All fields of the reference are unset here, while the next row sets each one, so both
        // ends of the optional fields are covered.
        QTest::newRow("empty file reference") << QList<ClipboardItem>{ClipboardItem(
            {ClipboardRepresentation(QStringLiteral("public.file-url"), ClipboardFileReference{})}, false)};
        QTest::newRow("full file reference") << QList<ClipboardItem>{
            ClipboardItem({ClipboardRepresentation(QStringLiteral("public.file-url"), full)}, false)};
        QTest::newRow("several items") << QList<ClipboardItem>{
            ClipboardItem::fromText(QStringLiteral("a/b")),
            ClipboardItem({ClipboardRepresentation(QStringLiteral("public.rtf"), QByteArray("{\\rtf1}")),
                           ClipboardRepresentation(kPlainTextType, QByteArray("x"))},
                          true)};
    }

    void roundTrip()
    {
        QFETCH(QList<ClipboardItem>, items);
        const QByteArray json = encodeClipboardItems(items);
        // Equality accepts canonically equivalent text, so on its own this could miss a resource
        // path whose code points changed on reading. Comparing the bytes afterwards is stricter.
        QCOMPARE(decodeClipboardItems(json), items);
        // Writing is deterministic: the decoded value writes the same bytes again.
        QCOMPARE(encodeClipboardItems(decodeClipboardItems(json)), json);
    }

    void writtenForm_data()
    {
        // These rows fix the exact bytes. The round trip alone would still pass if writer and
        // reader changed together, although data already stored in the old form could no longer be
        // read.
        QTest::addColumn<QList<ClipboardItem>>("items");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty list") << QList<ClipboardItem>{} << QByteArray("[]");
        QTest::newRow("empty text") << QList<ClipboardItem>{ClipboardItem::fromText(QString())}
                                    << QByteArray(
                                           j("[{'representations':[{'payload':{'data':{'_0':''}},'typeIdentifier':'"
                                             "public.utf8-plain-text'}],'usesPlainText':false}]"));
        // The slash in "a/b.blob" is written as an escaped slash, and the doubled backslash in the
        // literal stands for the single one in the output. The scope key sits between payload and
        // typeIdentifier, which keeps the keys in alphabetical order.
        QTest::newRow("snippet scope and slash")
            << QList<ClipboardItem>{ClipboardItem(
                   {ClipboardRepresentation(QStringLiteral("public.png"),
                                            ClipboardRepresentation::Resource{QStringLiteral("a/b.blob")},
                                            ClipboardResourceScope::snippets)},
                   true)}
            << QByteArray(
                   j("[{'representations':[{'payload':{'resource':{'_0':'a\\/"
                     "b.blob'}},'resourceScope':'snippets','typeIdentifier':'public.png'}],'usesPlainText':true}]"));
        // Unset fields are left out rather than written as null, so an empty reference becomes an
        // empty object.
        QTest::newRow("empty file reference")
            << QList<ClipboardItem>{ClipboardItem(
                   {ClipboardRepresentation(QStringLiteral("public.file-url"), ClipboardFileReference{})}, false)}
            << QByteArray(j("[{'representations':[{'payload':{'file':{'_0':{}}},'typeIdentifier':'public.file-url'}],'"
                            "usesPlainText':false}]"));
    }

    void writtenForm()
    {
        QFETCH(QList<ClipboardItem>, items);
        QFETCH(QByteArray, json);
        QCOMPARE(encodeClipboardItems(items), json);
    }

    void lenientReading()
    {
        // Unknown keys are ignored, usesPlainText may be absent or null, scope may be null.
        const QByteArray json =
            j("[{'extra':1,'representations':[{'payload':{'data':{'_0':'aGk=','x':2},'other':{}},"
              "'typeIdentifier':'public.utf8-plain-text','resourceScope':null}],'usesPlainText':null}]");
        // The key "other" next to "data" does not count as a second payload case, unlike
        // "resource" in the malformed rows. With all the extras ignored, "aGk=" decodes to "hi"
        // and the item equals one built directly from that text.
        QCOMPARE(decodeClipboardItems(json), QList<ClipboardItem>{ClipboardItem::fromText(QStringLiteral("hi"))});
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");
        // An empty message means that the row checks the error kind alone.
        QTest::addColumn<QString>("message");
        const int keyNotFound = int(DecodingError::Kind::keyNotFound);
        const int valueNotFound = int(DecodingError::Kind::valueNotFound);
        const int typeMismatch = int(DecodingError::Kind::typeMismatch);
        const int corrupted = int(DecodingError::Kind::dataCorrupted);
        // The same text is expected whether the payload has no known case key or more than one.
        const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
        // This wraps one representation in an otherwise valid list, so the fault in the row is the
        // only one. usesPlainText is left out, which the reader allows. The closing part has no
        // quotes and needs no conversion.
        const auto item = [](const char *representation) {
            return QByteArray(j("[{'representations':[")) + representation + "]}]";
        };
        // Text that breaks off is reported as corrupted data, while the next row parses as JSON
        // and fails only because its top level is an object.
        QTest::newRow("not json") << QByteArray("[{") << corrupted << QString();
        QTest::newRow("not an array") << QByteArray("{}") << typeMismatch << QString();
        QTest::newRow("representations missing") << QByteArray("[{}]") << keyNotFound << QString();
        // A key that is present but null is a different error from the missing key in the row
        // before: valueNotFound instead of keyNotFound.
        QTest::newRow("representations null")
            << QByteArray(j("[{'representations':null}]")) << valueNotFound << QString();
        QTest::newRow("representations not array")
            << QByteArray(j("[{'representations':{}}]")) << typeMismatch << QString();
        // Null or a missing key is accepted for this flag, but a value of another type is not
        // converted.
        QTest::newRow("usesPlainText not bool")
            << QByteArray(j("[{'representations':[],'usesPlainText':'no'}]")) << typeMismatch << QString();
        QTest::newRow("type missing") << item(j("{'payload':{'data':{'_0':''}}}")) << keyNotFound << QString();
        QTest::newRow("type not string") << item(j("{'payload':{'data':{'_0':''}},'typeIdentifier':3}")) << typeMismatch
                                         << QString();
        QTest::newRow("payload missing") << item(j("{'typeIdentifier':'t'}")) << keyNotFound << QString();
        QTest::newRow("no case key") << item(j("{'payload':{},'typeIdentifier':'t'}")) << typeMismatch << keys;
        // Unknown keys are skipped before counting, so a payload holding nothing but "blob" has
        // zero cases and fails just as the empty payload does.
        QTest::newRow("only unknown key")
            << item(j("{'payload':{'blob':{'_0':''}},'typeIdentifier':'t'}")) << typeMismatch << keys;
        // Two known cases are ambiguous. The reader must refuse them rather than pick one.
        QTest::newRow("two case keys")
            << item(j("{'payload':{'data':{'_0':''},'resource':{'_0':'p'}},'typeIdentifier':'t'}")) << typeMismatch
            << keys;
        QTest::newRow("_0 missing") << item(j("{'payload':{'data':{}},'typeIdentifier':'t'}")) << keyNotFound
                                    << QString();
        QTest::newRow("_0 null") << item(j("{'payload':{'data':{'_0':null}},'typeIdentifier':'t'}")) << valueNotFound
                                 << QString();
        // Three characters without the closing "=" are refused, although they would be enough to
        // recover "hi".
        QTest::newRow("base64 unpadded") << item(j("{'payload':{'data':{'_0':'aGk'}},'typeIdentifier':'t'}"))
                                         << corrupted << QString();
        // The length and padding are right, so "-" and "_" are the sole reason for the failure:
        // they belong to the URL-safe alphabet, not the standard one.
        QTest::newRow("base64 url alphabet")
            << item(j("{'payload':{'data':{'_0':'a-_='}},'typeIdentifier':'t'}")) << corrupted << QString();
        // The doubled backslash leaves an escape in the JSON, so the text parses and the line
        // break reaches the base64 step, where it must be refused instead of skipped.
        QTest::newRow("base64 line break")
            << item(j("{'payload':{'data':{'_0':'aGk=\\naGk='}},'typeIdentifier':'t'}")) << corrupted << QString();
        // Each group of four would decode alone, but padding may stand only at the very end.
        QTest::newRow("base64 inner padding")
            << item(j("{'payload':{'data':{'_0':'aG==aGk='}},'typeIdentifier':'t'}")) << corrupted << QString();
        // A scope that is null reads as not set, but an unknown name is an error and must not be
        // quietly treated the same way.
        QTest::newRow("unknown scope")
            << item(j("{'payload':{'resource':{'_0':'p'}},'resourceScope':'shared','typeIdentifier':'t'}")) << corrupted
            << QString();
        QTest::newRow("file bookmark not base64")
            << item(j("{'payload':{'file':{'_0':{'bookmarkData':'%%%'}}},'typeIdentifier':'t'}")) << corrupted
            << QString();
        // The opening bracket of the IPv6 host is never closed, which makes the URL invalid.
        QTest::newRow("file url invalid")
            << item(j("{'payload':{'file':{'_0':{'originalURL':'http://[::1'}}},'typeIdentifier':'t'}")) << corrupted
            << QString();
        // The scope inside a file reference is checked as strictly as the one on the
        // representation.
        QTest::newRow("file scope unknown")
            << item(j("{'payload':{'file':{'_0':{'resourceScope':'x'}}},'typeIdentifier':'t'}")) << corrupted
            << QString();
    }

    void malformed()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        QFETCH(QString, message);
        // QFAIL returns from the test if nothing is thrown. Only DecodingError is caught, so an
        // exception of another type does not pass as the expected failure.
        try {
            decodeClipboardItems(json);
            QFAIL("decoding succeeded");
        } catch (const DecodingError &error) {
            QCOMPARE(int(error.kind()), kind);
            if (!message.isEmpty())
                QCOMPARE(error.message(), message);
        }
    }

    void equality()
    {
        const ClipboardRepresentation a(QStringLiteral("A"), QByteArray("1"));
        const ClipboardRepresentation b(QStringLiteral("B"), QByteArray("2"));
        // The order of representations is part of an item's value, so swapping A and B makes a
        // different item.
        QVERIFY(ClipboardItem({a, b}, false) != ClipboardItem({b, a}, false));
        QVERIFY(ClipboardItem({a, b}, false) != ClipboardItem({a, b}, true));
        // Canonically equivalent texts are equal: "é" precomposed and decomposed.
        QCOMPARE(ClipboardRepresentation(QStringLiteral("public.file-url"),
                                         ClipboardRepresentation::Resource{QStringLiteral("caf\u00e9")}),
                 ClipboardRepresentation(QStringLiteral("public.file-url"),
                                         ClipboardRepresentation::Resource{QStringLiteral("cafe\u0301")}));
        ClipboardFileReference withURL;
        // Setting a single optional field is enough to make the reference differ from an empty
        // one.
        withURL.originalURL = QUrl(QStringLiteral("file:///a"));
        QVERIFY(withURL != ClipboardFileReference{});
        // Type and path are the same on both sides. A scope that is not set must stay distinct
        // from the history scope instead of standing for it.
        QVERIFY(ClipboardRepresentation(QStringLiteral("A"), ClipboardRepresentation::Resource{QStringLiteral("p")}) !=
                ClipboardRepresentation(QStringLiteral("A"), ClipboardRepresentation::Resource{QStringLiteral("p")},
                                        ClipboardResourceScope::history));
    }
};

QTEST_GUILESS_MAIN(TestClipboardItem)
#include "tst_clipboarditem.moc"
