#pragma once
// The desktop's widget style and palette, made legible where they fall short: placeholder text at
// 4.5:1 against the fields, selected text at 4.5:1 against the selection, and the edges of unchecked
// check boxes and radio buttons at 3:1 against the window around them and the field inside them, in
// light and dark palettes alike. Fusion (the style of a plain X11 session) darkens the window colour
// by a fixed factor for those edges, which leaves them near 1.7:1 on a light window and invisible on
// a dark one; other styles draw their own edges and are left as they are. GUI thread only.
#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace lumetra::appearance {

// The contrast ratio of two opaque colours, (L1 + 0.05) / (L2 + 0.05) of their relative luminances:
// from 1 (none) to 21 (black on white).
double contrastRatio(const QColor &first, const QColor &second);

// `palette` with its placeholder text moved towards the text colour until it has 4.5:1 against the
// field, and its selection darkened (or, under dark selected text, lightened) until the selected
// text has 4.5:1 against it; colours that already have it stay as they are.
QPalette legiblePalette(QPalette palette);

// The face a style draws for a button of `color`, as far as text on it is concerned: Fusion lightens
// it (more for darker colours), takes a quarter of its saturation away and lays a lighter gradient
// over it.
QColor drawnButtonFace(const QColor &color);

// The edge colour of an indicator over `palette`: the window text moved 40 % of the way towards the
// window.
QColor indicatorEdgeColor(const QPalette &palette);

class LegibleStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // Over `base` (owned), or over the desktop's default style when it is null.
    explicit LegibleStyle(QStyle *base = nullptr);

    using QProxyStyle::polish;
    // The desktop's palette, made legible.
    void polish(QPalette &palette) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

} // namespace lumetra::appearance
