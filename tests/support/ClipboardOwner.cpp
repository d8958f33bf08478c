/*
 * Takes the X11 CLIPBOARD in four ways and reads it back through xclip. The two owner bodies block
 * their process: they print "ready", which startOwnerProcess waits for in the parent, and then
 * loop until the clipboard is lost. ServedClipboard answers from a timer in the calling process
 * instead, so its readers must keep the event loop turning. Both hand-written owners answer a
 * request in the same order: the property on the requestor's window first, then the
 * SelectionNotify, then a flush.
 */
#include "support/ClipboardOwner.h"

#include "platform/x11/X11ClipboardWriter.h"
#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace lumetra::test {

int ownClipboard(const QList<X11Item> &items, X11Markers markers)
{
    X11ClipboardWriter writer;
    // Waits for the write to finish before "ready" goes out, since the parent reads the clipboard
    // as soon as it sees that line.
    writer.write(items, markers).waitForFinished();
    std::printf("ready\n");
    // Standard output is a pipe here and so fully buffered. Without the flush the line would stay
    // in this process and the parent would give up after its 10 s.
    std::fflush(stdout);
    // The loop only watches for the loss of ownership, so the process ends up to about 50 ms after
    // another owner takes over. The writer must stay in scope until then.
    while (writer.ownsClipboard())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

// Owns the clipboard and answers nothing, or answers one type with an INCR transfer that never
// ends.
int ownClipboardUnresponsive(bool endlessIncr)
{
    X11Connection connection;
    const xcb_atom_t clipboard = connection.atom("CLIPBOARD");
    const xcb_atom_t targets = connection.atom("TARGETS");
    const xcb_atom_t endless = connection.atom("application/x-endless");
    const xcb_atom_t incr = connection.atom("INCR");
    const xcb_window_t window = connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_set_selection_owner(connection.get(), window, clipboard, XCB_CURRENT_TIME);
    // Makes the server handle the ownership request before "ready" is printed; otherwise the
    // parent could still meet the previous owner.
    connection.roundTrip();
    std::printf("ready\n");
    std::fflush(stdout);
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    const QByteArray piece(64 * 1024, 'x');
    for (;;) {
        // The deadline is set anew on each turn, so the child lives on while events arrive and
        // ends by itself after 60 s of silence.
        std::unique_ptr<xcb_generic_event_t, XcbFree> event(
            connection.waitForEvent(x11Now() + std::chrono::seconds(60)));
        if (!event)
            return 0;
        // The top bit marks events sent by another client. Masking it makes 158 (128 + 30) count
        // as 30, a selection request.
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR)
            return 0;
        // Comes after the SelectionClear check, so even the silent owner notices that it was
        // replaced and exits.
        if (!endlessIncr)
            continue;
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event.get());
            if (request->target == targets) {
                const xcb_atom_t list[] = {targets, endless};
                xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    XCB_ATOM_ATOM, 32, 2, list);
            } else {
                // The reader asks for the next piece by deleting the property on its own window.
                // Those deletions must be selected before the INCR property is written, or the
                // first one could be missed and the transfer would stall. Event masks are kept per
                // client, so the reader's own mask is untouched.
                const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(connection.get(), request->requestor, XCB_CW_EVENT_MASK, mask);
                // INCR announces a lower bound of the size, here 1048576 bytes. Sixteen pieces of
                // 65536 bytes reach it, and the pieces go on after that.
                const uint32_t size = 1 << 20;
                xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    incr, 32, 1, &size);
                // Only the latest transfer is followed; a new request takes the place of the one
                // before.
                requestor = request->requestor;
                property = request->property;
            }
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = request->property;
            xcb_send_event(connection.get(), 0, request->requestor, 0, reinterpret_cast<const char *>(&notify));
            xcb_flush(connection.get());
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
            // Our own writes raise property events as well, with the new-value state. Answering
            // only deletions sends one piece for each piece the reader has taken. An empty piece
            // would end the transfer, and this one never is.
            if (notify->window == requestor && notify->atom == property && notify->state == XCB_PROPERTY_DELETE) {
                xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, requestor, property, endless, 8,
                                    uint32_t(piece.size()), piece.constData());
                xcb_flush(connection.get());
            }
        }
    }
}

std::unique_ptr<QProcess> startOwnerProcess(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(QCoreApplication::applicationFilePath(), arguments);
    // The first output of any kind counts as "ready"; its text is not compared. On a timeout or an
    // early exit the child is killed before null is returned.
    if (!process->waitForReadyRead(10000)) {
        stopProcess(process);
        return nullptr;
    }
    return process;
}

std::unique_ptr<QProcess> startXclip(const QByteArray &target, const QByteArray &data)
{
    // With -quiet xclip stays in the foreground, so the returned process is the owner itself and
    // stopProcess can end it.
    QStringList arguments = {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")};
    if (!target.isEmpty())
        arguments << QStringLiteral("-t") << QString::fromLatin1(target);
    arguments << QStringLiteral("-i");
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("xclip"), arguments);
    process->write(data);
    // xclip reads its input to the end before it takes the clipboard, so it needs this end of
    // file. The channel closes only after the data has been written.
    process->closeWriteChannel();
    return process;
}

void stopProcess(std::unique_ptr<QProcess> &process)
{
    // A null pointer or a process that already ended is accepted, and the pointer is null
    // afterwards in either case.
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    process.reset();
}

QByteArray xclipOut(const QByteArray &target)
{
    QProcess process;
    process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                            QStringLiteral("-o"), QStringLiteral("-t"), QString::fromLatin1(target)});
    // Blocks without running the event loop, so a ServedClipboard in this thread cannot answer
    // meanwhile. The overload with a timeout is for that case.
    process.waitForFinished(20000);
    return process.readAllStandardOutput();
}

QByteArray xclipOut(const QByteArray &target, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                            QStringLiteral("-o"), QStringLiteral("-t"), QString::fromLatin1(target)});
    if (QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, int(timeout.count())) &&
        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return process.readAllStandardOutput();
    // Also reached when xclip ended with an error. Partial output is dropped, so the caller gets
    // either a complete answer or nothing.
    process.kill();
    process.waitForFinished();
    return {};
}

QByteArrayList offeredTargets()
{
    QByteArrayList targets = xclipOut("TARGETS").split('\n');
    // Splitting "TARGETS\nUTF8_STRING\n" gives three parts, the last one empty. No output at all
    // gives a single empty part, which becomes an empty list here.
    targets.removeAll(QByteArray());
    return targets;
}

ServedClipboard::ServedClipboard(QMap<QByteArray, QByteArray> targets) : m_targets(std::move(targets))
{
    // Without a connection there is no window and no timer, and isValid stays false.
    if (!m_connection.isValid())
        return;
    xcb_connection_t *c = m_connection.get();
    m_window = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    const xcb_atom_t clipboard = m_connection.atom("CLIPBOARD");
    xcb_set_selection_owner(c, m_window, clipboard, XCB_CURRENT_TIME);
    m_connection.roundTrip();
    // Setting the owner has no reply that tells whether it worked, so the server is asked who owns
    // the clipboard now.
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    m_owned = owner && owner->owner == m_window;
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [this] { serve(); });
    timer->start(5);
    m_timer.reset(timer);
}

ServedClipboard::~ServedClipboard()
{
    // The timer goes first so that serve cannot run on a destroyed window. Destroying the window
    // also gives up the clipboard.
    m_timer.reset();
    if (m_window != XCB_WINDOW_NONE) {
        xcb_destroy_window(m_connection.get(), m_window);
        xcb_flush(m_connection.get());
    }
}

void ServedClipboard::serve()
{
    xcb_connection_t *c = m_connection.get();
    if (!c || xcb_connection_has_error(c))
        return;
    // Takes every event already queued and never waits for more, so a tick returns to the event
    // loop quickly.
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        const std::unique_ptr<xcb_generic_event_t, XcbFree> owned(event);
        if ((event->response_type & 0x7f) == XCB_SELECTION_CLEAR) {
            m_owned = false;
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            continue;
        const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
        const QByteArray name = m_connection.atomName(request->target);
        // Older clients may name no property; by convention the target's atom then serves as the
        // property.
        xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
        if (name == "TARGETS") {
            QList<xcb_atom_t> atoms = {m_connection.atom("TARGETS"), m_connection.atom("TIMESTAMP")};
            for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it)
                atoms.append(m_connection.atom(it.key()));
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(atoms.size()), atoms.constData());
        } else if (name == "TIMESTAMP") {
            const uint32_t time = 0;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
        } else if (m_targets.contains(name)) {
            const QByteArray &bytes = m_targets[name];
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                                uint32_t(bytes.size()), bytes.constData());
        } else {
            // A notify without a property is the refusal. It is still sent, so the reader need not
            // wait for its timeout.
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(c, 0, request->requestor, 0, reinterpret_cast<const char *>(&notify));
        xcb_flush(c);
    }
}

} // namespace lumetra::test
