#pragma once
// Case- and accent-insensitive folding of text for search, through ICU: full Unicode case folding
// ("ß" becomes "ss", the "ﬁ" ligature "fi"), combining marks removed after canonical decomposition,
// and the result composed again (form C). Pure functions, safe on any thread.
#include <QString>

namespace lumetra::text {

// Folds case (full folding, default mappings) and removes diacritics, then composes to form C.
// Nothing else changes: white space is neither trimmed nor collapsed.
QString foldCaseAndDiacritics(const QString &text);

} // namespace lumetra::text
