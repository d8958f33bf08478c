/*
 * Gives panel windows their window-manager properties, activates them, hands the focus back
 * afterwards and reports the active window and presses outside the application. A listener thread
 * with its own X connection does the conversation with the server; the public methods only post
 * commands to it, carrying window ids and plain values. Results travel back as queued calls on the
 * owner, which update its fields and emit its signals on its own thread, so neither side needs a
 * lock. The properties are the exception: they are written on Qt's connection when a panel is
 * shown.
 */
#include "platform/x11/X11PanelWindowSystem.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ListenerThread.h"
#include "platform/x11/X11WindowActivation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSet>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <deque>
#include <unistd.h>
#include <xcb/xinput.h>

namespace lumetra {

namespace {
// How long an activation waits for its window to be mapped.
constexpr auto mapTimeout = std::chrono::seconds(2);
// Buttons 4 to 7 are the wheel's steps, not presses.
bool isWheelButton(uint32_t button)
{
    return button >= 4 && button <= 7;
}
} // namespace

// The thread that talks to the X server. Everything below `m_thread` belongs to the thread; the
// atoms are interned before it starts and only read afterwards.
class X11PanelWindowSystem::Listener {
public:
    // Each early return leaves `m_valid` false and the thread unstarted; the public methods then
    // post nothing, and stopping the thread in the destructor does nothing.
    explicit Listener(X11PanelWindowSystem &owner) : m_owner(owner)
    {
        if (!m_x.isValid() || !m_thread.isValid())
            return;
        const QList<xcb_atom_t> atoms = m_x.atoms({
            QByteArrayLiteral("_NET_WM_DESKTOP"),
            QByteArrayLiteral("_NET_WM_STATE"),
            QByteArrayLiteral("_NET_WM_STATE_STICKY"),
            QByteArrayLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
            QByteArrayLiteral("_NET_WM_STATE_SKIP_PAGER"),
            QByteArrayLiteral("_NET_WM_STATE_ABOVE"),
            QByteArrayLiteral("_NET_ACTIVE_WINDOW"),
            QByteArrayLiteral("_NET_WM_PID"),
            QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK"),
        });
        // One atom that could not be interned makes the whole listener invalid, so later code need
        // not check them one by one. The indices below follow the order of the list above.
        if (atoms.contains(XCB_ATOM_NONE))
            return;
        desktopAtom = atoms[0];
        stateAtom = atoms[1];
        panelStates = {atoms[2], atoms[3], atoms[4], atoms[5]};
        m_activeWindowAtom = atoms[6];
        m_pidAtom = atoms[7];
        m_supportingCheckAtom = atoms[8];
        // Set before the start, so the thread and the owner both see the final value without a
        // lock.
        m_valid = true;
        m_thread.start([this] {
            setUp();
            run();
        });
    }

    // The explicit stop matters: members declared after `m_thread`, such as the activator and the
    // event queue, are destroyed before it, so leaving the join to its own destructor would let
    // the thread run on dead members.
    ~Listener() { m_thread.stop(); }

    bool valid() const { return m_valid; }
    void post(std::function<void()> command) { m_thread.post(std::move(command)); }

    // Set before the thread starts, read-only afterwards.
    xcb_atom_t desktopAtom = XCB_ATOM_NONE;
    xcb_atom_t stateAtom = XCB_ATOM_NONE;
    QList<xcb_atom_t> panelStates;

    // Commands, run on the thread.

    void activate(xcb_window_t window, std::optional<xcb_timestamp_t> userTime)
    {
        // Recorded before the active window is read, so a panel that is already active is not
        // taken for the window to return to. Going from panel A to panel B likewise keeps the
        // window that was active before A.
        m_presented.insert(window);
        const xcb_window_t before = currentActiveWindow();
        if (!m_presented.contains(before) && before != m_before) {
            m_before = before;
            reportWindowBeforeShow(info(before));
        }
        // Selected before the map state is read: a window mapped in between then either shows as
        // viewable or sends its MapNotify. The other way round, the map could fall in the gap and
        // the activation would wait in vain.
        m_x.selectEvents(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        if (isViewable(window)) {
            // Also drops an activation still waiting for another window, so that its late map
            // cannot take the focus from this one.
            m_pending.reset();
            sendActivation(window, userTime);
        } else {
            // The map is on its way on Qt's connection; the request follows its MapNotify.
            m_pending = Pending{window, userTime, X11Clock::now() + mapTimeout};
        }
    }

    void restoreFocus()
    {
        // `m_before` is kept after use, so a repeated call goes back to the same window.
        if (m_before == XCB_WINDOW_NONE)
            return;
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(attributesOf(m_before));
        if (!attributes)
            return; // gone
        // Without a window manager only a mapped window can take the input focus.
        if (m_windowManager || attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            sendActivation(m_before, std::nullopt);
    }

    void setWatchingPresses(bool watching)
    {
        // Without a usable XInput nothing is selected and no `watchingPressesChanged` follows.
        if (!m_hasXInput)
            return;
        // Changed before the queued events are drained: when watching ends, presses still in the
        // queue are ignored, so no `outsidePress` is posted after the report that watching is off.
        m_watching = watching;
        // The request expects the mask words directly behind the header, hence one struct for
        // both; the 1 in the header is the mask's length in 32-bit words. An empty mask takes the
        // selection back.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                    watching ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0};
        xcb_input_xi_select_events(m_x.get(), m_x.root(), 1, &selection.head);
        // Once the selection is in effect, every later press is reported.
        m_x.roundTrip();
        // The round trip may have read events into xcb's queue, where the socket no longer
        // announces them.
        drainQueued();
        X11PanelWindowSystem *owner = &m_owner;
        // The owner is the context of the queued call, so Qt drops the call if the owner is
        // destroyed first.
        QMetaObject::invokeMethod(
            owner, [owner, watching] { Q_EMIT owner->watchingPressesChanged(watching); }, Qt::QueuedConnection);
    }

private:
    // An activation that waits for its window's MapNotify; a newer one replaces it.
    struct Pending {
        xcb_window_t window;
        std::optional<xcb_timestamp_t> userTime;
        X11Clock::time_point deadline;
    };

    void setUp()
    {
        xcb_connection_t *c = m_x.get();
        // Selected before the first read of the active window further down, so a change after that
        // read still arrives as an event.
        m_x.selectEvents(m_x.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
        if (extension && extension->present) {
            // Raw events reach clients that do not grab the pointer from version 2.1 on.
            XcbReply<xcb_input_xi_query_version_reply_t> version(
                xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
            // Version 2.0 fails this test and 2.1 passes; below it `m_hasXInput` stays false and
            // presses are not watched.
            if (version &&
                (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1))) {
                m_hasXInput = true;
                m_xinputOpcode = extension->major_opcode;
            }
        }
        // Must come before `followActiveWindow`, which returns at once while no window manager is
        // known.
        m_windowManager = m_activator.windowManagerRuns();
        followActiveWindow();
    }

    void run()
    {
        xcb_connection_t *c = m_x.get();
        while (!m_thread.stopRequested()) {
            // Deferred events have already left the socket, so waiting first could leave them
            // lying until something else wakes the thread.
            drainDeferred();
            // The wait lasts 60 seconds at most, or less for a pending activation: one made just
            // now, with its two-second limit, shortens it to about two seconds.
            auto deadline = X11Clock::now() + std::chrono::seconds(60);
            if (m_pending)
                deadline = std::min(deadline, m_pending->deadline);
            bool woken = false;
            if (xcb_generic_event_t *event = m_x.waitForEvent(deadline, m_thread.wakeFd(), &woken)) {
                handle(event);
                drainQueued();
            }
            // Checked after the event is handled, so a MapNotify just read still activates its
            // window; otherwise the activation is given up.
            if (m_pending && X11Clock::now() >= m_pending->deadline)
                m_pending.reset();
            // A posted stop runs here and ends the loop at its next test.
            if (woken)
                m_thread.runPosted();
            // A broken connection ends the thread for good; commands posted later are not run.
            if (xcb_connection_has_error(c))
                break;
        }
    }

    void drainQueued()
    {
        // Takes only what xcb has already read and does not touch the socket, so it cannot block.
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_x.get()))
            handle(event);
    }

    // Events read while waiting for the server's time, handled once that wait is over.
    void drainDeferred()
    {
        while (!m_deferred.empty()) {
            xcb_generic_event_t *event = m_deferred.front();
            // Removed before it is handled, since `handle` frees the event and may, through the
            // activator, append new ones; the loop takes those too.
            m_deferred.pop_front();
            handle(event);
        }
    }

    // Takes the event and frees it.
    void handle(xcb_generic_event_t *event)
    {
        // Owns the event from here, so every return below frees it.
        const XcbReply<xcb_generic_event_t> owned(event);
        // The top bit marks an event sent by another client; without the mask, a sent
        // PropertyNotify would read as 156 instead of 28 and match nothing.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window != m_x.root())
                return;
            if (notify->atom == m_supportingCheckAtom) {
                // A window manager has come or gone, which decides both how windows are activated
                // and where the active window is read from.
                m_windowManager = m_activator.windowManagerRuns();
                followActiveWindow();
            } else if (notify->atom == m_activeWindowAtom) {
                followActiveWindow();
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (m_pending && m_pending->window == notify->window) {
                // Copied first, because the reset destroys the values the activation needs.
                const Pending pending = *m_pending;
                m_pending.reset();
                sendActivation(pending.window, pending.userTime);
            }
        } else if (type == XCB_GE_GENERIC && m_hasXInput) {
            const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
            // Extensions share this one event type, so the opcode and the inner type together tell
            // a raw press from the rest.
            if (generic->extension != m_xinputOpcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
                return;
            const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
            // The ownership test comes last because it costs several round trips to the server.
            if (m_watching && !isWheelButton(press->detail) && !pressedOnOwnWindow())
                reportOutsidePress();
        }
    }

    void sendActivation(xcb_window_t window, std::optional<xcb_timestamp_t> userTime)
    {
        // With a window manager the activation goes through it; without one the input focus is set
        // directly.
        if (m_windowManager)
            m_activator.activate(window, userTime);
        else
            m_activator.focus(window, userTime);
    }

    // The root window's _NET_ACTIVE_WINDOW; without a window manager, the window with the input
    // focus.
    xcb_window_t currentActiveWindow()
    {
        if (m_windowManager)
            return windowProperty(m_x.root(), m_activeWindowAtom);
        xcb_connection_t *c = m_x.get();
        const XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // The root and PointerRoot mean that no particular window has the focus, so neither is
        // offered as one to return to.
        if (!focus || focus->focus == m_x.root() || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
            return XCB_WINDOW_NONE;
        return focus->focus;
    }

    void followActiveWindow()
    {
        if (!m_windowManager)
            return;
        const xcb_window_t active = windowProperty(m_x.root(), m_activeWindowAtom);
        // The optional tells "nothing reported yet" from "no active window": the first read is
        // reported even when it finds none, and repeats of the same window are dropped.
        if (m_reportedActive && active == *m_reportedActive)
            return;
        m_reportedActive = active;
        // Looked up on this thread, since it asks the server; the owner gets a finished copy.
        const PanelWindowInfo window = info(active);
        X11PanelWindowSystem *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, window] {
                owner->m_active = window.window ? std::optional(window) : std::nullopt;
                Q_EMIT owner->activeWindowChanged(window);
            },
            Qt::QueuedConnection);
    }

    void reportWindowBeforeShow(PanelWindowInfo window)
    {
        X11PanelWindowSystem *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, window] {
                // Window 0 clears the owner's record, so it does not keep naming an older window.
                owner->m_before = window.window ? std::optional(window) : std::nullopt;
                Q_EMIT owner->windowBeforeShowChanged();
            },
            Qt::QueuedConnection);
    }

    void reportOutsidePress()
    {
        X11PanelWindowSystem *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner, [owner] { Q_EMIT owner->outsidePress(); }, Qt::QueuedConnection);
    }

    PanelWindowInfo info(xcb_window_t window) { return {window, window ? processOf(window) : 0}; }

    // 0 stands for an unknown process, so callers can test it as false.
    qint64 processOf(xcb_window_t window) { return m_x.readValue32(window, m_pidAtom, XCB_ATOM_CARDINAL).value_or(0); }

    // Whether the top-level window under the pointer (a window manager's frame, searched two levels
    // down for the window that names its process) belongs to this process.
    bool pressedOnOwnWindow()
    {
        xcb_connection_t *c = m_x.get();
        const XcbReply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, m_x.root()), nullptr));
        // A pointer over the bare root has no child there, and the press counts as outside.
        if (!pointer || pointer->child == XCB_WINDOW_NONE)
            return false;
        QList<xcb_window_t> level{pointer->child};
        // Searches breadth first through depths 0 to 2, and the first window with a process id
        // decides either way. For a frame without one whose child names process 4000, depth 0
        // finds nothing and depth 1 answers whether 4000 is this process.
        for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
            QList<xcb_window_t> next;
            for (const xcb_window_t window : std::as_const(level)) {
                if (const qint64 pid = processOf(window))
                    return pid == QCoreApplication::applicationPid();
                const XcbReply<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
                // The window may have vanished since it was listed; its siblings are still
                // searched.
                if (!tree)
                    continue;
                const xcb_window_t *children = xcb_query_tree_children(tree.get());
                next.append(QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get())));
            }
            level = std::move(next);
        }
        return false;
    }

    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t property)
    {
        return m_x.readValue32(window, property, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
    }

    // The caller owns the reply and must free it; it is null when the window no longer exists.
    xcb_get_window_attributes_reply_t *attributesOf(xcb_window_t window)
    {
        xcb_connection_t *c = m_x.get();
        return xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    }

    bool isViewable(xcb_window_t window)
    {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(attributesOf(window));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    X11PanelWindowSystem &m_owner;
    X11Connection m_x;
    bool m_valid = false;
    X11ListenerThread m_thread;

    // Owns its events until `drainDeferred` passes them to `handle`.
    std::deque<xcb_generic_event_t *> m_deferred;
    // Declared after the connection it refers to and the queue its callback fills, so both exist
    // when it is built.
    X11WindowActivator m_activator{m_x, [this](xcb_generic_event_t *event) { m_deferred.push_back(event); }};
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_supportingCheckAtom = XCB_ATOM_NONE;
    bool m_windowManager = false;
    bool m_hasXInput = false;
    uint8_t m_xinputOpcode = 0;
    bool m_watching = false;
    std::optional<xcb_window_t> m_reportedActive;
    QSet<xcb_window_t> m_presented; // windows activated through the layer
    // The thread's own copy of the window to return to; the owner's `m_before` is set separately
    // by a queued call.
    xcb_window_t m_before = XCB_WINDOW_NONE;
    std::optional<Pending> m_pending;
};

// The thread may be running before this constructor returns, but its reports are queued and wait
// for the owner's event loop.
X11PanelWindowSystem::X11PanelWindowSystem(QObject *parent)
    : PanelWindowSystem(parent), m_listener(std::make_unique<Listener>(*this))
{}

X11PanelWindowSystem::~X11PanelWindowSystem()
{
    // The thread goes first: nothing it posted may reach a half-destroyed object.
    m_listener.reset();
    for (const QPointer<QWindow> &window : std::as_const(m_panels)) {
        if (window)
            window->removeEventFilter(this);
    }
}

bool X11PanelWindowSystem::isValid() const
{
    return m_listener->valid();
}

void X11PanelWindowSystem::preparePanel(QWindow *window)
{
    // A second call for the same window is ignored, so the filter is installed once. The
    // properties are written at the next show, so a panel should be prepared before it is first
    // shown.
    if (!window || m_panels.contains(window))
        return;
    m_panels.append(window);
    window->installEventFilter(this);
}

bool X11PanelWindowSystem::eventFilter(QObject *watched, QEvent *event)
{
    // A window's show event comes before Qt maps it.
    if (event->type() == QEvent::Show && watched->isWindowType())
        writePanelProperties(static_cast<QWindow *>(watched));
    // The event is only observed and goes on to the window.
    return false;
}

void X11PanelWindowSystem::writePanelProperties(QWindow *window)
{
    // `winId()` would create a native window where none exists, so a window without a handle is
    // skipped.
    if (!m_listener->valid() || !window->handle())
        return;
    // Null when Qt does not run on X11, in which case there is no connection to write to.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    // On Qt's own connection: ordered before Qt's map (and before Qt reads _NET_WM_STATE to add its
    // own states to ours).
    xcb_connection_t *c = x11->connection();
    const auto id = xcb_window_t(window->winId());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, m_listener->desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    const QList<xcb_atom_t> &states = m_listener->panelStates;
    // Replaces the whole list at each show, because window managers remove _NET_WM_STATE when a
    // window is withdrawn.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, m_listener->stateAtom, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.constData());
}

void X11PanelWindowSystem::activate(QWindow *window, std::optional<std::uint32_t> userTime)
{
    if (!window || !m_listener->valid())
        return;
    // Read here because a QWindow belongs to the GUI thread; only the id crosses over.
    const auto id = xcb_window_t(window->winId());
    // The raw pointer holds because the listener joins its thread before it goes, so no command
    // runs after it.
    m_listener->post([listener = m_listener.get(), id, userTime] {
        listener->activate(id, userTime ? std::optional<xcb_timestamp_t>(*userTime) : std::nullopt);
    });
}

void X11PanelWindowSystem::restoreFocus()
{
    if (m_listener->valid())
        m_listener->post([listener = m_listener.get()] { listener->restoreFocus(); });
}

void X11PanelWindowSystem::setWatchingPresses(bool watching)
{
    if (m_listener->valid())
        m_listener->post([listener = m_listener.get(), watching] { listener->setWatchingPresses(watching); });
}

} // namespace lumetra
