#pragma once
// Whether a text holds a search text, character for character (UTF-16 code units, no folding: the
// editor folds both sides first). The editor's snippet search tests thousands of 2 KB texts on every
// keystroke; this compares eight positions at a time for the search text's first and last characters
// and looks closer only where both are in place.
//
// Threading: a pure function, safe on any thread.
#include <QStringView>

namespace lumetra {

// True when `pattern` occurs in `text`; an empty pattern occurs everywhere.
bool containsText(QStringView text, QStringView pattern);

} // namespace lumetra
