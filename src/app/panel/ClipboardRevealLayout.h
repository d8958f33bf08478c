#pragma once
// How Reveal fits a text to the display: the largest whole font size from 28 to 96 px at which the
// text fits the height without wrapping a line; failing that 28 px with wrapping, or 28 px with
// vertical scrolling. One QTextLayout serves every measurement of a fit (at most nine: 28, 96 and
// the halvings between); a text of 4097 UTF-16 code units or more is laid out only down to the
// height limit, so a huge clip costs no more than a screenful.
//
// Threading: any one thread at a time (QTextLayout and fonts); the panel calls it on the GUI thread.
#include <QFont>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <optional>

namespace lumetra {

struct ClipboardRevealLayout {
    // The font size chosen, 28 … 96 (pixels).
    qreal fontSize = 28;
    // Set in the fixed-pitch font instead of the body font.
    bool monospaced = false;
    // The text area's size.
    QSizeF textSize;
    // The text does not fit even at 28 px: the area scrolls vertically.
    bool scrolls = false;
    // Lines centred instead of following the natural alignment.
    bool centered = false;
    // The height of the whole laid-out text at `fontSize` (at least 1.2 × the size, rounded up);
    // none when the text was too long to lay out completely.
    std::optional<qreal> naturalHeight;

    bool operator==(const ClipboardRevealLayout &) const = default;

    static constexpr qreal smallestFontSize = 28;
    static constexpr qreal largestFontSize = 96;
    // From this many UTF-16 code units on, layout stops at the height limit.
    static constexpr qsizetype limitedLayoutLength = 4097;

    // The font Reveal sets a text in at `size`.
    static QFont font(qreal size, bool monospaced);
    // Fits `text` into `width` x `maxHeight`.
    static ClipboardRevealLayout fit(const QString &text, bool monospaced, qreal width, qreal maxHeight);
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardRevealLayout)
