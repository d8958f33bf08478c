// test-labels: x11
// The active application as the window manager marks it: the test's own connection stands in for
// the window manager (the test X server runs none) by setting _NET_ACTIVE_WINDOW on the root window.
// The window's process is the test itself; its desktop-file id comes from a desktop entry in a
// throwaway folder. An application has ended once its window is gone or its process ended.
#include "platform/desktop/DesktopEntries.h"
#include "platform/session/ProcessState.h"
#include "platform/x11/X11ActiveApplication.h"
#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace lumetra;

class TestX11ActiveApplication : public QObject {
    Q_OBJECT

    // The X server resets when its last client leaves; this one stays for the whole test.
    X11Connection m_display;
    QTemporaryDir m_applications;

    void setActiveWindow(xcb_window_t window)
    {
        const xcb_atom_t active = m_display.atom(QByteArrayLiteral("_NET_ACTIVE_WINDOW"));
        xcb_change_property(m_display.get(), XCB_PROP_MODE_REPLACE, m_display.root(), active, XCB_ATOM_WINDOW, 32, 1,
                            &window);
        m_display.roundTrip();
    }
    void removeActiveWindow()
    {
        xcb_delete_property(m_display.get(), m_display.root(), m_display.atom(QByteArrayLiteral("_NET_ACTIVE_WINDOW")));
        m_display.roundTrip();
    }
    void setText(xcb_window_t window, const QByteArray &property, const QByteArray &value)
    {
        xcb_change_property(m_display.get(), XCB_PROP_MODE_REPLACE, window, m_display.atom(property),
                            m_display.atom(QByteArrayLiteral("UTF8_STRING")), 8, uint32_t(value.size()),
                            value.constData());
        m_display.roundTrip();
    }
    std::shared_ptr<DesktopEntries> entries() const
    {
        return std::make_shared<DesktopEntries>(QStringList{m_applications.path()});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_display.isValid());
        QFile entry(m_applications.filePath(QStringLiteral("org.example.Editor.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=example-editor %F\n");
    }

    void cleanupTestCase() { removeActiveWindow(); }

    void noActiveWindow()
    {
        X11ActiveApplication active(entries());
        removeActiveWindow();
        // No window holds the focus either.
        xcb_set_input_focus(m_display.get(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                            XCB_CURRENT_TIME);
        m_display.roundTrip();
        QCOMPARE(active.current(), std::nullopt);
        setActiveWindow(XCB_WINDOW_NONE);
        QCOMPARE(active.current(), std::nullopt);
    }

    void theActiveWindowWithItsProcessAndApplication()
    {
        const xcb_window_t window = m_display.createWindow(0);
        setText(window, QByteArrayLiteral("_GTK_APPLICATION_ID"), QByteArrayLiteral("org.example.Editor"));
        setActiveWindow(window);

        X11ActiveApplication active(entries());
        const std::optional<RunningApp> app = active.current();
        QVERIFY(app);
        QCOMPARE(app->window, window);
        // The window was made by this process's connection.
        QCOMPARE(app->pid, QCoreApplication::applicationPid());
        QCOMPARE(app->desktopId, QStringLiteral("org.example.Editor"));
        QVERIFY(active.isRunning(*app));

        // Another window becomes active: the value read before still names the first.
        const xcb_window_t other = m_display.createWindow(0);
        setActiveWindow(other);
        const std::optional<RunningApp> now = active.current();
        QVERIFY(now);
        QCOMPARE(now->window, other);
        QCOMPARE(now->desktopId, QString());
        QCOMPARE(app->window, window);

        // Its window gone, the application counts as ended.
        m_display.destroyWindow(window);
        m_display.roundTrip();
        QVERIFY(!active.isRunning(*app));
        m_display.destroyWindow(other);
        m_display.roundTrip();
    }

    // Without a window manager (none runs on this server) and without _NET_ACTIVE_WINDOW, the
    // application is the top-level window that holds the keyboard focus, also when the focus rests
    // on a window inside it.
    void theFocusedWindowWithoutWindowManager()
    {
        removeActiveWindow();
        xcb_connection_t *c = m_display.get();
        const auto mapped = [&](xcb_window_t parent) {
            const xcb_window_t window = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(c, window);
            return window;
        };
        const xcb_window_t top = mapped(m_display.root());
        const xcb_window_t inner = mapped(top);
        const xcb_window_t second = mapped(m_display.root());
        m_display.roundTrip();
        X11ActiveApplication active(entries());
        const auto focus = [&](xcb_window_t window) {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
            m_display.roundTrip();
        };

        focus(inner);
        QCOMPARE(active.current().value_or(RunningApp()).window, top);
        QCOMPARE(active.current()->pid, QCoreApplication::applicationPid());
        focus(second);
        QCOMPARE(active.current().value_or(RunningApp()).window, second);
        // The focus following the pointer names no application.
        focus(XCB_INPUT_FOCUS_POINTER_ROOT);
        QCOMPARE(active.current(), std::nullopt);

        m_display.destroyWindow(top);
        m_display.destroyWindow(second);
        m_display.roundTrip();
    }

    void anEndedProcessHasEnded()
    {
        const xcb_window_t window = m_display.createWindow(0);
        X11ActiveApplication active(entries());
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        // Ended but not reaped yet: a zombie has ended.
        QTRY_VERIFY(!processRuns(child));
        QVERIFY(!active.isRunning(RunningApp{window, child, QString()}));
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(!active.isRunning(RunningApp{window, child, QString()}));
        // The same window with a process that runs, or one the server could not name, still runs.
        QVERIFY(active.isRunning(RunningApp{window, QCoreApplication::applicationPid(), QString()}));
        QVERIFY(active.isRunning(RunningApp{window, 0, QString()}));
        m_display.destroyWindow(window);
        m_display.roundTrip();
    }
};

QTEST_GUILESS_MAIN(TestX11ActiveApplication)
#include "tst_x11activeapplication.moc"
