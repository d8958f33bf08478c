#pragma once
// What laying a text out for display may cost. Qt lays each paragraph out whole when it is first
// shown, in time that grows with the paragraph's length (about 1 ms per 1,000 characters) and with
// the square of the length of a run in which it finds no place to break a line (a word of 180,000
// characters takes seconds). A text bounded here is laid out in well under 50 ms per paragraph:
// a paragraph is shown up to maxShownParagraph characters and then ends in an ellipsis, and a run
// without a break opportunity gets an invisible one (U+200B ZERO WIDTH SPACE) every maxUnbrokenRun
// characters, never inside a character or before a combining mark. Only what is shown is bounded:
// the content itself stays whole. bench/bench_textpreview measures the result.
//
// Pure functions; a document is edited on the thread it belongs to.
#include <QString>

class QTextDocument;

namespace lumetra::richtext {

namespace displaybounds {
inline constexpr qsizetype maxShownParagraph = 32 * 1024;
inline constexpr qsizetype maxUnbrokenRun = 256;
// Ends a paragraph that is shown only up to maxShownParagraph characters.
inline constexpr char16_t ellipsis = u'\u2026';
inline constexpr char16_t insertedBreak = u'\u200B';
} // namespace displaybounds

// `text` bounded for display, paragraph by paragraph (lines end at '\n').
QString boundedForDisplay(const QString &text);

// Bounds `document` for display in place: long paragraphs are cut (what stays keeps its formats;
// the ellipsis takes the format where the cut is) and long runs are broken. Returns whether it
// changed anything. Tables are left as they are; the HTML reader already shows documents with
// deeply nested tables as text.
bool boundForDisplay(QTextDocument &document);

} // namespace lumetra::richtext
