#pragma once
// Names the application behind a window as a desktop-file id: the window's own application id
// properties, then its process (X-Resource pid, then the systemd scope or the executable), then
// WM_CLASS against the installed desktop entries. Used on the thread that owns the connection.
#include "platform/desktop/DesktopEntries.h"
#include "platform/x11/X11Connection.h"

namespace lumetra {

class X11SourceApplication {
public:
    X11SourceApplication(X11Connection &connection, DesktopEntries &entries);

    // The desktop-file id for the clipboard owner, else for the fallback window (the window that
    // was active when the change happened); empty when neither resolves.
    QString resolve(xcb_window_t owner, xcb_window_t fallback);
    QString desktopIdForWindow(xcb_window_t window);
    xcb_window_t activeWindow();
    // The process behind a window, as the X server knows its local clients (X-Resource); 0 when the
    // server cannot tell (a remote client, no extension, the window gone).
    qint64 processOfWindow(xcb_window_t window);
    // The desktop-file id of a process: its systemd scope, then its executable; empty when neither
    // names an installed entry.
    QString desktopIdForProcess(qint64 pid);

    // The application id in a line of /proc/<pid>/cgroup ("app-gnome-org.gnome.TextEditor-42.scope"),
    // when an installed entry has it.
    static QString desktopIdFromCgroup(const QByteArray &cgroup, DesktopEntries &entries);

private:
    QByteArray textProperty(xcb_window_t window, const QByteArray &name);
    QString idFromWindowProperties(xcb_window_t window);
    QString idFromWmClass(xcb_window_t window);
    QString idFromProcess(xcb_window_t window);

    X11Connection &m_connection;
    DesktopEntries &m_entries;
};

} // namespace lumetra
