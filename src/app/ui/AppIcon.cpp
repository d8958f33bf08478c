#include "app/ui/AppIcon.h"

#include "app/ui/InterfaceStrings.h"

#include <QPainter>
#include <QSvgRenderer>

namespace lumetra {

QPixmap applicationIconPixmap(int size, qreal devicePixelRatio)
{
    // Drawn through QtSvg itself rather than the image plugin, which may be missing at run time.
    static QSvgRenderer renderer(strings::resourcePath(QStringLiteral("icons/lumetra.svg")));
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(applicationIconPixmap(size));
    return icon;
}

} // namespace lumetra
