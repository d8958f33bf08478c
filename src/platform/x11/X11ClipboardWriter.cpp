/*
 * Owns the CLIPBOARD selection and serves its content to other clients from a thread with its own
 * xcb connection. A write turns the items into targets on the calling thread, queues a command for
 * the owner thread and returns a future, which that command completes with the watcher's baseline
 * count or a writeFailed error. The owner thread alternates between X events and queued commands,
 * so the served content and running transfers need no lock; the queue has a mutex and the
 * ownership flag is atomic. A watcher, when given, is used until the destructor has run and must
 * outlive the writer.
 */
#include "platform/x11/X11ClipboardWriter.h"

#include "platform/x11/X11ClipboardFormats.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "platform/x11/X11Connection.h"

#include <QPromise>
#include <atomic>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace lumetra {

namespace {
// Targets above this size go out in INCR pieces of this size.
constexpr qsizetype incrPieceBytes = 256 * 1024;
// A requestor that stops taking pieces for this long is dropped.
constexpr auto transferTimeout = std::chrono::seconds(10);
// When no timestamp arrives within this time the write fails before the selection is touched.
constexpr auto serverTimestampTimeout = std::chrono::seconds(2);
} // namespace

class X11ClipboardWriter::Owner {
public:
    explicit Owner(X11ClipboardWatcher *watcher) : m_watcher(watcher)
    {
        // Non-blocking, because the last runCommands() in run() reads it even when no wake is
        // pending.
        m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!m_connection.isValid() || m_wakeFd < 0)
            return;
        m_clipboard = m_connection.atom("CLIPBOARD");
        m_targetsAtom = m_connection.atom("TARGETS");
        m_timestampAtom = m_connection.atom("TIMESTAMP");
        m_incr = m_connection.atom("INCR");
        m_stampProperty = m_connection.atom("LUMETRA_TIMESTAMP");
        // The property mask is what delivers the PropertyNotify that serverTime() waits for.
        m_window = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
        // The largest property one request may carry bounds the piece size.
        m_pieceBytes = std::min<qsizetype>(incrPieceBytes,
                                           qsizetype(xcb_get_maximum_request_length(m_connection.get())) * 4 - 1024);
        // Registered before any write can run, so the watcher already counts the first ownership
        // change as our own and does not signal it.
        if (m_watcher)
            m_watcher->addOwnWindow(m_window);
        m_valid = true;
        // Started last: the thread reads the atoms, window and piece size set above without a
        // lock. An early return leaves no thread to join.
        m_thread = std::thread([this] { run(); });
    }

    ~Owner()
    {
        if (m_thread.joinable()) {
            // The stop request queues behind earlier writes, so those are carried out before the
            // thread ends.
            post([this] { m_stop = true; }); // refused when the thread has already ended
            m_thread.join();
        }
        // Only after the join, since a queued write may still settle against this window in the
        // watcher.
        if (m_watcher && m_valid)
            m_watcher->removeOwnWindow(m_window);
        if (m_wakeFd >= 0)
            close(m_wakeFd);
    }

    bool valid() const { return m_valid; }
    bool accepting()
    {
        std::lock_guard lock(m_commandMutex);
        return m_accepting;
    }
    xcb_window_t window() const { return m_window; }
    bool owns() const { return m_owning.load(); }

    // False when the owner thread has ended (the X connection broke): nothing would run the command.
    bool post(std::function<void()> command)
    {
        {
            // The check and the push share one lock with the end of run(): a command is either
            // queued before the final drain or refused, never left behind.
            std::lock_guard lock(m_commandMutex);
            if (!m_accepting)
                return false;
            m_commands.push_back(std::move(command));
        }
        const uint64_t one = 1;
        // The eventfd adds up its writes, so several posts may cause a single wake; runCommands()
        // therefore takes the whole queue.
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
        return true;
    }

    // Runs on the owner thread as a posted command. The timestamp and atoms are obtained first and
    // the stored content is replaced only once ownership is confirmed, so the failure returns
    // leave the previous content in place.
    void take(QList<X11ClipboardFormats::ServedTarget> targets, std::shared_ptr<QPromise<quint64>> promise)
    {
        const auto fail = [&] {
            promise->setException(std::make_exception_ptr(X11WriteError(X11WriteError::Code::writeFailed)));
            promise->finish();
        };
        if (xcb_connection_has_error(m_connection.get()))
            return fail();
        const std::optional<xcb_timestamp_t> time = serverTime();
        if (!time)
            return fail();
        QList<Served> served;
        // Names and types are interleaved for a single lookup: target i has its name at 2i and its
        // type at 2i + 1, so target 1 uses atoms 2 and 3.
        const QList<QByteArray> names = [&] {
            QList<QByteArray> list;
            for (const auto &t : targets)
                list << t.name << t.type;
            return list;
        }();
        const QList<xcb_atom_t> atoms = m_connection.atoms(names);
        for (qsizetype i = 0; i < targets.size(); ++i)
            served.append({atoms[2 * i], atoms[2 * i + 1], targets[i].format, std::move(targets[i].data)});

        // The server silently ignores this request when the time is older than the last ownership
        // change, hence the owner query that follows.
        xcb_set_selection_owner(m_connection.get(), m_window, m_clipboard, *time);
        if (m_connection.selectionOwner(m_clipboard) != m_window)
            return fail(); // what was there stays there
        // Requests that arrive after the ownership change wait until this thread handles events
        // again, so they meet the new content and time.
        m_content = std::move(served);
        m_time = *time;
        m_owning = true;
        // Blocks this thread until the watcher has counted our change or its timeout passes;
        // requests wait meanwhile. Without a watcher the baseline is 0.
        const quint64 baseline = m_watcher ? m_watcher->settleOwnWrite(m_window) : 0;
        promise->addResult(baseline);
        promise->finish();
    }

private:
    struct Served {
        xcb_atom_t name;
        xcb_atom_t type;
        uint8_t format;
        QByteArray data;
    };
    // One INCR transfer in progress, identified by requestor and property. Its data shares the
    // served buffer, so it can finish after the clipboard content has been cleared or replaced.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
        X11Clock::time_point deadline;
    };

    void run()
    {
        while (!m_stop) {
            // Sleeps no longer than the nearest transfer deadline: with one transfer due in 4
            // seconds, the wait ends after 4 rather than 60.
            auto deadline = x11Now() + std::chrono::seconds(60);
            for (const Transfer &t : m_transfers)
                deadline = std::min(deadline, t.deadline);
            bool woken = false;
            xcb_generic_event_t *event = m_connection.waitForEvent(deadline, m_wakeFd, &woken);
            if (event) {
                handle(event);
                free(event);
            }
            if (woken)
                runCommands();
            const auto now = x11Now();
            std::erase_if(m_transfers, [&](const Transfer &t) { return t.deadline <= now; });
            if (xcb_connection_has_error(m_connection.get()))
                break;
        }
        m_owning = false;
        {
            std::lock_guard lock(m_commandMutex);
            m_accepting = false;
        }
        // Commands posted meanwhile still run, so every write waiting on one is answered.
        runCommands();
    }

    void runCommands()
    {
        // Resets the wake counter before the queue is taken. A post in between costs one empty
        // wake; in the opposite order its wake could be swallowed and the command left waiting.
        uint64_t value;
        [[maybe_unused]] const auto got = ::read(m_wakeFd, &value, sizeof value);
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(m_commandMutex);
            // Swapped out so commands run without the lock; a write can block for seconds, and
            // post() must not wait for it.
            commands.swap(m_commands);
        }
        for (auto &command : commands)
            command();
    }

    // A server timestamp, from the PropertyNotify of an empty append to our own window (ICCCM
    // forbids CurrentTime for taking ownership). Other events are served meanwhile.
    std::optional<xcb_timestamp_t> serverTime()
    {
        // Appending zero bytes leaves the property unchanged but still produces a PropertyNotify
        // carrying the server's time.
        xcb_change_property(m_connection.get(), XCB_PROP_MODE_APPEND, m_window, m_stampProperty, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(m_connection.get());
        const auto deadline = x11Now() + serverTimestampTimeout;
        for (;;) {
            // No wake descriptor is passed, so queued commands stay queued and one write cannot
            // start inside another.
            xcb_generic_event_t *event = m_connection.waitForEvent(deadline);
            if (!event)
                return std::nullopt;
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->window == m_window && notify->atom == m_stampProperty) {
                    const xcb_timestamp_t time = notify->time;
                    free(event);
                    return time;
                }
            }
            handle(event);
            free(event);
        }
    }

    void handle(xcb_generic_event_t *event)
    {
        // The mask removes the top bit, which marks events sent by another client through
        // SendEvent.
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<xcb_selection_request_event_t *>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            const auto *clear = reinterpret_cast<xcb_selection_clear_event_t *>(event);
            if (clear->selection == m_clipboard && clear->owner == m_window) {
                // Another owner took over: our content is no longer the clipboard's.
                m_content.clear();
                m_owning = false;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            // A deletion means the requestor has consumed the last piece; the new-value events
            // caused by our own writes are ignored.
            if (notify->state == XCB_PROPERTY_DELETE)
                continueTransfer(notify->window, notify->atom);
            break;
        }
        default:
            break;
        }
    }

    void answer(const xcb_selection_request_event_t &request)
    {
        xcb_connection_t *c = m_connection.get();
        // Clients from before ICCCM 2 name no property: the target then serves as one.
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        bool ok = false;
        // A request dated before we took ownership is refused: with m_time 5000, time 4990 gets no
        // content and 5000 does.
        const bool current = m_owning && request.selection == m_clipboard && request.owner == m_window &&
                             (request.time == XCB_CURRENT_TIME || request.time >= m_time);
        if (current && request.target == m_targetsAtom) {
            QList<xcb_atom_t> list = {m_targetsAtom, m_timestampAtom};
            for (const Served &s : m_content)
                list.append(s.name);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.constData());
            ok = true;
        } else if (current && request.target == m_timestampAtom) {
            // Lets a polling client notice a second write from the same window, where only this
            // time differs.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &m_time);
            ok = true;
        } else if (current) {
            // With duplicate target names the first one is served.
            const auto found = std::find_if(m_content.cbegin(), m_content.cend(),
                                            [&](const Served &s) { return s.name == request.target; });
            if (found != m_content.cend()) {
                ok = true;
                if (found->data.size() > m_pieceBytes) {
                    // Watch the requestor's property deletions, then announce the size.
                    m_connection.selectEvents(request.requestor, XCB_EVENT_MASK_PROPERTY_CHANGE);
                    // INCR announces a lower bound for the size, so clamping to 32 bits still
                    // gives a valid value.
                    const uint32_t size = uint32_t(std::min<qsizetype>(found->data.size(), UINT32_MAX));
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1, &size);
                    // A repeated request on the same window and property restarts the transfer; an
                    // old entry would otherwise be found first and continue from its own offset.
                    std::erase_if(m_transfers, [&](const Transfer &t) {
                        return t.requestor == request.requestor && t.property == property;
                    });
                    m_transfers.push_back(
                        {request.requestor, property, found->type, found->data, 0, x11Now() + transferTimeout});
                } else {
                    // The length counts elements, not bytes: 12 bytes in format 32 are sent as 3.
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, found->type,
                                        found->format, uint32_t(found->data.size() / (found->format / 8)),
                                        found->data.constData());
                }
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        // XCB_ATOM_NONE tells the requestor it was refused. On success the property is already
        // written, because the requestor reads it on this event.
        notify.property = ok ? property : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        xcb_flush(c);
    }

    // Sends the next piece each time the requestor deletes the property. With 262144-byte pieces,
    // 600000 bytes go out as 262144, 262144, 75712 and then 0, the empty piece that marks the end.
    void continueTransfer(xcb_window_t window, xcb_atom_t property)
    {
        const auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer &t) {
            return t.requestor == window && t.property == property;
        });
        if (it == m_transfers.end())
            return;
        const qsizetype length = std::min(m_pieceBytes, it->data.size() - it->offset);
        xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, window, property, it->type, 8, uint32_t(length),
                            it->data.constData() + it->offset);
        xcb_flush(m_connection.get());
        it->offset += length;
        it->deadline = x11Now() + transferTimeout;
        // The empty piece that ends the transfer has gone out.
        if (length == 0)
            m_transfers.erase(it);
    }

    X11ClipboardWatcher *m_watcher;
    X11Connection m_connection;
    std::thread m_thread;
    int m_wakeFd = -1;
    bool m_valid = false;
    std::atomic<bool> m_owning{false};
    std::mutex m_commandMutex;
    std::deque<std::function<void()>> m_commands;
    bool m_accepting = true; // guarded by m_commandMutex
    // Touched by the owner thread only.
    bool m_stop = false;
    QList<Served> m_content;
    xcb_timestamp_t m_time = 0;
    std::vector<Transfer> m_transfers;
    // The server's request limit counts 4-byte units: a limit of 65535 gives 262140 - 1024 =
    // 261116 bytes, which is then used instead of 262144.
    qsizetype m_pieceBytes = incrPieceBytes;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE, m_targetsAtom = XCB_ATOM_NONE, m_timestampAtom = XCB_ATOM_NONE,
               m_incr = XCB_ATOM_NONE, m_stampProperty = XCB_ATOM_NONE;
};

X11ClipboardWriter::X11ClipboardWriter(X11ClipboardWatcher *watcher) : m_owner(std::make_unique<Owner>(watcher)) {}

// Blocks until the owner thread has run the writes already queued and ended.
X11ClipboardWriter::~X11ClipboardWriter() = default;

bool X11ClipboardWriter::isValid() const
{
    // Both checks are needed: an owner that failed to start still has its accepting flag set, and
    // one whose connection broke later stays valid().
    return m_owner->valid() && m_owner->accepting();
}

xcb_window_t X11ClipboardWriter::window() const
{
    return m_owner->window();
}

bool X11ClipboardWriter::ownsClipboard() const
{
    return m_owner->owns();
}

// Does not wait for the clipboard. Failures, including those found before anything is queued,
// reach the caller through the future rather than as a thrown exception.
QFuture<quint64> X11ClipboardWriter::write(const QList<X11Item> &items, X11Markers markers)
{
    // Shared because std::function needs a copyable callable and QPromise can only be moved; it
    // also stays usable here when the post is refused.
    auto promise = std::make_shared<QPromise<quint64>>();
    QFuture<quint64> future = promise->future();
    promise->start();
    try {
        if (!m_owner->valid())
            throw X11WriteError(X11WriteError::Code::writeFailed);
        // The whole content exists before ownership is taken, so a failure leaves the clipboard alone.
        auto targets = X11ClipboardFormats::servedTargets(items, markers);
        // The raw owner pointer holds because the Owner destructor joins the thread that runs this
        // command.
        const bool posted = m_owner->post([owner = m_owner.get(), targets = std::move(targets), promise]() mutable {
            owner->take(std::move(targets), promise);
        });
        if (!posted)
            throw X11WriteError(X11WriteError::Code::writeFailed);
    } catch (...) {
        promise->setException(std::current_exception());
        promise->finish();
    }
    return future;
}

} // namespace lumetra
