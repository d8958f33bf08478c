/*
 * Finds a readable text colour for a given background. composited() flattens colours into opaque
 * gamma-encoded components; decode() makes those linear for luminance and OKLab, and encode()
 * brings results back. legibleColor() keeps a colour with enough contrast, and otherwise searches
 * the OKLab lightness towards black and towards white, cutting chroma where the gamut is left, and
 * returns the result nearer to the start.
 */
#include "app/detail/PreviewColor.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

double clampUnit(double value)
{
    // std::clamp would hand NaN back, since comparisons with it are false.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

double decode(double component)
{
    // The sRGB curve is a straight piece near black, then a power: 0.5 decodes to about 0.214.
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double encode(double linear)
{
    const double x = clampUnit(linear);
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// The repair must pass by this much, a hair above the 4.5 that an unchanged colour needs, so that a
// repaired colour never falls below 4.5 through rounding on its way to the screen.
constexpr double kRepairedContrast = 4.51;
constexpr double kRequiredContrast = 4.5;

} // namespace

std::optional<PreviewColor> PreviewColor::composited(const QColor &color, const PreviewColor &base)
{
    if (!color.isValid())
        return std::nullopt;
    // toRgb() keeps extended (out of 0 … 1) components, which the clamp below brings in.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    float r = 0, g = 0, b = 0, a = 0;
    rgb.getRgbF(&r, &g, &b, &a);
    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b) || !std::isfinite(a))
        return std::nullopt;
    const double alpha = clampUnit(a);
    // Blends the encoded values, not linear light: black at alpha 0.25 over white gives 1 · 0.75 +
    // 0 · 0.25 = 0.75.
    const auto blend = [alpha](double under, double over) { return under * (1 - alpha) + clampUnit(over) * alpha; };
    return PreviewColor{blend(base.red, r), blend(base.green, g), blend(base.blue, b)};
}

double PreviewColor::relativeLuminance() const
{
    return 0.2126 * decode(red) + 0.7152 * decode(green) + 0.0722 * decode(blue);
}

std::array<double, 3> PreviewColor::oklab() const
{
    const double r = decode(red), g = decode(green), b = decode(blue);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

std::array<double, 3> PreviewColor::fromOKLab(double chromaScale, double a, double b, double lightness)
{
    const double sa = chromaScale * a, sb = chromaScale * b;
    // Undoes oklab(), cubing where that took cube roots. With chromaScale 0 all three sums equal
    // the lightness, and the result is a grey of its cube: 0.5 gives 0.125. The chroma search in
    // legibleColor() relies on that grey being in gamut.
    const double l_ = lightness + 0.3963377774 * sa + 0.2158037573 * sb;
    const double m_ = lightness - 0.1055613458 * sa - 0.0638541728 * sb;
    const double s_ = lightness - 0.0894841775 * sa - 1.2914855480 * sb;
    const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

PreviewColor PreviewColor::encoded(const std::array<double, 3> &linear)
{
    return PreviewColor{encode(linear[0]), encode(linear[1]), encode(linear[2])};
}

bool PreviewColor::isInGamut(const std::array<double, 3> &linear)
{
    for (const double component : linear) {
        // Negated so that NaN counts as outside.
        if (!(component >= 0 && component <= 1))
            return false;
    }
    return true;
}

QColor PreviewColor::toQColor() const
{
    return QColor::fromRgbF(float(clampUnit(red)), float(clampUnit(green)), float(clampUnit(blue)), 1.0f);
}

double contrastRatio(double luminance1, double luminance2)
{
    const double lighter = std::max(luminance1, luminance2);
    const double darker = std::min(luminance1, luminance2);
    // Black against white gives 1.05 / 0.05 = 21; equal luminances give 1.
    return (lighter + 0.05) / (darker + 0.05);
}

PreviewColor legibleColor(const PreviewColor &foreground, const PreviewColor &background)
{
    const double backgroundLuminance = background.relativeLuminance();
    if (contrastRatio(foreground.relativeLuminance(), backgroundLuminance) >= kRequiredContrast)
        return foreground;

    const auto [l0, a0, b0] = foreground.oklab();
    const PreviewColor targets[] = {PreviewColor{0, 0, 0}, PreviewColor{1, 1, 1}};
    std::optional<PreviewColor> nearest;
    double nearestDistance = 0;
    for (const PreviewColor &target : targets) {
        // A direction is searched only if its end passes. On white, the white target gives 1 and
        // drops out; on a grey of luminance 0.18 black gives 0.23 / 0.05 = 4.6 and white 1.05 /
        // 0.23 ≈ 4.57, so both are tried.
        if (contrastRatio(target.relativeLuminance(), backgroundLuminance) < kRepairedContrast)
            continue;
        const bool towardsBlack = target.red == 0 && target.green == 0 && target.blue == 0;
        PreviewColor best = target;
        double near = l0;
        double far = towardsBlack ? 0.0 : 1.0;
        // Bisects the lightness: near fails the contrast, far passes, and best is the colour found
        // at far, or the target itself while no midpoint has passed. After 24 halvings best lies
        // just past the bar, so it moves no further from the original than needed.
        for (int step = 0; step < 24; ++step) {
            const double mid = (near + far) / 2;
            std::array<double, 3> linear = PreviewColor::fromOKLab(1, a0, b0, mid);
            if (!PreviewColor::isInGamut(linear)) {
                // Keep the hue, give up only as much chroma as the gamut needs at this lightness.
                std::array<double, 3> keep = PreviewColor::fromOKLab(0, a0, b0, mid);
                // Full chroma is known not to fit and zero chroma does, so lo and hi enclose the
                // limit, and keep holds the strongest chroma found to fit.
                double lo = 0, hi = 1;
                for (int reduction = 0; reduction < 20; ++reduction) {
                    const double scale = (lo + hi) / 2;
                    const std::array<double, 3> candidate = PreviewColor::fromOKLab(scale, a0, b0, mid);
                    if (PreviewColor::isInGamut(candidate)) {
                        keep = candidate;
                        lo = scale;
                    } else {
                        hi = scale;
                    }
                }
                linear = keep;
            }
            const PreviewColor color = PreviewColor::encoded(linear);
            if (contrastRatio(color.relativeLuminance(), backgroundLuminance) >= kRepairedContrast) {
                best = color;
                far = mid;
            } else {
                near = mid;
            }
        }
        // Read back from best because its chroma may have been cut; that loss counts in the
        // distance too.
        const auto [l, a, b] = best.oklab();
        const double distance = (l - l0) * (l - l0) + (a - a0) * (a - a0) + (b - b0) * (b - b0);
        // Black is tried first, and only a strictly smaller distance replaces it.
        if (!nearest || distance < nearestDistance) {
            nearest = best;
            nearestDistance = distance;
        }
    }
    // With a background luminance within 0 … 1 one end is sure to pass: the worst case, near
    // 0.179, still gives about 4.58 against both.
    if (nearest)
        return *nearest;
    // Neither black nor white reaches the bar (a background outside the luminance range).
    return contrastRatio(backgroundLuminance, 0) > contrastRatio(backgroundLuminance, 1) ? PreviewColor{0, 0, 0}
                                                                                         : PreviewColor{1, 1, 1};
}

std::size_t qHash(const PreviewColorPair &pair, std::size_t seed) noexcept
{
    // Adding 0.0 turns -0.0 into +0.0, so equal pairs hash alike.
    return qHashMulti(seed, pair.foreground.red + 0.0, pair.foreground.green + 0.0, pair.foreground.blue + 0.0,
                      pair.background.red + 0.0, pair.background.green + 0.0, pair.background.blue + 0.0);
}

} // namespace lumetra
