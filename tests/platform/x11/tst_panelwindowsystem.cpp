// test-labels: desktop
// The panel window layer on a real desktop (the openbox test desktop): a panel shown through it is
// active and carries its states, activations of another window are followed, the focus goes back
// to the window that was active before the show, and presses outside our windows are reported.
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PanelWindowSystem.h"
#include "support/X11HelperWindow.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstring>

using namespace lumetra;
using lumetra::test::runTool;
using lumetra::test::X11HelperWindow;

namespace {

QString hex(uint32_t window)
{
    return QStringLiteral("0x%1").arg(window, 0, 16);
}

} // namespace

class TestPanelWindowSystem : public QObject {
    Q_OBJECT

    X11Connection m_display;
    std::unique_ptr<X11HelperWindow> m_helper;
    std::unique_ptr<X11HelperWindow> m_other;
    std::unique_ptr<X11PanelWindowSystem> m_layer;
    std::unique_ptr<QWidget> m_panel;

    std::uint32_t panelId() const { return std::uint32_t(m_panel->windowHandle()->winId()); }
    std::uint32_t activeId() const { return m_layer->activeWindow() ? m_layer->activeWindow()->window : 0; }

    void activate(const X11HelperWindow &helper)
    {
        QCOMPARE(runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(helper.id)}),
                 QString());
        QTRY_COMPARE(activeId(), helper.id);
    }

    // Waits until the layer's thread has run every request made before: the layer answers a change
    // of its press watch in order, after a round trip to the server.
    void waitForTheLayer()
    {
        QSignalSpy answered(m_layer.get(), &PanelWindowSystem::watchingPressesChanged);
        m_layer->setWatchingPresses(false);
        QVERIFY(answered.wait());
    }

    void showPanel()
    {
        m_layer->preparePanel(m_panel->windowHandle());
        m_panel->show();
        m_layer->activate(m_panel->windowHandle(), std::nullopt);
        QTRY_COMPARE(activeId(), panelId());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_display.isValid());
        if (runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .indexOf(QStringLiteral("window id")) < 0)
            QSKIP("no window manager runs on this display (tests/support/test-desktop brings one)");
        m_layer = std::make_unique<X11PanelWindowSystem>();
        QVERIFY(m_layer->isValid());
        m_helper = std::make_unique<X11HelperWindow>(m_display, 700);
        m_other = std::make_unique<X11HelperWindow>(m_display, 300);
        m_panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_panel->resize(320, 240);
        m_panel->move(40, 60);
        m_panel->winId();
        activate(*m_helper);
    }

    void cleanupTestCase()
    {
        m_panel.reset();
        m_layer.reset();
        m_helper.reset();
        m_other.reset();
    }

    // What the layer writes before the map, as it stands where no window manager rewrites it (a
    // window that bypasses the window manager), Qt's own above state merged in.
    void statesBeforeTheMap()
    {
        QWidget bypassing(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        bypassing.resize(100, 100);
        bypassing.winId();
        m_layer->preparePanel(bypassing.windowHandle());
        bypassing.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bypassing));
        const QString properties =
            runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(uint32_t(bypassing.winId())),
                                              QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        for (const char *state :
             {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            QVERIFY2(properties.contains(QLatin1String(state)), qPrintable(properties));
        QVERIFY2(properties.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295")), qPrintable(properties));
    }

    // The panel takes the focus with the server's time and carries its states as the window manager
    // keeps them (openbox shows "sticky" as the desktop 0xFFFFFFFF); the helper active before is
    // remembered.
    void shownPanelIsActive()
    {
        showPanel();
        QTRY_VERIFY(m_layer->windowBeforeShow().has_value());
        QCOMPARE(m_layer->windowBeforeShow()->window, m_helper->id);
        QCOMPARE(m_layer->activeWindow()->pid, QCoreApplication::applicationPid());

        const QString properties =
            runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(panelId()), QStringLiteral("_NET_WM_STATE"),
                                              QStringLiteral("_NET_WM_DESKTOP")});
        for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            QVERIFY2(properties.contains(QLatin1String(state)), qPrintable(properties));
        QVERIFY2(properties.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295")), qPrintable(properties));
    }

    // Another window's activation is followed, with the process its window names (none here).
    void activationElsewhereIsFollowed()
    {
        QSignalSpy changes(m_layer.get(), &PanelWindowSystem::activeWindowChanged);
        activate(*m_helper);
        QCOMPARE(changes.last().at(0).value<PanelWindowInfo>(), (PanelWindowInfo{m_helper->id, 0}));
    }

    // Shown again and hidden: the focus goes back to the helper, also when another window became
    // active meanwhile (which the window manager would have kept).
    void focusGoesBackToTheWindowBefore()
    {
        showPanel();
        QCOMPARE(m_layer->windowBeforeShow()->window, m_helper->id);
        // A second show of the shown panel keeps the window before.
        m_layer->activate(m_panel->windowHandle(), std::nullopt);
        QTRY_COMPARE(activeId(), panelId());
        // The panel was active already: its activation must reach the window manager before the
        // other window's, or it would take the focus back from it.
        waitForTheLayer();
        activate(*m_other);
        m_panel->hide();
        m_layer->restoreFocus();
        QTRY_COMPARE(activeId(), m_helper->id);
        QCOMPARE(m_layer->windowBeforeShow()->window, m_helper->id);
    }

    // A press on our own panel is not reported; one on the helper is, once.
    void pressesOutsideAreReported()
    {
        showPanel();
        QSignalSpy watching(m_layer.get(), &PanelWindowSystem::watchingPressesChanged);
        QSignalSpy presses(m_layer.get(), &PanelWindowSystem::outsidePress);
        m_layer->setWatchingPresses(true);
        QVERIFY(watching.wait());
        QCOMPARE(watching.last().at(0).toBool(), true);

        const auto click = [](std::uint32_t window) {
            return runTool(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                            QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")});
        };
        QCOMPARE(click(panelId()), QString());
        QCOMPARE(click(m_helper->id), QString());
        QTRY_VERIFY(presses.count() > 0);
        // Turning the watch off is taken in after both presses: every report has arrived by then.
        m_layer->setWatchingPresses(false);
        QVERIFY(watching.wait());
        QCOMPARE(presses.count(), 1);
        m_panel->hide();
    }
};

QTEST_MAIN(TestPanelWindowSystem)
#include "tst_panelwindowsystem.moc"
