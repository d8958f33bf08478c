#pragma once
// A plain window of "another program" on the test's X server: made on a connection of its own,
// naming no process, mapped at (left, 500) with 300 × 300 pixels. The window manager activates it
// like any other client. GUI thread of the test only.
#include "platform/x11/X11Connection.h"

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>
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
