// Legacy clipboard text: UTF-8 and UTF-16 decoding (byte-order marks, both byte orders, malformed
// input) and the Mac OS Roman table.
#include "platform/text/LegacyText.h"

#include "support/StandardMetatypes.h"

#include <QSet>
#include <QTest>

using namespace lumetra;

namespace {

// Takes ints because a braced list of char would reject values such as 0xAC as narrowing where
// char is signed; the cast then keeps the low eight bits. Zero bytes survive too, which a plain
// string literal handed to QByteArray would cut off.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

} // namespace

class TestLegacyText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row streams its values in column order. An empty optional means the decoder must refuse
    // the whole input, which is a different result from an empty string.
    void utf16_data()
    {
        QTest::addColumn<bool>("littleEndianType"); // "public.utf16-plain-text" rather than the external form
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<std::optional<QString>>("expected");

        const QString hiEuro = QStringLiteral("hi\u20AC");
        // The low byte comes first, so 0xAC, 0x20 is the unit 0x20AC, the euro sign.
        QTest::newRow("LE without BOM") << true << bytes({'h', 0, 'i', 0, 0xAC, 0x20}) << std::optional(hiEuro);
        QTest::newRow("LE with its BOM") << true << bytes({0xFF, 0xFE, 'h', 0, 'i', 0, 0xAC, 0x20})
                                         << std::optional(hiEuro);
        // No bytes at all is valid text: the optional holds a value, and that value is empty.
        QTest::newRow("LE empty") << true << QByteArray() << std::optional(QString());
        QTest::newRow("LE odd length") << true << bytes({'h', 0, 'i'}) << std::optional<QString>();
        // The units are 0xD83D and 0xDE00: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
        QTest::newRow("LE surrogate pair")
            << true << bytes({0x3D, 0xD8, 0x00, 0xDE}) << std::optional(QStringLiteral("\U0001F600"));
        // The high surrogate is followed by a plain 'a', so one bad unit discards the valid letter
        // as well.
        QTest::newRow("LE lone high surrogate") << true << bytes({0x3D, 0xD8, 'a', 0}) << std::optional<QString>();

        QTest::newRow("external BE BOM") << false << bytes({0xFE, 0xFF, 0, 'h', 0, 'i', 0x20, 0xAC})
                                         << std::optional(hiEuro);
        QTest::newRow("external LE BOM") << false << bytes({0xFF, 0xFE, 'h', 0, 'i', 0, 0xAC, 0x20})
                                         << std::optional(hiEuro);
        QTest::newRow("external without BOM is big-endian")
            << false << bytes({0, 'h', 0, 'i', 0x20, 0xAC}) << std::optional(hiEuro);
        // The bytes 0x68, 0x00 form the valid unit 0x6800, so the wrong byte order yields a
        // different character, not a failure.
        QTest::newRow("external LE without BOM reads as BE")
            << false << bytes({'h', 0}) << std::optional(QStringLiteral("\u6800"));
        QTest::newRow("external odd length") << false << bytes({0xFE, 0xFF, 0, 'h', 0}) << std::optional<QString>();
        QTest::newRow("external lone low surrogate") << false << bytes({0xDE, 0x00}) << std::optional<QString>();
    }

    void utf16()
    {
        QFETCH(bool, littleEndianType);
        QFETCH(QByteArray, input);
        QFETCH(std::optional<QString>, expected);
        const auto decoded = littleEndianType ? text::decodeUtf16LittleEndian(input) : text::decodeUtf16(input);
        QCOMPARE(decoded, expected);
    }

    void utf8_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("ascii") << QByteArray("abc") << std::optional(QStringLiteral("abc"));
        // Two bytes, then three: C3 A9 gives U+00E9 and E2 82 AC gives U+20AC.
        QTest::newRow("multibyte") << QByteArray("\xC3\xA9\xE2\x82\xAC")
                                   << std::optional(QStringLiteral("\u00E9\u20AC"));
        QTest::newRow("empty") << QByteArray() << std::optional(QString());
        QTest::newRow("lone continuation") << QByteArray("a\x80") << std::optional<QString>();
        // The lead byte 0xE2 announces three bytes, but the input ends after two.
        QTest::newRow("cut sequence") << QByteArray("a\xE2\x82") << std::optional<QString>();
        // C0 AF would carry 0x2F in two bytes, and UTF-8 allows only the shortest form.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << std::optional<QString>();
        // ED A0 80 would unpack to U+D800, a surrogate, which UTF-8 must not encode.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << std::optional<QString>();
    }

    void utf8()
    {
        QFETCH(QByteArray, input);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(text::decodeUtf8(input), expected);
    }

    void macOSRoman()
    {
        // ASCII stays itself.
        QByteArray ascii;
        for (int i = 0; i < 0x80; ++i)
            ascii.append(static_cast<char>(i));
        QCOMPARE(text::decodeMacOSRoman(ascii), QString::fromLatin1(ascii));

        // Spot checks across the upper half, against the published mapping.
        const std::pair<int, char16_t> samples[] = {
            {0x80, 0x00C4}, {0x8E, 0x00E9}, {0xA5, 0x2022}, {0xAA, 0x2122}, {0xCA, 0x00A0}, {0xD0, 0x2013},
            {0xD2, 0x201C}, {0xDB, 0x20AC}, {0xDE, 0xFB01}, {0xF0, 0xF8FF}, {0xF5, 0x0131}, {0xFF, 0x02C7},
        };
        for (const auto &[byte, character] : samples)
            QCOMPARE(text::decodeMacOSRoman(bytes({byte})), QString(QChar(character)));

        // Every byte decodes to exactly one character, all of the upper half distinct.
        QByteArray upper;
        // The counter is an int so that it can pass 0xFF and end the loop.
        for (int i = 0x80; i <= 0xFF; ++i)
            upper.append(static_cast<char>(i));
        const QString decoded = text::decodeMacOSRoman(upper);
        QCOMPARE(decoded.size(), 128);
        QSet<QChar> distinct(decoded.cbegin(), decoded.cend());
        // The set drops duplicates, so 128 entries from 128 characters means that no two bytes
        // share a character.
        QCOMPARE(distinct.size(), 128);
        // The bound catches a byte passed through untranslated, such as 0x80 becoming the control
        // character U+0080.
        for (QChar c : decoded)
            QVERIFY(c.unicode() >= 0xA0);

        // A \x escape swallows every hex digit after it; here a space, an 'o' and the closing
        // quote end the three escapes.
        QCOMPARE(text::decodeMacOSRoman(QByteArray("caf\x8E \xD2ok\xD3")), QStringLiteral("caf\u00E9 \u201Cok\u201D"));
    }
};

QTEST_GUILESS_MAIN(TestLegacyText)
#include "tst_legacytext.moc"
