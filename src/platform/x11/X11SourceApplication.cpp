/*
 * Walks a chain of sources for a window or a pid and stops at the first one that leads to an entry
 * in m_entries. An empty string means "no match here" and sends the caller on to the next source,
 * so failures of the server or of /proc look the same as an unknown application. An id from a
 * property, a cgroup or an executable name is looked up before it is returned; the others are
 * taken from the matching entry itself. Window steps wait for replies on m_connection, process
 * steps read /proc, and no result is stored in the object.
 */
#include "platform/x11/X11SourceApplication.h"

#include <QFile>
#include <QFileInfo>
#include <xcb/res.h>

namespace lumetra {

namespace {
// textProperty treats a property reported as over this cap as missing; it does not use a shortened
// value.
constexpr qint64 maxPropertyBytes = 4096;
// Only this much of a cgroup file is searched; lines beyond it are not seen.
constexpr qint64 maxCgroupBytes = 16 * 1024;

// Turns each \xNN of a systemd unit name into the character with that hex code: "my\x2dapp"
// becomes "my-app". A sequence that is not valid hex stays as it is.
QString unescapeSystemd(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // All four characters must be there: with i = 0, "\x2d" (size 4) passes and "\x2" (size 3)
        // does not.
        if (text[i] == QLatin1Char('\\') && i + 3 < text.size() && text[i + 1] == QLatin1Char('x')) {
            bool ok = false;
            const int code = text.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                // Together with the loop's own ++i this skips the four characters of the escape.
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
} // namespace

X11SourceApplication::X11SourceApplication(X11Connection &connection, DesktopEntries &entries)
    : m_connection(connection), m_entries(entries)
{}

QByteArray X11SourceApplication::textProperty(xcb_window_t window, const QByteArray &name)
{
    const auto property = m_connection.readProperty(window, m_connection.atom(name), false, maxPropertyBytes);
    // Text properties have 8-bit items. Any other format would make the bytes numbers, not text.
    if (!property || property->overCap || property->format != 8)
        return {};
    return property->data;
}

QString X11SourceApplication::resolve(xcb_window_t owner, xcb_window_t fallback)
{
    if (owner != XCB_WINDOW_NONE) {
        const QString id = desktopIdForWindow(owner);
        if (!id.isEmpty())
            return id;
    }
    // When both windows are the same, a second lookup would only repeat the failed one.
    if (fallback != XCB_WINDOW_NONE && fallback != owner)
        return desktopIdForWindow(fallback);
    return {};
}

xcb_window_t X11SourceApplication::activeWindow()
{
    return m_connection.activeWindow();
}

// The sources run from explicit to loose: ids the window states itself, then the process, then a
// comparison of class names. Each property source is asked for the window before its leader, and
// the process only for the window itself.
QString X11SourceApplication::desktopIdForWindow(xcb_window_t window)
{
    // The clipboard owner is often a hidden helper window; its client leader carries the facts.
    QList<xcb_window_t> windows = {window};
    const auto leader = m_connection.readProperty(window, m_connection.atom("WM_CLIENT_LEADER"), false, 64);
    if (leader && leader->format == 32 && leader->data.size() >= 4) {
        xcb_window_t leaderWindow;
        // Copied out because the byte array gives no promise of alignment for a 32-bit read.
        memcpy(&leaderWindow, leader->data.constData(), sizeof leaderWindow);
        // A leader may name itself, and asking the same window twice would only cost round trips.
        if (leaderWindow != XCB_WINDOW_NONE && leaderWindow != window)
            windows.append(leaderWindow);
    }
    for (xcb_window_t w : windows)
        if (QString id = idFromWindowProperties(w); !id.isEmpty())
            return id;
    if (QString id = idFromProcess(window); !id.isEmpty())
        return id;
    for (xcb_window_t w : windows)
        if (QString id = idFromWmClass(w); !id.isEmpty())
            return id;
    return {};
}

QString X11SourceApplication::idFromWindowProperties(xcb_window_t window)
{
    const QString gtk = QString::fromUtf8(textProperty(window, "_GTK_APPLICATION_ID")).trimmed();
    if (m_entries.find(gtk))
        return gtk;
    // The value may be a bare id, a file name or a full path.
    // "/usr/share/applications/org.kde.kate.desktop" loses its directories here and the eight
    // characters of ".desktop" below, leaving "org.kde.kate".
    QString kde = QFileInfo(QString::fromUtf8(textProperty(window, "_KDE_NET_WM_DESKTOP_FILE")).trimmed()).fileName();
    if (kde.endsWith(QLatin1String(".desktop")))
        kde.chop(8);
    if (m_entries.find(kde))
        return kde;
    return {};
}

QString X11SourceApplication::idFromWmClass(xcb_window_t window)
{
    // WM_CLASS holds the instance and the class, each ended by a NUL.
    const QList<QByteArray> parts = textProperty(window, "WM_CLASS").split('\0');
    // The closing NUL makes split return an empty last part ("kate\0Kate\0" gives "kate", "Kate"
    // and ""), so empty parts are dropped.
    QStringList names;
    for (const QByteArray &part : parts)
        if (!part.isEmpty())
            names << QString::fromUtf8(part);
    if (names.isEmpty())
        return {};
    // The class (second string) names the application more reliably than the instance.
    std::reverse(names.begin(), names.end());
    // An exact StartupWMClass match on either name wins over the looser id comparison below, which
    // is why these are two loops and not one.
    for (const QString &name : std::as_const(names)) {
        const auto entry = m_entries.findIf([&](const DesktopEntry &e) { return e.startupWMClass == name; });
        if (entry)
            return entry->id;
    }
    for (const QString &name : std::as_const(names)) {
        const auto entry = m_entries.findIf([&](const DesktopEntry &e) {
            // Ignoring case, "texteditor" matches the id "org.gnome.TextEditor" through its last
            // dotted section.
            return e.id.compare(name, Qt::CaseInsensitive) == 0 ||
                   e.id.section(QLatin1Char('.'), -1).compare(name, Qt::CaseInsensitive) == 0;
        });
        if (entry)
            return entry->id;
    }
    return {};
}

qint64 X11SourceApplication::processOfWindow(xcb_window_t window)
{
    xcb_connection_t *c = m_connection.get();
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_res_id);
    if (!ext || !ext->present)
        return 0;
    const xcb_res_client_id_spec_t spec = {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    // An error reply, such as for a window that no longer exists, also ends up here as null.
    if (!reply)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        // The value list can be empty, so its length is checked before the first item is read as
        // the pid.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

QString X11SourceApplication::idFromProcess(xcb_window_t window)
{
    return desktopIdForProcess(processOfWindow(window));
}

QString X11SourceApplication::desktopIdForProcess(qint64 pid)
{
    if (pid <= 0)
        return {};

    // The cgroup is read before the executable because a script's executable is its interpreter,
    // which does not name the application.
    QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (cgroup.open(QIODevice::ReadOnly)) {
        if (QString id = desktopIdFromCgroup(cgroup.read(maxCgroupBytes), m_entries); !id.isEmpty())
            return id;
    }
    // The link target is empty when the process is gone or may not be inspected.
    const QString exe = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    if (exe.isEmpty())
        return {};
    if (m_entries.find(exe))
        return exe;
    const auto entry = m_entries.findIf([&](const DesktopEntry &e) { return e.executable == exe; });
    return entry ? entry->id : QString();
}

// For "0::/user.slice/app-gnome-org.gnome.TextEditor-42.scope" the last path part loses ".scope",
// "-42" and "app-". The candidates are then "gnome-org.gnome.TextEditor" and
// "org.gnome.TextEditor", and the first installed one is returned.
QString X11SourceApplication::desktopIdFromCgroup(const QByteArray &cgroup, DesktopEntries &entries)
{
    for (const QByteArray &line : cgroup.split('\n')) {
        // Unit names: app[-<launcher>]-<id>-<random>.scope or app[-<launcher>]-<id>[@<random>].service
        QString unit = QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1)).trimmed();
        if (!unit.startsWith(QLatin1String("app-")))
            continue;
        if (unit.endsWith(QLatin1String(".scope"))) {
            unit.chop(6);
            unit = unit.left(unit.lastIndexOf(QLatin1Char('-')));
        } else if (unit.endsWith(QLatin1String(".service"))) {
            unit.chop(8);
            if (const qsizetype at = unit.indexOf(QLatin1Char('@')); at >= 0)
                unit.truncate(at);
        } else {
            continue;
        }
        unit = unit.mid(4);
        // The launcher prefix is optional and unknown: try every split point, longest id first.
        const QStringList parts = unit.split(QLatin1Char('-'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Unescaping waits until after the split, so that a dash written as \x2d inside an id
            // does not become a split point.
            const QString candidate = unescapeSystemd(parts.mid(i).join(QLatin1Char('-')));
            if (entries.find(candidate))
                return candidate;
        }
    }
    return {};
}

} // namespace lumetra
