#pragma once
// Owns the CLIPBOARD selection for our own writes on an xcb connection and thread of its own: the
// whole content is built before ownership is taken, then TARGETS, TIMESTAMP and every target are
// served (large ones through INCR) until another owner takes over. Public calls are thread-safe
// and never wait for the X server.
#include "platform/x11/X11ClipboardTypes.h"

#include <QFuture>
#include <memory>
#include <xcb/xcb.h>

namespace lumetra {

class X11ClipboardWatcher;

class X11ClipboardWriter {
public:
    // With a watcher, each write ends with the own-write handshake and reports its baseline.
    explicit X11ClipboardWriter(X11ClipboardWatcher *watcher = nullptr);
    ~X11ClipboardWriter();
    X11ClipboardWriter(const X11ClipboardWriter &) = delete;
    X11ClipboardWriter &operator=(const X11ClipboardWriter &) = delete;

    // Whether the writer can still take the clipboard: false once its X connection broke, after
    // which every write fails with writeFailed.
    bool isValid() const;
    xcb_window_t window() const;

    // Puts the items on the clipboard with the markers asked for (the concealed marker also adds
    // KDE's password-manager hint). The future gives the change count of our own write (the
    // baseline; 0 without a watcher) or fails with X11WriteError; on failure the clipboard is as
    // it was.
    QFuture<quint64> write(const QList<X11Item> &items, X11Markers markers = {});

    // Whether our content is still the clipboard's.
    bool ownsClipboard() const;

private:
    class Owner;
    std::unique_ptr<Owner> m_owner;
};

} // namespace lumetra
