#pragma once
// Locating one text inside another the way a person reads them, through ICU's collation-based
// string search over the root collation: canonically equivalent forms (composed or decomposed
// accents) are equal, a ligature or a sharp s matches the letters it stands for where the strength
// lets it, and a match never starts or ends inside a character, a surrogate pair or a combining
// sequence. Pure functions, safe on any thread.
#include <QString>
#include <optional>

namespace lumetra::text {

enum class MatchStrength {
    // Case and diacritics are ignored ("resume" finds "Résumé", "STRASS" finds "Straß").
    primary,
    // Case is ignored, diacritics count ("cafe" does not find "café").
    secondary,
};

// A span of a text in UTF-16 code units, `end` exclusive.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;

    bool operator==(const TextRange &) const = default;
};

// The first occurrence of `pattern` in `text`; nothing when there is none or either is empty.
std::optional<TextRange> findFirst(const QString &text, const QString &pattern, MatchStrength strength);

} // namespace lumetra::text
