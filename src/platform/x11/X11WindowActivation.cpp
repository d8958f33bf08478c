/*
 * Asks for a window to become active or focused, with a timestamp the server can compare with
 * earlier requests. Both constructors go through setUp, which creates a helper window and the
 * atoms. When the caller has no input time, activate and focus get one from serverTime, which
 * provokes a property event on the helper window and reads its time. Neither checks for a window
 * manager; the caller picks between them with windowManagerRuns.
 */
#include "platform/x11/X11WindowActivation.h"

namespace lumetra {

namespace {
constexpr auto serverTimeout = std::chrono::seconds(1);
} // namespace

X11WindowActivator::X11WindowActivator() : m_ownConnection(std::make_unique<X11Connection>()), m_x(*m_ownConnection)
{
    setUp();
}

// On a shared connection, serverTime may take events meant for the connection's other users;
// otherEvent receives those.
X11WindowActivator::X11WindowActivator(X11Connection &connection, OtherEvent otherEvent)
    : m_x(connection), m_otherEvent(std::move(otherEvent))
{
    setUp();
}

void X11WindowActivator::setUp()
{
    if (!m_x.isValid())
        return;
    // Without this event mask the server would not report the append in serverTime, and each call
    // would run into the timeout.
    m_window = m_x.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    const QList<xcb_atom_t> atoms =
        m_x.atoms({QByteArrayLiteral("_LUMETRA_SERVER_TIME"), QByteArrayLiteral("_NET_ACTIVE_WINDOW"),
                   QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK")});
    // The atoms come in the order of the names. A missing one becomes 0, XCB_ATOM_NONE, which the
    // methods check for.
    m_timeProperty = atoms.value(0);
    m_activeWindow = atoms.value(1);
    m_supportingCheck = atoms.value(2);
}

X11WindowActivator::~X11WindowActivator()
{
    if (m_x.isValid())
        m_x.destroyWindow(m_window);
}

xcb_timestamp_t X11WindowActivator::serverTime()
{
    if (!m_x.isValid() || m_timeProperty == XCB_ATOM_NONE)
        return 0;
    xcb_connection_t *connection = m_x.get();
    // Appending nothing changes nothing, yet the server reports the change with its time.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, m_window, m_timeProperty, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    // Fixed once for the whole wait, so a stream of other events cannot prolong it.
    const auto deadline = X11Clock::now() + serverTimeout;
    while (xcb_generic_event_t *event = m_x.waitForEvent(deadline)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window == m_window && notify->atom == m_timeProperty) {
                const xcb_timestamp_t time = notify->time;
                free(event);
                return time;
            }
        }
        // The handler takes over the event and has to free it.
        if (m_otherEvent)
            m_otherEvent(event);
        else
            free(event);
    }
    // 0 equals XCB_CURRENT_TIME, which activate and focus treat as a failure.
    return 0;
}

bool X11WindowActivator::activate(xcb_window_t window, std::optional<xcb_timestamp_t> userTime)
{
    if (!m_x.isValid() || m_activeWindow == XCB_ATOM_NONE || window == XCB_WINDOW_NONE)
        return false;
    const xcb_timestamp_t time = userTime ? *userTime : serverTime();
    if (time == XCB_CURRENT_TIME)
        return false;

    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = m_activeWindow;
    // In EWMH the pager source stands for a direct user action; it is used when there is no input
    // time to show for the request.
    message.data.data32[0] = userTime ? sourceApplication : sourcePager;
    message.data.data32[1] = time;
    message.data.data32[2] = XCB_WINDOW_NONE; // our currently active window; none is a valid answer
    // Sent to the root window with the two substructure masks, which is where a window manager
    // listens for such requests.
    xcb_send_event(m_x.get(), 0, m_x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_x.get());
    return true;
}

bool X11WindowActivator::focus(xcb_window_t window, std::optional<xcb_timestamp_t> userTime)
{
    if (!m_x.isValid() || window == XCB_WINDOW_NONE)
        return false;
    const xcb_timestamp_t time = userTime ? *userTime : serverTime();
    if (time == XCB_CURRENT_TIME)
        return false;
    // The server ignores the request if the time is older than the last focus change. Should the
    // window later become unviewable, the focus reverts to the pointer root.
    xcb_set_input_focus(m_x.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, time);
    xcb_flush(m_x.get());
    return true;
}

// By EWMH the root window names a check window, and that window names itself. Root to 0x400001 and
// 0x400001 to 0x400001 gives true. A property left on the root by a window manager that has exited
// fails the second step, because its check window is gone.
bool X11WindowActivator::windowManagerRuns()
{
    if (!m_x.isValid() || m_supportingCheck == XCB_ATOM_NONE)
        return false;
    const auto checkWindow = [this](xcb_window_t window) -> xcb_window_t {
        return m_x.readValue32(window, m_supportingCheck, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
    };
    const xcb_window_t check = checkWindow(m_x.root());
    return check != XCB_WINDOW_NONE && checkWindow(check) == check;
}

} // namespace lumetra
