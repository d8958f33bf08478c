#include "platform/x11/X11ActiveApplication.h"

#include "platform/session/ProcessState.h"
#include "platform/x11/DesktopEntries.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SourceApplication.h"

namespace lumetra {

X11ActiveApplication::X11ActiveApplication(std::shared_ptr<DesktopEntries> entries)
    : m_entries(entries ? std::move(entries) : std::make_shared<DesktopEntries>())
{}

X11ActiveApplication::~X11ActiveApplication() = default;

bool X11ActiveApplication::connect()
{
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
    const xcb_window_t window = m_source->activeWindow();
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    RunningApp app;
    app.window = window;
    app.pid = m_source->processOfWindow(window);
    app.desktopId = m_source->desktopIdForWindow(window);
    return app;
}

bool X11ActiveApplication::isRunning(const RunningApp &app)
{
    if (!connect() || app.window == XCB_WINDOW_NONE)
        return false;
    if (app.pid > 0 && !processRuns(app.pid))
        return false;
    xcb_connection_t *c = m_connection->get();
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, app.window), nullptr));
    return attributes != nullptr;
}

} // namespace lumetra
