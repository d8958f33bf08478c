#include "platform/x11/X11ClipboardWatcher.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ListenerThread.h"

#include <QHash>
#include <deque>
#include <future>
#include <unistd.h>
#include <xcb/xfixes.h>

namespace lumetra {

namespace {
// A polled owner gets this long to answer TIMESTAMP; after it only the owner window is compared.
constexpr auto timestampTimeout = std::chrono::milliseconds(200);
// An owner that answers a meta target through INCR is drained for at most this long.
constexpr auto incrDrainTimeout = std::chrono::seconds(2);
constexpr qint64 maxMetaBytes = 64 * 1024;
constexpr qint64 maxIncrPieceBytes = 16 * 1024 * 1024;

bool queryXFixes(X11Connection &connection)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(connection.get(), &xcb_xfixes_id);
    if (!ext || !ext->present)
        return false;
    XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection.get(), xcb_xfixes_query_version(connection.get(), 5, 0), nullptr));
    return version && version->major_version >= 1;
}
} // namespace

// The listening thread: its connection, its window and its command queue.
class X11ClipboardWatcher::Listener {
public:
    explicit Listener(X11ClipboardWatcher &owner) : m_owner(owner)
    {
        if (!m_connection.isValid() || !m_thread.isValid())
            return;
        m_clipboard = m_connection.atom("CLIPBOARD");
        m_timestampAtom = m_connection.atom("TIMESTAMP");
        m_property = m_connection.atom("LUMETRA_WATCH");
        m_connection.atom("_NET_ACTIVE_WINDOW"); // interned now, read by the thread
        m_targetsAtom = m_connection.atom("TARGETS");
        m_incrAtom = m_connection.atom("INCR");
        m_window = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
        m_requestor = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
        m_hasXFixes = queryXFixes(m_connection);
        if (m_hasXFixes) {
            xcb_xfixes_select_selection_input(m_connection.get(), m_window, m_clipboard,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
            xcb_flush(m_connection.get());
            const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_connection.get(), &xcb_xfixes_id);
            m_xfixesEvent = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        }
        m_polling = !m_hasXFixes;
        if (m_polling)
            pollOwner(false);
        else
            m_eventOwner = m_connection.selectionOwner(m_clipboard);
        m_owner.m_usesXFixes = !m_polling;
        m_owner.m_connected = true;
        m_valid = true;
        m_thread.start([this] { run(); });
    }

    ~Listener() { m_thread.stop(); }

    bool valid() const { return m_valid; }

    void post(std::function<void()> command) { m_thread.post(std::move(command)); }

    void setPolling(bool polling, std::chrono::milliseconds interval)
    {
        m_interval = std::max(interval, std::chrono::milliseconds(10));
        const bool wantPolling = polling || !m_hasXFixes;
        if (wantPolling && !m_polling) {
            // Count every event the server sent so far, then poll against the owner they named:
            // a change between the last event and the first poll is then a moved owner.
            drainEvents();
            m_lastOwner = m_eventOwner;
            m_lastTimestamp.reset();
            m_polling = true;
            pollOwner(true);
        } else if (!wantPolling && m_polling) {
            // Events of changes already polled are dropped; then events count, and one last poll
            // catches a change since the previous one (events it waits through are counted).
            m_polling = true;
            drainEvents();
            m_polling = false;
            pollOwner(true);
        }
        m_polling = wantPolling;
        m_nextPoll = x11Now() + m_interval;
        m_owner.m_usesXFixes = !m_polling;
    }

    void drainEvents()
    {
        m_connection.roundTrip();
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection.get())) {
            handle(event);
            free(event);
        }
    }

    quint64 settle(xcb_window_t ownWindow)
    {
        if (m_polling) {
            pollOwner(true);
        } else {
            m_connection.roundTrip();
            while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection.get())) {
                handle(event);
                free(event);
            }
        }
        std::lock_guard lock(m_owner.m_mutex);
        return m_owner.m_ownCounts.value(ownWindow, m_owner.m_count.load());
    }

private:
    void run()
    {
        while (!m_thread.stopRequested()) {
            const auto deadline = m_polling ? m_nextPoll : x11Now() + std::chrono::seconds(60);
            bool woken = false;
            xcb_generic_event_t *event = m_connection.waitForEvent(deadline, m_thread.wakeFd(), &woken);
            if (event) {
                handle(event);
                free(event);
            }
            if (woken)
                m_thread.runPosted();
            if (m_polling && x11Now() >= m_nextPoll) {
                pollOwner(true);
                m_nextPoll = x11Now() + m_interval;
            }
            if (xcb_connection_has_error(m_connection.get())) {
                m_owner.m_connected = false;
                Q_EMIT m_owner.disconnected();
                break;
            }
        }
    }

    void handle(xcb_generic_event_t *event)
    {
        if (m_polling || !m_hasXFixes || (event->response_type & 0x7f) != m_xfixesEvent)
            return;
        const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->selection != m_clipboard || notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER)
            return;
        m_eventOwner = notify->owner;
        count(notify->owner);
    }

    void count(xcb_window_t owner)
    {
        const quint64 value = ++m_owner.m_count;
        bool own = false;
        {
            std::lock_guard lock(m_owner.m_mutex);
            own = m_owner.m_ownWindows.contains(owner);
            if (own)
                m_owner.m_ownCounts.insert(owner, value);
        }
        // The window active at the change names the source when the owner does not; asked outside
        // the lock, since it is a round trip.
        const xcb_window_t active = own ? xcb_window_t(XCB_WINDOW_NONE) : m_connection.activeWindow();
        {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_last = {value, owner, active, own};
        }
        if (!own)
            Q_EMIT m_owner.changed(value);
    }

    // Asks the owner for one small meta target (TARGETS, TIMESTAMP) on the requestor window and
    // waits at most `timestampTimeout`. Answers that are not `format` are no answer. Some owners
    // (xclip) answer every target with their content, and a large one through INCR: such a transfer
    // is drained to its end, since the owner serves nobody else until it is done.
    std::optional<X11Property> askOwner(xcb_atom_t target, uint8_t format)
    {
        xcb_connection_t *c = m_connection.get();
        xcb_delete_property(c, m_requestor, m_property);
        xcb_convert_selection(c, m_requestor, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(c);
        auto deadline = x11Now() + timestampTimeout;
        std::optional<X11Property> answer;
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, XcbFree> event(m_connection.waitForEvent(deadline));
            if (!event) {
                // A late answer then goes to a window that no longer exists.
                replaceRequestor();
                return std::nullopt;
            }
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                handle(event.get());
                continue;
            }
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event.get());
            if (notify->requestor != m_requestor || notify->target != target)
                continue;
            if (notify->property == XCB_ATOM_NONE)
                return std::nullopt;
            answer = m_connection.readProperty(m_requestor, m_property, true, maxMetaBytes);
            break;
        }
        if (!answer || answer->overCap) {
            replaceRequestor();
            return std::nullopt;
        }
        if (answer->type != m_incrAtom)
            return answer->format == format ? answer : std::nullopt;

        // The read above deleted the property, which asks for the first piece; every piece is read
        // and dropped until the empty one ends the transfer.
        const auto drainDeadline = x11Now() + incrDrainTimeout;
        for (;;) {
            deadline = std::min(x11Now() + timestampTimeout, drainDeadline);
            std::unique_ptr<xcb_generic_event_t, XcbFree> event(m_connection.waitForEvent(deadline));
            if (!event)
                break;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                handle(event.get());
                continue;
            }
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
            if (notify->window != m_requestor || notify->atom != m_property || notify->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            const auto piece = m_connection.readProperty(m_requestor, m_property, true, maxIncrPieceBytes);
            if (!piece || piece->overCap || piece->data.isEmpty())
                break;
        }
        replaceRequestor();
        return std::nullopt;
    }

    void replaceRequestor()
    {
        m_connection.destroyWindow(m_requestor);
        m_requestor = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    }

    // Whether `owner` lists TIMESTAMP among its targets; asked once per owner window. Owners that
    // do not list it may answer TIMESTAMP with their whole content (xclip does), so they are never
    // asked for it and are compared by window only.
    bool ownerAnswersTimestamp(xcb_window_t owner)
    {
        if (owner == m_targetsOwner)
            return m_ownerListsTimestamp;
        const auto targets = askOwner(m_targetsAtom, 32);
        if (!targets)
            return false; // unanswered (an owner busy with a transfer ignores it): asked again next poll
        m_targetsOwner = owner;
        m_ownerListsTimestamp = false;
        for (qsizetype i = 0; i + 4 <= targets->data.size(); i += 4) {
            xcb_atom_t atom;
            memcpy(&atom, targets->data.constData() + i, 4);
            m_ownerListsTimestamp |= atom == m_timestampAtom;
        }
        return m_ownerListsTimestamp;
    }

    // Compares the owner window and its TIMESTAMP with the last poll; counts a change when either moved.
    void pollOwner(bool countChanges)
    {
        const xcb_window_t owner = m_connection.selectionOwner(m_clipboard);
        // Events handled while this poll waits are newer and name their own owner.
        m_eventOwner = owner;
        std::optional<uint32_t> timestamp;
        if (owner != m_lastOwner)
            m_targetsOwner = XCB_WINDOW_NONE; // a window id can come back with a new client
        if (owner != XCB_WINDOW_NONE && ownerAnswersTimestamp(owner)) {
            const auto value = askOwner(m_timestampAtom, 32);
            if (value && value->data.size() >= 4) {
                uint32_t t;
                memcpy(&t, value->data.constData(), 4);
                timestamp = t;
            }
        }
        // A vanished owner is no new content: the next owner is what counts.
        const bool ownerMoved = owner != XCB_WINDOW_NONE && owner != m_lastOwner;
        const bool timeMoved = owner != XCB_WINDOW_NONE && owner == m_lastOwner && timestamp && m_lastTimestamp &&
                               *timestamp != *m_lastTimestamp;
        m_lastOwner = owner;
        if (timestamp || ownerMoved)
            m_lastTimestamp = timestamp;
        if (countChanges && (ownerMoved || timeMoved))
            count(owner);
    }

    X11ClipboardWatcher &m_owner;
    X11Connection m_connection;
    X11ListenerThread m_thread;
    bool m_valid = false;
    // Touched by the listening thread only (and by the constructor before it starts).
    bool m_hasXFixes = false;
    bool m_polling = false;
    uint8_t m_xfixesEvent = 0;
    std::chrono::milliseconds m_interval{500};
    X11Clock::time_point m_nextPoll{};
    xcb_window_t m_window = XCB_WINDOW_NONE;    // selects the XFixes events
    xcb_window_t m_requestor = XCB_WINDOW_NONE; // receives the polled owner's answers; replaced after a timeout
    xcb_atom_t m_clipboard = XCB_ATOM_NONE, m_timestampAtom = XCB_ATOM_NONE, m_property = XCB_ATOM_NONE,
               m_targetsAtom = XCB_ATOM_NONE, m_incrAtom = XCB_ATOM_NONE;
    xcb_window_t m_targetsOwner = XCB_WINDOW_NONE; // the owner whose TARGETS were last answered
    bool m_ownerListsTimestamp = false;
    xcb_window_t m_lastOwner = XCB_WINDOW_NONE;  // the owner at the last poll
    xcb_window_t m_eventOwner = XCB_WINDOW_NONE; // the owner named by the last counted event
    std::optional<uint32_t> m_lastTimestamp;
};

X11ClipboardWatcher::X11ClipboardWatcher(QObject *parent) : QObject(parent)
{
    m_listener = std::make_unique<Listener>(*this);
    m_valid = m_listener->valid();
}

X11ClipboardWatcher::~X11ClipboardWatcher()
{
    // The listening thread ends first: it uses the members below and emits this object's signals.
    m_listener.reset();
}

bool X11ClipboardWatcher::xfixesAvailable()
{
    X11Connection connection;
    return connection.isValid() && queryXFixes(connection);
}

void X11ClipboardWatcher::setPolling(bool polling, std::chrono::milliseconds interval)
{
    if (!m_valid)
        return;
    // The switch is a step of the listening thread; the caller does not wait for it.
    m_listener->post([this, polling, interval] { m_listener->setPolling(polling, interval); });
}

X11ClipboardWatcher::Change X11ClipboardWatcher::lastChange() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

void X11ClipboardWatcher::addOwnWindow(xcb_window_t window)
{
    std::lock_guard lock(m_mutex);
    m_ownWindows.insert(window);
}

void X11ClipboardWatcher::removeOwnWindow(xcb_window_t window)
{
    std::lock_guard lock(m_mutex);
    m_ownWindows.remove(window);
    m_ownCounts.remove(window);
}

quint64 X11ClipboardWatcher::settleOwnWrite(xcb_window_t ownWindow, std::chrono::milliseconds timeout)
{
    if (!m_valid)
        return m_count.load();
    auto result = std::make_shared<std::promise<quint64>>();
    auto future = result->get_future();
    m_listener->post([this, ownWindow, result] { result->set_value(m_listener->settle(ownWindow)); });
    if (future.wait_for(timeout) != std::future_status::ready)
        return m_count.load();
    return future.get();
}

} // namespace lumetra
