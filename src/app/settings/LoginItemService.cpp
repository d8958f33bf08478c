#include "app/settings/LoginItemService.h"

#include "app/settings/DesktopEntryExec.h"
#include "app/telemetry/BuildSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace lumetra {

namespace {

// An autostart entry is a few lines; anything larger is not one of ours.
constexpr qint64 maxEntryBytes = 64 * 1024;

const QString kGroup = QStringLiteral("Desktop Entry");

QString systemErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// The keys of an entry's [Desktop Entry] group that decide whether it starts us.
struct AutostartEntry {
    QString exec;
    bool hidden = false;
    bool disabled = false; // X-GNOME-Autostart-enabled=false
};

// Nothing when the file cannot be read or is too large.
std::optional<AutostartEntry> readEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxEntryBytes)
        return std::nullopt;
    const QByteArray contents = file.read(maxEntryBytes + 1);
    if (contents.size() > maxEntryBytes)
        return std::nullopt;
    AutostartEntry entry;
    bool inGroup = false;
    bool sawExec = false, sawHidden = false, sawEnabled = false;
    for (const QByteArray &rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + kGroup + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // A key given twice is not valid; the first one counts.
        if (key == QLatin1String("Exec") && !std::exchange(sawExec, true))
            entry.exec = value;
        else if (key == QLatin1String("Hidden") && !std::exchange(sawHidden, true))
            entry.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && !std::exchange(sawEnabled, true))
            entry.disabled = value == QLatin1String("false");
    }
    return entry;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isSameProgram(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// Replaces the file at `path` in one rename, mode 0644, making its folder when needed.
void writeEntryFile(const QString &path, const QByteArray &contents)
{
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo(folder).isDir()) {
        errno = 0;
        if (!QDir().mkpath(folder))
            throw LoginItemError(systemErrorText(errno != 0 ? errno : EACCES));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw LoginItemError(file.errorString());
    // Autostart entries are readable by everyone, whatever the umask says.
    if (fchmod(file.handle(), 0644) != 0)
        throw LoginItemError(systemErrorText(errno));
    if (file.write(contents) != contents.size())
        throw LoginItemError(file.errorString());
    if (!file.commit())
        throw LoginItemError(file.errorString());
}

QByteArray entryHeader()
{
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Lumetra\n");
}

// What an autostart entry copies of the installed desktop entry: the lines of its [Desktop Entry]
// group but Exec, and the program and arguments Exec starts.
struct InstalledEntry {
    QByteArray lines;
    QStringList arguments;
};

// Nothing when the installed entry is missing, unreadable or starts another program.
std::optional<InstalledEntry> readInstalledEntry(const QString &path, const QString &program)
{
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<AutostartEntry> entry = readEntry(path);
    if (!entry)
        return std::nullopt;
    std::optional<QStringList> arguments = desktopentry::decodeExec(entry->exec);
    if (!arguments || arguments->isEmpty() || !isSameProgram(arguments->first(), program))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    InstalledEntry installed{{}, std::move(*arguments)};
    bool inGroup = false;
    for (const QByteArray &rawLine : file.read(maxEntryBytes).split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('['))
            inGroup = line == "[Desktop Entry]";
        if (!inGroup || line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals >= 0 && line.left(equals).trimmed() == "Exec")
            continue;
        installed.lines += line + '\n';
    }
    return installed;
}

// The folders of an XDG path variable; relative paths are ignored, as the base-directory rules say.
QStringList absoluteFolders(const QString &list)
{
    QStringList folders;
    for (const QString &folder : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(folder);
    }
    return folders;
}

} // namespace

bool isOn(LoginItemStatus status)
{
    return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
}

LoginItemError::LoginItemError(QString description)
    : m_description(std::move(description)), m_what(m_description.toStdString())
{}

QString LoginItemService::entryFileName()
{
    return QStringLiteral("com.lumetra.mac.desktop");
}

QString LoginItemService::launchArgument()
{
    return QStringLiteral("--login-item");
}

LoginItemService LoginItemService::mainApp()
{
    return LoginItemService(QCoreApplication::applicationFilePath(), build::installedDesktopEntryPath());
}

LoginItemService::LoginItemService(QString executablePath, QString installedEntryPath)
    : m_executablePath(std::move(executablePath)), m_installedEntryPath(std::move(installedEntryPath))
{}

QString LoginItemService::userEntryPath()
{
    const QStringList configHome = absoluteFolders(qEnvironmentVariable("XDG_CONFIG_HOME"));
    const QString base = configHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : configHome.first();
    return base + QStringLiteral("/autostart/") + entryFileName();
}

QStringList LoginItemService::systemEntryPaths()
{
    QStringList folders = absoluteFolders(qEnvironmentVariable("XDG_CONFIG_DIRS"));
    if (folders.isEmpty())
        folders.append(QStringLiteral("/etc/xdg"));
    QStringList paths;
    for (const QString &folder : std::as_const(folders))
        paths.append(folder + QStringLiteral("/autostart/") + entryFileName());
    return paths;
}

LoginItemStatus LoginItemService::status() const
{
    if (m_executablePath.isEmpty())
        return LoginItemStatus::notFound;
    // The user's entry replaces every system-wide entry of its name.
    QString effective = userEntryPath();
    if (!exists(effective)) {
        effective.clear();
        for (const QString &path : systemEntryPaths()) {
            if (exists(path)) {
                effective = path;
                break;
            }
        }
    }
    if (effective.isEmpty())
        return LoginItemStatus::notRegistered;
    const std::optional<AutostartEntry> entry = readEntry(effective);
    if (!entry || entry->hidden || entry->disabled)
        return LoginItemStatus::notRegistered;
    const std::optional<QStringList> arguments = desktopentry::decodeExec(entry->exec);
    if (!arguments || arguments->isEmpty() || !isSameProgram(arguments->first(), m_executablePath))
        return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

void LoginItemService::registerApp() const
{
    if (m_executablePath.isEmpty())
        throw LoginItemError(QCoreApplication::translate("Localizable", "Lumetra’s program file could not be found."));
    // Installed, the desktop's own entry for us is copied, so that the session lists us by our name
    // and icon; run from anywhere else, the entry names this program.
    const std::optional<InstalledEntry> installed = readInstalledEntry(m_installedEntryPath, m_executablePath);
    QStringList arguments = installed ? installed->arguments : QStringList{m_executablePath};
    arguments.append(launchArgument());
    const QString exec = desktopentry::encodeExec(arguments);
    writeEntryFile(userEntryPath(), (installed ? installed->lines : entryHeader()) + "Exec=" + exec.toUtf8() + '\n');
}

void LoginItemService::unregisterApp() const
{
    const QString path = userEntryPath();
    const QStringList systemPaths = systemEntryPaths();
    if (std::any_of(systemPaths.cbegin(), systemPaths.cend(), exists)) {
        writeEntryFile(path, entryHeader() + "Hidden=true\n");
        return;
    }
    if (!exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        throw LoginItemError(file.errorString());
}

} // namespace lumetra
