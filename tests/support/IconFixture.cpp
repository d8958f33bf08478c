/*
 * Builds small icon themes, icon files and desktop entries on disk, and reads a colour back from a
 * drawn image. The writers create missing folders themselves, so they can be called in any order,
 * and each reports failure through its result. Icons are filled with a single colour, so one pixel
 * is enough to tell which of them was picked.
 */
#include "support/IconFixture.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace lumetra::test {

namespace {
bool writeWithFolders(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, bytes);
}
} // namespace

bool writeIconTheme(const QString &iconsDir, const QString &theme, const QStringList &inherits,
                    const QList<IconDirectory> &directories)
{
    QStringList paths;
    for (const IconDirectory &directory : directories)
        paths << directory.path;
    QByteArray index = "[Icon Theme]\nName=" + theme.toUtf8() + "\nComment=Test theme\n";
    // The key is left out altogether when there is no parent theme.
    if (!inherits.isEmpty())
        index += "Inherits=" + inherits.join(QLatin1Char(',')).toUtf8() + "\n";
    index += "Directories=" + paths.join(QLatin1Char(',')).toUtf8() + "\n";
    for (const IconDirectory &directory : directories) {
        // Each path listed under Directories needs a section of the same name. A path "48x48/apps"
        // of size 48 gives "[48x48/apps]", "Size=48" and "Type=Fixed".
        index += "\n[" + directory.path.toUtf8() + "]\nSize=" + QByteArray::number(directory.size) +
                 "\nType=" + directory.type.toUtf8() + "\n";
        if (directory.type == QLatin1String("Scalable"))
            index += "MinSize=8\nMaxSize=512\n";
    }
    return writeWithFolders(iconsDir + QLatin1Char('/') + theme + QStringLiteral("/index.theme"), index);
}

bool writePngIcon(const QString &path, int size, const QColor &color)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path, "PNG");
}

bool writeSvgIcon(const QString &path, const QColor &color)
{
    // `color.name()` has the form #rrggbb, so an alpha value is dropped here, while the PNG writer
    // keeps it.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
                           "viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"16\" fill=\"" +
                           color.name().toLatin1() + "\"/></svg>\n";
    return writeWithFolders(path, svg);
}

bool writeDesktopEntry(const QString &dataDir, const QString &id, const QString &icon)
{
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" + id.toUtf8() +
                             "\nIcon=" + icon.toUtf8() + "\n";
    return writeWithFolders(dataDir + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"), entry);
}

QColor centreColor(const QImage &image)
{
    // A null image gives an invalid colour, which equals no fixture colour. A 16 pixel square is
    // sampled at (8, 8).
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace lumetra::test
