#pragma once
// A snippet's name as it is kept: one line of at most `maximumSnippetNameLength` UTF-16 units,
// without control characters. Applied where a name is typed, saved and read back, so a name that
// came from elsewhere (an older store, a paste) is held to the same rule.
#include <QString>

namespace lumetra {

inline constexpr int maximumSnippetNameLength = 256;

// Line breaks and tabs become spaces, every other control character (C0, DEL, C1) is removed, white
// space at both ends is dropped and the rest is cut to the bound without splitting a surrogate
// pair. Inner spaces stay as typed.
QString snippetNameAsKept(const QString &name);

// What the name field keeps of typed or pasted text: as above, but without trimming (a space typed
// at the end is the start of the next word) and cut to the bound.
QString snippetNameAsTyped(const QString &name);

} // namespace lumetra
