// test-labels: x11
// The X11 clipboard layer against a real X server: reading copies of xclip and of other processes,
// markers, own writes, unresponsive owners, polling, the owner's output and the GUI thread.
#include "platform/x11/DesktopEntries.h"
#include "platform/x11/X11ClipboardFormats.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "platform/x11/X11ClipboardWriter.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SourceApplication.h"
#include "support/ClipboardOwner.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>
#include <thread>
#include <unistd.h>

using namespace lumetra;
using namespace std::chrono_literals;
using test::pngBytes;

namespace {

// Builds a repeatable byte pattern in which a lost, repeated or swapped chunk shows up. The factor
// 31 alone would repeat every 256 bytes; the i / 251 term shifts it, so byte 0 is 0 but byte 256
// is (7936 + 1) & 0xff = 1. Bytes 65536 apart differ by 5 or 6, so two neighbouring 64 KiB pieces
// cannot trade places unnoticed.
QByteArray customBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 251) & 0xff);
    return bytes;
}

// The content the fixture owner serves; large enough in one type to need INCR.
QList<X11Item> fixtureItems()
{
    // One item with four representations. The child started with --own-fixture serves it and
    // writerOutputReadsBackExactly writes it, so the expected rows there must change along with
    // this content. The accented letters exist in Latin-1 too, which is what lets the same text be
    // checked through STRING.
    return {X11Item{{
        {QStringLiteral("public.utf8-plain-text"), QByteArray("h\xc3\xa9llo w\xc3\xb6rld")},
        {QStringLiteral("public.html"), QByteArray("<b>h\xc3\xa9llo</b>")},
        {QStringLiteral("public.png"), pngBytes()},
        {QStringLiteral("application/x-lumetra-test"), customBytes(3 << 20)},
    }}};
}

// ---- child processes that own the clipboard ------------------------------------------------

int ownWithWriter(const QList<X11Item> &items, X11Markers markers)
{
    return test::ownClipboard(items, markers);
}

// Owns the clipboard and answers nothing, or answers one type with an INCR transfer that never
// ends.
int ownRaw(bool endlessIncr)
{
    // Speaks the selection protocol by hand, because the point is to break it. With endlessIncr
    // false, requests are read and dropped; with it true, TARGETS is answered properly and another
    // target starts a transfer that gets piece after piece but no closing empty one.
    X11Connection connection;
    const xcb_atom_t clipboard = connection.atom("CLIPBOARD");
    const xcb_atom_t targets = connection.atom("TARGETS");
    const xcb_atom_t endless = connection.atom("application/x-endless");
    const xcb_atom_t incr = connection.atom("INCR");
    const xcb_window_t window = connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_set_selection_owner(connection.get(), window, clipboard, XCB_CURRENT_TIME);
    // The round trip makes the server process the ownership request before "ready" is printed. The
    // parent starts its read on that line, and without this it could still find the previous
    // owner.
    connection.roundTrip();
    printf("ready\n");
    // Standard output is a pipe here and therefore block buffered; without the flush the parent
    // would wait for a line that stays in this process.
    fflush(stdout);
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    const QByteArray piece(64 * 1024, 'x');
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, XcbFree> event(
            connection.waitForEvent(x11Now() + std::chrono::seconds(60)));
        // No event for 60 seconds ends the child, so it does not linger if the parent has gone
        // without killing it.
        if (!event)
            return 0;
        // The top bit of response_type marks events sent by another client with SendEvent; masking
        // it off lets those compare equal to the plain event codes.
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR)
            return 0;
        // In silent mode the request has been taken off the connection but no SelectionNotify
        // follows, so the requestor can end its wait only by its own time limit.
        if (!endlessIncr)
            continue;
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event.get());
            if (request->target == targets) {
                const xcb_atom_t list[] = {targets, endless};
                xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    XCB_ATOM_ATOM, 32, 2, list);
            } else {
                // PropertyNotify for the requestor's window must be selected before the INCR
                // property is written. Otherwise the reader could delete the property before this
                // client listens, and the first piece would never be sent. Event masks are kept
                // per client, so the reader's own selection on that window is untouched.
                const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(connection.get(), request->requestor, XCB_CW_EVENT_MASK, mask);
                // An INCR property holds a lower bound of the size to come, here 1 MiB. That
                // equals the smaller cap used in unresponsiveOwnersEndTheRead and does not exceed
                // it.
                const uint32_t size = 1 << 20;
                xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    incr, 32, 1, &size);
                // Remembered so that later property events can be matched to this transfer. The
                // TARGETS branch leaves both unset, so deleting the target list does not trigger a
                // piece.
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
            // The reader deletes the property to ask for the next piece, and the first deletion,
            // of the INCR value itself, starts the data. The check for XCB_PROP_DELETE's state
            // matters because this client's own writes also raise PropertyNotify, with the
            // new-value state; answering those would send pieces nobody asked for. A zero-length
            // piece would end the transfer, and none is sent.
            if (notify->window == requestor && notify->atom == property && notify->state == XCB_PROPERTY_DELETE) {
                xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, requestor, property, endless, 8,
                                    uint32_t(piece.size()), piece.constData());
                xcb_flush(connection.get());
            }
        }
    }
}

// Owns the clipboard, says "asked" when a conversion is asked for, and refuses that conversion
// once a line arrives on its standard input.
int ownAnsweringOnRequest()
{
    // Lets the parent decide when the read ends: the conversion stays open between the "asked"
    // line and the parent's line on standard input. One wait covers both the X connection and
    // standard input, so no second thread is needed.
    X11Connection connection;
    const xcb_atom_t clipboard = connection.atom("CLIPBOARD");
    const xcb_window_t window = connection.createWindow(0);
    xcb_set_selection_owner(connection.get(), window, clipboard, XCB_CURRENT_TIME);
    connection.roundTrip();
    printf("ready\n");
    fflush(stdout);
    xcb_selection_request_event_t pending{};
    bool hasPending = false;
    for (;;) {
        bool input = false;
        std::unique_ptr<xcb_generic_event_t, XcbFree> event(
            connection.waitForEvent(x11Now() + std::chrono::seconds(60), STDIN_FILENO, &input));
        if (input) {
            char line[64];
            // End of file means the parent has closed the pipe or exited, so there is nobody left
            // to answer for.
            if (!fgets(line, sizeof line, stdin))
                return 0;
            // A line that arrives before a request is consumed without effect; it does not count
            // as an answer to a later request.
            if (hasPending) {
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = pending.time;
                notify.requestor = pending.requestor;
                notify.selection = pending.selection;
                notify.target = pending.target;
                // A SelectionNotify whose property is None is the protocol's refusal. The reader
                // gets an answer, so its wait ends before its time limit, but there is no data to
                // fetch.
                notify.property = XCB_ATOM_NONE;
                xcb_send_event(connection.get(), 0, pending.requestor, 0, reinterpret_cast<const char *>(&notify));
                xcb_flush(connection.get());
                hasPending = false;
            }
            continue;
        }
        if (!event)
            return 0;
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR)
            return 0;
        if (type == XCB_SELECTION_REQUEST) {
            // Copied by value because the event is freed at the end of this loop pass, while the
            // answer is sent in a later one. There is room for one request: a newer one replaces
            // the one held here.
            pending = *reinterpret_cast<xcb_selection_request_event_t *>(event.get());
            hasPending = true;
            printf("asked\n");
            fflush(stdout);
        }
    }
}

// Maps the mode argument to one owner and returns the process exit code. A mode that matches
// nothing gives 2 and prints nothing, so startOwner would fail its wait for output.
int runChild(const QByteArray &mode)
{
    if (mode == "--own-fixture")
        return ownWithWriter(fixtureItems(), {});
    if (mode == "--own-markers") {
        X11Markers markers;
        markers.concealed = true;
        markers.autoGenerated = true;
        return ownWithWriter({X11Item{{{QStringLiteral("public.utf8-plain-text"), "pw"}}}}, markers);
    }
    // The hint travels as an ordinary representation with no marker set, so a concealed result in
    // readsMarkers can come from the hint alone.
    if (mode == "--own-kde-hint")
        return ownWithWriter({X11Item{{{QStringLiteral("public.utf8-plain-text"), "pw"},
                                       {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}}},
                             {});
    if (mode == "--own-silent")
        return ownRaw(false);
    if (mode == "--own-endless-incr")
        return ownRaw(true);
    if (mode == "--own-answer-on-request")
        return ownAnsweringOnRequest();
    return 2;
}

} // namespace

// The tests share one X server and so one clipboard; each puts its own content there before
// reading. Owners come in two kinds: child processes, stopped through stop(), and an
// X11ClipboardWriter inside this process. Reads of the second kind go through QtConcurrent with
// the main thread waiting on the result, so the writer has to answer without the main event loop
// turning.
class TestX11Clipboard : public QObject {
    Q_OBJECT

private:
    // Runs this same binary again in a child mode, which main() recognises before the test
    // framework starts. The wait sees the first output but does not consume it, so a test that
    // reads the child's lines gets "ready" first.
    std::unique_ptr<QProcess> startOwner(const QString &mode)
    {
        auto process = std::make_unique<QProcess>();
        process->start(QCoreApplication::applicationFilePath(), {mode});
        // QVERIFY expands to a plain return, which would not compile in a function that returns a
        // value; the lambda gives it a void function to leave. A failure is recorded, yet the
        // process is still returned and the calling test goes on.
        [&] { QVERIFY(process->waitForReadyRead(60000)); }();
        return process;
    }
    std::unique_ptr<QProcess> startXclip(const QByteArray &target, const QByteArray &data)
    {
        // The count is taken before xclip starts, so a change that arrives quickly still differs
        // from it. Read after the start, it might already include the copy, and the wait below
        // would run to its limit.
        const quint64 before = m_watcher->changeCount();
        auto process = std::make_unique<QProcess>();
        // With -quiet, xclip stays in the foreground instead of forking away, so the QProcess
        // keeps hold of the process that owns the selection and stop() can kill it.
        process->start(QStringLiteral("xclip"),
                       {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet"),
                        QStringLiteral("-t"), QString::fromLatin1(target), QStringLiteral("-i")});
        process->write(data);
        // xclip reads its input up to end of file, so it does not take the selection until this
        // channel is closed.
        process->closeWriteChannel();
        // xclip owns the selection once it has read its input: wait for its change.
        (void)QTest::qWaitFor([&] { return m_watcher->changeCount() != before; }, 60000);
        return process;
    }
    // Accepts an empty pointer or a process that has already ended. Killing the owner closes its X
    // connection, which leaves the selection without an owner. A test that returns early on a
    // failed check skips this call, and then QProcess's destructor kills the child.
    static void stop(std::unique_ptr<QProcess> &process)
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
    }
    // Asks for a single target and returns the raw bytes; a failed or timed-out run gives whatever
    // was printed, possibly nothing. The process object lives and dies inside the call, so it can
    // run on a pool thread.
    static QByteArray xclipOut(const QByteArray &target)
    {
        QProcess process;
        process.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                       QStringLiteral("-t"), QString::fromLatin1(target)});
        process.waitForFinished(20000);
        return process.readAllStandardOutput();
    }

    // Holds one connection open for the whole run: an X server resets when its last client leaves.
    std::unique_ptr<X11Connection> m_keepAlive;
    // Shared by the whole run as the signal that an xclip copy has arrived. ownWritesAreNotChanges
    // creates its own watcher, so its counts are separate from this one.
    std::unique_ptr<X11ClipboardWatcher> m_watcher;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
        m_keepAlive = std::make_unique<X11Connection>();
        QVERIFY(m_keepAlive->isValid());
        m_watcher = std::make_unique<X11ClipboardWatcher>();
        // A desktop entry that names xclip, so that its copies have a source application.
        const QString dir =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(dir));
        // The file name without ".desktop" is the id that readsXclipCopies expects as the source,
        // org.example.Xclip, and the Name line is what it then looks up.
        QFile entry(dir + QStringLiteral("/org.example.Xclip.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Clip Tool\nExec=xclip -o\n");
    }

    void readsXclipCopies_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<X11Item>>("expected");
        const auto one = [](const char *type, const QByteArray &data) {
            return QList<X11Item>{X11Item{{{QString::fromLatin1(type), data}}}};
        };
        QTest::newRow("utf-8 text") << QByteArray("UTF8_STRING") << QByteArray("gr\xc3\xbc\xc3\x9f")
                                    << one("public.utf8-plain-text", "gr\xc3\xbc\xc3\x9f");
        // STRING is Latin-1 by convention, so the single byte e9 has to come back as the two UTF-8
        // bytes c3 a9.
        QTest::newRow("latin-1 STRING") << QByteArray("STRING") << QByteArray("\xe9t\xe9")
                                        << one("public.utf8-plain-text", "\xc3\xa9t\xc3\xa9");
        QTest::newRow("html") << QByteArray("text/html") << QByteArray("<i>x</i>") << one("public.html", "<i>x</i>");
        QTest::newRow("png") << QByteArray("image/png") << pngBytes() << one("public.png", pngBytes());
        QTest::newRow("custom, large (INCR)") << QByteArray("application/x-custom") << customBytes(2 << 20)
                                              << one("application/x-custom", customBytes(2 << 20));
        // The line ending is removed but the percent escape stays: the item holds a%20b, not a
        // name with a space.
        QTest::newRow("one file") << QByteArray("text/uri-list") << QByteArray("file:///tmp/a%20b\r\n")
                                  << one("public.file-url", "file:///tmp/a%20b");
        QTest::newRow("one link") << QByteArray("text/uri-list") << QByteArray("https://example.org/\n")
                                  << one("public.url", "https://example.org/");
        // In text/uri-list a line starting with # is a comment, so three lines give two items. The
        // order of the list is kept, one file per item.
        QTest::newRow("two files") << QByteArray("text/uri-list")
                                   << QByteArray("# comment\r\nfile:///tmp/a\r\nfile:///tmp/b\r\n")
                                   << QList<X11Item>{X11Item{{{QStringLiteral("public.file-url"), "file:///tmp/a"}}},
                                                     X11Item{{{QStringLiteral("public.file-url"), "file:///tmp/b"}}}};
    }
    void readsXclipCopies()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, data);
        QFETCH(QList<X11Item>, expected);
        auto xclip = startXclip(target, data);
        X11ClipboardReader reader;
        const X11Snapshot snapshot = reader.read();
        // xclip is stopped before the checks, since a failing check returns from the test at once.
        stop(xclip);
        QVERIFY(snapshot.hadOwner);
        QCOMPARE(snapshot.items, expected);
        QCOMPARE(snapshot.markers, X11Markers{});
        QCOMPARE(snapshot.sourceDesktopId, QStringLiteral("org.example.Xclip"));
        DesktopEntries entries;
        QCOMPARE(entries.find(snapshot.sourceDesktopId)->name, QStringLiteral("Clip Tool"));
    }

    void readsAnotherProcessOwner()
    {
        auto owner = startOwner(QStringLiteral("--own-fixture"));
        X11ClipboardReader reader;
        const X11Snapshot snapshot = reader.read();
        stop(owner);
        QCOMPARE(snapshot.items, fixtureItems());
        QVERIFY(snapshot.contentRead);
    }

    void readsMarkers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<X11Markers>("expected");
        X11Markers concealedGenerated;
        concealedGenerated.concealed = true;
        concealedGenerated.autoGenerated = true;
        X11Markers concealed;
        concealed.concealed = true;
        QTest::newRow("concealed and generated") << QStringLiteral("--own-markers") << concealedGenerated;
        QTest::newRow("KDE hint alone") << QStringLiteral("--own-kde-hint") << concealed;
    }
    void readsMarkers()
    {
        QFETCH(QString, mode);
        QFETCH(X11Markers, expected);
        auto owner = startOwner(mode);
        X11ClipboardReader reader;
        const X11Snapshot snapshot = reader.read();
        stop(owner);
        // The exact comparison also proves absence: a marker or hint that slipped through as a
        // second representation would make the lists differ.
        QCOMPARE(snapshot.markers, expected);
        // Markers and the hint are never representations.
        QCOMPARE(snapshot.items, (QList<X11Item>{X11Item{{{QStringLiteral("public.utf8-plain-text"), "pw"}}}}));
    }

    // The markers of a transient copy are still reported, but its content is not fetched.
    // contentRead tells this case apart from a clipboard that was read and held nothing usable.
    void transientCopyIsNotRead()
    {
        X11ClipboardWriter writer;
        X11Markers markers;
        markers.concealed = true;
        markers.transient = true;
        writer.write({X11Item{{{QStringLiteral("public.utf8-plain-text"), "secret text"}}}}, markers).waitForFinished();
        X11ClipboardReader reader;
        const X11Snapshot snapshot = QtConcurrent::run([&] { return reader.read(); }).result();
        QVERIFY(snapshot.markers.transient);
        QVERIFY(snapshot.markers.concealed);
        QVERIFY(!snapshot.contentRead);
        QVERIFY(snapshot.items.isEmpty());
    }

    // The limits end every read of an owner that never answers or never ends its transfer: the read
    // gives nothing, says why, and the reader stays usable. (How long a read takes is measured by
    // the benchmarks, not here.)
    void unresponsiveOwnersEndTheRead_data()
    {
        QTest::addColumn<QString>("mode");
        // The endless owner sends 64 KiB pieces, so the 1 MiB cap is filled by 16 of them. The cap
        // of 1 << 40 would take 16,777,216 pieces, which leaves the time limit to end the read.
        // The silent owner sends no data, so its 64 MiB has no effect.
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("warning"); // a pattern
        QTest::newRow("never answers") << QStringLiteral("--own-silent") << (qint64(64) << 20)
                                       << QStringLiteral("^The clipboard owner did not answer in time\\.$");
        // The endless transfer ends at whichever limit it reaches first, the size or the time.
        QTest::newRow("endless INCR, size cap") << QStringLiteral("--own-endless-incr") << (qint64(1) << 20)
                                                << QStringLiteral("^A clipboard representation was dropped: .*");
        QTest::newRow("endless INCR, time limit") << QStringLiteral("--own-endless-incr") << (qint64(1) << 40)
                                                  << QStringLiteral("^A clipboard representation was dropped: .*");
    }
    void unresponsiveOwnersEndTheRead()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, cap);
        QFETCH(QString, warning);
        auto owner = startOwner(mode);
        X11ReadLimits limits;
        limits.maxRepresentationBytes = cap;
        limits.answerTimeout = 300ms;
        limits.targetTimeout = 1s;
        limits.changeTimeout = 3s;
        X11ClipboardReader reader;
        // Must be set up before the read that logs the warning. It also works as a check: Qt Test
        // fails the test if no matching message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        const X11Snapshot snapshot = reader.read(limits);
        stop(owner);
        QVERIFY(snapshot.hadOwner);
        QVERIFY(snapshot.items.isEmpty());
        // The reader stays usable for the next owner.
        auto xclip = startXclip("UTF8_STRING", "after");
        // The same reader object is used again on purpose, so state left over from the aborted
        // read would show here. value(0) returns an empty default when the list is empty, which
        // makes a failed read a failed comparison, not an out-of-range access.
        QCOMPARE(reader.read().items.value(0).representations.value(0).data, QByteArray("after"));
        stop(xclip);
    }

    void ownWritesAreNotChanges_data()
    {
        QTest::addColumn<bool>("polling");
        QTest::newRow("xfixes") << false;
        QTest::newRow("polling") << true;
    }
    void ownWritesAreNotChanges()
    {
        QFETCH(bool, polling);
        // A watcher of its own, so the mode can be switched without affecting m_watcher, on which
        // startXclip relies.
        X11ClipboardWatcher watcher;
        QVERIFY(watcher.isValid());
        if (!polling)
            QVERIFY(X11ClipboardWatcher::xfixesAvailable());
        watcher.setPolling(polling, 50ms);
        // The mode switch may take effect after setPolling has returned, so the test waits for it;
        // a write made earlier could be seen by the previous mode.
        QTRY_COMPARE(watcher.usesXFixes(), !polling);
        QSignalSpy spy(&watcher, &X11ClipboardWatcher::changed);
        // The writer is given the watcher so that its writes are entered in that watcher's count.
        // This is what the comparison of the write's result with changeCount() below depends on.
        X11ClipboardWriter writer(&watcher);

        // A write returns once the watcher has counted it (the own-write handshake): it gave no
        // signal then, and none can follow.
        auto write = writer.write({X11Item{{{QStringLiteral("public.utf8-plain-text"), "ours"}}}});
        write.waitForFinished();
        const quint64 baseline = write.result();
        QCOMPARE(baseline, watcher.changeCount());
        QCOMPARE(spy.count(), 0);

        // Another program's copy is a change, seen the same way by both paths.
        auto xclip = startXclip("UTF8_STRING", "theirs");
        // startXclip has waited for m_watcher, not for this watcher, which may notice the copy
        // later, above all when it polls every 50 ms.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(watcher.changeCount(), baseline + 1);
        QCOMPARE(spy.at(0).at(0).value<quint64>(), baseline + 1);
        // The writer learns of the loss from its own connection, which may lag the watcher's event.
        QTRY_VERIFY(!writer.ownsClipboard());

        // Writing again: the baseline moves past their change, still without a signal.
        auto again = writer.write({X11Item{{{QStringLiteral("public.utf8-plain-text"), "ours again"}}}});
        again.waitForFinished();
        // One step for xclip's copy and one for this write. The signal count stays at 1, so the
        // number of changes counted and the number signalled differ by the program's own writes.
        QCOMPARE(again.result(), baseline + 2);
        QCOMPARE(watcher.changeCount(), baseline + 2);
        QCOMPARE(spy.count(), 1);
        stop(xclip);
    }

    void writerOutputReadsBackExactly_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray text("h\xc3\xa9llo w\xc3\xb6rld");
        QTest::newRow("UTF8_STRING") << QByteArray("UTF8_STRING") << text;
        QTest::newRow("text/plain;charset=utf-8") << QByteArray("text/plain;charset=utf-8") << text;
        // The writer has to convert here: the two-byte UTF-8 letters come out as the single
        // Latin-1 bytes e9 and f6.
        QTest::newRow("STRING is Latin-1") << QByteArray("STRING") << QByteArray("h\xe9llo w\xf6rld");
        QTest::newRow("html") << QByteArray("text/html") << QByteArray("<b>h\xc3\xa9llo</b>");
        QTest::newRow("png") << QByteArray("image/png") << pngBytes();
        QTest::newRow("custom through INCR") << QByteArray("application/x-lumetra-test") << customBytes(3 << 20);
    }
    void writerOutputReadsBackExactly()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, expected);
        X11ClipboardWriter writer;
        writer.write(fixtureItems()).waitForFinished();
        QVERIFY(writer.ownsClipboard());
        const QByteArray got = QtConcurrent::run([&] { return xclipOut(target); }).result();
        // Comparing sizes first makes a cut-off transfer fail with both lengths in the report. The
        // content is then checked as a plain condition, which keeps megabytes of binary data out
        // of the failure output.
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

    // The formats join items differently. text/uri-list ends each line with CR LF, the last one
    // included; the GNOME list starts with "copy" and separates with LF, with none at the end;
    // text puts LF between the items. Reading the files back must split them into the original two
    // items.
    void writerJoinsSeveralItems()
    {
        X11ClipboardWriter writer;
        writer
            .write({X11Item{{{QStringLiteral("public.file-url"), "file:///tmp/a%20b"}}},
                    X11Item{{{QStringLiteral("public.file-url"), "file:///tmp/c"}}}})
            .waitForFinished();
        QCOMPARE(QtConcurrent::run([] { return xclipOut("text/uri-list"); }).result(),
                 QByteArray("file:///tmp/a%20b\r\nfile:///tmp/c\r\n"));
        QCOMPARE(QtConcurrent::run([] { return xclipOut("x-special/gnome-copied-files"); }).result(),
                 QByteArray("copy\nfile:///tmp/a%20b\nfile:///tmp/c"));
        X11ClipboardReader reader;
        const X11Snapshot files = QtConcurrent::run([&] { return reader.read(); }).result();
        QCOMPARE(files.items, (QList<X11Item>{X11Item{{{QStringLiteral("public.file-url"), "file:///tmp/a%20b"}}},
                                              X11Item{{{QStringLiteral("public.file-url"), "file:///tmp/c"}}}}));

        writer
            .write({X11Item{{{QStringLiteral("public.utf8-plain-text"), "one"}}},
                    X11Item{{{QStringLiteral("public.utf8-plain-text"), "two"}}}})
            .waitForFinished();
        QCOMPARE(QtConcurrent::run([] { return xclipOut("UTF8_STRING"); }).result(), QByteArray("one\ntwo"));
    }

    // The target list an owner serves: every name once, the groups where they first appear, the
    // hint once whether it was asked for, given, or both, and never markers alone.
    void servedTargetNames_data()
    {
        QTest::addColumn<QList<X11Item>>("items");
        QTest::addColumn<X11Markers>("markers");
        QTest::addColumn<QByteArrayList>("names");
        const QString text = QStringLiteral("public.utf8-plain-text");
        // One text representation is offered under these five names, in this order. The comparison
        // in servedTargetNames is of whole lists, so the order counts as much as the names.
        const QByteArrayList textGroup = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "TEXT", "STRING"};
        X11Markers concealed;
        concealed.concealed = true;
        QTest::newRow("hint given and asked for")
            << QList<X11Item>{X11Item{{{text, "pw"}, {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}}}
            << concealed << (textGroup + QByteArrayList{"org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint"});
        // No marker is set in this row, yet the concealed type given as a representation brings
        // the KDE hint with it. The transient type adds nothing beyond its own name.
        QTest::newRow("markers as representations")
            << QList<X11Item>{X11Item{{{QStringLiteral("public.html"), "<b>x</b>"},
                                       {QStringLiteral("org.nspasteboard.ConcealedType"), {}},
                                       {QStringLiteral("org.nspasteboard.TransientType"), {}}}}}
            << X11Markers{}
            << QByteArrayList{"text/html", "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                              "x-kde-passwordManagerHint"};
        QTest::newRow("recorded file copy with GNOME's list")
            << QList<X11Item>{X11Item{{{QStringLiteral("public.file-url"), "file:///tmp/a"},
                                       {QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///tmp/a"}}}}
            << X11Markers{} << QByteArrayList{"text/uri-list", "x-special/gnome-copied-files"};
        // The alias text/plain brings the whole text group, in which text/plain itself appears
        // once. TARGETS and text/uri-list are dropped, and image/png is kept under the name it
        // came with.
        QTest::newRow("meta and alias names are not served twice")
            << QList<X11Item>{X11Item{{{QStringLiteral("TARGETS"), "x"},
                                       {QStringLiteral("text/plain"), "plain"},
                                       {QStringLiteral("text/uri-list"), "file:///x"},
                                       {QStringLiteral("image/png"), "png"}}}}
            << X11Markers{} << (textGroup + QByteArrayList{"image/png"});
    }
    // Works on the computed list alone; no selection is taken and no owner is started.
    void servedTargetNames()
    {
        QFETCH(QList<X11Item>, items);
        QFETCH(X11Markers, markers);
        QFETCH(QByteArrayList, names);
        QByteArrayList got;
        for (const auto &target : X11ClipboardFormats::servedTargets(items, markers))
            got.append(target.name);
        QCOMPARE(got, names);
    }

    // Each row is refused as an invalid value. The last one shows that a marker without content
    // does not count as something to copy.
    void failedWriteLeavesClipboardAlone_data()
    {
        QTest::addColumn<QList<X11Item>>("items");
        QTest::newRow("no items") << QList<X11Item>{};
        QTest::newRow("item without representations") << QList<X11Item>{X11Item{}};
        QTest::newRow("file URL that is no file")
            << QList<X11Item>{X11Item{{{QStringLiteral("public.file-url"), "https://example.org/"}}}};
        QTest::newRow("markers alone") << QList<X11Item>{
            X11Item{{{QStringLiteral("org.nspasteboard.ConcealedType"), {}}}}};
    }
    void failedWriteLeavesClipboardAlone()
    {
        // xclip's "kept" is put on the clipboard first, so the final read can show that the
        // refused write did not take the selection away from it.
        QFETCH(QList<X11Item>, items);
        auto xclip = startXclip("UTF8_STRING", "kept");
        X11ClipboardWriter writer;
        auto write = writer.write(items);
        try {
            write.waitForFinished(); // rethrows the failure
            write.result();
            // Reached only if neither call above threw. QFAIL returns from the test, so the
            // clipboard is not checked in that case.
            QFAIL("the write should have failed");
        } catch (const X11WriteError &error) {
            QCOMPARE(error.code(), X11WriteError::Code::invalidValue);
        }
        QCOMPARE(QtConcurrent::run([] { return xclipOut("UTF8_STRING"); }).result(), QByteArray("kept"));
        stop(xclip);
    }

    // While the owner keeps a read waiting (it has been asked and has not answered), the GUI
    // thread serves its events: the read needs nothing of it.
    void guiThreadStaysResponsiveWhileReadingSlowOwner()
    {
        auto owner = startOwner(QStringLiteral("--own-answer-on-request"));
        // Output may arrive in fragments, so this loops until a full line is there. If the child
        // exits or stays quiet for 60 seconds, the loop ends and readLine gives what is left,
        // which the comparisons then reject.
        const auto nextLine = [&] {
            while (!owner->canReadLine() && owner->waitForReadyRead(60000)) {
            }
            return owner->readLine().trimmed();
        };
        QCOMPARE(nextLine(), QByteArray("ready"));
        X11ReadLimits limits;
        // The limits are far longer than the checks need, so the read cannot time out by itself
        // and pass for one that was answered.
        limits.answerTimeout = 60s;
        limits.targetTimeout = 60s;
        limits.changeTimeout = 60s;
        X11ClipboardReader reader;
        QFuture<X11Snapshot> read = QtConcurrent::run([&] { return reader.read(limits); });
        // Seeing "asked" proves that the request has reached the owner. From here until a line is
        // written to it, the read is truly waiting, which gives the check of the event loop its
        // meaning.
        QCOMPARE(nextLine(), QByteArray("asked"));
        bool served = false;
        // A zero timer fires only when this thread's event loop runs, so it shows that the waiting
        // read does not block the thread. The check after it makes sure the read was still open at
        // that moment.
        QTimer::singleShot(0, [&] { served = true; });
        QTRY_VERIFY(served);
        QVERIFY(!read.isFinished());
        // The owner refuses: the read ends.
        owner->write("answer\n");
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 60000);
        stop(owner);
        // A refusal is not the same as an empty clipboard: the snapshot still reports an owner,
        // only with no items.
        QVERIFY(read.result().hadOwner);
        QVERIFY(read.result().items.isEmpty());
    }

    void desktopIdFromCgroup_data()
    {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("expected");
        // The prefix "app-", the launcher name "gnome" and the trailing number are removed, which
        // leaves the desktop id.
        QTest::newRow("gnome scope") << QByteArray("0::/user.slice/app-gnome-org.example.Editor-4242.scope\n")
                                     << QStringLiteral("org.example.Editor");
        QTest::newRow("service with instance") << QByteArray("0::/user.slice/app-org.example.Editor@a1b2.service\n")
                                               << QStringLiteral("org.example.Editor");
        // The doubled backslash puts the four characters \x2d into the data, systemd's escape for
        // a dash inside a name. The result is my-tool, so that dash must not be taken for one that
        // separates the parts of the unit name.
        QTest::newRow("escaped dash") << QByteArray("0::/app-flatpak-my\\x2dtool-77.scope\n")
                                      << QStringLiteral("my-tool");
        // The name has the right form, but no desktop file of that id exists, so the result is
        // empty. The next row has no "app-" unit at all.
        QTest::newRow("not installed") << QByteArray("0::/app-gnome-org.example.Missing-1.scope\n") << QString();
        QTest::newRow("session scope") << QByteArray("0::/user.slice/session-2.scope\n") << QString();
    }
    void desktopIdFromCgroup()
    {
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const char *id : {"org.example.Editor", "my-tool"}) {
            // The file object goes out of scope at the end of each pass, which writes its buffer
            // out before the entries are looked up.
            QFile file(dir.filePath(QString::fromLatin1(id) + QStringLiteral(".desktop")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=X\nExec=x\n");
        }
        // Only the temporary directory is searched, so applications installed on the machine
        // cannot change the outcome.
        DesktopEntries entries({dir.path()});
        QCOMPARE(X11SourceApplication::desktopIdFromCgroup(cgroup, entries), expected);
    }

    void desktopEntriesAreChecked_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("name");
        // The control character is dropped from the name, not replaced, so the two halves join up
        // as "Editor".
        QTest::newRow("application") << QByteArray("[Desktop Entry]\nType=Application\nName=Edit\x01or\n")
                                     << QStringLiteral("Editor");
        QTest::newRow("name outside the main group")
            << QByteArray("[Desktop Action x]\nName=No\n[Desktop Entry]\nType=Application\n") << QString();
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nName=A\nHidden=true\n") << QString();
        QTest::newRow("link") << QByteArray("[Desktop Entry]\nType=Link\nName=A\n") << QString();
        // Names are cut to 256 characters; a long one does not cause the entry to be refused.
        QTest::newRow("very long name") << QByteArray("[Desktop Entry]\nType=Application\nName=" +
                                                      QByteArray(1000, 'a'))
                                        << QString(256, QLatin1Char('a'));
        // Ends with a line break, so the "#locale" text appended by the rows below starts a line
        // of its own. de_AT has no entry and falls back to de, sr_RS@latin falls back to sr@latin,
        // and the empty French name gives way to the untranslated one.
        const QByteArray translated("[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
                                    "Name[pt_BR]=Arquivos\nName[sr@latin]=Datoteke\nName[fr]=\n");
        QTest::newRow("translated by language") << translated + "#de_AT.UTF-8" << QStringLiteral("Dateien");
        QTest::newRow("translated by country") << translated + "#pt_BR.UTF-8" << QStringLiteral("Arquivos");
        QTest::newRow("translated by modifier") << translated + "#sr_RS@latin" << QStringLiteral("Datoteke");
        QTest::newRow("empty translation") << translated + "#fr_FR.UTF-8" << QStringLiteral("Files");
        QTest::newRow("C locale") << translated + "#C" << QStringLiteral("Files");
    }
    void desktopEntriesAreChecked()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, name);
        // A trailing "#locale" line names the user's language for the row.
        const qsizetype hash = contents.lastIndexOf("\n#");
        // The match begins at the line break, so adding 2 skips both it and the # sign. Rows
        // without such a line get -1 and an empty locale list. The line stays in the text given to
        // parse, where it is just a comment.
        const QStringList locales =
            hash >= 0 ? DesktopEntries::localesFor(QString::fromLatin1(contents.mid(hash + 2))) : QStringList();
        const auto entry = DesktopEntries::parse(QStringLiteral("x"), contents, locales);
        // A refused entry and one without a name both count as an empty string here, so the rows
        // do not tell the two apart.
        QCOMPARE(entry ? entry->name : QString(), name);
        // An id becomes a file name, so one that could lead out of the applications directory must
        // be refused. These two checks do not depend on the row.
        QVERIFY(!DesktopEntries::isValidId(QStringLiteral("../etc/passwd")));
        QVERIFY(!DesktopEntries::isValidId(QStringLiteral("a b")));
    }
};

int main(int argc, char **argv)
{
    // The child modes must be caught before qExec, which would reject the argument as an unknown
    // option. startOwner passes exactly one argument, hence the count of 2; other command lines go
    // on to the test framework unchanged.
    if (argc == 2 && QByteArray(argv[1]).startsWith("--own-")) {
        QCoreApplication app(argc, argv);
        return runChild(argv[1]);
    }
    QCoreApplication app(argc, argv);
    TestX11Clipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11clipboard.moc"
