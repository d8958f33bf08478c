#pragma once
// Showing a name that a user or another program supplied inside other text: explicit direction
// marks in it (embeddings, overrides, isolates) could reorder the name itself ("gnp.exe" read as
// "exe.png") or the sentence around it. GUI thread only.
#include <QString>

namespace lumetra::ui {

// `text` without its explicit embedding, override and isolate characters (U+202A–U+202E,
// U+2066–U+2069), set between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE: it
// reads in its own order, in the direction of its first strong character, and moves nothing around
// it. Empty text stays empty.
QString isolatedText(const QString &text);

} // namespace lumetra::ui
