// When a scan of bytes answers as the engine does. The engine reads both strings character by
// character (its own UTF-8 decoder, up to the first NUL) and, after a "%", looks for the next
// pattern character; letters below 0x80 compare without case, every other character exactly.
// - An ASCII needle: the decoder returns every byte below 0x80 as itself and never swallows one
//   into a neighbouring sequence, so the needle's bytes occur in the text exactly where the engine
//   finds the needle, whatever else the text holds.
// - A needle with other characters: equal bytes mean equal characters only where the text is
//   well-formed UTF-8, so other texts go to the engine. Needles the decoder reads differently
//   from their bytes go to the engine as well: U+FFFE and U+FFFF (read as U+FFFD), U+FFFD itself
//   (which every malformed sequence reads as), and U+0080 right after the "%" (the engine looks for
//   a character up to 0x80 as a single byte).
#include "core/store/LikePattern.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sqlcipher/sqlite3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra {

namespace {

unsigned char folded(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong form, no surrogate,
// nothing above U+10FFFF), with its code point; 0 when the bytes there are not well-formed.
int sequenceAt(const unsigned char *p, const unsigned char *end, char32_t &codePoint)
{
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80; // the range allowed for the second byte
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    codePoint = lead & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3f);
    }
    return length;
}

bool isWellFormed(const unsigned char *p, qsizetype size)
{
    const unsigned char *const end = p + size;
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t codePoint = 0;
        const int length = sequenceAt(p, end, codePoint);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

// A needle that a scan of bytes finds exactly where the engine finds it in well-formed text.
bool isScannableNeedle(const QByteArray &needle)
{
    const auto *p = reinterpret_cast<const unsigned char *>(needle.constData());
    const unsigned char *const end = p + needle.size();
    bool first = true;
    while (p < end) {
        char32_t codePoint = 0;
        const int length = sequenceAt(p, end, codePoint);
        if (length == 0 || (first && codePoint == 0x80) || (codePoint >= 0xfffd && codePoint <= 0xffff))
            return false;
        first = false;
        p += length;
    }
    return true;
}

// The bit of each byte in a text's mask: letters (either case), digits, space and the common marks
// each their own, every other ASCII byte the shared one, bytes from 0x80 none.
constexpr int kSharedBit = 62;
struct MaskBits {
    std::array<std::uint64_t, 256> bits{};
    constexpr MaskBits()
    {
        for (int byte = 1; byte < 0x80; ++byte)
            bits[std::size_t(byte)] = std::uint64_t(1) << kSharedBit;
        int next = 0;
        for (int c = 'a'; c <= 'z'; ++c) {
            bits[std::size_t(c)] = std::uint64_t(1) << next;
            bits[std::size_t(c - 'a' + 'A')] = std::uint64_t(1) << next;
            ++next;
        }
        for (int c = '0'; c <= '9'; ++c)
            bits[std::size_t(c)] = std::uint64_t(1) << next++;
        for (const char c : {' ', '.', ',', '-', '/', ':', ';', '\'', '"', '(', ')', '!',
                             '?', '@', '#', '&', '*', '+', '=', '<',  '>', '[', ']', '\n'})
            bits[std::size_t(c)] = std::uint64_t(1) << next++;
    }
};
constexpr MaskBits kMaskBits;
static_assert(kMaskBits.bits['\n'] == std::uint64_t(1) << 59, "every bit but the shared one and the last is used");

// The needle of "%" + needle + "%" in ASCII lower case, when the engine reads that pattern as a
// plain run of characters to find (see LikePattern::narrows); nothing otherwise.
std::optional<QByteArray> plainNeedle(QByteArrayView pattern)
{
    if (pattern.size() < 2 || pattern.front() != '%' || pattern.back() != '%')
        return std::nullopt;
    const QByteArrayView needle = pattern.sliced(1, pattern.size() - 2);
    const auto *bytes = reinterpret_cast<const unsigned char *>(needle.data());
    if (!isWellFormed(bytes, needle.size()))
        return std::nullopt;
    QByteArray lower(needle.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < needle.size(); ++i) {
        const unsigned char byte = bytes[i];
        // NUL ends the pattern for the engine; U+0080 (bytes C2 80) is the one character it may
        // look for as a byte rather than as a character.
        if (byte == '%' || byte == '_' || byte == '\0' || (byte == 0x80 && i > 0 && bytes[i - 1] == 0xc2))
            return std::nullopt;
        lower[i] = char(folded(byte));
    }
    return lower;
}

} // namespace

LikePattern::LikePattern(QByteArrayView pattern)
{
    // Every ASCII character of a plain needle is among the text's bytes wherever the engine finds
    // the needle: its decoder makes an ASCII character only of that byte (see narrows).
    if (const std::optional<QByteArray> needle = plainNeedle(pattern)) {
        for (const char byte : *needle)
            m_needleMask |= kMaskBits.bits[static_cast<unsigned char>(byte)];
        m_oneCharacter = needle->size() == 1 && static_cast<unsigned char>(needle->front()) < 0x80 &&
                         kMaskBits.bits[static_cast<unsigned char>(needle->front())] != std::uint64_t(1) << kSharedBit;
    }
    const qsizetype nul = pattern.indexOf('\0');
    m_pattern = (nul < 0 ? pattern : pattern.first(nul)).toByteArray();
    const qsizetype size = m_pattern.size();
    if (size == 0 || m_pattern.front() != '%' || m_pattern.back() != '%')
        return; // anchored at either end: the engine's comparison
    const QByteArray needle = size == 1 ? QByteArray() : m_pattern.mid(1, size - 2);
    if (needle.contains('%') || needle.contains('_'))
        return;
    if (needle.isEmpty()) {
        m_method = Method::everything;
        return;
    }
    bool ascii = true;
    for (const char byte : needle)
        ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    if (!ascii && !isScannableNeedle(needle))
        return;
    m_method = ascii ? Method::asciiNeedle : Method::utf8Needle;
    m_needle.resize(needle.size());
    for (qsizetype i = 0; i < needle.size(); ++i)
        m_needle[i] = char(folded(static_cast<unsigned char>(needle[i])));
}

bool LikePattern::matches(const char *text, qsizetype size) const
{
    switch (m_method) {
    case Method::everything:
        return true;
    case Method::asciiNeedle:
        return find(text, qsizetype(strnlen(text, std::size_t(size)))) >= 0;
    case Method::utf8Needle: {
        const qsizetype length = qsizetype(strnlen(text, std::size_t(size)));
        if (isWellFormed(reinterpret_cast<const unsigned char *>(text), length))
            return find(text, length) >= 0;
        break;
    }
    case Method::engine:
        break;
    }
    return sqlite3_strlike(m_pattern.constData(), text, 0) == 0;
}

bool LikePattern::matchesPrefix(const char *prefix, qsizetype size) const
{
    // The engine answers at the first place the needle matches, so bytes after a match found in
    // the prefix cannot change the answer, if the prefix itself reads as it does for the engine.
    switch (m_method) {
    case Method::everything:
        return true;
    case Method::asciiNeedle:
        return find(prefix, qsizetype(strnlen(prefix, std::size_t(size)))) >= 0;
    case Method::utf8Needle: {
        // The engine's decoder takes every continuation byte after a lead byte into its character,
        // so the byte after the match must be known and must not be one.
        const auto *bytes = reinterpret_cast<const unsigned char *>(prefix);
        const qsizetype at = find(prefix, qsizetype(strnlen(prefix, std::size_t(size))));
        const qsizetype end = at + m_needle.size();
        return at >= 0 && end < size && !isContinuation(bytes[end]) && isWellFormed(bytes, end);
    }
    case Method::engine:
        break;
    }
    return false;
}

std::uint64_t LikePattern::asciiMask(const char *bytes, qsizetype size, bool whole)
{
    const qsizetype length = qsizetype(strnlen(bytes, std::size_t(size)));
    std::uint64_t mask = whole || length < size ? wholeText : 0;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    for (qsizetype i = 0; i < length; ++i)
        mask |= kMaskBits.bits[p[i]];
    return mask;
}

LikePattern::MaskAnswer LikePattern::answer(std::uint64_t mask) const
{
    if (m_needleMask == 0)
        return MaskAnswer::unknown;
    if (m_oneCharacter && (mask & m_needleMask) != 0)
        return MaskAnswer::matches;
    if ((mask & wholeText) != 0 && (mask & m_needleMask) != m_needleMask)
        return MaskAnswer::fails;
    return MaskAnswer::unknown;
}

bool LikePattern::narrows(QByteArrayView previous, QByteArrayView next)
{
    // For a needle of plain characters the engine answers whether the text, read as characters up
    // to its first NUL, holds the needle's characters in a row, ASCII letters compared without case.
    // Both needles are well-formed UTF-8, so bytes of the previous needle found inside the next one
    // start and end on character boundaries (a lead byte is never a continuation byte), and ASCII
    // bytes fold alone (never part of a longer sequence): the next needle's characters hold the
    // previous needle's in a row. A text holding the next needle holds the previous one.
    const std::optional<QByteArray> before = plainNeedle(previous);
    const std::optional<QByteArray> after = plainNeedle(next);
    return before && after && after->contains(*before);
}

qsizetype LikePattern::find(const char *text, qsizetype size) const
{
    const qsizetype needleSize = m_needle.size();
    if (needleSize > size)
        return -1;
    const auto *needle = reinterpret_cast<const unsigned char *>(m_needle.constData());
    const auto *begin = reinterpret_cast<const unsigned char *>(text);
    const qsizetype lastStart = size - needleSize; // the last place the needle fits
    // A candidate place has the needle's first and last byte where they belong. Setting bit 5 of a
    // byte turns an upper-case ASCII letter into its lower-case form, and no other byte into a
    // letter's lower-case form, so for a letter `(byte | 0x20) == letter` is exactly "either case".
    const unsigned char first = needle[0];
    const unsigned char last = needle[needleSize - 1];
    const unsigned char firstBit = first >= 'a' && first <= 'z' ? 0x20 : 0;
    const unsigned char lastBit = last >= 'a' && last <= 'z' ? 0x20 : 0;
    const auto matchesAt = [&](qsizetype at) {
        const unsigned char *p = begin + at;
        if ((p[0] | firstBit) != first || (p[needleSize - 1] | lastBit) != last)
            return false;
        for (qsizetype i = 1; i + 1 < needleSize; ++i) {
            if (folded(p[i]) != needle[i])
                return false;
        }
        return true;
    };
    qsizetype at = 0;
#if defined(__SSE2__)
    // Sixteen places at a time.
    const __m128i firstBits = _mm_set1_epi8(char(firstBit));
    const __m128i lastBits = _mm_set1_epi8(char(lastBit));
    const __m128i firsts = _mm_set1_epi8(char(first));
    const __m128i lasts = _mm_set1_epi8(char(last));
    for (; at + 16 <= lastStart + 1; at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(begin + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(begin + at + needleSize - 1));
        const __m128i candidates = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(starts, firstBits), firsts),
                                                 _mm_cmpeq_epi8(_mm_or_si128(ends, lastBits), lasts));
        for (unsigned mask = unsigned(_mm_movemask_epi8(candidates)); mask != 0; mask &= mask - 1) {
            if (matchesAt(at + __builtin_ctz(mask)))
                return at + __builtin_ctz(mask);
        }
    }
#endif
    for (; at <= lastStart; ++at) {
        if (matchesAt(at))
            return at;
    }
    return -1;
}

} // namespace lumetra
