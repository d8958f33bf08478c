/*
 * Mixes a dimmed colour from a palette and applies it, with a reduced font, to a label.
 */
#include "app/ui/InterfaceStyle.h"

#include <QLabel>
#include <QWidget>

namespace lumetra::appearance {

QColor secondaryTextColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor background = palette.color(QPalette::Window);
    // Integer division truncates: black text on a 255 background gives 85, white on 0 gives 170.
    const auto mix = [](int a, int b) { return a + (b - a) / 3; };
    return QColor(mix(text.red(), background.red()), mix(text.green(), background.green()),
                  mix(text.blue(), background.blue()));
}

void makeCaption(QLabel *label, const QPalette &palette)
{
    QFont font = label->parentWidget() ? label->parentWidget()->font() : label->font();
    // A font sized in pixels reports a point size of -1; it shrinks in whole pixels, 13 to 11, and
    // stops at 9.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(9, font.pixelSize() * 85 / 100));
    label->setFont(font);
    QPalette captionPalette = palette;
    captionPalette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(captionPalette);
}

} // namespace lumetra::appearance
