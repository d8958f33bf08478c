#pragma once
// Icon files found as the desktop finds them (the freedesktop icon-theme rules): the user's theme,
// then its parents, then hicolor, then the plain folders (pixmaps); an absolute path names its file
// directly. Theme indexes and icon files are outside input: read bounded, names checked so that no
// path leaves the icon folders. Thread-safe: one mutex guards the themes read so far.
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

namespace lumetra {

class IconTheme {
public:
    // `themeName`: the user's icon theme (empty or unknown: hicolor alone). `baseDirs`: the folders
    // holding themes and plain icons, best first; empty: defaultBaseDirs().
    explicit IconTheme(QString themeName, QStringList baseDirs = {});
    ~IconTheme();

    // The file of `icon` (an icon name, or an absolute path) best suited to `size` pixels; empty
    // when there is none. An icon name is not a path: a name with "/" (or "..") finds nothing.
    // Names given with a .png, .svg or .xpm suffix are looked up without it.
    QString find(const QString &icon, int size);

    // $HOME/.icons, $XDG_DATA_HOME/icons, each $XDG_DATA_DIRS/icons, /usr/share/pixmaps.
    static QStringList defaultBaseDirs();

private:
    struct Directory;
    struct Theme;

    const Theme *theme(const QString &name);
    QString findIn(const QString &themeName, const QString &icon, int size, QStringList &visited);
    QString lookup(const Theme &theme, const QString &icon, int size) const;
    QString lookupFallback(const QString &icon) const;

    const QString m_themeName;
    const QStringList m_baseDirs;
    QMutex m_mutex;
    QHash<QString, std::shared_ptr<const Theme>> m_themes; // null: no such theme
};

// Decodes an icon file into a `size` × `size` image, off the GUI thread: vector images (SVG) are
// drawn at that size, others scaled down or up keeping their proportions and centred on a
// transparent square. A null image for a missing, oversized or undecodable file.
QImage loadIconImage(const QString &path, int size);

} // namespace lumetra
