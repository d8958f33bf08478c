#pragma once
// Other owners of the CLIPBOARD for the x11 tests: a child process of the test binary that owns it
// through our writer, and xclip. Both run as processes of their own, so the recorder sees foreign
// owners. Call from the GUI thread of the test.
#include "platform/x11/X11ClipboardTypes.h"
#include "platform/x11/X11Connection.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <memory>

namespace lumetra::test {

// The body of an owner child: takes the clipboard with `items` and `markers` through our writer,
// prints "ready" once it owns it, and serves it until another owner takes over. Returns 0.
int ownClipboard(const QList<X11Item> &items, X11Markers markers = {});

// The body of an owner child that takes the clipboard with a window of its own, prints "ready", and
// then answers nothing, or (with `endlessIncr`) answers one type with an INCR transfer that never
// ends. Returns 0 once another owner takes over.
int ownClipboardUnresponsive(bool endlessIncr);

// Starts the test binary itself with `arguments` (its main dispatches them to ownClipboard) and
// waits until it says "ready"; null when it did not within 10 s.
std::unique_ptr<QProcess> startOwnerProcess(const QStringList &arguments);

// Starts `xclip -selection clipboard -quiet -t target -i` with `data` on its input (without a
// target, xclip offers its text targets); it owns the clipboard until another owner takes over.
// Does not wait for the ownership.
std::unique_ptr<QProcess> startXclip(const QByteArray &target, const QByteArray &data);

// Kills and reaps an owner process.
void stopProcess(std::unique_ptr<QProcess> &process);

// What another client reads: the bytes the clipboard's owner offers for `target`, through
// `xclip -selection clipboard -o -t target` (empty when it offers none within 20 s).
QByteArray xclipOut(const QByteArray &target);
// The same within `timeout`, the caller's event loop running meanwhile (so that an owner served
// from this process answers): empty when nothing arrived in time, for callers that retry.
QByteArray xclipOut(const QByteArray &target, std::chrono::milliseconds timeout);
// The owner's TARGETS list as xclip prints it, one target a line.
QByteArrayList offeredTargets();

// Another program's copy, served from this process on a connection of its own while the test's
// event loop runs (a timer answers the requests): the CLIPBOARD with the given targets and their
// bytes (TARGETS and TIMESTAMP besides). Small values only.
class ServedClipboard {
public:
    explicit ServedClipboard(QMap<QByteArray, QByteArray> targets);
    ~ServedClipboard();
    ServedClipboard(const ServedClipboard &) = delete;
    ServedClipboard &operator=(const ServedClipboard &) = delete;

    // Whether the clipboard was taken.
    bool isValid() const { return m_owned; }

private:
    void serve();

    X11Connection m_connection;
    QMap<QByteArray, QByteArray> m_targets;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    bool m_owned = false;
    std::unique_ptr<QObject> m_timer;
};

} // namespace lumetra::test
