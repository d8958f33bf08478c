#pragma once
// The history search's text test, answering exactly what the engine's `text LIKE pattern` answers
// (no ESCAPE clause): "%" is any run of characters, "_" one character, only ASCII letters fold
// case, and both strings end at their first NUL byte. The pattern is examined once; the form the
// search builds, "%" + needle + "%", is then a substring scan over the text's UTF-8 bytes instead
// of the engine's character-by-character backtracking. Every other pattern, and the inputs where a
// scan of bytes could answer differently from the engine (see LikePattern.cpp), go to the engine's
// own comparison, `sqlite3_strlike`.
//
// Thread-safe once built: `matches` only reads.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace lumetra {

class LikePattern {
public:
    // `pattern` as the engine holds it: UTF-8 bytes, possibly holding NUL bytes.
    explicit LikePattern(QByteArrayView pattern);

    // Whether `text` (`size` bytes of UTF-8 followed by a NUL byte, as the engine hands text to a
    // function) matches, as `text LIKE pattern` answers.
    bool matches(const char *text, qsizetype size) const;
    // Whether the first `size` bytes of a longer text already prove that the whole text matches (a
    // match inside them that the engine finds as well). False means nothing: the whole text decides.
    bool matchesPrefix(const char *prefix, qsizetype size) const;

    // How `matches` answers: everything matches, a scan for the needle, or the engine's comparison.
    enum class Method { everything, asciiNeedle, utf8Needle, engine };
    Method method() const { return m_method; }

    // Whether every text that `next` matches is also matched by `previous`, so that the texts
    // `previous` matched are all a search for `next` needs to test. True only where that is certain:
    // both in the form "%" + needle + "%" (well-formed UTF-8, no "%", "_", NUL or U+0080 in the
    // needle) and the next needle holding the previous one, ASCII letters of either case alike.
    static bool narrows(QByteArrayView previous, QByteArrayView next);

    // Which ASCII characters `size` bytes of a text hold, as the test reads them (letters without
    // case, up to the first NUL): one bit per letter, digit, space and common punctuation mark, one
    // bit shared by every other ASCII character, and `wholeText` when the bytes are the whole text
    // or hold its first NUL. 0 tells nothing.
    static constexpr std::uint64_t wholeText = std::uint64_t(1) << 63;
    static std::uint64_t asciiMask(const char *bytes, qsizetype size, bool whole);
    // What a text's mask alone tells of `text LIKE pattern`: a match (a needle of one ASCII character
    // of its own bit, found among the bytes read), none (a whole text without one of the needle's
    // ASCII characters), or nothing.
    enum class MaskAnswer { matches, fails, unknown };
    MaskAnswer answer(std::uint64_t mask) const;

private:
    // The first place of the needle in `text`, or -1.
    qsizetype find(const char *text, qsizetype size) const;

    Method m_method = Method::engine;
    std::uint64_t m_needleMask = 0; // the needle's ASCII characters, for a plain needle
    bool m_oneCharacter = false;    // the needle is one ASCII character of its own bit
    QByteArray m_pattern;           // up to the first NUL, NUL-terminated (for the engine's comparison)
    QByteArray m_needle;            // ASCII letters in lower case
};

} // namespace lumetra
