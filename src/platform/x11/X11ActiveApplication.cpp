/*
 * Finds the active application and later tells whether it still runs, over one X connection opened
 * at the first use. The public calls go through `connect` first, because the helpers use the
 * connection without checking it. `current` takes the active window the source reader reports, or
 * walks up from the keyboard focus when no window manager runs, and looks up the process and
 * desktop-file id from that window.
 */
#include "platform/x11/X11ActiveApplication.h"

#include "platform/desktop/DesktopEntries.h"
#include "platform/session/ProcessState.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SourceApplication.h"

namespace lumetra {

X11ActiveApplication::X11ActiveApplication(std::shared_ptr<DesktopEntries> entries)
    : m_entries(entries ? std::move(entries) : std::make_shared<DesktopEntries>())
{}

X11ActiveApplication::~X11ActiveApplication() = default;

bool X11ActiveApplication::connect()
{
    // A connection that failed is kept as well, so later calls return false without trying the
    // display again.
    if (!m_connection) {
        m_connection = std::make_unique<X11Connection>();
        if (m_connection->isValid())
            m_source = std::make_unique<X11SourceApplication>(*m_connection, *m_entries);
    }
    return m_source != nullptr;
}

std::optional<RunningApp> X11ActiveApplication::current()
{
    if (!connect())
        return std::nullopt;
    xcb_window_t window = m_source->activeWindow();
    // Under a window manager, no active window is a real answer, so the focus is not consulted.
    if (window == XCB_WINDOW_NONE && !windowManagerRuns())
        window = focusedTopLevel();
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    RunningApp app;
    app.window = window;
    app.pid = m_source->processOfWindow(window);
    app.desktopId = m_source->desktopIdForWindow(window);
    return app;
}

QString X11ActiveApplication::desktopIdOf(std::uint32_t window)
{
    if (window == XCB_WINDOW_NONE || !connect())
        return {};
    return m_source->desktopIdForWindow(window);
}

bool X11ActiveApplication::windowManagerRuns()
{
    const xcb_atom_t check = m_connection->atom(QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK"));
    const auto checkWindow = [&](xcb_window_t window) {
        return m_connection->readValue32(window, check, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
    };
    const xcb_window_t window = checkWindow(m_connection->root());
    // A property left behind by an ended manager fails here: its window is gone or does not name
    // itself.
    return window != XCB_WINDOW_NONE && checkWindow(window) == window;
}

xcb_window_t X11ActiveApplication::focusedTopLevel()
{
    xcb_connection_t *c = m_connection->get();
    const XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == m_connection->root())
        return XCB_WINDOW_NONE;
    // The focus may rest on a window inside the application's top-level window: walk up to the
    // child of the root window.
    xcb_window_t window = focus->focus;
    // Focus on a grandchild of the root takes two passes: the first moves to its parent, the
    // second returns that parent. The bound ends the walk after 64 queries.
    for (int depth = 0; depth < 64; ++depth) {
        const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == m_connection->root() || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

bool X11ActiveApplication::isRunning(const RunningApp &app)
{
    if (!connect() || app.window == XCB_WINDOW_NONE)
        return false;
    // A pid of 0 means the process is unknown; the window alone then decides.
    if (app.pid > 0 && !processRuns(app.pid))
        return false;
    xcb_connection_t *c = m_connection->get();
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, app.window), nullptr));
    // For a destroyed window the server sends an error, which shows here as a null reply.
    return attributes != nullptr;
}

} // namespace lumetra
