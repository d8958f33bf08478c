/*
 * Finds the first occurrence of a pattern by comparing collation elements instead of code units.
 * findFirst builds a collator for the wanted strength, copies both strings into ICU's type and
 * lets StringSearch do the matching, so the strength acts only through the collator. ICU failures
 * are thrown as std::runtime_error, which leaves an empty result to mean no match or empty input.
 */
#include "platform/text/TextSearch.h"

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

namespace lumetra::text {

namespace {

icu::UnicodeString toIcuString(const QString &text)
{
    // QChar and UChar are both UTF-16 code units; the string is copied.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

std::unique_ptr<icu::RuleBasedCollator> makeCollator(MatchStrength strength)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    auto *ruleBased = dynamic_cast<icu::RuleBasedCollator *>(collator.get());
    if (U_FAILURE(status) || !ruleBased)
        throw std::runtime_error("ICU collation data is unavailable");
    // Released only after the checks, so that a throw above still frees the collator through its
    // base pointer.
    collator.release();
    std::unique_ptr<icu::RuleBasedCollator> result(ruleBased);
    // Case is a tertiary difference in collation, so both strengths ignore it; the secondary one
    // adds accents.
    result->setStrength(strength == MatchStrength::primary ? icu::Collator::PRIMARY : icu::Collator::SECONDARY);
    // Decomposed and composed accents compare equal.
    result->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not configure a collator");
    return result;
}

} // namespace

std::optional<TextRange> findFirst(const QString &text, const QString &pattern, MatchStrength strength)
{
    if (text.isEmpty() || pattern.isEmpty())
        return std::nullopt;
    const std::unique_ptr<icu::RuleBasedCollator> collator = makeCollator(strength);
    const icu::UnicodeString icuText = toIcuString(text);
    const icu::UnicodeString icuPattern = toIcuString(pattern);
    UErrorCode status = U_ZERO_ERROR;
    // The search borrows the collator without owning it, so the collator must outlive it.
    icu::StringSearch search(icuPattern, icuText, collator.get(), nullptr, status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not prepare a text search");
    const int32_t start = search.first(status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not search a text");
    if (start == USEARCH_DONE)
        return std::nullopt;
    // The length is that of the matched text, not of the pattern: "STRASS" found in "Straß" gives
    // 0 to 5.
    return TextRange{start, start + search.getMatchedLength()};
}

} // namespace lumetra::text
