#pragma once
// Small text styles shared by the shell's windows, derived from the widget's palette and font so
// that they follow light and dark themes. GUI thread only.
#include <QColor>
#include <QPalette>

class QLabel;

namespace lumetra::appearance {

// The colour of secondary text: the text colour moved a third of the way towards the background,
// which keeps it readable on light and dark palettes alike.
QColor secondaryTextColor(const QPalette &palette);
// Makes `label` a caption: a smaller font (0.85 of its parent's) in the secondary colour.
void makeCaption(QLabel *label, const QPalette &palette);

} // namespace lumetra::appearance
