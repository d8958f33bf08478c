#pragma once
// Measures the legibility of the text a widget draws: every text item its paint events draw (the
// widget's own and its children's) is recorded with its colour and place, the widget is rendered as
// its window shows it, and each text's colour is compared with the background under it in that
// picture (the colour most of the text's box holds), by `appearance::contrastRatio`. GUI thread only.
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace lumetra::test {

// `top` with its alpha laid over the opaque `bottom`.
QColor composed(const QColor &top, const QColor &bottom);

struct DrawnText {
    QString text;
    // The class (and object name, when it has one) of the widget whose paint event drew it.
    QString widget;
    // The text's box in the rendered widget's pixels.
    QRect box;
    // The text's colour as it lands on its background (its alpha and the painter's opacity applied).
    QColor color;
    QColor background;
    double ratio = 21.0;
    // Drawn by a disabled widget or in the palette's disabled colour: inactive controls are exempt.
    bool inactive = false;

    QString describe() const;
};

// The texts `widget` (shown, at its current size) draws, in painting order; texts drawn outside
// every visible part of it are left out.
QList<DrawnText> measureTextContrast(QWidget *widget);
// The active texts among `texts` whose contrast is below `minimum`.
QList<DrawnText> illegibleTexts(const QList<DrawnText> &texts, double minimum = 4.5);

} // namespace lumetra::test
