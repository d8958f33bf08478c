#pragma once
// Watches the CLIPBOARD selection (never PRIMARY) on a listening xcb connection and thread of its
// own, and keeps the change counter: +1 per XFixes selection-notify, or, when polling, per change
// of the owner window or its TIMESTAMP. Changes made by our own windows are counted but not
// signalled. Public calls are thread-safe; `changed` is emitted from the listening thread.
#include <QObject>
#include <QSet>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <xcb/xcb.h>

namespace lumetra {

class X11ClipboardWatcher : public QObject {
    Q_OBJECT
public:
    struct Change {
        quint64 count = 0;
        xcb_window_t owner = XCB_WINDOW_NONE;        // the owner that made the change
        xcb_window_t activeWindow = XCB_WINDOW_NONE; // the window active when it was seen
        bool own = false;                            // the owner is one of our own windows
    };

    // Starts the listening thread; it uses XFixes when the server has it, polling otherwise.
    explicit X11ClipboardWatcher(QObject *parent = nullptr);
    ~X11ClipboardWatcher() override;

    bool isValid() const { return m_valid; }
    // Whether the listening connection is up: false when it never opened and once the X server
    // went away (the watcher does not reconnect).
    bool isConnected() const { return m_connected.load(); }
    // Whether the X server offers XFixes selection events (checked on a short-lived connection).
    static bool xfixesAvailable();
    bool usesXFixes() const { return m_usesXFixes.load(); }

    // Chooses polling (compatibility capture, or XFixes missing) with its interval, or XFixes
    // events. Switching keeps the counter and loses no change: events already sent are counted
    // before polling takes over, and a change since the last poll is counted when events take over.
    void setPolling(bool polling, std::chrono::milliseconds interval = std::chrono::milliseconds(500));

    quint64 changeCount() const { return m_count.load(); }
    Change lastChange() const;

    // Windows whose ownership is our own write: counted, never signalled.
    void addOwnWindow(xcb_window_t window);
    void removeOwnWindow(xcb_window_t window);

    // The own-write handshake, called after one of our windows took ownership: one round trip on
    // the listening connection, so the event of our write is counted, then the count at that event
    // (the baseline). Blocks the calling thread for that round trip (at most `timeout`); never call
    // it from the GUI thread.
    quint64 settleOwnWrite(xcb_window_t ownWindow, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

Q_SIGNALS:
    // The clipboard changed (another owner); `count` is the counter after the change.
    void changed(quint64 count);
    // The connection to the X server broke (the server went away); emitted once, from the
    // listening thread, which then ends. No `changed` follows.
    void disconnected();

private:
    class Listener;
    std::unique_ptr<Listener> m_listener;
    bool m_valid = false;
    std::atomic<bool> m_usesXFixes{false};
    std::atomic<bool> m_connected{false};
    std::atomic<quint64> m_count{0};
    mutable std::mutex m_mutex; // guards the fields below
    Change m_last;
    QSet<xcb_window_t> m_ownWindows;
    QHash<xcb_window_t, quint64> m_ownCounts;

    friend class Listener;
};

} // namespace lumetra
