#pragma once
// Reads the CLIPBOARD selection on a worker xcb connection of its own: TARGETS, then each data
// target (INCR included) within the limits, folded into items, markers and the source application.
// Blocking: call it from a worker thread, never the GUI thread; calls are serialised.
#include "platform/desktop/DesktopEntries.h"
#include "platform/x11/X11ClipboardTypes.h"
#include "platform/x11/X11Connection.h"

#include <QMutex>
#include <functional>
#include <memory>

namespace lumetra {

class X11SourceApplication;

class X11ClipboardReader {
public:
    // `entries` names source applications; the reader makes its own when none is given.
    explicit X11ClipboardReader(std::shared_ptr<DesktopEntries> entries = {});
    ~X11ClipboardReader();

    bool isValid() const { return m_connection.isValid(); }

    // Decides, from the markers, whether the content is read at all. A transient copy is never read.
    using ContentFilter = std::function<bool(const X11Markers &)>;

    // One read of the current clipboard. `fallbackWindow` is the window that was active when the
    // change happened (XCB_WINDOW_NONE: the one active now); it names the source only when the
    // owner does not.
    X11Snapshot read(const X11ReadLimits &limits = {}, const ContentFilter &filter = {},
                     xcb_window_t fallbackWindow = XCB_WINDOW_NONE);

private:
    struct Conversion {
        QByteArray type;
        uint8_t format = 0;
        QByteArray data;
    };
    enum class Failure { none, refused, timedOut, overCap };
    std::optional<Conversion> convert(xcb_atom_t target, qint64 cap, const X11ReadLimits &limits,
                                      X11Clock::time_point changeDeadline, Failure *failure);
    void replaceWindow();

    QMutex m_mutex;
    X11Connection m_connection;
    std::shared_ptr<DesktopEntries> m_entries;
    std::unique_ptr<X11SourceApplication> m_source;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
};

} // namespace lumetra
