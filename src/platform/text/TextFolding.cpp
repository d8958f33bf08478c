#include "platform/text/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

namespace lumetra::text {

namespace {

icu::UnicodeString toIcu(const QString &text)
{
    // QChar and UChar are both UTF-16 code units.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

const icu::Normalizer2 &normalizer(bool compose)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *instance =
        compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !instance)
        throw std::runtime_error("ICU normalisation data is unavailable");
    return *instance;
}

} // namespace

QString foldCaseAndDiacritics(const QString &text)
{
    if (text.isEmpty())
        return text;
    // ASCII has no marks and folds to its lower case letters: the common case skips ICU.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.unicode() < 0x80; })) {
        QString folded = text;
        for (QChar &character : folded) {
            if (character >= QLatin1Char('A') && character <= QLatin1Char('Z'))
                character = QChar(character.unicode() + ('a' - 'A'));
        }
        return folded;
    }
    UErrorCode status = U_ZERO_ERROR;
    // foldCase applies the full mappings of CaseFolding.txt (status C and F), so one letter may
    // become several.
    icu::UnicodeString folded = toIcu(text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);

    const icu::UnicodeString decomposed = normalizer(false).normalize(folded, status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not decompose a text");

    // Diacritics are the nonspacing marks that decomposition split off their base letters.
    icu::UnicodeString bare;
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 codePoint = decomposed.char32At(index);
        if (u_charType(codePoint) != U_NON_SPACING_MARK)
            bare.append(codePoint);
        index += U16_LENGTH(codePoint);
    }

    const icu::UnicodeString composed = normalizer(true).normalize(bare, status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not compose a text");
    return fromIcu(composed);
}

} // namespace lumetra::text
