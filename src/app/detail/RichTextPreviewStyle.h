#pragma once
// Rich text made legible for one appearance: an opaque page colour, opaque run backgrounds, text
// colours repaired to a WCAG contrast of at least 4.5 against their backgrounds (PreviewColor), fonts
// below the body size raised to it, and links underlined. The input document is only read.
//
// Threading: runs on the text preview's render worker. It reads only the PreviewAppearance it is
// given (taken on the GUI thread), never the palette, and writes only to its own copy.
#include "app/detail/PreviewColor.h"

#include <QColor>
#include <QFont>
#include <memory>

class QTextDocument;
class QWidget;

namespace lumetra {

// The system colours and body font of one appearance, as the text preview needs them off the GUI
// thread: the palette's Text, Base and Link colours, the body font, and whether the appearance is
// dark.
struct PreviewAppearance {
    bool dark = false;
    QColor text;
    QColor textBackground;
    QColor link;
    QFont bodyFont;

    bool operator==(const PreviewAppearance &) const = default;

    // The appearance `widget` is drawn in. GUI thread only.
    static PreviewAppearance of(const QWidget &widget);
};

struct RichTextPreviewStyle {
    // The restyled copy; it belongs to no thread (pull it to the one that shows it).
    std::unique_ptr<QTextDocument> text;
    // The page colour, opaque sRGB.
    QColor backgroundColor;

    // A legible copy of `text` for `appearance`.
    static RichTextPreviewStyle make(const QTextDocument &text, const PreviewAppearance &appearance);
    // The same, restyling a private copy that the caller hands over (saves copying a large
    // document twice).
    static RichTextPreviewStyle make(std::unique_ptr<QTextDocument> copy, const PreviewAppearance &appearance);
};

} // namespace lumetra
