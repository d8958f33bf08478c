/*
 * Looks up the compositing selection's atom once, at construction, then asks the server anew on
 * each query, so a compositing manager that starts or quits later is noticed.
 */
#include "platform/x11/X11DisplayState.h"

namespace lumetra {

X11DisplayState::X11DisplayState()
{
    // The selection is named per screen: screen 0 gives _NET_WM_CM_S0.
    if (m_x.isValid())
        m_compositingSelection = m_x.atom("_NET_WM_CM_S" + QByteArray::number(m_x.screenNumber()));
}

bool X11DisplayState::compositingManagerRuns()
{
    if (!m_x.isValid() || m_compositingSelection == XCB_ATOM_NONE)
        return false;
    return m_x.selectionOwner(m_compositingSelection) != XCB_WINDOW_NONE;
}

std::optional<bool> X11DisplayState::primaryButtonDown()
{
    if (!m_x.isValid())
        return std::nullopt;
    const XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_x.get(), xcb_query_pointer(m_x.get(), m_x.root()), nullptr));
    if (!reply)
        return std::nullopt;
    return (reply->mask & XCB_BUTTON_MASK_1) != 0;
}

} // namespace lumetra
