// The clipboard panel's controller over the fake window layer: shows through the layer with the
// hot key's time, hands the focus back after the hides it starts and not after the person went
// elsewhere, hides when another window takes the activation unless the panel is busy or the window
// counts as inside it, installs the model's providers, records only the placements the person
// made, runs Reveal (the panel comes back or stays hidden; a Reveal without a display shows its
// message) and carries out the window menu, and follows an authentication through the model's
// hooks.
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/panel/RevealPanel.h"
#include "app/ui/InterfaceStrings.h"
#include "support/AppModelHarness.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using lumetra::test::AppModelHarness;
using PanelControllerPhase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;
using Placement = ClipboardPanelLayout::Placement;

namespace {

// Milliseconds for the polling checks below. They return as soon as the condition holds, so the
// length only matters when a check is about to fail.
constexpr int panelControllerTimeout = 10000;
const QString clipboardView = QStringLiteral("screen_view screen_name=clipboard");
// A window of another program.
const PanelWindowInfo helper{0x4a00007, 4321};

// Builds the app model with a fake window layer and keeps references to the parts the tests drive.
// The harness has to stay the first member: the references after it are initialised from it, and
// it must outlive them.
struct PanelControllerFixture {
    AppModelHarness harness;
    ClipboardPanelController &panel = *harness.model->clipboardPanel();
    ClipboardModel &model = *harness.model->clipboardModel();
    test::FakePanelWindowSystem &layer = *harness.panelWindows;
    QRect visible{0, 0, 1600, 1000};
    bool hasDisplay = true;

    PanelControllerFixture()
    {
        // The callback captures this fixture, so it reads hasDisplay and visible at the time of
        // each call. A test can therefore take the display away or swap the screen after the panel
        // has been shown, without installing a new callback.
        panel.setDisplayOf([this](const QWidget *, bool) -> std::optional<ClipboardRevealDisplay> {
            if (!hasDisplay)
                return std::nullopt;
            return ClipboardRevealDisplay{QStringLiteral("test"), visible};
        });
    }

    ClipboardStateCoordinator &coordinator() { return *model.coordinator(); }
    ClipboardPanelWindow *window() { return panel.window(); }
    // Describes one of our own widgets the way the layer reports an active window. winId() creates
    // the native window if there is none yet, so this also works for a widget that has not been
    // shown.
    static PanelWindowInfo infoOf(QWidget *widget)
    {
        return {std::uint32_t(widget->winId()), QCoreApplication::applicationPid()};
    }
    // The panel shown over the helper, the layer reporting it active.
    void showOverHelper()
    {
        layer.setActive(helper);
        panel.show(false);
        layer.setActive(infoOf(window()));
    }
    // Counts the recorded events that equal the clipboard view string exactly, so an event with a
    // different or longer text does not add to it.
    int screenViews() const { return int(harness.backend->events.count(clipboardView)); }
};

} // namespace

// Every test slot builds its own fixture, so no state carries over between tests or between data
// rows. A slot ending in _data supplies the rows for the slot of the same name, and the fetched
// column names must match the ones added there.
class TestPanelController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows the arguments of show() and toggle() to the fake layer, and checks that screen views
    // are counted per appearance of the panel and not per call.
    void showsThroughTheLayer()
    {
        PanelControllerFixture fixture;
        fixture.panel.show(false, 4242);
        ClipboardPanelWindow *window = fixture.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(fixture.layer.prepared, QList<QWindow *>{window->windowHandle()});
        QCOMPARE(fixture.layer.activations.size(), 1);
        QCOMPARE(fixture.layer.activations.last().window, window->windowHandle());
        QCOMPARE(fixture.layer.activations.last().userTime, std::optional<std::uint32_t>(4242));
        QCOMPARE(fixture.screenViews(), 1);
        QCOMPARE(fixture.harness.model->unlockSession()->presentations(),
                 QSet{ItemUnlockSession::Presentation::clipboard});

        // A show of the panel on screen presents it again without a second screen view; without a
        // key press it is activated with the server time.
        fixture.panel.show(true);
        QCOMPARE(fixture.layer.activations.size(), 2);
        QCOMPARE(fixture.layer.activations.last().userTime, std::nullopt);
        QCOMPARE(fixture.screenViews(), 1);

        // The panel is on screen, so this toggle hides it. The next one shows it again and must
        // pass on its own time, 6000, not the one from the hiding press. That second appearance
        // brings the screen views to 2.
        fixture.panel.toggle(5000);
        QVERIFY(!window->isVisible());
        fixture.panel.toggle(6000);
        QVERIFY(window->isVisible());
        QCOMPARE(fixture.layer.activations.last().userTime, std::optional<std::uint32_t>(6000));
        QCOMPARE(fixture.screenViews(), 2);
    }

    // The column handBacks is the number of times the layer is asked to restore the focus, and
    // query is the search text left afterwards. Hides the panel starts itself give 1, going
    // elsewhere gives 0. Only the dismissal and Escape clear the text.
    void handsTheFocusBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("handBacks");
        QTest::addColumn<QString>("query");
        QTest::newRow("toggle") << "toggle" << 1 << "kept";
        QTest::newRow("hide keeping the query") << "hide" << 1 << "kept";
        QTest::newRow("dismissal after an action") << "dismiss" << 1 << "";
        QTest::newRow("Escape in the panel") << "escape" << 1 << "";
        QTest::newRow("another window activated") << "other window" << 0 << "kept";
        QTest::newRow("application hidden") << "application hidden" << 0 << "kept";
        QTest::newRow("hide of a hidden panel") << "hide hidden" << 0 << "kept";
    }

    void handsTheFocusBack()
    {
        QFETCH(QString, how);
        QFETCH(int, handBacks);
        QFETCH(QString, query);
        PanelControllerFixture fixture;
        fixture.showOverHelper();
        // Set after the show and before the hide, so the final comparison tells a hide that keeps
        // the query from one that clears it.
        fixture.model.search()->setQueryText(QStringLiteral("kept"));
        if (how == QLatin1String("toggle")) {
            fixture.panel.toggle();
        } else if (how == QLatin1String("hide")) {
            fixture.panel.hide(false);
        } else if (how == QLatin1String("dismiss")) {
            Q_EMIT fixture.model.dismissRequested();
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(fixture.window()->content(), Qt::Key_Escape);
        } else if (how == QLatin1String("other window")) {
            // Neither the helper nor a window of this process: the id and the process id both
            // differ, so the panel has to treat it as the person going elsewhere.
            fixture.layer.setActive({0x5200001, 999});
        } else if (how == QLatin1String("application hidden")) {
            fixture.panel.applicationDidHide();
        } else {
            // The first hide hands the focus back once. Resetting the counter leaves only the
            // second hide, of a panel already hidden, to be measured, and that must not steal the
            // focus again.
            fixture.panel.hide(false);
            fixture.layer.restoreFocusCalls = 0;
            fixture.panel.hide(false);
        }
        QVERIFY(!fixture.window()->isVisible());
        QCOMPARE(fixture.layer.restoreFocusCalls, handBacks);
        QCOMPARE(fixture.model.search()->queryText(), query);
        // The unlock session must forget the clipboard however the panel was hidden, including the
        // rows that hand no focus back.
        QVERIFY(fixture.harness.model->unlockSession()->presentations().isEmpty());
    }

    // The column state is what the panel is busy with, active is the window that takes the
    // activation, and shown is whether the panel stays. With no state, only our context menu keeps
    // it on screen; with a state set, it stays even when the helper or our editor becomes active.
    void losingTheActivation_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("active");
        QTest::addColumn<bool>("shown");
        QTest::newRow("another program") << ""
                                         << "helper" << false;
        QTest::newRow("our editor") << ""
                                    << "editor" << false;
        QTest::newRow("no window") << ""
                                   << "none" << false;
        QTest::newRow("our context menu") << ""
                                          << "menu" << true;
        QTest::newRow("an alert on the panel") << "alert"
                                               << "helper" << true;
        QTest::newRow("a presentation") << "presentation"
                                        << "helper" << true;
        QTest::newRow("authenticating") << "authenticating"
                                        << "helper" << true;
        QTest::newRow("a long action") << "sharing"
                                       << "helper" << true;
        QTest::newRow("restoring after an authentication") << "restoring"
                                                           << "editor" << true;
    }

    void losingTheActivation()
    {
        QFETCH(QString, state);
        QFETCH(QString, active);
        QFETCH(bool, shown);
        PanelControllerFixture fixture;
        fixture.showOverHelper();
        fixture.model.search()->setQueryText(QStringLiteral("kept"));
        QWidget editor;
        QMenu menu;
        menu.addAction(QStringLiteral("Copy"));
        // Built for every row but shown only for the alert state. Its parent is the panel window,
        // which is what ties the alert to the panel; as a later local it is destroyed before the
        // fixture that owns that parent.
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Delete?"), QStringLiteral("Delete?"), QMessageBox::Ok,
                          fixture.window());
        if (state == QLatin1String("alert")) {
            alert.setWindowModality(Qt::WindowModal);
            alert.show();
            // The alert must really be on screen before the activation moves, otherwise the panel
            // would be judged without it.
            QVERIFY(QTest::qWaitForWindowExposed(&alert));
        } else if (state == QLatin1String("presentation")) {
            fixture.coordinator().setPresentation(Presentation::error(QStringLiteral("shown")));
        } else if (state == QLatin1String("authenticating")) {
            fixture.coordinator().setPhase(PanelControllerPhase::of(PanelControllerPhase::Kind::authenticating));
        } else if (state == QLatin1String("sharing")) {
            fixture.coordinator().setPhase(PanelControllerPhase::performing(ClipboardItemAction::share));
        } else if (state == QLatin1String("restoring")) {
            // The restoring phase is reached through the model's two signals in their real order,
            // began and then restore requested, rather than by setting it. The check after them
            // makes sure the row starts from the intended phase.
            Q_EMIT fixture.model.itemAuthenticationBegan();
            Q_EMIT fixture.model.itemFocusRestoreRequested();
            QCOMPARE(fixture.panel.authenticationFocus()->phase(), ClipboardAuthenticationFocus::Phase::restoring);
        }
        // Taken after the state is set up, since the show has already activated the panel. Only an
        // activation caused by the loss below can then raise the count by one.
        const qsizetype presentsBefore = fixture.layer.activations.size();
        if (active == QLatin1String("helper")) {
            fixture.layer.setActive(helper);
        } else if (active == QLatin1String("editor")) {
            editor.show();
            // The editor and the context menu both report this process's id, yet the editor hides
            // the panel and the menu does not. The process id alone therefore cannot decide
            // whether a window counts as inside the panel.
            fixture.layer.setActive(PanelControllerFixture::infoOf(&editor));
        } else if (active == QLatin1String("menu")) {
            menu.popup(fixture.window()->geometry().center());
            fixture.layer.setActive(PanelControllerFixture::infoOf(&menu));
        } else {
            // An empty description stands for no active window at all. It hides an idle panel just
            // as another program's window does.
            fixture.layer.setActive({});
        }
        QCOMPARE(fixture.window()->isVisible(), shown);
        // Zero for the hidden rows too: the activation has already gone elsewhere, and handing the
        // focus back would pull it away from the window that now has it.
        QCOMPARE(fixture.layer.restoreFocusCalls, 0);
        QCOMPARE(fixture.model.search()->queryText(), QStringLiteral("kept"));
        if (state == QLatin1String("restoring")) {
            // The panel takes its activation back instead.
            QTRY_COMPARE_WITH_TIMEOUT(fixture.layer.activations.size(), presentsBefore + 1, panelControllerTimeout);
        }
    }

    // Before the first show there is no window to type into and none to parent a prompt to, so
    // both providers answer with nothing. After a show over the helper they give the helper and
    // the panel window.
    void installsTheProviders()
    {
        PanelControllerFixture fixture;
        QCOMPARE(fixture.model.typingTarget(), std::nullopt);
        QCOMPARE(fixture.model.promptParent(), nullptr);
        fixture.showOverHelper();
        QCOMPARE(fixture.model.typingTarget(), std::optional(RunningApp{helper.window, helper.pid, {}}));
        QCOMPARE(fixture.model.promptParent(), fixture.window());
        // A second show over the panel itself keeps the window before it.
        fixture.panel.show(false);
        QCOMPARE(fixture.model.typingTarget(), std::optional(RunningApp{helper.window, helper.pid, {}}));
    }

    // A placement is a size and an optional position; no position means the default, centred one.
    // The position is a share of the free space, with x counted from the left and y from the
    // bottom, so (0, 1) is the top left corner and (0, 0) the bottom left.
    void recordsThePersonsPlacements_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QRect>("visible");
        QTest::addColumn<Placement>("stored");
        QTest::addColumn<Placement>("expected");
        const QRect large(0, 0, 1600, 1000);
        const Placement standard{{860, 560}, std::nullopt};
        // Mapping and withdrawing, the window manager may report a parent-relative origin.
        QTest::newRow("a move by the window manager") << "move 0 0" << large << standard << standard;
        QTest::newRow("a resize by the window manager") << "resize 900 600" << large << standard << standard;
        // The 860 by 560 panel is shown 860 by 470 at (70, 0). Shrinking it by 300 each way stops
        // at the minimum of 800 by 480. The x share is 70 / (1000 - 800) = 0.35. The height leaves
        // no free space on a screen 470 high, so y becomes the middle, 0.5, instead of a division
        // by zero or less.
        QTest::newRow("a grip resize below the minimum on a small screen")
            << "grip -300 -300" << QRect(0, 0, 1000, 470) << standard << Placement{{800, 480}, QPointF(0.35, 0.5)};
        // The panel starts centred at (370, 220) and grows to 960 by 600 with its top left corner
        // fixed. That gives x = 370 / (1600 - 960) = 0.578125 and y = 1 - 220 / (1000 - 600) =
        // 0.45.
        QTest::newRow("the end of a grip resize")
            << "grip 100 40" << large << standard << Placement{{960, 600}, QPointF(0.578125, 0.45)};
        // Its frame is rounded to whole pixels: recording it would move the stored position.
        QTest::newRow("our own layout") << "echo" << QRect(0, 0, 1601, 1001)
                                        << Placement{{1040, 700}, QPointF(0.25, 0.75)}
                                        << Placement{{1040, 700}, QPointF(0.25, 0.75)};
        // The window is shown smaller than its stored size of 1040 by 700 here. The larger size
        // must survive the visit so that it returns on a larger screen.
        QTest::newRow("a visit to a smaller screen")
            << "echo" << QRect(0, 0, 900, 600) << Placement{{1040, 700}, std::nullopt}
            << Placement{{1040, 700}, std::nullopt};
        // The drag would put the origin at (370 - 500, 220 - 300) = (-130, -80). Held inside the
        // screen that is (0, 0), which is stored as (0, 1).
        QTest::newRow("a drag that ends partly off the screen keeps the place shown")
            << "drag -500 -300" << large << standard << Placement{{860, 560}, QPointF(0, 1)};
        // The default x is (1601 - 860) / 2 = 370.5 and the drag ends at 370, half a point away.
        // That counts as the default, so the position is dropped rather than stored as a share.
        QTest::newRow("a drag back within a point of the default origin")
            << "drag 370 220" << QRect(0, 0, 1601, 1000) << Placement{{860, 560}, QPointF(0, 1)} << standard;
        QTest::newRow("a move that follows a screen change")
            << "screens changed, move 10 10" << large << standard << standard;
    }

    void recordsThePersonsPlacements()
    {
        QFETCH(QString, change);
        QFETCH(QRect, visible);
        QFETCH(Placement, stored);
        QFETCH(Placement, expected);
        PanelControllerFixture fixture;
        fixture.visible = visible;
        // Stored before the show, so the first layout already uses it.
        fixture.panel.layout()->setPlacement(stored);
        fixture.panel.show(false);
        ClipboardPanelWindow *window = fixture.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The expected frame comes from the layout itself, rounded to whole pixels as the window
        // has to be. In the echo row on 1601 by 1001 the left edge is 0.25 * 561 = 140.25 and
        // becomes 140; recording that would give about 0.2496 instead of 0.25.
        const QRect laidOut = fixture.panel.layout()->frame(QRectF(visible), window->defaultPosition()).toRect();
        // The window must have settled in this frame first. A late geometry event from the show
        // could otherwise mix with the change under test.
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), laidOut, panelControllerTimeout);
        const QStringList words = change.split(QLatin1Char(' '));
        if (change.startsWith(QLatin1String("screens changed"))) {
            fixture.panel.screensChanged();
            // This move comes straight after the screen change, so it must be undone: the window
            // has to return to the laid-out frame, and the stored placement must stay as it was.
            window->move(10, 10);
            QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), laidOut, panelControllerTimeout);
        } else if (words[0] == QLatin1String("move")) {
            window->move(words[1].toInt(), words[2].toInt());
            // Waits until the change has arrived. Comparing the placement earlier would pass even
            // if the move were about to be recorded.
            QTRY_COMPARE_WITH_TIMEOUT(window->pos(), QPoint(words[1].toInt(), words[2].toInt()),
                                      panelControllerTimeout);
        } else if (words[0] == QLatin1String("resize")) {
            window->resize(words[1].toInt(), words[2].toInt());
            QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(words[1].toInt(), words[2].toInt()),
                                      panelControllerTimeout);
        } else if (words[0] == QLatin1String("drag")) {
            // A press on the chrome, a move far from any snap target, the release.
            const QPointF start = QPointF(window->geometry().topLeft()) + QPointF(400, 10);
            const QPointF end = start + QPointF(words[1].toInt(), words[2].toInt());
            const auto send = [window](QEvent::Type type, const QPointF &global, Qt::MouseButtons buttons) {
                // The local position is worked out from the window's position at each send,
                // because the window may have moved since the press. The global position is what
                // carries the drag.
                QMouseEvent event(type, global - QPointF(window->pos()), global, global, Qt::LeftButton, buttons,
                                  Qt::NoModifier);
                QCoreApplication::sendEvent(window, &event);
            };
            send(QEvent::MouseButtonPress, start, Qt::LeftButton);
            send(QEvent::MouseMove, end, Qt::LeftButton);
            // Qt gives the buttons still held after the event, so a release of the only button
            // carries none. The drag must be gone once this returns.
            send(QEvent::MouseButtonRelease, end, Qt::NoButton);
            QVERIFY(!window->drag());
        } else if (words[0] == QLatin1String("grip")) {
            const QPointF start = window->geometry().bottomRight();
            // Drives the resize through the window's own three calls, in the order begin,
            // continue, end. The points are global, and the distance from the start is what the
            // size changes by.
            window->beginResize(Qt::RightEdge | Qt::BottomEdge, start);
            window->continueResize(start + QPointF(words[1].toInt(), words[2].toInt()));
            window->endResize();
        } else {
            // X reports the frame we asked for later, in configure events.
            QMoveEvent move(window->pos(), window->pos());
            // Old and new position are the same, as are the sizes below, so these events only
            // repeat the current frame. They are sent directly, which makes their arrival certain
            // and needs no wait.
            QCoreApplication::sendEvent(window, &move);
            QResizeEvent resize(window->size(), window->size());
            QCoreApplication::sendEvent(window, &resize);
        }
        QCOMPARE(fixture.panel.layout()->placement(), expected);
    }

    void revealWithoutADisplayShowsItsMessage()
    {
        PanelControllerFixture fixture;
        fixture.panel.show(false);
        // Taken away only after the show, so the panel was laid out normally and the Reveal alone
        // meets the missing display.
        fixture.hasDisplay = false;
        ClipboardModel *model = &fixture.model;
        // The Reveal action's job asks for the Reveal; ending it resets that very job.
        fixture.coordinator().run(PanelControllerPhase::performing(ClipboardItemAction::reveal),
                                  [model](CancellationToken) -> QCoro::Task<> {
                                      Q_EMIT model->revealTextPresented(QStringLiteral("large"));
                                      co_return;
                                  });
        QTRY_COMPARE_WITH_TIMEOUT(fixture.coordinator().presentation().kind, Presentation::Kind::error,
                                  panelControllerTimeout);
        QCOMPARE(fixture.coordinator().presentation().message(), strings::text("Reveal couldn’t find a display."));
        QCOMPARE(fixture.panel.revealPanel(), nullptr);
        // The phase must be idle even though the Reveal failed from inside the job that asked for
        // it; a phase left at performing would keep the panel busy and on screen.
        QCOMPARE(fixture.coordinator().phase().kind, PanelControllerPhase::Kind::idle);
        // The Reveal ended with the panel brought back.
        QVERIFY(fixture.window()->isVisible());
    }

    // For each way of ending a Reveal: whether the panel comes back, and how often the focus is
    // handed to the helper. Toggle and hide count as hiding the panel although its window is
    // already off screen, so they hand the focus back once. Going to another application hands
    // back nothing.
    void revealAndWhatEndsIt_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("handBacks");
        QTest::newRow("show") << "show" << true << 0;
        QTest::newRow("toggle") << "toggle" << false << 1;
        QTest::newRow("hide") << "hide" << false << 1;
        QTest::newRow("closed by the person") << "escape" << true << 0;
        QTest::newRow("another application") << "finish false" << false << 0;
        QTest::newRow("a menu action") << "configure" << true << 0;
    }

    void revealAndWhatEndsIt()
    {
        QFETCH(QString, end);
        QFETCH(bool, shown);
        QFETCH(int, handBacks);
        PanelControllerFixture fixture;
        fixture.showOverHelper();
        fixture.model.search()->setQueryText(QStringLiteral("kept"));
        // The presentation is set before the signal, so the coordinator already says a Reveal is
        // up when the panel reacts to it.
        fixture.coordinator().setPresentation(Presentation::reveal(QStringLiteral("large"), std::nullopt));
        Q_EMIT fixture.model.revealTextPresented(QStringLiteral("large"));
        QVERIFY(fixture.panel.revealPanel());
        RevealPanel *reveal = fixture.panel.revealPanel()->window();
        QVERIFY(reveal->isVisible());
        // The panel steps aside once the Reveal is the active window.
        QTRY_VERIFY(reveal->isActiveWindow());
        QTRY_VERIFY(!fixture.window()->isVisible());
        QVERIFY(!fixture.model.arePreviewsActive());
        QCOMPARE(fixture.layer.activations.last().window, reveal->windowHandle());
        // Baselines taken while the Reveal covers for the hidden panel. The checks at the end
        // compare against these, so the first show and its own focus request do not count.
        const QRect frame = fixture.window()->geometry();
        const int views = fixture.screenViews();
        const qint64 focusRequests = fixture.model.search()->focusRequest();
        // Ending the Reveal may delete its window. The guarded pointer turns null in that case, so
        // the check below accepts a deleted window as well as a hidden one.
        QPointer<RevealPanel> revealWindow(reveal);

        if (end == QLatin1String("show"))
            fixture.panel.show(false);
        else if (end == QLatin1String("toggle"))
            fixture.panel.toggle();
        else if (end == QLatin1String("hide"))
            fixture.panel.hide(false);
        else if (end == QLatin1String("escape"))
            QTest::keyClick(reveal, Qt::Key_Escape);
        else if (end == QLatin1String("finish false"))
            fixture.panel.authenticationFocus()->applicationDidActivate({777, 0});
        else
            fixture.panel.configure(ClipboardPanelAction::of(ClipboardPanelAction::Kind::restorePosition));

        QCOMPARE(fixture.panel.revealPanel(), nullptr);
        QVERIFY(!revealWindow || !revealWindow->isVisible());
        QCOMPARE(fixture.window()->isVisible(), shown);
        QCOMPARE(fixture.layer.restoreFocusCalls, handBacks);
        QCOMPARE(fixture.model.search()->queryText(), QStringLiteral("kept"));
        // Coming back from a Reveal continues the same visit and adds no screen view. The menu
        // action is left out here, and from the frame check below, because it asks for a placement
        // of its own.
        if (end != QLatin1String("configure"))
            QCOMPARE(fixture.screenViews(), views);
        if (shown) {
            QVERIFY(fixture.model.arePreviewsActive());
            // The count has to grow, not merely be above zero, since the first show already asked
            // for the search field's focus.
            QVERIFY(fixture.model.search()->focusRequest() > focusRequests);
            if (end != QLatin1String("configure"))
                QCOMPARE(fixture.window()->geometry(), frame);
        }
    }

    // An invalid shownSize means the window must stay hidden. Without a display the action changes
    // nothing in the placement. On the 700 by 450 screen the stored size becomes 860 by 560 while
    // the window is only as large as the screen, so the stored and shown sizes differ.
    void windowMenu_data()
    {
        QTest::addColumn<bool>("display");
        QTest::addColumn<ClipboardPanelAction>("action");
        QTest::addColumn<QRect>("visible");
        QTest::addColumn<Placement>("expected");
        QTest::addColumn<QSize>("shownSize");
        const Placement moved{{1040, 700}, QPointF(0, 0)};
        QTest::newRow("no display") << false << ClipboardPanelAction::size(ClipboardPanelSize::compact)
                                    << QRect(0, 0, 1600, 1000) << moved << QSize();
        QTest::newRow("restore the position")
            << true << ClipboardPanelAction::of(ClipboardPanelAction::Kind::restorePosition) << QRect(0, 0, 1600, 1000)
            << Placement{{1040, 700}, std::nullopt} << QSize(1040, 700);
        QTest::newRow("restore size and position on a small screen")
            << true << ClipboardPanelAction::of(ClipboardPanelAction::Kind::restoreSizeAndPosition)
            << QRect(0, 0, 700, 450) << Placement{{860, 560}, std::nullopt} << QSize(700, 450);
    }

    void windowMenu()
    {
        QFETCH(bool, display);
        QFETCH(ClipboardPanelAction, action);
        QFETCH(QRect, visible);
        QFETCH(Placement, expected);
        QFETCH(QSize, shownSize);
        PanelControllerFixture fixture;
        fixture.hasDisplay = display;
        fixture.visible = visible;
        fixture.panel.layout()->setPlacement({{1040, 700}, QPointF(0, 0)});
        // The panel has never been shown here, so the action itself has to create the window, and
        // with a display also lay it out and show it.
        fixture.panel.configure(action);
        QVERIFY(fixture.window());
        QCOMPARE(fixture.panel.layout()->placement(), expected);
        QCOMPARE(fixture.window()->isVisible(), shownSize.isValid());
        if (shownSize.isValid()) {
            QCOMPARE(fixture.window()->size(), shownSize);
            QVERIFY(fixture.model.search()->focusRequest() > 0);
        }
    }

    void screenChangeFitsTheHiddenWindow()
    {
        PanelControllerFixture fixture;
        fixture.panel.show(false);
        fixture.panel.hide(false);
        // The new screen starts at x = 2000 and is smaller than the panel, so both the origin and
        // the size have to be taken over.
        fixture.visible = QRect(2000, 0, 700, 450);
        fixture.panel.screensChanged();
        // The window is fitted to the new screen on the next turn.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.panel.layout()->screenGeometry()->visibleFrame, QRectF(2000, 0, 700, 450),
                                  panelControllerTimeout);
        // The largest allowed size follows the new screen even while the window is hidden. The
        // window stays hidden, and the fit is not recorded as a placement the person made.
        QCOMPARE(fixture.window()->maximumSize(), QSize(700, 450));
        QVERIFY(!fixture.window()->isVisible());
        QCOMPARE(fixture.panel.layout()->placement(), Placement());
    }

    // Each row is a first interaction while the focus is being restored. All of them end the
    // restoring; only the press outside also hides the panel.
    void authenticationThroughTheModel_data()
    {
        QTest::addColumn<QString>("interaction");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a press outside") << "outside" << false;
        QTest::newRow("a press in our context menu") << "menu" << true;
        QTest::newRow("a key in the panel") << "key" << true;
    }

    void authenticationThroughTheModel()
    {
        QFETCH(QString, interaction);
        QFETCH(bool, shown);
        PanelControllerFixture fixture;
        fixture.showOverHelper();
        fixture.model.search()->setQueryText(QStringLiteral("kept"));
        Q_EMIT fixture.model.itemAuthenticationBegan();
        ClipboardAuthenticationFocus *focus = fixture.panel.authenticationFocus();
        QCOMPARE(focus->phase(), ClipboardAuthenticationFocus::Phase::authenticating);
        // The application to return to is the helper the panel was opened over, although the panel
        // itself is the active window when the authentication begins.
        QCOMPARE(focus->returnApplication(), ClipboardAuthenticationFocus::Application::of(helper));
        Q_EMIT fixture.model.itemFocusRestoreRequested();
        QCOMPARE(focus->phase(), ClipboardAuthenticationFocus::Phase::restoring);
        // The layer watches for presses outside only while the focus is being restored, and the
        // watch must end together with it, as checked below.
        QVERIFY(fixture.layer.watching);
        // Declared outside the branches so that the menu is still alive during the checks. Inside
        // its branch it would be destroyed, and so closed, before the panel is looked at.
        QMenu menu;
        if (interaction == QLatin1String("outside")) {
            fixture.layer.pressOutside();
        } else if (interaction == QLatin1String("menu")) {
            menu.addAction(QStringLiteral("Copy"));
            menu.popup(fixture.window()->geometry().center());
            // The press goes to the menu's native window, which exists only after the popup, and
            // it should meet a menu that is on screen.
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            QTest::mousePress(menu.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::keyClick(fixture.window()->windowHandle(), Qt::Key_A);
        }
        QCOMPARE(fixture.window()->isVisible(), shown);
        QVERIFY(!focus->hasFocus());
        QVERIFY(!fixture.layer.watching);
        // No hand-back even when the press outside hides the panel: the person has already chosen
        // where to go.
        QCOMPARE(fixture.layer.restoreFocusCalls, 0);
        QCOMPARE(fixture.model.search()->queryText(), QStringLiteral("kept"));
    }
};

QTEST_MAIN(TestPanelController)
#include "tst_panelcontroller.moc"
