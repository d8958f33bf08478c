#pragma once
// A plain window of "another program" on the test's X server: made on a connection of its own,
// naming no process, mapped at (left, 500) with 300 × 300 pixels. The window manager activates it
// like any other client. GUI thread of the test only.
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TypingTarget.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <xcb/xcb.h>

namespace lumetra::test {

// Runs a desktop tool (xdotool, xprop) for at most 10 s; its standard output, or "failed" (with its
// error output logged) when it did not finish or exited with an error.
inline QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return QStringLiteral("failed");
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Waits until the window manager has handled every event sent before the call: it asks for the
// frame extents of a window of its own and waits for the answer, which the window manager gives in
// turn. Each change of the keyboard mapping (typing remaps keycodes) costs the window manager of the
// test desktop tens of milliseconds, so after a text with many characters the layout lacks it may
// be busy for many seconds; a test that then needs a new window mapped or activated waits here
// first. False when no answer came within the time. A connection of its own.
inline bool waitForWindowManager(int timeoutMs = 120000)
{
    X11Connection x;
    xcb_connection_t *c = x.get();
    if (!c || xcb_connection_has_error(c))
        return false;
    const xcb_atom_t request = x.atom(QByteArrayLiteral("_NET_REQUEST_FRAME_EXTENTS"));
    const xcb_atom_t extents = x.atom(QByteArrayLiteral("_NET_FRAME_EXTENTS"));
    const xcb_window_t probe = xcb_generate_id(c);
    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, x.root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    xcb_send_event(c, false, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
    bool answered = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!answered && !deadline.hasExpired() && !xcb_connection_has_error(c)) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            QThread::msleep(5);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            answered = notify->window == probe && notify->atom == extents;
        }
        free(event);
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return answered;
}

// Asks the window manager, once it has caught up, until `window` is the active one (a request for
// a window still being mapped is not answered). False when it did not become active in 10 s.
inline bool activateWindow(X11TypingTarget &windows, std::uint32_t window)
{
    if (!waitForWindowManager())
        return false;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const std::optional<RunningApp> now = windows.current();
        if (now && now->window == window)
            return true;
        windows.activate(RunningApp{window, 0, QString()});
        QTest::qWait(50);
    }
    return false;
}

inline bool activateWindow(std::uint32_t window)
{
    X11TypingTarget windows;
    return activateWindow(windows, window);
}

class X11HelperWindow {
public:
    X11HelperWindow(X11Connection &x, int16_t left) : m_x(x)
    {
        xcb_connection_t *c = x.get();
        const xcb_setup_t *setup = xcb_get_setup(c);
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        id = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, x.root(), left, 500, 300, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const QByteArray name = QByteArrayLiteral("panel test helper");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(name.size()),
                            name.constData());
        xcb_map_window(c, id);
        xcb_flush(c);
    }
    ~X11HelperWindow()
    {
        xcb_destroy_window(m_x.get(), id);
        xcb_flush(m_x.get());
    }
    X11HelperWindow(const X11HelperWindow &) = delete;
    X11HelperWindow &operator=(const X11HelperWindow &) = delete;

    xcb_window_t id = XCB_WINDOW_NONE;

private:
    X11Connection &m_x;
};

} // namespace lumetra::test
