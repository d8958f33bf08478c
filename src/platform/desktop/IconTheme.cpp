/*
 * Resolves an icon name to a file in the installed icon themes, and separately loads such a file
 * as a square image. find() searches the configured theme with its parents, then hicolor, then
 * loose files in the base folders. Each theme's index.theme is parsed by theme() on first use and
 * kept in m_themes, which is why findIn() and theme() run with m_mutex held. Within a theme,
 * lookup() prefers a folder that fits the size and otherwise takes the nearest one.
 * loadIconImage() uses no shared state.
 */
#include "platform/desktop/IconTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <climits>

namespace lumetra {

namespace {

constexpr qint64 maxIndexBytes = 256 * 1024;
constexpr qint64 maxIconBytes = 4 * 1024 * 1024;
constexpr int maxDirectories = 1000;
// Themes visited for one lookup, parents included: a deep or circular chain ends here.
constexpr int maxThemes = 16;
// The order is a preference: where one folder holds the same icon in several formats, the first of
// these wins.
const char *const extensions[] = {".png", ".svg", ".xpm"};

// A name that stays one path component: no separator, no "." or "..", no NUL.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

bool isFile(const QString &path)
{
    const QFileInfo info(path);
    // A file that is too large counts as absent, so a search moves on to the next candidate.
    return info.isFile() && info.size() <= maxIconBytes;
}

// The groups of an index.theme: group name → key → value.
QHash<QString, QHash<QString, QString>> parseIndex(const QByteArray &contents)
{
    QHash<QString, QHash<QString, QString>> groups;
    // Points into the hash, where adding a group may move the others. That is harmless because
    // every header line sets it anew. It is null before the first header, and keys found there are
    // dropped.
    QHash<QString, QString> *group = nullptr;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // A repeated header continues the group already stored; a repeated key replaces the
            // earlier value.
            group = &groups[QString::fromUtf8(line.mid(1, line.size() - 2))];
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (group && eq > 0)
            group->insert(QString::fromUtf8(line.left(eq).trimmed()), QString::fromUtf8(line.mid(eq + 1).trimmed()));
    }
    return groups;
}

QStringList listValue(const QString &value)
{
    QStringList items;
    // An item of spaces alone becomes an empty string here; theme() skips it as a folder and
    // findIn() rejects it as a parent.
    for (const QString &item : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        items << item.trimmed();
    return items;
}

} // namespace

// One folder of a theme and the icon sizes it serves. The sizes are unscaled; multiplied by the
// scale they give pixels.
struct IconTheme::Directory {
    enum class Type { fixed, scalable, threshold };
    QString path; // relative to the theme's folder
    Type type = Type::threshold;
    int size = 0;
    int scale = 1;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;

    bool matchesSize(int iconSize) const
    {
        // Requests carry no scale, so a folder for scaled displays is never an exact match; it can
        // still be chosen by distance.
        if (scale != 1)
            return false;
        switch (type) {
        case Type::fixed:
            return size == iconSize;
        case Type::scalable:
            return minSize <= iconSize && iconSize <= maxSize;
        case Type::threshold:
            // Size 48 with threshold 2 accepts requests from 46 to 50.
            return size - threshold <= iconSize && iconSize <= size + threshold;
        }
        return false;
    }

    // How many pixels the request lies outside the folder's range, 0 inside it. A threshold folder
    // of size 32, threshold 2 and scale 1 is 48 - 34 = 14 away from 48; a fixed folder of size 24
    // and scale 2 is 0 away.
    int sizeDistance(int iconSize) const
    {
        switch (type) {
        case Type::fixed:
            return qAbs(size * scale - iconSize);
        case Type::scalable:
            if (iconSize < minSize * scale)
                return minSize * scale - iconSize;
            if (iconSize > maxSize * scale)
                return iconSize - maxSize * scale;
            return 0;
        case Type::threshold:
            if (iconSize < (size - threshold) * scale)
                return (size - threshold) * scale - iconSize;
            if (iconSize > (size + threshold) * scale)
                return iconSize - (size + threshold) * scale;
            return 0;
        }
        return INT_MAX;
    }
};

// Parents and directories keep the order of the index, which decides between equal candidates.
struct IconTheme::Theme {
    QString name;
    QStringList parents;
    QList<Directory> directories;
};

// Default folders are worked out once, here: later changes to the environment do not reach this
// object.
IconTheme::IconTheme(QString themeName, QStringList baseDirs)
    : m_themeName(std::move(themeName)), m_baseDirs(baseDirs.isEmpty() ? defaultBaseDirs() : std::move(baseDirs))
{}

IconTheme::~IconTheme() = default;

// Earlier folders win when several hold the same file.
QStringList IconTheme::defaultBaseDirs()
{
    QStringList dirs;
    const QString home = QDir::homePath();
    if (!home.isEmpty())
        dirs << home + QStringLiteral("/.icons");
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        dirs << dataHome + QStringLiteral("/icons");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/icons");
    dirs << QStringLiteral("/usr/share/pixmaps");
    dirs.removeDuplicates();
    return dirs;
}

QString IconTheme::find(const QString &icon, int size)
{
    // An absolute path is taken as it is, whatever the size, and needs no lock because no theme is
    // consulted.
    if (QDir::isAbsolutePath(icon))
        return isFile(icon) ? icon : QString();
    QString name = icon;
    for (const char *extension : extensions) {
        // Only a known image extension is cut: "firefox.png" becomes "firefox", while
        // "org.gnome.Maps" stays whole.
        if (name.endsWith(QLatin1String(extension))) {
            name.chop(qsizetype(qstrlen(extension)));
            break;
        }
    }
    // The name becomes part of a file path below, so one with a separator could lead out of the
    // icon folders.
    if (!isPlainName(name))
        return {};

    QMutexLocker lock(&m_mutex);
    // Shared by both searches, so hicolor is not searched again if the theme already inherits it.
    QStringList visited;
    if (isPlainName(m_themeName)) {
        if (QString found = findIn(m_themeName, name, size, visited); !found.isEmpty())
            return found;
    }
    if (QString found = findIn(QStringLiteral("hicolor"), name, size, visited); !found.isEmpty())
        return found;
    return lookupFallback(name);
}

// Goes depth first: if A inherits B and C, and B inherits D, the order is A, B, D, C. The caller
// must hold m_mutex.
QString IconTheme::findIn(const QString &themeName, const QString &icon, int size, QStringList &visited)
{
    if (visited.contains(themeName) || visited.size() >= maxThemes || !isPlainName(themeName))
        return {};
    // Noted before the theme is loaded, so a circular chain stops here and missing themes count
    // towards the limit as well.
    visited << themeName;
    // The pointer stays valid through the recursion below: new themes may move the shared pointers
    // in m_themes, but not the Theme objects they own.
    const Theme *found = theme(themeName);
    if (!found)
        return {};
    if (QString file = lookup(*found, icon, size); !file.isEmpty())
        return file;
    for (const QString &parent : found->parents) {
        if (QString file = findIn(parent, icon, size, visited); !file.isEmpty())
            return file;
    }
    return {};
}

const IconTheme::Theme *IconTheme::theme(const QString &name)
{
    // May return null: a theme that was not found is remembered as well.
    if (const auto known = m_themes.constFind(name); known != m_themes.constEnd())
        return known->get();
    std::shared_ptr<Theme> theme;
    // The first index found describes the theme; its folders may be spread over every base folder.
    for (const QString &base : m_baseDirs) {
        QFile index(base + QLatin1Char('/') + name + QStringLiteral("/index.theme"));
        // An index that is too large or cannot be opened is passed over, and the next base folder
        // may supply one.
        if (!QFileInfo(index).isFile() || index.size() > maxIndexBytes || !index.open(QIODevice::ReadOnly))
            continue;
        const auto groups = parseIndex(index.read(maxIndexBytes));
        const QHash<QString, QString> main = groups.value(QStringLiteral("Icon Theme"));
        theme = std::make_shared<Theme>();
        theme->name = name;
        theme->parents = listValue(main.value(QStringLiteral("Inherits")));
        QStringList paths = listValue(main.value(QStringLiteral("Directories"))) +
                            listValue(main.value(QStringLiteral("ScaledDirectories")));
        paths.removeDuplicates();
        for (const QString &path : std::as_const(paths)) {
            if (theme->directories.size() >= maxDirectories)
                break;
            // Folders stay inside the theme: relative, without "..".
            if (path.isEmpty() || QDir::isAbsolutePath(path) ||
                path.split(QLatin1Char('/')).contains(QLatin1String("..")))
                continue;
            const QHash<QString, QString> keys = groups.value(path);
            Directory directory;
            directory.path = path;
            directory.size = keys.value(QStringLiteral("Size")).toInt();
            // A missing or non-numeric Size reads as 0, and without a size the folder cannot be
            // compared.
            if (directory.size <= 0)
                continue;
            // Zero, negative or unreadable scales become 1, so the distances never multiply by 0.
            directory.scale = qMax(1, keys.value(QStringLiteral("Scale"), QStringLiteral("1")).toInt());
            const QString type = keys.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
            directory.type = type == QLatin1String("Fixed")      ? Directory::Type::fixed
                             : type == QLatin1String("Scalable") ? Directory::Type::scalable
                                                                 : Directory::Type::threshold;
            // Both bounds fall back to Size: a Scalable folder that gives only Size=48 fits 48
            // exactly and nothing else.
            directory.minSize = keys.value(QStringLiteral("MinSize"), QString::number(directory.size)).toInt();
            directory.maxSize = keys.value(QStringLiteral("MaxSize"), QString::number(directory.size)).toInt();
            directory.threshold = keys.value(QStringLiteral("Threshold"), QStringLiteral("2")).toInt();
            theme->directories.append(directory);
        }
        break;
    }
    // Stored even when null, so a missing theme costs one search of the disk. One installed later
    // is not noticed by this object.
    m_themes.insert(name, theme);
    return theme.get();
}

QString IconTheme::lookup(const Theme &theme, const QString &icon, int size) const
{
    // Gives, for example, /usr/share/icons/hicolor/48x48/apps/firefox.png.
    const auto candidate = [&](const QString &base, const Directory &directory, const char *extension) {
        return base + QLatin1Char('/') + theme.name + QLatin1Char('/') + directory.path + QLatin1Char('/') + icon +
               QLatin1String(extension);
    };
    // First pass: folders that fit the size. The order in the index outranks the order of the base
    // folders.
    for (const Directory &directory : theme.directories) {
        if (!directory.matchesSize(size))
            continue;
        for (const QString &base : m_baseDirs)
            for (const char *extension : extensions)
                if (const QString path = candidate(base, directory, extension); isFile(path))
                    return path;
    }
    // Second pass: the nearest folder that really holds the icon. Only a smaller distance replaces
    // a hit, so with fixed folders 32 and 64 and a request for 48, both 16 away, the one listed
    // first wins.
    QString closest;
    int closestDistance = INT_MAX;
    for (const Directory &directory : theme.directories) {
        const int distance = directory.sizeDistance(size);
        // Skips the file tests for a folder that could not improve the result.
        if (distance >= closestDistance)
            continue;
        for (const QString &base : m_baseDirs)
            for (const char *extension : extensions)
                if (const QString path = candidate(base, directory, extension);
                    distance < closestDistance && isFile(path)) {
                    closest = path;
                    // From here on the distance is no longer smaller than the closest one, so the
                    // other bases and extensions of this folder are not tried.
                    closestDistance = distance;
                }
    }
    return closest;
}

// Looks for files lying directly in the base folders, as in /usr/share/pixmaps. Nothing tells
// their size, so the request's size plays no part.
QString IconTheme::lookupFallback(const QString &icon) const
{
    for (const QString &base : m_baseDirs)
        for (const char *extension : extensions)
            if (const QString path = base + QLatin1Char('/') + icon + QLatin1String(extension); isFile(path))
                return path;
    return {};
}

// Returns an image of exactly size × size, or a null image when the file is missing, too large or
// cannot be decoded.
QImage loadIconImage(const QString &path, int size)
{
    if (size <= 0 || !isFile(path))
        return {};
    QImageReader reader(path);
    const QSize natural = reader.size();
    // A 64×32 image at size 48 gives 48×24. One of 1000×1 at size 16 would give 16×0, so each side
    // is raised to at least 1.
    const QSize target = natural.isValid() && !natural.isEmpty()
                             ? natural.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                             : QSize(size, size);
    // Set before reading, so that a vector icon is drawn at its final size instead of being
    // enlarged afterwards.
    reader.setScaledSize(target);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Needs no padding; the conversion gives both ways out the same pixel format.
    if (image.size() == QSize(size, size))
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // An image that did not come back in the requested size is scaled here.
    const QImage fitted =
        image.size() == target ? image : image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centres the image: 48×24 in a square of 48 is drawn at (0, 12), with transparent bands above
    // and below.
    painter.drawImage((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted);
    painter.end();
    return square;
}

} // namespace lumetra
