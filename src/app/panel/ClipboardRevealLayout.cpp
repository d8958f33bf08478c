/*
 * Chooses a font size and a box for a text within a given width and maximum height. The fit
 * favours the largest size tried at which every line break is the text's own and the whole text
 * stays within the height. A text that wraps even at the smallest size keeps that size, and one
 * that is too tall there scrolls. One measurer holds the prepared text and lays it out again for
 * each size, so a measurement describes only the size it was taken at and must travel with it.
 */
#include "app/panel/ClipboardRevealLayout.h"

#include "app/ui/PanelStyle.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

namespace {

// The characters that end a line: the newline character set.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // LF, VT, FF and CR form the range. U+2028 has to be in the set because measure() runs this
    // test on text whose breaks have already become that character.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

struct Measurement {
    qreal height = 0;
    bool truncated = false;
    // Set whenever truncated is, and also when the complete text is taller than the limit.
    bool over = false;
    int lines = 0;
    bool wrapped = false;
    qreal textWidth = 0;
};

// One text layout, reused for every size tried.
class Measurer {
public:
    Measurer(const QString &text, bool monospaced, qreal width, qreal maxHeight)
        : m_monospaced(monospaced), m_width(width), m_maxHeight(maxHeight),
          m_limited(text.size() >= ClipboardRevealLayout::limitedLayoutLength)
    {
        // QTextLayout breaks lines only at line separators: every line break becomes one ("\r\n"
        // counts once, as in the text view).
        QString laidOut = text;
        laidOut.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (QChar &c : laidOut) {
            if (isLineBreak(c))
                c = QChar::LineSeparator;
        }
        m_layout.setText(laidOut);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        m_layout.setCacheEnabled(true);
    }

    Measurement measure(qreal size)
    {
        m_layout.setFont(ClipboardRevealLayout::font(size, m_monospaced));
        // Counted on the laid-out text: "\r\n" shrinks to one character there, so the original
        // length could never be reached and would read as truncated.
        const qsizetype length = m_layout.text().size();
        // Shorter texts are laid out in full even past the limit, which yields their real height.
        // With a limit of 100 and lines of 30, a limited text stops after three lines, at 90.
        const qreal containerHeight = m_limited ? m_maxHeight : std::numeric_limits<qreal>::max();
        Measurement result;
        qreal used = 0;
        qreal usedWidth = 0;
        qsizetype end = 0;
        m_layout.beginLayout();
        while (true) {
            QTextLine line = m_layout.createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(m_width);
            // A limited container takes no line that would stick out of it: layout stops there.
            if (used + line.height() > containerHeight)
                break;
            line.setPosition(QPointF(0, used));
            used += line.height();
            usedWidth = std::max(usedWidth, line.naturalTextWidth());
            ++result.lines;
            end = line.textStart() + line.textLength();
            // A line that ends before the text does, and not on a break, was broken by the width.
            if (end > 0 && end < length && !isLineBreak(m_layout.text().at(end - 1)))
                result.wrapped = true;
        }
        m_layout.endLayout();
        // The floor keeps the height above zero when no line was taken: size 10 gives at least 12.
        result.height = std::ceil(std::max(used, size * 1.2));
        result.truncated = end < length;
        result.over = result.truncated || result.height > m_maxHeight;
        // Wrapped or cut text takes the full width. Otherwise a widest line of 100.3 gives 103,
        // and one of 12 gives 32.
        result.textWidth = result.truncated || result.wrapped
                               ? m_width
                               : std::min(std::max(std::ceil(usedWidth) + 2, qreal(32)), m_width);
        return result;
    }

private:
    QTextLayout m_layout;
    const bool m_monospaced;
    const qreal m_width;
    const qreal m_maxHeight;
    const bool m_limited;
};

} // namespace

QFont ClipboardRevealLayout::font(qreal size, bool monospaced)
{
    return monospaced ? panel::monospacedFont(size) : panel::systemFont(size);
}

ClipboardRevealLayout ClipboardRevealLayout::fit(const QString &text, bool monospaced, qreal width, qreal maxHeight)
{
    Measurer measurer(text, monospaced, width, maxHeight);
    const auto result = [&](qreal size, const Measurement &measured) {
        ClipboardRevealLayout layout;
        layout.fontSize = size;
        layout.monospaced = monospaced;
        layout.textSize = QSizeF(measured.textWidth, measured.height);
        layout.centered = !monospaced && measured.lines < 4;
        layout.naturalHeight = measured.height;
        return layout;
    };

    const Measurement smallest = measurer.measure(smallestFontSize);
    if (smallest.over) {
        ClipboardRevealLayout layout;
        layout.fontSize = smallestFontSize;
        layout.monospaced = monospaced;
        layout.textSize = QSizeF(smallest.textWidth, maxHeight);
        layout.scrolls = true;
        // A cut layout knows only the height of the lines it took, so naturalHeight keeps its
        // default.
        if (!smallest.truncated)
            layout.naturalHeight = smallest.height;
        return layout;
    }
    if (smallest.wrapped)
        return result(smallestFontSize, smallest);

    const Measurement largest = measurer.measure(largestFontSize);
    if (!largest.over && !largest.wrapped)
        return result(largestFontSize, largest);

    // low always fits without wrapping and high does not, as the two measurements above
    // established. From 10 and 20, if 16 is the last size to fit, the loop tries 15, 17 and 16,
    // then ends with low at 16.
    int low = int(smallestFontSize);
    int high = int(largestFontSize);
    Measurement best = smallest;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        const Measurement measured = measurer.measure(middle);
        if (!measured.over && !measured.wrapped) {
            low = middle;
            // Moves together with low, so the returned box belongs to the returned size.
            best = measured;
        } else {
            high = middle;
        }
    }
    return result(low, best);
}

} // namespace lumetra
