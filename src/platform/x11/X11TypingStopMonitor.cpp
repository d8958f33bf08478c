/*
 * Watches raw key and button presses on a connection and thread of its own and hands the result to
 * the GUI thread as signals. start and stop only post a command; the thread then changes the event
 * selection, waits until the server has processed it and queues watchingChanged. A press takes the
 * same way back: the thread tests it and queues stopPressed. Both signals go through the owner's
 * event queue, so they arrive in the order in which the thread produced them.
 */
#include "platform/x11/X11TypingStopMonitor.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyNames.h"
#include "platform/x11/X11ListenerThread.h"
#include "platform/x11/X11Xkb.h"

#include <xcb/xinput.h>

namespace lumetra {

// The thread that waits for the raw events. Everything below `m_thread` belongs to the thread.
class X11TypingStopMonitor::Listener {
public:
    // An early return leaves m_valid false and the thread unstarted; start and stop then do
    // nothing and no signal comes.
    explicit Listener(X11TypingStopMonitor &owner) : m_owner(owner)
    {
        xcb_connection_t *c = m_x.get();
        if (!m_x.isValid() || !m_thread.isValid())
            return;
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
        if (!extension || !extension->present)
            return;
        // Raw events reach clients that do not grab from version 2.1 on.
        const XcbReply<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        // The server answers with the version it will use: 2.0 is refused, 2.1 and 2.2 pass.
        if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
            return;
        m_opcode = extension->major_opcode;
        m_hasXkb = xkb::setUpExtension(c);
        m_context = xkb::newContext();
        m_valid = true;
        // Started last, because the thread reads the fields set above.
        m_thread.start([this] { run(); });
    }

    // Runs before any field is destroyed, since the thread uses the connection, the keymap context
    // and the fields below m_thread.
    ~Listener() { m_thread.stop(); }

    // Needs no lock: m_valid is written only in the constructor, before the thread starts.
    bool valid() const { return m_valid; }
    void post(std::function<void()> command) { m_thread.post(std::move(command)); }

    // On the thread.
    void setWatching(bool watching)
    {
        if (watching) {
            // Escape where the current keymap has it.
            const xkb::Keymap keymap = m_hasXkb ? xkb::readKeymap(m_context.get(), m_x.get()) : nullptr;
            const std::optional<QByteArray> name = x11keys::keyName(x11keys::escapeKeyCode);
            const xkb_keycode_t key =
                keymap ? xkb_keymap_key_by_name(keymap.get(), name->constData()) : XKB_KEYCODE_INVALID;
            // X keycodes begin at 8, so 0 is free to mean "no such key"; then only the mouse
            // button stops typing. The keymap is read at each start, so a changed layout is picked
            // up.
            m_escape = key == XKB_KEYCODE_INVALID ? 0 : key;
        }
        // handle() drops events while m_watching is false. It is therefore set before the
        // selection when starting, and cleared only after the queue is emptied when stopping.
        if (watching)
            m_watching = true;
        // The request expects the mask words directly behind the header in memory; the header's 1
        // is the number of those words. A mask of 0 ends the selection.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } selection{
            {XCB_INPUT_DEVICE_ALL_MASTER, 1},
            watching ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
        xcb_input_xi_select_events(m_x.get(), m_x.root(), 1, &selection.head);
        // Once the selection is in effect, every later press is seen; a stop still reports every
        // press the server made before it.
        m_x.roundTrip();
        // The round trip may have read presses into xcb's queue while it waited for its reply.
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_x.get()))
            handle(event);
        m_watching = watching;
        X11TypingStopMonitor *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, watching] { Q_EMIT owner->watchingChanged(watching); }, Qt::QueuedConnection);
    }

private:
    // Wakes for an event, for a posted command or after 60 seconds, and then checks the stop
    // request again.
    void run()
    {
        while (!m_thread.stopRequested()) {
            bool woken = false;
            if (xcb_generic_event_t *event =
                    m_x.waitForEvent(X11Clock::now() + std::chrono::seconds(60), m_thread.wakeFd(), &woken)) {
                handle(event);
                // One read of the socket can bring several events. They are handled before posted
                // commands, so a press already read is judged by the state in force before the
                // command.
                while ((event = xcb_poll_for_queued_event(m_x.get())))
                    handle(event);
            }
            if (woken)
                m_thread.runPosted();
            // A failed xcb connection does not recover, so waiting on it again would be pointless.
            if (xcb_connection_has_error(m_x.get()))
                break;
        }
    }

    void handle(xcb_generic_event_t *event)
    {
        // Takes over the event, so that every return below frees it.
        const XcbReply<xcb_generic_event_t> owned(event);
        // The top bit only marks events sent by another client; the type is in the lower seven.
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC || !m_watching)
            return;
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        // All extensions share the generic event type, and the opcode tells which one sent it.
        if (generic->extension != m_opcode)
            return;
        // Raw key and button events share their layout; `detail` is the keycode or the button.
        const auto *raw = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
        const bool stops = (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS && raw->detail == 1) ||
                           (generic->event_type == XCB_INPUT_RAW_KEY_PRESS && m_escape && raw->detail == m_escape);
        if (!stops)
            return;
        X11TypingStopMonitor *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner, [owner] { Q_EMIT owner->stopPressed(); }, Qt::QueuedConnection);
    }

    X11TypingStopMonitor &m_owner;
    X11Connection m_x;
    bool m_valid = false;
    uint8_t m_opcode = 0;
    bool m_hasXkb = false;
    xkb::Context m_context;
    X11ListenerThread m_thread;

    bool m_watching = false;
    uint32_t m_escape = 0;
};

X11TypingStopMonitor::X11TypingStopMonitor(QObject *parent)
    : QObject(parent), m_listener(std::make_unique<Listener>(*this))
{}

X11TypingStopMonitor::~X11TypingStopMonitor()
{
    // The thread goes first: nothing it posted may reach a half-destroyed object.
    m_listener.reset();
}

bool X11TypingStopMonitor::isValid() const
{
    return m_listener->valid();
}

void X11TypingStopMonitor::start()
{
    if (m_listener->valid())
        m_listener->post([listener = m_listener.get()] { listener->setWatching(true); });
}

void X11TypingStopMonitor::stop()
{
    if (m_listener->valid())
        m_listener->post([listener = m_listener.get()] { listener->setWatching(false); });
}

} // namespace lumetra
