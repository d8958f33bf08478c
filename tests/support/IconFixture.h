#pragma once
// Installed applications and icon themes made on the fly under a folder of the test: desktop
// entries in <data>/applications, themes in <data>/icons/<theme> with an index.theme, and icon
// files of a given size and colour.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace lumetra::test {

// One folder of a theme's index: its path, its nominal size, and its type ("Fixed", "Scalable" or
// "Threshold"; scalable folders span 8 to 512).
struct IconDirectory {
    QString path;
    int size = 48;
    QString type = QStringLiteral("Fixed");
};

// Writes <iconsDir>/<theme>/index.theme; `inherits` may be empty. False on failure.
bool writeIconTheme(const QString &iconsDir, const QString &theme, const QStringList &inherits,
                    const QList<IconDirectory> &directories);
// A square PNG of one colour; makes the missing folders.
bool writePngIcon(const QString &path, int size, const QColor &color);
// A square SVG of one colour, 16 units wide, drawn at any size.
bool writeSvgIcon(const QString &path, const QColor &color);
// <dataDir>/applications/<id>.desktop, an application named after the id with the given Icon=.
bool writeDesktopEntry(const QString &dataDir, const QString &id, const QString &icon);

// The colour at the centre of an image (for telling fixture icons apart).
QColor centreColor(const QImage &image);

} // namespace lumetra::test
