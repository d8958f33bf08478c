/*
 * Builds an in-memory index of the installed application entries by walking the application
 * folders for *.desktop files, and answers look-ups from it. find(), list() and findIf() take
 * m_mutex and then call refreshLocked(), which rebuilds an index that is missing or too old. A
 * rebuild turns each file's path into an id and passes the file to read(), which bounds its size
 * and hands the bytes to parse(). m_byId holds positions in m_entries, so the two are cleared and
 * filled together. The static helpers touch no shared state and need no lock.
 */
#include "platform/desktop/DesktopEntries.h"

#include "platform/files/PrivateFiles.h"
#include "platform/support/Clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumetra {

namespace {
// A file above this size is left out as a whole, not parsed in part.
constexpr qint64 maxEntryBytes = 64 * 1024;
constexpr int maxEntries = 10000;
constexpr int maxNameLength = 256;
constexpr auto reloadAfter = std::chrono::minutes(1);

// Removes control and format characters, among them line breaks, zero-width characters and
// direction overrides, so a value shows as one plain line. The limit counts UTF-16 units.
QString cleanValue(const QByteArray &raw)
{
    QString value = QString::fromUtf8(raw).trimmed();
    value.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    return value.left(maxNameLength);
}

// The program of an Exec= line: its first word, quotes removed, as a file name.
QString programOf(const QString &exec)
{
    QString first = exec.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    // The first word of "/opt/My App/run" %U (with its quotes) is cut at the space inside them, so
    // the text between the first two quotes is taken instead: /opt/My App/run, which gives "run".
    if (first.startsWith(QLatin1Char('"')))
        first = exec.mid(exec.indexOf(QLatin1Char('"')) + 1).section(QLatin1Char('"'), 0, 0);
    return QFileInfo(first).fileName();
}
} // namespace

// An empty list is kept as it is; refreshLocked() then works out the default folders again at each
// rebuild.
DesktopEntries::DesktopEntries(QStringList applicationDirs) : m_dirs(std::move(applicationDirs)) {}

// The order is the precedence: refreshLocked() keeps the first entry it accepts for an id.
QStringList DesktopEntries::defaultApplicationDirs()
{
    QStringList dirs;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!home.isEmpty())
        dirs << home + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/applications");
    if (!home.isEmpty())
        dirs << home + QStringLiteral("/flatpak/exports/share/applications");
    dirs << QStringLiteral("/var/lib/flatpak/exports/share/applications");
    // XDG_DATA_DIRS may already name a flatpak folder. The first occurrence stays, so the
    // precedence does not change.
    dirs.removeDuplicates();
    return dirs;
}

bool DesktopEntries::isValidId(const QString &id)
{
    if (id.isEmpty() || id.size() > 255 || id.startsWith(QLatin1Char('.')) || id.startsWith(QLatin1Char('-')))
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        // isLetterOrNumber() accepts letters of every script, such as é, so the ASCII test has to
        // stand beside it.
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') || c == QLatin1Char('_') ||
               c == QLatin1Char('-');
    });
}

// For example, "sr_RS.UTF-8@latin" gives sr_RS@latin, sr_RS, sr@latin, sr; "de" gives only de.
QStringList DesktopEntries::localesFor(const QString &localeName)
{
    // ll_CC.ENCODING@MODIFIER; the encoding never takes part in matching.
    QString name = localeName;
    QString modifier;
    // The modifier has to come off first: cutting at the dot would drop it together with the
    // encoding.
    if (const qsizetype at = name.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = name.mid(at + 1);
        name.truncate(at);
    }
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    // Tested once the encoding is gone, so "C.UTF-8" also means untranslated names.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return {};
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    const bool hasCountry = name.contains(QLatin1Char('_'));
    QStringList keys;
    if (hasCountry && !modifier.isEmpty())
        keys << name + QLatin1Char('@') + modifier;
    if (hasCountry)
        keys << name;
    if (!modifier.isEmpty())
        keys << language + QLatin1Char('@') + modifier;
    keys << language;
    return keys;
}

QStringList DesktopEntries::messageLocales()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        // The first variable that is set decides even if it yields no keys: LC_ALL=C with
        // LANG=de_DE gives an empty list.
        if (!value.isEmpty())
            return localesFor(value);
    }
    return {};
}

std::optional<DesktopEntry> DesktopEntries::parse(const QString &id, const QByteArray &contents,
                                                  const QStringList &locales)
{
    DesktopEntry entry;
    // The best translated name seen so far, by its rank in `locales`.
    QString translatedName;
    // Starts one past the worst rank, so any listed locale beats it. With locales {sr_RS, sr},
    // Name[sr] has rank 1 and is taken, and Name[sr_RS] with rank 0 replaces it; in the opposite
    // file order the second is ignored.
    qsizetype translatedRank = locales.size();
    entry.id = id;
    bool inMain = false;
    bool isApplication = false;
    bool hidden = false;
    QString exec, tryExec;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Other groups, such as [Desktop Action …], have their own Name and Exec keys, which
            // must not overwrite those of the application.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1);
        if (key == "Name") {
            entry.name = cleanValue(value);
        } else if (key.startsWith("Name[") && key.endsWith(']')) {
            // "Name[de]" has 8 characters: 5 are skipped and 2 kept, which leaves "de".
            const qsizetype rank = locales.indexOf(QString::fromUtf8(key.mid(5, key.size() - 6)));
            if (rank >= 0 && rank < translatedRank) {
                const QString translated = cleanValue(value);
                // A blank translation does not claim its rank, so a less preferred one can still
                // supply the name.
                if (!translated.isEmpty()) {
                    translatedName = translated;
                    translatedRank = rank;
                }
            }
        } else if (key == "Type")
            isApplication = value.trimmed() == "Application";
        else if (key == "Hidden")
            hidden = value.trimmed() == "true";
        else if (key == "NoDisplay")
            entry.noDisplay = value.trimmed() == "true";
        else if (key == "StartupWMClass")
            entry.startupWMClass = cleanValue(value);
        else if (key == "Exec")
            exec = cleanValue(value);
        else if (key == "TryExec")
            tryExec = cleanValue(value);
        else if (key == "Icon" && value.trimmed().size() <= maxNameLength) // a cut path would name another file
            entry.icon = cleanValue(value);
    }
    // Decided after the loop because keys may come in any order. An entry without a Type line is
    // rejected too.
    if (!isApplication || hidden)
        return std::nullopt;
    if (!translatedName.isEmpty())
        entry.name = translatedName;
    entry.executable = !tryExec.isEmpty() ? QFileInfo(tryExec).fileName() : programOf(exec);
    return entry;
}

// The caller must hold m_mutex.
void DesktopEntries::refreshLocked()
{
    const auto now = Clock::system()->now();
    // m_loadedAt starts at the clock's zero point, so only m_loaded can tell that no index was
    // built yet.
    if (m_loaded && now - m_loadedAt < reloadAfter)
        return;
    m_loaded = true;
    m_loadedAt = now;
    m_entries.clear();
    m_byId.clear();
    m_anyFolderRead = false;
    const QStringList dirs = m_dirs.isEmpty() ? defaultApplicationDirs() : m_dirs;
    for (const QString &dir : dirs) {
        // The trailing slash counts in base.size(), so the cut below leaves a path without a
        // leading slash.
        const QString base = QDir(dir).absolutePath() + QLatin1Char('/');
        // Records that a folder could be read, not that it held entries: list() returns an empty
        // list for an empty folder and throws only when no folder was readable.
        if (const QFileInfo folder(dir); folder.isDir() && folder.isReadable() && folder.isExecutable())
            m_anyFolderRead = true;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && m_entries.size() < maxEntries) {
            const QString path = it.next();
            QString relative = QDir(path).absolutePath().mid(base.size());
            // At most two levels of subfolders: a/b/c.desktop is kept, a/b/c/d.desktop is skipped.
            if (relative.count(QLatin1Char('/')) > 2)
                continue;
            // "kde4/konsole.desktop" becomes "kde4/konsole" and then the id "kde4-konsole".
            relative.chop(int(qstrlen(".desktop")));
            const QString id = relative.replace(QLatin1Char('/'), QLatin1Char('-'));
            // Folders are searched user data first, then system data, so the user's own entry for an id wins.
            if (!isValidId(id) || m_byId.contains(id))
                continue;
            if (auto entry = read(id, path)) {
                // The size before the append is the position the new entry gets.
                m_byId.insert(id, m_entries.size());
                m_entries.append(*entry);
            }
        }
    }
}

std::optional<DesktopEntry> DesktopEntries::read(const QString &id, const QString &path)
{
    // Links are followed (packages link their entries into these folders); anything but a regular
    // file, a FIFO above all, is passed over without waiting.
    QByteArray contents;
    try {
        struct stat status {};
        const FileDescriptor file = files::openRegularFile(path, &status, {O_RDONLY, true});
        // A large file is turned away before its contents are read; the limit on the read below
        // still holds if the file grows meanwhile.
        if (status.st_size > maxEntryBytes)
            return std::nullopt;
        contents = files::readUpTo(file.get(), maxEntryBytes);
    } catch (const FileError &) {
        return std::nullopt;
    }
    std::optional<DesktopEntry> entry = parse(id, contents);
    if (entry)
        entry->path = path;
    return entry;
}

QList<DesktopEntry> DesktopEntries::list()
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    if (!m_anyFolderRead)
        throw FileError(FileErrorCode::fileReadNoSuchFile, QStringLiteral("no application folder"));
    // The list is implicitly shared: the copy is cheap and keeps its contents when a later rebuild
    // clears m_entries.
    return m_entries;
}

std::optional<DesktopEntry> DesktopEntries::find(const QString &id)
{
    // Checked before the lock, so a malformed id never sets off a rebuild.
    if (!isValidId(id))
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    const auto found = m_byId.constFind(id);
    if (found == m_byId.constEnd())
        return std::nullopt;
    return m_entries.at(*found);
}

// The predicate runs with m_mutex held. The mutex is not recursive, so a predicate that calls
// find(), list() or findIf() on the same object would deadlock.
std::optional<DesktopEntry> DesktopEntries::findIf(const std::function<bool(const DesktopEntry &)> &matches)
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    for (const DesktopEntry &entry : std::as_const(m_entries))
        if (matches(entry))
            return entry;
    return std::nullopt;
}

} // namespace lumetra
