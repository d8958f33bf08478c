#pragma once
// Colour arithmetic for legible previews: opaque sRGB colours, WCAG 2 relative luminance and
// contrast, the OKLab colour space, and the repair that moves a text colour to the nearest colour
// (in OKLab) that reads against its background. Pure functions over values; any thread.
#include <QColor>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace lumetra {

// An opaque sRGB colour. Colours made here lie within 0 … 1; there is no alpha, every colour is
// made opaque by compositing before it becomes a PreviewColor.
struct PreviewColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const PreviewColor &) const = default;

    // `color` made opaque over `base`. None when the colour cannot be read as sRGB (an invalid
    // colour) or a component is not a finite number.
    static std::optional<PreviewColor> composited(const QColor &color, const PreviewColor &base);

    // WCAG 2 relative luminance.
    double relativeLuminance() const;
    // The colour in OKLab as (L, a, b).
    std::array<double, 3> oklab() const;
    // The linear sRGB colour of OKLab (L, s·a, s·b), neither gamma-encoded nor clamped.
    static std::array<double, 3> fromOKLab(double chromaScale, double a, double b, double lightness);
    // A linear colour encoded for output, each component clamped to 0 … 1 first.
    static PreviewColor encoded(const std::array<double, 3> &linear);
    // Whether every component of a linear colour lies within 0 … 1.
    static bool isInGamut(const std::array<double, 3> &linear);

    QColor toQColor() const;
};

// WCAG 2 contrast ratio of two relative luminances, (larger + 0.05) / (smaller + 0.05).
double contrastRatio(double luminance1, double luminance2);

// `foreground` unchanged when it reaches 4.5 against `background`; otherwise the colour nearest to
// it in OKLab, on the way to black or to white with its hue kept and as much chroma as the gamut
// allows, that reaches 4.51. Ties between the two ways go to black.
PreviewColor legibleColor(const PreviewColor &foreground, const PreviewColor &background);

// A run's effective text and background colour: the key of the repair cache.
struct PreviewColorPair {
    PreviewColor foreground;
    PreviewColor background;

    bool operator==(const PreviewColorPair &) const = default;
};

// Combines the six components in field order; positive and negative zero hash alike.
std::size_t qHash(const PreviewColorPair &pair, std::size_t seed = 0) noexcept;

} // namespace lumetra
