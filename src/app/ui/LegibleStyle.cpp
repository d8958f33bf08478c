#include "app/ui/LegibleStyle.h"

#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace lumetra::appearance {

namespace {

// Fusion draws an indicator's edge in the window colour darkened by 140 % and lightened again by
// 110 % (HSV value): the window colour that makes it draw `edge` instead.
QColor fusionWindowFor(const QColor &edge)
{
    QColor window = edge.toHsv();
    const int value = qBound(0, int(std::lround(window.value() * 1.4 / 1.1)), 255);
    window.setHsv(window.hsvHue(), window.hsvSaturation(), value, window.alpha());
    return window.toRgb();
}

double linearChannel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &color)
{
    return 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF()) +
           0.0722 * linearChannel(color.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double amount)
{
    const auto channel = [amount](double a, double b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()));
}

constexpr double kLegibleText = 4.5;

// Placeholder text stands in fields and, as the dimmed text of labels and of fields drawn without
// a frame, on the window: it needs its contrast against both.
void makePlaceholderLegible(QPalette &palette, QPalette::ColorGroup group)
{
    const QColor base = palette.color(group, QPalette::Base);
    const QColor window = palette.color(group, QPalette::Window);
    const QColor text = palette.color(group, QPalette::Text);
    const auto contrast = [&](const QColor &color) {
        return std::min(contrastRatio(color, base), contrastRatio(color, window));
    };
    QColor placeholder = palette.color(group, QPalette::PlaceholderText);
    // As it lands on the field.
    placeholder = mixed(base, placeholder, placeholder.alphaF());
    if (contrast(placeholder) >= kLegibleText || contrast(text) < kLegibleText)
        return;
    for (int step = 1; step <= 30 && contrast(placeholder) < kLegibleText; ++step)
        placeholder = mixed(placeholder, text, 0.1);
    palette.setColor(group, QPalette::PlaceholderText, placeholder);
}

// Selected text is drawn in the highlighted-text colour, and by some fields (a selection without the
// focus) in the text colour: the selection needs its contrast against both when they are alike.
void makeSelectionLegible(QPalette &palette, QPalette::ColorGroup group)
{
    const QColor selected = palette.color(group, QPalette::HighlightedText);
    const QColor text = palette.color(group, QPalette::Text);
    const bool lightText = relativeLuminance(selected) > 0.5;
    const bool textAlike = (relativeLuminance(text) > 0.5) == lightText;
    const auto contrast = [&](const QColor &color) {
        const double ratio = contrastRatio(selected, color);
        return textAlike ? std::min(ratio, contrastRatio(text, color)) : ratio;
    };
    QColor selection = palette.color(group, QPalette::Highlight);
    if (contrast(selection) >= kLegibleText)
        return;
    // Darker under light text, lighter under dark text, keeping the selection's hue.
    const QColor towards = lightText ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 40 && contrast(selection) < kLegibleText; ++step)
        selection = mixed(selection, towards, 0.025);
    palette.setColor(group, QPalette::Highlight, selection);
}

bool isFusion(const QStyle *style)
{
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

} // namespace

double contrastRatio(const QColor &first, const QColor &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QPalette legiblePalette(QPalette palette)
{
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        makePlaceholderLegible(palette, group);
        makeSelectionLegible(palette, group);
    }
    return palette;
}

QColor drawnButtonFace(const QColor &color)
{
    QColor face = color.lighter(100 + qMax(1, (180 - qGray(color.rgb())) / 6));
    face.setHsv(face.hsvHue(), face.hsvSaturation() * 3 / 4, face.value());
    return face.lighter(112);
}

QColor indicatorEdgeColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    // Thin round edges are smoothed into the window at every pixel: they need the margin.
    return mixed(text, window, 0.4);
}

LegibleStyle::LegibleStyle(QStyle *base) : QProxyStyle(base) {}

void LegibleStyle::polish(QPalette &palette)
{
    QProxyStyle::polish(palette);
    palette = legiblePalette(palette);
}

void LegibleStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && option && isFusion(baseStyle()) &&
        (option->state & State_Enabled)) {
        QStyleOption *edged = nullptr;
        QStyleOptionButton button;
        QStyleOption plain;
        if (const auto *source = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            button = *source;
            edged = &button;
        } else {
            plain = *option;
            edged = &plain;
        }
        const QColor edge = indicatorEdgeColor(option->palette);
        edged->palette.setColor(QPalette::Window, fusionWindowFor(edge));
        QProxyStyle::drawPrimitive(element, edged, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace lumetra::appearance
