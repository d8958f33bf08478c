#pragma once
// One xcb connection with the helpers the clipboard layer needs: atoms, whole properties read in
// bounded chunks, and waiting for an event until a deadline. Not thread-safe beyond what xcb itself
// guarantees: each connection belongs to one thread of the layer.
#include "platform/support/Clock.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <chrono>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace lumetra {

// Deadlines of the X11 waits are on the continuous clock, read through the system clock.
using X11Clock = ContinuousClock;
inline X11Clock::time_point x11Now()
{
    return Clock::system()->now();
}

struct XcbFree {
    void operator()(void *p) const noexcept { free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

// A property read whole: its type, format and bytes. `overCap` tells that the value was longer
// than the cap given to the read; `data` is then empty.
struct X11Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    QByteArray data;
    bool overCap = false;
};

class X11Connection {
public:
    // Opens the display named by $DISPLAY; `isValid()` is false when that fails.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    bool isValid() const { return m_connection != nullptr; }
    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // The number of the display's default screen (the one `root` belongs to).
    int screenNumber() const { return m_screenNumber; }

    xcb_atom_t atom(const QByteArray &name);
    // Interns several names in one round trip.
    QList<xcb_atom_t> atoms(const QList<QByteArray> &names);
    QByteArray atomName(xcb_atom_t atom);
    QList<QByteArray> atomNames(const QList<xcb_atom_t> &atoms);

    // An unmapped input-only window of ours with the given event mask.
    xcb_window_t createWindow(uint32_t eventMask);
    void destroyWindow(xcb_window_t window);
    // Sets which events of `window` this connection is sent, in place of what it selected before.
    // Not flushed.
    void selectEvents(xcb_window_t window, uint32_t eventMask);

    // Reads a property whole, in chunks, optionally deleting it afterwards.
    std::optional<X11Property> readProperty(xcb_window_t window, xcb_atom_t property, bool remove, qint64 cap);
    // A property that holds exactly one 32-bit value of `type` (a WINDOW, a CARDINAL); none when it
    // is missing or holds anything else.
    std::optional<uint32_t> readValue32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    xcb_window_t selectionOwner(xcb_atom_t selection);
    // The window the window manager names active (the root's _NET_ACTIVE_WINDOW, read as leniently
    // as window managers write it: the first 32-bit value, whatever the type); none without one.
    xcb_window_t activeWindow();
    // One round trip: every event the server sent before it is queued afterwards.
    void roundTrip();

    // The next event, waiting at most until the deadline; null on timeout or a broken connection.
    // The caller frees it.
    xcb_generic_event_t *waitForEvent(X11Clock::time_point deadline, int extraFd = -1, bool *extraReady = nullptr);

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    int m_screenNumber = 0;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QByteArray> m_names;
};

} // namespace lumetra
