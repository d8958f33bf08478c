/*
 * Answers questions about the active application and passes on activation requests, each through
 * its own helper object. The connection in m_events serves only to notice changes: a socket
 * notifier calls readEvents when data arrives, and that emits activeWindowChanged. The signal
 * carries no window, so a receiver asks current() for the new state. Without a display the
 * notifier is not created.
 */
#include "platform/x11/X11TypingTarget.h"

#include "platform/x11/X11ActiveApplication.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowActivation.h"

#include <QSocketNotifier>

namespace lumetra {

X11TypingTarget::X11TypingTarget(std::shared_ptr<DesktopEntries> entries, QObject *parent)
    : QObject(parent), m_active(std::make_unique<X11ActiveApplication>(std::move(entries))),
      m_events(std::make_unique<X11Connection>()), m_activator(std::make_unique<X11WindowActivator>())
{
    if (!m_events->isValid())
        return;
    m_activeWindowAtom = m_events->atom(QByteArrayLiteral("_NET_ACTIVE_WINDOW"));
    m_events->selectEvents(m_events->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    // Once the selection is in effect, every later change is reported.
    m_events->roundTrip();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_events->get()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11TypingTarget::readEvents);
}

X11TypingTarget::~X11TypingTarget() = default;

bool X11TypingTarget::isValid() const
{
    return m_events->isValid();
}

std::optional<RunningApp> X11TypingTarget::current()
{
    return m_active->current();
}

bool X11TypingTarget::isRunning(const RunningApp &app)
{
    return m_active->isRunning(app);
}

bool X11TypingTarget::activate(const RunningApp &app, std::optional<std::uint32_t> userTime)
{
    if (!m_activator->isValid() || app.window == XCB_WINDOW_NONE)
        return false;
    const std::optional<xcb_timestamp_t> time =
        userTime ? std::optional<xcb_timestamp_t>(*userTime) : std::optional<xcb_timestamp_t>();
    // Asked anew on every call, since a window manager can start or exit at any time. True means
    // that the request was sent, not that the window became active.
    return m_activator->windowManagerRuns() ? m_activator->activate(app.window, time)
                                            : m_activator->focus(app.window, time);
}

void X11TypingTarget::readEvents()
{
    // Collects the whole batch: three changes waiting in the queue give one signal, emitted after
    // the queue is empty.
    bool changed = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_events->get())) {
        const XcbReply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // The root window carries many other properties whose changes arrive here too.
        if (notify->window == m_events->root() && notify->atom == m_activeWindowAtom)
            changed = true;
    }
    // The socket of a broken connection stays readable, so the notifier would fire without end.
    if (xcb_connection_has_error(m_events->get()))
        m_notifier->setEnabled(false);
    if (changed)
        Q_EMIT activeWindowChanged();
}

} // namespace lumetra
