#include "app/editor/TextContainment.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra {

namespace {

// Whether the pattern's inner characters (between its first and last) follow at `at`.
bool innerMatches(const char16_t *text, const char16_t *pattern, qsizetype length)
{
    return length <= 2 || std::memcmp(text + 1, pattern + 1, std::size_t(length - 2) * sizeof(char16_t)) == 0;
}

} // namespace

bool containsText(QStringView text, QStringView pattern)
{
    const qsizetype length = pattern.size();
    const qsizetype size = text.size();
    if (length == 0)
        return true;
    if (length > size)
        return false;
    if (length == 1)
        return text.contains(pattern.front());
    const char16_t *chars = text.utf16();
    const char16_t *wanted = pattern.utf16();
    const char16_t first = wanted[0];
    const char16_t last = wanted[length - 1];
    qsizetype at = 0;
#if defined(__SSE2__)
    // Eight candidate positions per step: the first character compared at each of them, the last
    // character `length - 1` further on; the loads stay inside the text.
    const __m128i firstChars = _mm_set1_epi16(short(first));
    const __m128i lastChars = _mm_set1_epi16(short(last));
    for (; at + length - 1 + 8 <= size; at += 8) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + at + length - 1));
        // Two mask bits per position.
        auto candidates = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(starts, firstChars), _mm_cmpeq_epi16(ends, lastChars))));
        while (candidates != 0) {
            const int bit = std::countr_zero(candidates);
            if (innerMatches(chars + at + bit / 2, wanted, length))
                return true;
            candidates &= ~(3U << bit);
        }
    }
#endif
    for (; at + length <= size; ++at) {
        if (chars[at] == first && chars[at + length - 1] == last && innerMatches(chars + at, wanted, length))
            return true;
    }
    return false;
}

} // namespace lumetra
