/*
 * Wraps one xcb connection in helpers that send requests and, where an answer is needed, block for
 * it. The constructor stores the connection only once its default screen is found, and the request
 * helpers use it unchecked, so callers test isValid() first. Atom lookups in both directions fill
 * the same two caches, while readValue32 and activeWindow build on readProperty. Waiting for any
 * reply can pull events into xcb's queue, from where waitForEvent hands them out.
 */
#include "platform/x11/X11Connection.h"

#include <cstring>
#include <poll.h>

namespace lumetra {

namespace {
// Properties are read in pieces of this many 32-bit units, well below the server's request limit.
constexpr uint32_t chunkUnits = 256 * 1024;
} // namespace

X11Connection::X11Connection()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // A failed xcb_connect still returns an object carrying the error, and that object has to be
    // released with xcb_disconnect too.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The iterator starts at screen 0, so screen 1 of two takes one step and leaves rem at 1; a
    // number past the last screen ends with rem at 0.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = it.data->root;
    m_screenNumber = screenNumber;
}

X11Connection::~X11Connection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_atom_t X11Connection::atom(const QByteArray &name)
{
    return atoms({name}).value(0, XCB_ATOM_NONE);
}

QList<xcb_atom_t> X11Connection::atoms(const QList<QByteArray> &names)
{
    // Slots keep the order of the names; one whose request fails stays XCB_ATOM_NONE and is not
    // cached, so the next call asks again.
    QList<xcb_atom_t> result(names.size(), XCB_ATOM_NONE);
    QList<std::pair<qsizetype, xcb_intern_atom_cookie_t>> pending;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto found = m_atoms.constFind(names[i]);
        if (found != m_atoms.constEnd())
            result[i] = *found;
        else
            pending.append({i, xcb_intern_atom(m_connection, 0, uint16_t(names[i].size()), names[i].constData())});
    }
    // All requests went out before the first reply is awaited, so five unknown names cost one wait
    // instead of five.
    for (const auto &[index, cookie] : pending) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
        if (!reply)
            continue;
        result[index] = reply->atom;
        m_atoms.insert(names[index], reply->atom);
        m_names.insert(reply->atom, names[index]);
    }
    return result;
}

QByteArray X11Connection::atomName(xcb_atom_t atom)
{
    return atomNames({atom}).value(0);
}

QList<QByteArray> X11Connection::atomNames(const QList<xcb_atom_t> &atoms)
{
    QList<QByteArray> result(atoms.size());
    QList<std::pair<qsizetype, xcb_get_atom_name_cookie_t>> pending;
    for (qsizetype i = 0; i < atoms.size(); ++i) {
        const auto found = m_names.constFind(atoms[i]);
        // XCB_ATOM_NONE names no atom, so it is not sent and its slot stays empty.
        if (found != m_names.constEnd())
            result[i] = *found;
        else if (atoms[i] != XCB_ATOM_NONE)
            pending.append({i, xcb_get_atom_name(m_connection, atoms[i])});
    }
    for (const auto &[index, cookie] : pending) {
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
        if (!reply)
            continue;
        QByteArray name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        result[index] = name;
        // Atom names are never freed by the server, so the cache stays right for the connection.
        m_names.insert(atoms[index], name);
        m_atoms.insert(name, atoms[index]);
    }
    return result;
}

xcb_window_t X11Connection::createWindow(uint32_t eventMask)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    const uint32_t values[] = {eventMask};
    // An input-only window must have depth 0 and border width 0, or the server rejects it. The id
    // is generated on the client, so it can be returned without waiting for an answer.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_flush(m_connection);
    return window;
}

void X11Connection::destroyWindow(xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE)
        return;
    xcb_destroy_window(m_connection, window);
    xcb_flush(m_connection);
}

void X11Connection::selectEvents(xcb_window_t window, uint32_t eventMask)
{
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &eventMask);
}

std::optional<X11Property> X11Connection::readProperty(xcb_window_t window, xcb_atom_t property, bool remove,
                                                       qint64 cap)
{
    X11Property result;
    uint32_t offset = 0;
    for (;;) {
        auto cookie =
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, chunkUnits);
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply)
            return std::nullopt;
        // A missing property is still a successful read: type XCB_ATOM_NONE, format 0 and no data.
        // Only a failed request gives nullopt.
        if (offset == 0) {
            result.type = reply->type;
            result.format = reply->format;
        }
        const int length = xcb_get_property_value_length(reply.get());
        // The full size is known from the first piece: for 2,500,000 bytes, 0 + 1,048,576 +
        // 1,451,424 remaining. A value over the cap is therefore dropped before anything is
        // appended.
        const qint64 total = qint64(offset) * 4 + length + reply->bytes_after;
        if (total > cap) {
            result.overCap = true;
            result.data.clear();
            break;
        }
        result.data.append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
        // An empty piece would leave the offset where it is and repeat the same request forever.
        if (reply->bytes_after == 0 || length == 0)
            break;
        // Every piece but the last holds whole 32-bit units.
        offset += uint32_t(length / 4);
    }
    // Deletion waits until the last piece is read and also happens for a value over the cap, but
    // not after a failed read.
    if (remove) {
        xcb_delete_property(m_connection, window, property);
        xcb_flush(m_connection);
    }
    return result;
}

std::optional<uint32_t> X11Connection::readValue32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // With a cap of 4 bytes, a property of two values (8 bytes) comes back empty and fails the
    // size check.
    const std::optional<X11Property> value = readProperty(window, property, false, 4);
    if (!value || value->type != type || value->format != 32 || value->data.size() != 4)
        return std::nullopt;
    uint32_t result;
    std::memcpy(&result, value->data.constData(), sizeof result);
    return result;
}

xcb_window_t X11Connection::activeWindow()
{
    // The cap leaves room for 16 values; a longer list reads as empty and gives no window.
    const std::optional<X11Property> property = readProperty(root(), atom("_NET_ACTIVE_WINDOW"), false, 64);
    if (!property || property->format != 32 || property->data.size() < 4)
        return XCB_WINDOW_NONE;
    xcb_window_t window;
    std::memcpy(&window, property->data.constData(), sizeof window);
    return window;
}

xcb_window_t X11Connection::selectionOwner(xcb_atom_t selection)
{
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

void X11Connection::roundTrip()
{
    // The focus itself is unused; the request merely has a reply, which the server sends after the
    // earlier events.
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

xcb_generic_event_t *X11Connection::waitForEvent(X11Clock::time_point deadline, int extraFd, bool *extraReady)
{
    if (extraReady)
        *extraReady = false;
    for (;;) {
        // Asking xcb before poll() matters: events already read into its queue no longer make the
        // socket readable, so poll() could sleep past them.
        if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            return event;
        if (xcb_connection_has_error(m_connection))
            return nullptr;
        const auto now = x11Now();
        if (now >= deadline)
            return nullptr;
        // The cast rounds down, so 0.4 ms left would become 0 and spin; adding 1 makes it a 1 ms
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {extraFd, POLLIN, 0}};
        const int ready = poll(fds, extraFd >= 0 ? 2 : 1, int(std::min<long long>(left, 60000)));
        // The descriptor is only reported, not read, so the caller has to drain it. An X event
        // arriving at the same moment stays for the next call.
        if (ready > 0 && extraFd >= 0 && (fds[1].revents & POLLIN) && extraReady) {
            *extraReady = true;
            return nullptr;
        }
    }
}

} // namespace lumetra
