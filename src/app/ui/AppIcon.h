#pragma once
// The application icon, drawn from the bundle's SVG ("icons/lumetra.svg") at any size. GUI thread.
#include <QIcon>
#include <QPixmap>

namespace lumetra {

// The icon at `size` logical pixels, sharp at the device pixel ratio given.
QPixmap applicationIconPixmap(int size, qreal devicePixelRatio = 1.0);
// The icon with the usual sizes rendered, for windows and the application.
QIcon applicationIcon();

} // namespace lumetra
