// The history search's text test against the engine's own LIKE: every pattern and text of a table
// of awkward inputs (case, "%" and "_", NUL bytes, characters outside ASCII, bytes that are no
// UTF-8) and many random ones must answer exactly as `text LIKE pattern` does, a match proven by
// the first bytes of a text must be one, and the patterns the search builds take the fast paths.
// A pattern said to narrow another matches no text the other one misses, and what the ASCII
// characters read of a text tell never contradicts the engine.
#include "core/store/LikePattern.h"
#include "platform/sqlite/SqlConnection.h"

#include <QTest>
#include <cctype>
#include <random>
#include <sqlcipher/sqlite3.h>

using namespace lumetra;

namespace {

// Texts as the engine may hold them: valid UTF-8 and also byte sequences that are not.
const QList<QByteArray> &likePatternTexts()
{
    // The list is built once and handed out by reference. Texts that hold a NUL give their length,
    // because a QByteArray made from a plain literal ends at the first NUL: "nul\0after" is 9
    // bytes. Literals such as "stra\xc3\x9f" "e" are split because a hex escape takes in every hex
    // digit that follows it, so an "e" written directly behind \x9f would become part of the
    // escape.
    static const QList<QByteArray> list = {
        QByteArray(),
        "a",
        "abc",
        "ABC",
        "xAbCx",
        "hello lemon",
        "HELLO LEMO",
        "50% off",
        "a_c and a%c",
        "back\\slash",
        "[brackets]",
        "quote ' here",
        "tab\there",
        QByteArray("nul\0after", 9),
        QByteArray("\0leading nul", 12),
        "caf\xc3\xa9", // café
        "CAF\xc3\x89", // CAFÉ
        "stra\xc3\x9f"
        "e", // straße
        "STRASSE",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", // 日本語
        "\xf0\x9f\x98\x80 smile",               // an emoji (four bytes)
        "\xc2\x80",                             // U+0080
        "x\xc5\x80y",                           // U+0140: its second byte is 0x80
        "\xef\xbf\xbd",                         // U+FFFD
        "\xef\xbf\xbf",                         // U+FFFF
        "\xef\xbf\xbe",                         // U+FFFE
        "\x80\x81 lone continuation bytes",
        "\xa9 lone byte",
        "\xc3", // a sequence cut short at the end
        "\xc3"
        "a then ascii", // cut short before ASCII
        "\xe6\x97 cut", // three-byte sequence cut short
        "\xc1\x81 overlong A",
        "\xe0\x80\x81 overlong",
        "\xed\xa0\x80 surrogate",
        "\xf4\x90\x80\x80 above U+10FFFF",
        "\xf8\x88\x80\x80\x80 five bytes",
        "\xff\xfe bytes that never occur",
        "caf\xc3\xa9\xa9 extra continuation",
        "\xc3\xa9\xc3\xa9\xc3",
    };
    return list;
}

// Patterns to pair with the texts above. Many have the search's form, a needle between two "%";
// the others are anchored at one or both ends, hold wildcards inside, or are empty.
const QList<QByteArray> &patterns()
{
    // The same literal rules hold here: the pattern with a NUL counts its 11 bytes with both "%",
    // and "%\xc3" "a%" is split so that the "a" stays a letter of its own.
    static const QList<QByteArray> list = {
        "%",
        "%%",
        "%%%",
        "%a%",
        "%A%",
        "%abc%",
        "%ABC%",
        "%bc%",
        "%hello lemo%",
        "%lemon%",
        "%a_c%",
        "%50%%",
        "%\\%",
        "%_%",
        "%[%",
        "%'%",
        "%\t%",
        "% %",
        "abc",
        "abc%",
        "%abc",
        "a%c",
        "_",
        "",
        QByteArray("%nul\0after%", 11),
        QByteArray("%\0%", 3),
        "%caf\xc3\xa9%",
        "%CAF\xc3\xa9%",
        "%\xc3\xa9%",
        "%\xc3\x89%",
        "%\xc3\x9f%",
        "%ss%",
        "%\xe6\x97\xa5%",
        "%\xe6\x9c\xac\xe8\xaa\x9e%",
        "%\xf0\x9f\x98\x80%",
        "%\xc2\x80%",
        "%x\xc2\x80%",
        "%\xc5\x80%",
        "%\xef\xbf\xbd%",
        "%\xef\xbf\xbf%",
        "%\xef\xbf\xbe%",
        "%\xc2\xa9%",
        "%\x80%",
        "%\xc3%",
        "%\xc3"
        "a%",
        "%\xc3\xa9\xa9%",
        "%A then%",
        "%lone%",
        "%e%",
    };
    return list;
}

// Both answers for one pair: the matcher's and the engine's (1 or 0).
std::pair<int, int> answers(SqlConnection &connection, const QByteArray &pattern, const QByteArray &text)
{
    // The length is passed beside the pointer, so the matcher also sees texts with a NUL inside as
    // a whole and has to find their end as the engine does.
    const int fast = LikePattern(pattern).matches(text.constData(), text.size()) ? 1 : 0;
    // The pattern is bound as ?1 and the text as ?2, though the text stands left of LIKE. The
    // casts make both operands text whatever type the byte arrays are bound as, without changing
    // the bytes.
    const std::optional<SqlValue> like =
        connection.queryValue(QStringLiteral("SELECT CAST(?2 AS TEXT) LIKE CAST(?1 AS TEXT)"), pattern, text);
    // -1 stands for no value from the query. It equals neither answer of the matcher, so a
    // comparison with it fails instead of passing unnoticed.
    return {fast, like ? int(std::get<std::int64_t>(*like)) : -1};
}

// Empty when no prefix of `text` proves a match that the whole text does not have.
QString falsePrefixMatch(SqlConnection &connection, const QByteArray &pattern, const QByteArray &text)
{
    // One LikePattern serves all the prefixes, since only the length handed to it changes.
    const LikePattern like(pattern);
    const bool whole = answers(connection, pattern, text).second == 1;
    // The loop starts with the empty prefix and stops one byte before the whole text, so it also
    // cuts inside characters: "caf\xc3\xa9" is tried with 4 bytes, where the lead byte of the last
    // character stands alone. An empty text has no shorter prefix and passes.
    for (qsizetype size = 0; size < text.size(); ++size) {
        // Only a "true" can be wrong here. A prefix that answers false merely leaves the question
        // open, as the match may lie further on.
        if (like.matchesPrefix(text.constData(), size) && !whole)
            return QStringLiteral("%1 bytes").arg(size);
    }
    return QString();
}

// Makes bytes printable for failure messages. Bytes outside ASCII and NUL come out as %XX, while
// blanks and "%" stay as they are, so the pattern "%\xc3\xa9%" reads "%%C3%A9%".
QString shown(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" %"));
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once for each row.
class TestLikePattern : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameAsLike();
    void randomSameAsLike();
    void prefixMatches();
    void methods_data();
    void methods();
    void narrows_data();
    void narrows();
    void narrowingKeepsEveryMatch();
    void masks_data();
    void masks();
    void masksNeverContradict();
};

void TestLikePattern::sameAsLike()
{
    // One in-memory database is enough for the whole run, because the query reads no table and
    // leaves nothing behind for the next pair.
    SqlConnection connection = SqlConnection::openInMemory();
    int matches = 0;
    for (const QByteArray &pattern : patterns()) {
        for (const QByteArray &text : likePatternTexts()) {
            const auto [fast, like] = answers(connection, pattern, text);
            // The four-argument form of arg() fills its places in one pass. With chained calls, a
            // shown pattern such as "%50%%" could be taken for a place marker and garble the
            // message.
            QVERIFY2(fast == like,
                     qPrintable(QStringLiteral("'%1' LIKE '%2': %3, text_like: %4")
                                    .arg(shown(text), shown(pattern), QString::number(like), QString::number(fast))));
            matches += like == 1;
        }
    }
    // The table is not one-sided.
    QVERIFY(matches > 200);
}

void TestLikePattern::randomSameAsLike()
{
    // Texts and needles made of pieces that tend to meet: letters of both cases, wildcards, and
    // bytes of every UTF-8 class, valid or not.
    const QList<QByteArray> pieces = {"a",        "A",        "b",    "B",        "z",    " ",        "%",
                                      "_",        "\\",       "\xc3", "\xa9",     "\x80", "\xc3\xa9", "\xc3\x89",
                                      "\xc2\x80", "\xef\xbf", "\xbd", "\xe6\x97", "\xa5", "\xff",     "ab"};
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(20240611);
    // Draws the number of pieces first, zero included, so empty needles and texts occur too.
    // Neighbouring pieces may join: "\xc3" followed by "\xa9" makes a valid two-byte character,
    // while either one alone is not UTF-8.
    const auto make = [&](int longest) {
        QByteArray bytes;
        for (int n = std::uniform_int_distribution<int>(0, longest)(random); n > 0; --n)
            bytes += pieces[std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(random)];
        return bytes;
    };
    SqlConnection connection = SqlConnection::openInMemory();
    int matches = 0;
    // Rounds 0, 4, 8 and so on, 5,000 of the 20,000, take a pattern without the added "%" signs,
    // which may turn out empty or anchored. The other 15,000 wrap a needle of up to three pieces,
    // which may itself contain wildcards.
    for (int round = 0; round < 20'000; ++round) {
        // Mostly the search's own form, "%" + needle + "%"; sometimes anything.
        const QByteArray pattern = round % 4 == 0 ? make(4) : "%" + make(3) + "%";
        const QByteArray text = make(12);
        const auto [fast, like] = answers(connection, pattern, text);
        QVERIFY2(fast == like,
                 qPrintable(QStringLiteral("'%1' LIKE '%2': %3, text_like: %4")
                                .arg(shown(text), shown(pattern), QString::number(like), QString::number(fast))));
        matches += like == 1;
        // The same pair is used again for its prefixes, so a text cut inside a character is also
        // tried with random needles.
        const QString wrong = falsePrefixMatch(connection, pattern, text);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("'%1' LIKE '%2' is false, its first %3 say true")
                                                 .arg(shown(text), shown(pattern), wrong)));
    }
    // At least one round in ten has to be a match. Otherwise a matcher that answers false too
    // readily could agree with the engine almost throughout.
    QVERIFY(matches > 2'000);
}

void TestLikePattern::prefixMatches()
{
    SqlConnection connection = SqlConnection::openInMemory();
    for (const QByteArray &pattern : patterns()) {
        for (const QByteArray &text : likePatternTexts()) {
            const QString wrong = falsePrefixMatch(connection, pattern, text);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("'%1' LIKE '%2' is false, its first %3 say true")
                                                     .arg(shown(text), shown(pattern), wrong)));
        }
    }
    // A needle inside the first bytes is found there; one behind them is not, and the whole text
    // decides.
    const QByteArray text = "0123 abc " + QByteArray(600, 'x') + " tail";
    // "abc" lies at bytes 5 to 7, well inside the first 512, and differs from the needle in ASCII
    // case only. In the 614-byte text "tail" starts at byte 610, so the same prefix cannot show it
    // to the third check.
    QVERIFY(LikePattern("%ABC%").matchesPrefix(text.constData(), 512));
    // The first 8 of the 9 bytes hold the whole accented character, at bytes 5 and 6, and the
    // blank behind it.
    QVERIFY(LikePattern("%caf\xc3\xa9%").matchesPrefix("a caf\xc3\xa9 b", 8));
    QVERIFY(!LikePattern("%tail%").matchesPrefix(text.constData(), 512));
    // The "abc" within the prefix does fit a_c, yet the answer has to be false: patterns with an
    // inner wildcard are left to the engine and prove nothing from a prefix.
    QVERIFY(!LikePattern("%a_c%").matchesPrefix(text.constData(), 512));
}

void TestLikePattern::methods_data()
{
    QTest::addColumn<QByteArray>("pattern");
    // The enum travels through the table as int, which Qt Test can store and print without further
    // help.
    QTest::addColumn<int>("method");
    QTest::newRow("empty query") << QByteArray("%%") << int(LikePattern::Method::everything);
    QTest::newRow("percent alone") << QByteArray("%") << int(LikePattern::Method::everything);
    QTest::newRow("ASCII") << QByteArray("%hello lemo%") << int(LikePattern::Method::asciiNeedle);
    QTest::newRow("after a NUL") << QByteArray("%ab\0cd%", 7) << int(LikePattern::Method::engine);
    QTest::newRow("accents") << QByteArray("%caf\xc3\xa9%") << int(LikePattern::Method::utf8Needle);
    QTest::newRow("CJK") << QByteArray("%\xe6\x97\xa5\xe6\x9c\xac%") << int(LikePattern::Method::utf8Needle);
    QTest::newRow("U+0080 inside") << QByteArray("%x\xc2\x80%") << int(LikePattern::Method::utf8Needle);
    // The place of U+0080 decides: behind an "x" the needle can still be searched as UTF-8, at the
    // start it goes to the engine.
    QTest::newRow("U+0080 first") << QByteArray("%\xc2\x80x%") << int(LikePattern::Method::engine);
    // SQLite's UTF-8 reader turns overlong forms, surrogates, U+FFFE and U+FFFF into U+FFFD. Such
    // a needle can therefore match a text with quite different bytes, which a comparison of bytes
    // would miss.
    QTest::newRow("U+FFFD") << QByteArray("%\xef\xbf\xbd%") << int(LikePattern::Method::engine);
    QTest::newRow("U+FFFF") << QByteArray("%\xef\xbf\xbf%") << int(LikePattern::Method::engine);
    QTest::newRow("not UTF-8") << QByteArray("%\xc3%") << int(LikePattern::Method::engine);
    QTest::newRow("underscore") << QByteArray("%a_c%") << int(LikePattern::Method::engine);
    // The needle between the outer signs is "50%", and its own "%" is a wildcard, so this is not a
    // plain search for text.
    QTest::newRow("inner percent") << QByteArray("%50%%") << int(LikePattern::Method::engine);
    QTest::newRow("anchored start") << QByteArray("abc%") << int(LikePattern::Method::engine);
    QTest::newRow("anchored end") << QByteArray("%abc") << int(LikePattern::Method::engine);
}

void TestLikePattern::methods()
{
    QFETCH(QByteArray, pattern);
    QFETCH(int, method);
    QCOMPARE(int(LikePattern(pattern).method()), method);
}

void TestLikePattern::narrows_data()
{
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("next");
    // True promises that whatever `next` matches, `previous` matches too. False promises nothing,
    // so some rows expect false although the promise would hold: "%" matches as much as "%%" does,
    // but only the latter counts as the empty query.
    QTest::addColumn<bool>("narrows");
    QTest::newRow("a letter typed") << QByteArray("%hel%") << QByteArray("%hell%") << true;
    QTest::newRow("typed before") << QByteArray("%lemo%") << QByteArray("%hello lemo%") << true;
    QTest::newRow("the same text") << QByteArray("%abc%") << QByteArray("%abc%") << true;
    QTest::newRow("ASCII case") << QByteArray("%HeL%") << QByteArray("%xhElLo%") << true;
    QTest::newRow("from the empty query") << QByteArray("%%") << QByteArray("%a%") << true;
    QTest::newRow("accents exact") << QByteArray("%caf\xc3\xa9%") << QByteArray("%caf\xc3\xa9s%") << true;
    // The new needle starts with the capital letter and ends with the small one. Only the last
    // character equals the old needle byte for byte, and that is enough.
    QTest::newRow("other letters keep their case")
        << QByteArray("%\xc3\xa9%") << QByteArray("%\xc3\x89t\xc3\xa9%") << true;
    // A needle with U+FFFD may narrow although its method is the engine. Narrowing and the choice
    // of a fast path follow different rules.
    QTest::newRow("U+FFFD") << QByteArray("%\xef\xbf\xbd%") << QByteArray("%\xef\xbf\xbdx%") << true;
    QTest::newRow("a letter erased") << QByteArray("%hell%") << QByteArray("%hel%") << false;
    QTest::newRow("another text") << QByteArray("%abc%") << QByteArray("%abd%") << false;
    QTest::newRow("accent not folded") << QByteArray("%cafe%") << QByteArray("%caf\xc3\xa9%") << false;
    // LIKE folds the case of ASCII letters only, so a text with two capital accented letters does
    // not contain the small one.
    QTest::newRow("other letters not folded") << QByteArray("%\xc3\xa9%") << QByteArray("%\xc3\x89t\xc3\x89%") << false;
    // Bytes of the previous needle inside a longer character of the next one.
    QTest::newRow("inside a character") << QByteArray("%\xa9%") << QByteArray("%\xc3\xa9%") << false;
    QTest::newRow("underscore") << QByteArray("%a_%") << QByteArray("%a_c%") << false;
    QTest::newRow("percent typed") << QByteArray("%50%") << QByteArray("%50%%") << false;
    QTest::newRow("percent before") << QByteArray("%5%0%") << QByteArray("%5%0x%") << false;
    // The engine stops reading at the NUL. The pattern becomes "%a" there, which asks for an "a"
    // at the end of the text.
    QTest::newRow("NUL typed") << QByteArray("%a%") << QByteArray("%a\0b%", 5) << false;
    QTest::newRow("U+0080") << QByteArray("%\xc2\x80%") << QByteArray("%\xc2\x80x%") << false;
    QTest::newRow("U+0080 typed") << QByteArray("%x%") << QByteArray("%\xc2\x80x%") << false;
    QTest::newRow("not UTF-8") << QByteArray("%\xc3%") << QByteArray("%\xc3x%") << false;
    QTest::newRow("anchored") << QByteArray("abc%") << QByteArray("abcd%") << false;
    QTest::newRow("percent alone") << QByteArray("%") << QByteArray("%a%") << false;
}

void TestLikePattern::narrows()
{
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, next);
    QFETCH(bool, narrows);
    QCOMPARE(LikePattern::narrows(previous, next), narrows);
}

void TestLikePattern::narrowingKeepsEveryMatch()
{
    // Needles grown by pieces on either side, in random case, and every pair of the table's
    // patterns: whenever a pattern narrows another, every text the engine finds with it the engine
    // finds with the other one as well. Needles are mostly whole characters; texts take as many
    // bytes that are no UTF-8 and wildcards.
    const QList<QByteArray> characters = {
        "a", "A", "b", "e", "E", " ", "\xc3\xa9", "\xc3\x89", "\xe6\x97\xa5", "\xef\xbf\xbd", "\xc5\x80"};
    // The NUL piece needs its explicit length of 1, since a plain literal would give an empty
    // array.
    const QList<QByteArray> awkward = {"%",        "_",        "\xc3", "\xa9", "\x80",
                                       "\xc2\x80", "\xef\xbf", "\xbd", "\xff", QByteArray("\0", 1)};
    std::mt19937 random(20261218);
    const auto pick = [&](const QList<QByteArray> &list) {
        return list[std::uniform_int_distribution<int>(0, int(list.size()) - 1)(random)];
    };
    // Up to `longest` pieces, each awkward one time in `awkwardOneIn`.
    const auto make = [&](int longest, int awkwardOneIn) {
        QByteArray bytes;
        for (int n = std::uniform_int_distribution<int>(0, longest)(random); n > 0; --n)
            bytes += random() % awkwardOneIn == 0 ? pick(awkward) : pick(characters);
        return bytes;
    };
    // Works on its own copy and flips about half of the letters through bit 0x20, which turns 'a'
    // (0x61) into 'A' (0x41) and back. The cast to unsigned char is needed because isalpha() must
    // not get a negative value.
    const auto swapCase = [&](QByteArray bytes) {
        for (char &byte : bytes) {
            if (std::isalpha(static_cast<unsigned char>(byte)) && random() % 2 == 0)
                byte = char(byte ^ 0x20);
        }
        return bytes;
    };
    SqlConnection connection = SqlConnection::openInMemory();
    const auto check = [&](const QByteArray &previous, const QByteArray &next, const QByteArray &text) {
        // The two queries run in this order because only a match of `next` asks anything of
        // `previous`. An engine answer of -1 for `previous` counts as a miss.
        if (answers(connection, next, text).second == 1 && answers(connection, previous, text).second != 1)
            return QStringLiteral("'%1' matches '%2' but not '%3'").arg(shown(text), shown(next), shown(previous));
        return QString();
    };
    int narrowing = 0;
    for (int round = 0; round < 5'000; ++round) {
        const QByteArray needle = make(3, 12);
        const QByteArray previous = "%" + needle + "%";
        // The old needle stays inside the new one apart from ASCII case, with up to two pieces put
        // before and behind it. From "ab" may come "%eaB %", which narrows "%ab%".
        const QByteArray next = "%" + make(2, 12) + swapCase(needle) + make(2, 12) + "%";
        // An awkward piece can make narrows() refuse the pair. Such rounds are skipped, and the
        // count below makes sure that more than a fifth of them remain.
        if (!LikePattern::narrows(previous, next))
            continue;
        ++narrowing;
        // Random texts alone would seldom match `next`. Odd rounds therefore plant its needle,
        // freed of the outer "%" and with its case changed, between random pieces; even rounds use
        // random pieces alone.
        for (int n = 0; n < 8; ++n) {
            const QByteArray text =
                make(4, 3) + (n % 2 ? swapCase(next.mid(1, next.size() - 2)) : QByteArray()) + make(4, 3);
            const QString wrong = check(previous, next, text);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }
    QVERIFY(narrowing > 1'000);
    // Pairs are taken in both orders and a pattern is also paired with itself, as narrowing in one
    // direction says nothing about the other.
    for (const QByteArray &previous : patterns()) {
        for (const QByteArray &next : patterns()) {
            if (!LikePattern::narrows(previous, next))
                continue;
            for (const QByteArray &text : likePatternTexts()) {
                const QString wrong = check(previous, next, text);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            }
        }
    }
}

void TestLikePattern::masks_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("whole"); // the bytes are the whole text
    QTest::addColumn<int>("answer");
    const int matches = int(LikePattern::MaskAnswer::matches);
    const int fails = int(LikePattern::MaskAnswer::fails);
    const int unknown = int(LikePattern::MaskAnswer::unknown);
    // A needle of one ASCII character is settled by the mask as soon as it is read, in either case
    // and even if the text goes on.
    QTest::newRow("one letter read") << QByteArray("%e%") << QByteArray("hEllo") << false << matches;
    QTest::newRow("one letter missing") << QByteArray("%e%") << QByteArray("xyz") << true << fails;
    // The same needle stays open while more bytes may follow; only a mask marked as whole turns
    // absence into a failure.
    QTest::newRow("one letter not read yet") << QByteArray("%e%") << QByteArray("xyz") << false << unknown;
    QTest::newRow("a digit") << QByteArray("%5%") << QByteArray("50% off") << false << matches;
    // The mask tells which characters occur but not their order, so "l" and "o" being present
    // cannot prove "lo". One missing character, as in the next row, does disprove it.
    QTest::newRow("two letters present") << QByteArray("%lo%") << QByteArray("hello") << true << unknown;
    QTest::newRow("two letters, one missing") << QByteArray("%lq%") << QByteArray("hello") << true << fails;
    // "$" and "~" share a bit of the mask. The bit being set leaves open which of them was read,
    // while the bit being clear rules out both.
    QTest::newRow("a shared bit") << QByteArray("%$%") << QByteArray("a~b") << true << unknown;
    QTest::newRow("no character of the shared bit") << QByteArray("%$%") << QByteArray("abc") << true << fails;
    // The engine's text ends at the NUL. A mask that has met one is final even when more bytes
    // were not read, and the "e" behind it does not count.
    QTest::newRow("ended by NUL") << QByteArray("%e%") << QByteArray("ab\0e", 4) << false << fails;
    QTest::newRow("after NUL") << QByteArray("%e%") << QByteArray("ab\0e", 4) << true << fails;
    QTest::newRow("accents tell nothing") << QByteArray("%\xc3\xa9%") << QByteArray("abc") << true << unknown;
    // The accent adds nothing to the mask test, but the "x" beside it does: it is missing from the
    // text, and that settles the answer.
    QTest::newRow("ASCII beside an accent") << QByteArray("%x\xc3\xa9%") << QByteArray("caf\xc3\xa9") << true << fails;
    QTest::newRow("wildcards tell nothing") << QByteArray("%a_c%") << QByteArray("xyz") << true << unknown;
    QTest::newRow("empty query") << QByteArray("%%") << QByteArray("xyz") << true << unknown;
}

void TestLikePattern::masks()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, whole);
    QFETCH(int, answer);
    // The mask is made from the text alone and the pattern comes in afterwards, so one mask can be
    // asked about several patterns.
    const std::uint64_t mask = LikePattern::asciiMask(text.constData(), text.size(), whole);
    QCOMPARE(int(LikePattern(pattern).answer(mask)), answer);
}

void TestLikePattern::masksNeverContradict()
{
    SqlConnection connection = SqlConnection::openInMemory();
    int decided = 0;
    // Masks of every prefix of the text (its first `size` bytes, the whole text last).
    const auto check = [&](const QByteArray &pattern, const QByteArray &text) {
        const LikePattern like(pattern);
        // The engine is asked once about the whole text, and the answers from all the prefixes are
        // held against that one result.
        const int engine = answers(connection, pattern, text).second;
        for (qsizetype size = 0; size <= text.size(); ++size) {
            // Only the full length may be marked as whole. With "%e%" and "xe", the mask of "x"
            // marked as whole would say fails, though the text matches.
            const LikePattern::MaskAnswer answer =
                like.answer(LikePattern::asciiMask(text.constData(), size, size == text.size()));
            // `unknown` agrees with either result. A definite answer is also wrong when the engine
            // gave no value, because -1 is neither 1 nor 0.
            const bool wrong = (answer == LikePattern::MaskAnswer::matches && engine != 1) ||
                               (answer == LikePattern::MaskAnswer::fails && engine != 0);
            if (wrong)
                return QStringLiteral("'%1' LIKE '%2' is %3, its first %4 bytes' mask says otherwise")
                    .arg(shown(text), shown(pattern), QString::number(engine), QString::number(size));
            decided += answer != LikePattern::MaskAnswer::unknown;
        }
        return QString();
    };
    for (const QByteArray &pattern : patterns()) {
        for (const QByteArray &text : likePatternTexts()) {
            const QString wrong = check(pattern, text);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }
    // "$" and "~" are both here so that their shared bit comes up at random, and the NUL so that
    // texts end early.
    const QList<QByteArray> pieces = {"a",
                                      "A",
                                      "b",
                                      "e",
                                      "E",
                                      " ",
                                      "5",
                                      "~",
                                      "%",
                                      "_",
                                      "\xc3",
                                      "\xa9",
                                      "\x80",
                                      "\xc3\xa9",
                                      "\xc2\x80",
                                      "\xef\xbf\xbd",
                                      "ab",
                                      "\xff",
                                      "\n",
                                      "$",
                                      QByteArray("\0", 1)};
    std::mt19937 random(20261219);
    const auto make = [&](int longest) {
        QByteArray bytes;
        for (int n = std::uniform_int_distribution<int>(0, longest)(random); n > 0; --n)
            bytes += pieces[std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(random)];
        return bytes;
    };
    for (int round = 0; round < 5'000; ++round) {
        const QString wrong = check("%" + make(2) + "%", make(10));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    // Counts definite answers over the table and the random rounds, one for each prefix. Without
    // it a mask test that always said `unknown` would pass.
    QVERIFY(decided > 2'000);
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestLikePattern)
#include "tst_likepattern.moc"
