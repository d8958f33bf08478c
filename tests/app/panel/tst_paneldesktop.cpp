// test-labels: desktop
// The application's panel on the test desktop (openbox), with the X server's key grabs and window
// layer, a window of another program in front: the global shortcut shows the panel active with its
// states; activating the other window hides it and keeps the query; hidden that way and shown again,
// it opens where it was each time; Escape hides it and the other
// window is active again; an alert on the panel leaves it shown; and while the focus is restored
// after an unlock, choosing a context-menu entry leaves it shown while a click on the desktop
// hides it.
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/ui/GlobalShortcutNames.h"
#include "platform/x11/PanelWindowSystem.h"
#include "support/AppModelHarness.h"
#include "support/X11HelperWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using lumetra::test::AppModelHarness;
using lumetra::test::runTool;
using lumetra::test::X11HelperWindow;

namespace {

// Milliseconds. The polling checks and spy waits end as soon as their condition holds, so a large
// value costs time only when a test fails.
constexpr int panelDesktopTimeout = 20000;

// Sends real input through the X server, so keys and clicks pass through grabs and the window
// manager as a person's would. Callers compare the returned output with an empty string, so any
// text that comes back fails the step.
QString xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments);
}

} // namespace

// One helper window and one application model serve all the tests: initTestCase() builds them,
// init() puts the helper in front before each test and cleanup() hides the panel after it. State a
// test changes in the model therefore lasts into the next one unless the test resets it. The
// checks read the active window through the application's own window layer, not through a second
// source.
class TestPanelDesktop : public QObject {
    Q_OBJECT

    X11Connection m_display;
    // Built on m_display, so it has to go before the connection does; the declaration order keeps
    // that even without cleanupTestCase().
    std::unique_ptr<X11HelperWindow> m_helper;
    // Stays null when initTestCase() skips or fails early, and the accessors below dereference it
    // unchecked, so they may be used only once it is built.
    std::unique_ptr<AppModelHarness> m_harness;

    ClipboardPanelController &panel() const { return *m_harness->model->clipboardPanel(); }
    ClipboardModel &model() const { return *m_harness->model->clipboardModel(); }
    PanelWindowSystem &layer() const { return *m_harness->model->panelWindows(); }
    // 0 stands for no active window; it is never the id of a real X11 window, so comparisons with
    // the helper or the panel then simply fail.
    std::uint32_t activeId() const { return layer().activeWindow() ? layer().activeWindow()->window : 0; }
    // winId() creates the native window if there is none yet, so the id can be asked for at any
    // time.
    std::uint32_t panelId() const { return std::uint32_t(panel().window()->winId()); }

    // The helper in front, the panel hidden.
    void activateHelper()
    {
        // This only asks the window manager for the activation, which happens later; hence the
        // wait on the next line.
        QCOMPARE(xdotool({QStringLiteral("windowactivate"), QString::number(m_helper->id)}), QString());
        QTRY_COMPARE_WITH_TIMEOUT(activeId(), m_helper->id, panelDesktopTimeout);
    }

    // Returns once the panel is both visible and active. Showing and activating reach the layer as
    // separate events, and a test that types into the panel right afterwards needs the second one.
    void pressShortcut()
    {
        // The keys are spelled out here, while initTestCase() waits for the grab of
        // defaultCombination, so both have to name the same keys.
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(panel().isWindowVisible(), panelDesktopTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(activeId(), panelId(), panelDesktopTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_display.isValid());
        // A window manager that follows the EWMH standard sets this property on the root window,
        // and xprop then prints a window id. Without one, activation and window states cannot be
        // tested, and a skip in initTestCase() skips all the tests.
        if (runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .indexOf(QStringLiteral("window id")) < 0)
            QSKIP("no window manager runs on this display (tests/support/test-desktop brings one)");
        m_helper = std::make_unique<X11HelperWindow>(m_display, 700);
        m_harness = std::make_unique<AppModelHarness>(true, ClipboardStorage::inMemory, AppModelHarness::Desktop::x11);
        m_harness->hotKeys.setCombination(GlobalShortcutNames::toggleClipboard(),
                                          GlobalShortcutNames::toggleClipboard().defaultCombination);
        // The spy has to exist before launch(), or a grab reported during the launch would be
        // missed.
        QSignalSpy grabs(m_harness->desktopGrabber, &HotKeyGrabber::grabStateChanged);
        m_harness->model->launch(true, false);
        // The shortcut works only once the X server has granted the grab; a key pressed earlier
        // would go to the window in front. All recorded changes are searched, since other
        // combinations or states may be reported before this one.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(grabs.cbegin(), grabs.cend(),
                        [](const QList<QVariant> &change) {
                            return change.at(0).value<HotKeyCombination>() ==
                                       *GlobalShortcutNames::toggleClipboard().defaultCombination &&
                                   change.at(1).value<HotKeyGrabber::GrabState>() == HotKeyGrabber::GrabState::held;
                        }),
            panelDesktopTimeout);
    }

    void init() { activateHelper(); }

    // Runs after a failed test too, so a panel left open does not reach the next one. Several
    // tests end with the panel shown on purpose.
    void cleanup()
    {
        if (panel().isWindowVisible())
            panel().hide(false);
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isWindowVisible(), panelDesktopTimeout);
    }

    // Called even when initTestCase() skipped, hence the null check. The model is told to stop
    // while the harness is still whole, and the helper goes last because the model may still refer
    // to its window.
    void cleanupTestCase()
    {
        if (m_harness)
            m_harness->model->advanceLifecycle(AppModel::Lifecycle::stopping);
        m_harness.reset();
        m_helper.reset();
    }

    void shortcutShowsTheActivePanel()
    {
        pressShortcut();
        // Read back from the X server, so this shows what the window manager sees and not what Qt
        // was asked for.
        const QString properties =
            runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panelId()),
                                              QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            QVERIFY2(properties.contains(QLatin1String(state)), qPrintable(properties));
        // 4294967295 is 0xFFFFFFFF, the EWMH value for a window that is on all desktops.
        QVERIFY2(properties.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295")), qPrintable(properties));
        // The window that was active before the panel took the focus is remembered as the target
        // for typing.
        QCOMPARE(model().typingTarget()->window, m_helper->id);
    }

    void activatingAnotherWindowHidesAndKeepsTheQuery()
    {
        pressShortcut();
        model().search()->setQueryText(QStringLiteral("kept"));
        activateHelper();
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isWindowVisible(), panelDesktopTimeout);
        QCOMPARE(model().search()->queryText(), QStringLiteral("kept"));
        // The search model is shared with the tests that follow, so the query is cleared again.
        model().search()->setQueryText(QString());
    }

    void thePanelComesBackWhereItWas()
    {
        ClipboardPanelLayout &layout = *panel().layout();
        // Taken before the first show, so that showing the panel is itself covered by the
        // comparison in the loop.
        const ClipboardPanelLayout::Placement before = layout.placement();
        pressShortcut();
        const QRect shown = panel().window()->geometry();
        // Repeated because a small shift on each showing, such as a frame's offset, would add up
        // over the rounds.
        for (int round = 0; round < 5; ++round) {
            activateHelper();
            QTRY_VERIFY_WITH_TIMEOUT(!panel().isWindowVisible(), panelDesktopTimeout);
            // The text differs in each round ("copied 0" to "copied 4"), so the panel comes back
            // with changed contents and still has to keep its geometry.
            QGuiApplication::clipboard()->setText(QStringLiteral("copied %1").arg(round));
            pressShortcut();
            QTRY_COMPARE_WITH_TIMEOUT(panel().window()->geometry(), shown, panelDesktopTimeout);
            // The window manager's own moves while the panel mapped or withdrew are not the person's.
            QCOMPARE(layout.placement(), before);
        }
    }

    void escapeHandsTheFocusBack()
    {
        pressShortcut();
        // Escape goes to the window with the focus; pressShortcut() has already waited until that
        // is the panel.
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isWindowVisible(), panelDesktopTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(activeId(), m_helper->id, panelDesktopTimeout);
    }

    void alertLeavesThePanelShown()
    {
        pressShortcut();
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Delete?"), QStringLiteral("Delete the item?"),
                          QMessageBox::Ok, panel().window());
        alert.setWindowModality(Qt::WindowModal);
        // Connected before the alert is shown, so its activation cannot be missed.
        QSignalSpy activations(&layer(), &PanelWindowSystem::activeWindowChanged);
        alert.show();
        // The controller has seen the alert become active when this spy does.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(activations.cbegin(), activations.cend(),
                                             [&alert](const QList<QVariant> &change) {
                                                 return change.at(0).value<PanelWindowInfo>().window ==
                                                        std::uint32_t(alert.winId());
                                             }),
                                 panelDesktopTimeout);
        QVERIFY(panel().isWindowVisible());
        alert.hide();
    }

    void restoredFocusAndTheNextClick_data()
    {
        QTest::addColumn<bool>("onMenu");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a context-menu entry") << true << true;
        QTest::newRow("a click on the desktop") << false << false;
    }

    void restoredFocusAndTheNextClick()
    {
        QFETCH(bool, onMenu);
        QFETCH(bool, shown);
        // The panel has to be shown and active before the signals below, since the focus they
        // restore is the panel's.
        pressShortcut();
        // The model's two hooks around an unlock.
        QSignalSpy watching(&layer(), &PanelWindowSystem::watchingPressesChanged);
        Q_EMIT model().itemAuthenticationBegan();
        Q_EMIT model().itemFocusRestoreRequested();
        // wait() counts only an emission that comes after it starts, so the watching has to begin
        // from the event loop and not inside the two emits above.
        QVERIFY(watching.wait(panelDesktopTimeout));
        ClipboardAuthenticationFocus *focus = panel().authenticationFocus();
        QCOMPARE(focus->phase(), ClipboardAuthenticationFocus::Phase::restoring);
        QMenu menu(panel().window());
        QAction *entry = menu.addAction(QStringLiteral("Copy"));
        QSignalSpy chosen(entry, &QAction::triggered);
        if (onMenu) {
            menu.popup(panel().window()->geometry().center());
            // The entry's position is read only after the menu is on the screen, since a popup can
            // be moved to fit and its layout is settled by then.
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            const QPoint at = menu.mapToGlobal(menu.actionGeometry(entry).center());
            QCOMPARE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                              QStringLiteral("click"), QStringLiteral("1")}),
                     QString());
            QVERIFY(chosen.wait(panelDesktopTimeout));
            // Choosing the entry ends the restored focus, yet the panel must stay, which the last
            // check confirms.
            QVERIFY(!focus->hasFocus());
        } else {
            // A corner of the desktop that no window covers.
            QCOMPARE(xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("1015"),
                              QStringLiteral("click"), QStringLiteral("1")}),
                     QString());
            QTRY_VERIFY_WITH_TIMEOUT(!panel().isWindowVisible(), panelDesktopTimeout);
        }
        // For the click on the desktop the wait above has already settled this; for the menu entry
        // it is the check that matters.
        QCOMPARE(panel().isWindowVisible(), shown);
    }
};

QTEST_MAIN(TestPanelDesktop)
#include "tst_paneldesktop.moc"
