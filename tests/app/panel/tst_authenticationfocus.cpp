// The panel's focus around the authentication of a secure item, over the fake window layer: which
// activations are recorded, bring the panel back or hide it; which local events and outside
// presses end the bookkeeping or hide the panel (presses in the panel's own popups and transient
// windows count as inside); and which content hides the panel when the session resigns.
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardAuthenticationFocus.h"
#include "platform/session/WorkspaceEvents.h"
#include "support/FakePanelWindowSystem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace lumetra;
using Phase = ClipboardAuthenticationFocus::Phase;
using Application = ClipboardAuthenticationFocus::Application;
using CoordinatorPhase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;

namespace {

// The first value identifies the window, the second its process. Windows with the same process
// count as one application.
const PanelWindowInfo frontApp{101, 1001};  // in front when the authentication began
const PanelWindowInfo dialogApp{102, 1002}; // became active during the authentication
const PanelWindowInfo loneWindow{103, 0};   // names no process; active during the authentication
const PanelWindowInfo thirdApp{104, 1004};
// With process 0 the window itself has to serve as the identity, so this one must not be taken for
// loneWindow although both have process 0.
const PanelWindowInfo otherLoneWindow{105, 0};
const PanelWindowInfo secondWindowOfFront{106, 1001};

// Carries the real process identifier of the running test, by which the focus tells its own
// windows from others. It is known only at run time, hence a function among the constants.
PanelWindowInfo ownWindow()
{
    return {200, QCoreApplication::applicationPid()};
}

ClipboardEntryDetails details(bool secure)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.isSecure = secure;
    return ClipboardEntryDetails(ClipboardItemRecord::history(record), std::nullopt);
}

// The panel controller as the focus sees it, counting what it is asked to do.
class Host : public ClipboardAuthenticationFocus::Host {
public:
    QWidget *panelWindow() const override { return panel; }
    void presentPanel() override { ++presents; }
    void hidePanel() override
    {
        // Hiding also ends the focus, so in these tests a hide shows in three places: the count,
        // the panel's visibility and hasFocus(). The focus pointer is null until the fixture has
        // built the focus.
        ++hides;
        panel->hide();
        if (focus)
            focus->endFocus();
    }
    const ClipboardStateCoordinator &coordinator() const override { return stateCoordinator; }
    bool isBlocked() const override { return blocked; }
    bool isRevealing() const override { return revealing; }
    void finishReveal() override { ++finishedReveals; }
    void lockAllItems() override { ++locks; }
    std::optional<ClipboardEntryDetails> selectedDetails() const override { return selected; }

    // Both pointers refer to members of the fixture and are not owned here.
    QWidget *panel = nullptr;
    ClipboardAuthenticationFocus *focus = nullptr;
    ClipboardStateCoordinator stateCoordinator;
    bool blocked = false;
    bool revealing = false;
    std::optional<ClipboardEntryDetails> selected;
    int presents = 0;
    int hides = 0;
    int finishedReveals = 0;
    int locks = 0;
};

// A shown panel, the fake layer with the front application active, and the focus over both.
struct Fixture {
    explicit Fixture(bool monitors = true)
    {
        panel.resize(200, 100);
        // Showing the panel gives it a native window, which localEvents needs for windowHandle().
        panel.show();
        host.panel = &panel;
        // The layer is brought to its starting state before the focus exists, so these activations
        // are not among those the focus hears. The panel ends up active, with the front
        // application as the one before it.
        windows.setActive(frontApp);
        windows.before = frontApp;
        windows.setActive(ownWindow()); // the panel took the focus
        focus = std::make_unique<ClipboardAuthenticationFocus>(host, windows, monitors);
        host.focus = focus.get();
    }

    // An authentication that saw the dialog's process and a lone window come forward.
    void authenticate()
    {
        // The focus begins while the panel is active, so the application to return to is the one
        // before the show. The dialog's process and the lone window come forward after that and
        // are recorded; the panel's own window is active again at the end.
        focus->beginAuthenticationFocus();
        host.stateCoordinator.setPhase(CoordinatorPhase::of(CoordinatorPhase::Kind::authenticating));
        windows.setActive(dialogApp);
        windows.setActive(loneWindow);
        windows.setActive(ownWindow());
    }

    // The authentication ended and the panel got its focus back.
    void restore()
    {
        // The full path to the restoring phase: authenticate, set the coordinator idle, request
        // the restoration, then deliver the queued work that carries it out. It needs a visible
        // panel, since a restoration with a hidden panel leaves the focus authenticating.
        authenticate();
        host.stateCoordinator.setPhase(CoordinatorPhase::of(CoordinatorPhase::Kind::idle));
        focus->beginFocusRestoration();
        QCoreApplication::sendPostedEvents();
        // The restoration itself presents the panel once. Resetting the count lets the tests
        // expect just the presents that follow.
        host.presents = 0;
    }

    // Members are destroyed in reverse order, so the focus goes first, while the host, the window
    // layer and the panel it refers to still exist. Keep it declared last.
    QWidget panel;
    test::FakePanelWindowSystem windows;
    Host host;
    std::unique_ptr<ClipboardAuthenticationFocus> focus;
};

// authenticatedFocusLeft is the state between the two phases: the coordinator is idle again, but
// the focus is still in its authenticating phase because no restoration was requested.
enum class Stage { noFocus, authenticating, authenticatedFocusLeft, restoring };
// "ends" means that the focus is over and the panel still visible; "hides" means that both are
// gone; "stays" means that neither changed.
enum class Outcome { stays, ends, hides };

} // namespace

// These stand outside the unnamed namespace because the macro specialises a Qt template; the enums
// are used as test data columns.
Q_DECLARE_METATYPE(Stage)
Q_DECLARE_METATYPE(Outcome)

class TestAuthenticationFocus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An expected application has either a process or a window: {1004, 0} for a window that names
    // its process, {0, 103} for one that doesn't. With no active window there is none, even though
    // an application before the show is known.
    void beginningRemembersTheApplicationInFront_data()
    {
        QTest::addColumn<PanelWindowInfo>("active");
        QTest::addColumn<std::optional<PanelWindowInfo>>("before");
        QTest::addColumn<std::optional<Application>>("expected");
        QTest::newRow("another application active")
            << thirdApp << std::optional(frontApp) << std::optional(Application{1004, 0});
        QTest::newRow("a lone window active")
            << loneWindow << std::optional(frontApp) << std::optional(Application{0, 103});
        QTest::newRow("our panel active: the application before the show")
            << ownWindow() << std::optional(frontApp) << std::optional(Application{1001, 0});
        // With nothing before the show, our own process is what remains to return to.
        QTest::newRow("our panel active, nothing before")
            << ownWindow() << std::optional<PanelWindowInfo>() << std::optional(Application{ownWindow().pid, 0});
        QTest::newRow("no active window")
            << PanelWindowInfo{} << std::optional(frontApp) << std::optional<Application>();
    }
    void beginningRemembersTheApplicationInFront()
    {
        QFETCH(PanelWindowInfo, active);
        QFETCH(std::optional<PanelWindowInfo>, before);
        QFETCH(std::optional<Application>, expected);
        Fixture f;
        // Set after the fixture is built, replacing the state its constructor left, so the begin
        // call sees exactly the windows of the data row.
        f.windows.setActive(active);
        f.windows.before = before;
        f.focus->beginAuthenticationFocus();
        QCOMPARE(f.focus->phase(), std::optional(Phase::authenticating));
        QCOMPARE(f.focus->returnApplication(), expected);
        // The application in front is kept apart from the recorded ones, so the list starts empty.
        // The monitors come with the restoration, not with the beginning.
        QVERIFY(f.focus->applications().isEmpty());
        QVERIFY(!f.focus->hasMonitors());
    }

    void activations_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<PanelWindowInfo>("activated");
        QTest::addColumn<bool>("revealing");
        QTest::addColumn<bool>("recorded"); // among the focus's applications afterwards
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("presents");
        QTest::addColumn<int>("finishedReveals");

        QTest::newRow("authenticating: another process is recorded")
            << Stage::authenticating << thirdApp << false << true << Outcome::stays << 0 << 0;
        QTest::newRow("authenticating: our own window is not")
            << Stage::authenticating << PanelWindowInfo{201, QCoreApplication::applicationPid()} << false << false
            << Outcome::stays << 0 << 0;
        QTest::newRow("restoring: the application in front before comes back")
            << Stage::restoring << frontApp << false << false << Outcome::stays << 1 << 0;
        // Window 106 was never seen before, but its process 1001 is that of window 101, so it
        // counts as the same application and the panel is presented again.
        QTest::newRow("restoring: another window of that application")
            << Stage::restoring << secondWindowOfFront << false << false << Outcome::stays << 1 << 0;
        // The dialog's process is already among the recorded applications, put there by the
        // fixture's authenticate(). The front application in the rows above is not recorded, yet
        // comes back as the one to return to.
        QTest::newRow("restoring: the dialog's process comes back")
            << Stage::restoring << dialogApp << false << true << Outcome::stays << 1 << 0;
        QTest::newRow("restoring: the lone window comes back")
            << Stage::restoring << loneWindow << false << true << Outcome::stays << 1 << 0;
        QTest::newRow("restoring: a third application hides the panel")
            << Stage::restoring << thirdApp << false << false << Outcome::hides << 0 << 0;
        // Windows 105 and 103 both have process 0. If they were compared by process, this one
        // would pass for the recorded lone window and the panel would stay.
        QTest::newRow("restoring: another lone window hides the panel")
            << Stage::restoring << otherLoneWindow << false << false << Outcome::hides << 0 << 0;
        QTest::newRow("no focus, a Reveal up: the Reveal ends")
            << Stage::noFocus << thirdApp << true << false << Outcome::stays << 0 << 1;
        QTest::newRow("no focus, no Reveal: nothing")
            << Stage::noFocus << thirdApp << false << false << Outcome::stays << 0 << 0;
        // The focus still exists here, but with the coordinator idle the activation is treated as
        // if there were none: the Reveal ends, and the application is not recorded.
        QTest::newRow("focus left authenticating, a Reveal up: the Reveal ends")
            << Stage::authenticatedFocusLeft << thirdApp << true << false << Outcome::stays << 0 << 1;
    }
    void activations()
    {
        QFETCH(Stage, stage);
        QFETCH(PanelWindowInfo, activated);
        QFETCH(bool, revealing);
        QFETCH(bool, recorded);
        QFETCH(Outcome, outcome);
        QFETCH(int, presents);
        QFETCH(int, finishedReveals);
        Fixture f;
        // The restoring stage runs the whole fixture path; the two authenticating stages differ
        // just in whether the coordinator has become idle.
        if (stage == Stage::restoring) {
            f.restore();
        } else if (stage != Stage::noFocus) {
            f.authenticate();
            if (stage == Stage::authenticatedFocusLeft)
                f.host.stateCoordinator.setPhase(CoordinatorPhase::of(CoordinatorPhase::Kind::idle));
        }
        // The stage without a focus also has the outcome "stays", so the later check needs to know
        // whether there was a focus to keep.
        const bool hadFocus = f.focus->hasFocus();
        // Switched on after the setup, so the activations made by the fixture cannot end the
        // Reveal and add to the count.
        f.host.revealing = revealing;

        f.windows.setActive(activated);
        // Work the activation may have queued is delivered before the counts are read.
        QCoreApplication::sendPostedEvents();

        // Application::of gives an optional that is dereferenced unchecked, so each data row must
        // activate a window that exists. The empty PanelWindowInfo used above would not do here.
        QCOMPARE(f.focus->applications().contains(*Application::of(activated)), recorded);
        QCOMPARE(f.host.hides, outcome == Outcome::hides ? 1 : 0);
        QCOMPARE(f.focus->hasFocus(), hadFocus && outcome == Outcome::stays);
        QCOMPARE(f.panel.isVisible(), outcome != Outcome::hides);
        QCOMPARE(f.host.presents, presents);
        QCOMPARE(f.host.finishedReveals, finishedReveals);
    }

    // Moves between windows of one application are no activation.
    void aMoveWithinAnApplicationIsNoActivation()
    {
        Fixture f;
        f.restore();
        f.windows.setActive(thirdApp);
        QCOMPARE(f.host.hides, 1);
        // The hide took the panel and the focus with it. The panel must be visible again for the
        // next restoration to go through.
        f.panel.show();
        // The third application is still the active one when this second authentication begins, so
        // it becomes the application to return to. Its window 107 then shares process 1004 with it
        // and does not hide the panel: the count stays at 1 and the focus keeps restoring.
        f.restore();
        f.windows.setActive(PanelWindowInfo{107, 1004}); // the third application's other window
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.host.hides, 1);
        QCOMPARE(f.focus->phase(), std::optional(Phase::restoring));
    }

    void restoration_data()
    {
        QTest::addColumn<bool>("panelVisible");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<std::optional<Phase>>("phase");
        QTest::addColumn<int>("presents");
        QTest::addColumn<bool>("monitors");
        QTest::newRow("panel shown") << true << true << std::optional(Phase::restoring) << 1 << true;
        // With a hidden panel the request is dropped when it is carried out: nothing is presented,
        // no monitors start, and the phase doesn't move on.
        QTest::newRow("panel hidden: the focus stays authenticating")
            << false << true << std::optional(Phase::authenticating) << 0 << false;
        QTest::newRow("no focus") << true << false << std::optional<Phase>() << 0 << false;
    }
    void restoration()
    {
        QFETCH(bool, panelVisible);
        QFETCH(bool, authenticated);
        QFETCH(std::optional<Phase>, phase);
        QFETCH(int, presents);
        QFETCH(bool, monitors);
        Fixture f;
        if (authenticated)
            f.authenticate();
        // Visibility changes after the authentication and before the request. The coordinator is
        // left authenticating, unlike in restore(), so the result does not depend on its phase.
        f.panel.setVisible(panelVisible);
        f.focus->beginFocusRestoration();
        QCOMPARE(f.host.presents, 0); // not before the work already queued
        // A second request (the panel lost its focus again) replaces the pending one.
        f.focus->restoreFocusAfterAuthentication();
        // Two requests are pending by now, yet the expected count is 1 at most, because the second
        // replaces the first.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.focus->phase(), phase);
        QCOMPARE(f.host.presents, presents);
        QCOMPARE(f.focus->hasMonitors(), monitors);
        // The focus's own view and the window layer must agree on whether presses outside are
        // being watched.
        QCOMPARE(f.windows.watching, monitors);
    }

    void aHideCancelsThePendingRestoration()
    {
        Fixture f;
        f.restore();
        // Queues another present without delivering it. The hide that follows ends the focus, and
        // the queued work must then come to nothing; otherwise a panel just hidden would pop up
        // again. restore() has set the count to 0, so any present would show.
        f.focus->restoreFocusAfterAuthentication();
        f.host.hidePanel();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.host.presents, 0);
        QVERIFY(!f.focus->hasFocus());
        QVERIFY(!f.windows.watching);
    }

    // Events and windows are named by strings that localEvents turns into objects. Presses count
    // wherever they land; keys, the wheel and Ctrl count in the panel alone, and there they end
    // the focus without hiding anything.
    void localEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("press in the panel") << "press"
                                            << "panel" << false << Outcome::ends;
        QTest::newRow("right press in the panel") << "right press"
                                                  << "panel" << false << Outcome::ends;
        // A popup counts as inside by its window type, since the popup of the test has no
        // transient parent.
        QTest::newRow("press in the panel's context menu") << "press"
                                                           << "popup" << false << Outcome::ends;
        QTest::newRow("press in a window-modal alert") << "press"
                                                       << "transient" << false << Outcome::ends;
        QTest::newRow("press in another window of ours") << "press"
                                                         << "other" << false << Outcome::hides;
        // Belonging to a window is not enough to count as inside: this child's transient parent is
        // the other window, not the panel.
        QTest::newRow("press in a child of that window") << "press"
                                                         << "other's child" << false << Outcome::hides;
        // While the host is blocked a press elsewhere still ends the focus, but the panel stays
        // up.
        QTest::newRow("press elsewhere while blocked") << "press"
                                                       << "other" << true << Outcome::ends;
        QTest::newRow("key in the panel") << "key"
                                          << "panel" << false << Outcome::ends;
        QTest::newRow("key in the panel while blocked") << "key"
                                                        << "panel" << true << Outcome::ends;
        QTest::newRow("key in another window") << "key"
                                               << "other" << false << Outcome::stays;
        QTest::newRow("key released in the panel") << "key release"
                                                   << "panel" << false << Outcome::stays;
        QTest::newRow("wheel in the panel") << "wheel"
                                            << "panel" << false << Outcome::ends;
        QTest::newRow("wheel in another window") << "wheel"
                                                 << "other" << false << Outcome::stays;
        QTest::newRow("Ctrl pressed in the panel") << "ctrl"
                                                   << "panel" << false << Outcome::ends;
        QTest::newRow("Ctrl released in the panel") << "ctrl release"
                                                    << "panel" << false << Outcome::stays;
        QTest::newRow("Shift pressed in the panel") << "shift"
                                                    << "panel" << false << Outcome::stays;
        // The Shift key alone does nothing, so what ends the focus here is the Ctrl held with it.
        QTest::newRow("Shift pressed with Ctrl held") << "shift with ctrl"
                                                      << "panel" << false << Outcome::ends;
        QTest::newRow("Ctrl pressed in another window") << "ctrl"
                                                        << "other" << false << Outcome::stays;
        QTest::newRow("a release in the panel") << "release"
                                                << "panel" << false << Outcome::stays;
    }
    void localEvents()
    {
        QFETCH(QString, event);
        QFETCH(QString, window);
        QFETCH(bool, blocked);
        QFETCH(Outcome, outcome);
        Fixture f;
        QWindow popup;
        // None of these windows is shown. The events are sent to them directly, so flags and
        // transient parents are all that sets them apart.
        popup.setFlags(Qt::Popup);
        QWindow transient;
        transient.setTransientParent(f.panel.windowHandle());
        QWindow other;
        QWindow otherChild;
        otherChild.setTransientParent(&other);
        const QHash<QString, QWindow *> windows{{"panel", f.panel.windowHandle()},
                                                {"popup", &popup},
                                                {"transient", &transient},
                                                {"other", &other},
                                                {"other's child", &otherChild}};
        // An unknown name gives a null pointer, which the check below turns into a failure, so a
        // misspelt data row cannot pass unnoticed.
        QWindow *target = windows.value(window);
        QVERIFY(target);
        // Runs after the windows exist and brings the focus to the restoring phase, in which its
        // monitors listen to local events.
        f.restore();
        f.host.blocked = blocked;

        // The same point serves for every event, so the target window decides the outcome and the
        // position does not.
        const QPointF point(5, 5);
        std::unique_ptr<QEvent> sent;
        if (event == "press" || event == "right press" || event == "release") {
            const auto button = event == "right press" ? Qt::RightButton : Qt::LeftButton;
            sent = std::make_unique<QMouseEvent>(event == "release" ? QEvent::MouseButtonRelease
                                                                    : QEvent::MouseButtonPress,
                                                 point, point, point, button, button, Qt::NoModifier);
        } else if (event == "key" || event == "key release") {
            sent = std::make_unique<QKeyEvent>(event == "key" ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_A,
                                               Qt::NoModifier, QStringLiteral("a"));
        } else if (event == "wheel") {
            // An angle delta of 120 is one usual notch of a mouse wheel. The pixel delta is left
            // empty, as an ordinary wheel gives none.
            sent = std::make_unique<QWheelEvent>(point, point, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                                 Qt::NoScrollPhase, false);
        } else if (event == "ctrl") {
            // As the keyboard reports it: the state before the press (Qt adds the pressed key).
            sent = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        } else if (event == "ctrl release") {
            // The state before the release still includes Ctrl. Qt takes the released key out
            // again, so modifiers() reports no Ctrl for this event.
            sent = std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
        } else if (event == "shift") {
            // By the same rule this press reports Shift alone, and the next one reports Ctrl and
            // Shift together.
            sent = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        } else if (event == "shift with ctrl") {
            sent = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
        }
        // Stays null for an event name that no branch knows.
        QVERIFY(sent);
        // Delivered synchronously through the application's event filters, so the effects can be
        // checked on the next line without running an event loop.
        QCoreApplication::sendEvent(target, sent.get());

        QCOMPARE(f.host.hides, outcome == Outcome::hides ? 1 : 0);
        QCOMPARE(f.focus->hasFocus(), outcome == Outcome::stays);
        QCOMPARE(f.panel.isVisible(), outcome != Outcome::hides);
        // The monitors go with the focus: a later press elsewhere changes nothing.
        if (outcome != Outcome::stays) {
            QVERIFY(!f.windows.watching);
            QMouseEvent press(QEvent::MouseButtonPress, point, point, point, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&other, &press);
            // The count is compared with the first outcome again: after a hide it stays at 1 and
            // does not become 2, and after an end it stays at 0.
            QCOMPARE(f.host.hides, outcome == Outcome::hides ? 1 : 0);
        }
    }

    // These presses reach the focus through the window layer and not as events of a window of
    // ours. Blocking has the same effect as for local presses: the focus ends and the panel stays.
    void outsidePresses_data()
    {
        QTest::addColumn<bool>("monitors");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("hides the panel") << true << false << Outcome::hides;
        QTest::newRow("while blocked: the focus ends") << true << true << Outcome::ends;
        QTest::newRow("without monitors: nothing") << false << false << Outcome::stays;
    }
    void outsidePresses()
    {
        QFETCH(bool, monitors);
        QFETCH(bool, blocked);
        QFETCH(Outcome, outcome);
        Fixture f(monitors);
        f.restore();
        // The same restoration starts monitors or not, depending on the value given to the
        // fixture's constructor.
        QCOMPARE(f.focus->hasMonitors(), monitors);
        f.host.blocked = blocked;
        f.windows.pressOutside();
        // Without monitors a press in another window of ours is unheard too.
        QWindow other;
        const QPointF point(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, point, point, point, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // Sent just in the case without monitors. With them the outside press has already ended
        // the focus, and localEvents covers this kind of press.
        if (!monitors)
            QCoreApplication::sendEvent(&other, &press);
        QCOMPARE(f.host.hides, outcome == Outcome::hides ? 1 : 0);
        QCOMPARE(f.focus->hasFocus(), outcome == Outcome::stays);
        // If the focus has ended, the watching must have ended too. The case that stays sets no
        // condition here.
        QVERIFY(!f.windows.watching || outcome == Outcome::stays);
    }

    void aSecondAuthenticationReplacesTheFirst()
    {
        Fixture f;
        f.restore();
        QVERIFY(f.windows.watching);
        // Begins again while the first focus is still restoring. The phase goes back to
        // authenticating and the monitors stop, so a press in another window, such as one meant
        // for the new dialog, does not hide the panel.
        f.focus->beginAuthenticationFocus();
        QCOMPARE(f.focus->phase(), std::optional(Phase::authenticating));
        QVERIFY(!f.focus->hasMonitors());
        QVERIFY(!f.windows.watching);
        QWindow other;
        const QPointF point(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, point, point, point, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&other, &press);
        QCOMPARE(f.host.hides, 0);
    }

    // The panel is hidden when what it shows, or what it is in the middle of, concerns a secure
    // item. Sleeping screens and a resigning session are expected to act alike, and both lock the
    // items in every case.
    void secureContent_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hides");
        QTest::addColumn<bool>("screensSlept"); // else the session resigned
        QTest::newRow("ordinary items") << "plain" << false << false;
        QTest::newRow("ordinary items, screens asleep") << "plain" << false << true;
        QTest::newRow("a focus being restored") << "restoring" << true << false;
        // The counterpart of the row above: with the coordinator idle, a focus being restored
        // hides the panel, but one still in its authenticating phase does not.
        QTest::newRow("a focus still authenticating, coordinator idle") << "focus authenticating" << false << false;
        QTest::newRow("authenticating") << "authenticating" << true << false;
        QTest::newRow("authenticating inline") << "authenticatingInline" << true << false;
        QTest::newRow("a secure item selected") << "selected secure" << true << false;
        QTest::newRow("a secure item selected, screens asleep") << "selected secure" << true << true;
        QTest::newRow("an ordinary item selected") << "selected plain" << false << false;
        QTest::newRow("a Reveal of a secure item") << "reveal secure" << true << false;
        QTest::newRow("a Reveal of an ordinary item") << "reveal plain" << false << false;
        // Without a target there is no item that could be secure, so the panel stays.
        QTest::newRow("a Reveal without a target") << "reveal" << false << false;
        QTest::newRow("the info of a secure item") << "info secure" << true << false;
        QTest::newRow("the info of an ordinary item") << "info plain" << false << false;
    }
    void secureContent()
    {
        QFETCH(QString, shown);
        QFETCH(bool, hides);
        QFETCH(bool, screensSlept);
        Fixture f;
        ClipboardStateCoordinator &coordinator = f.host.stateCoordinator;
        if (shown == "restoring") {
            // Leaves the coordinator idle, so the hide expected for this case comes from the phase
            // of the focus itself.
            f.restore();
        } else if (shown == "focus authenticating") {
            f.authenticate();
            coordinator.setPhase(CoordinatorPhase::of(CoordinatorPhase::Kind::idle));
        } else if (shown == "authenticating") {
            coordinator.setPhase(CoordinatorPhase::of(CoordinatorPhase::Kind::authenticating));
        } else if (shown == "authenticatingInline") {
            coordinator.setPhase(CoordinatorPhase::of(CoordinatorPhase::Kind::authenticatingInline));
        } else if (shown.startsWith("selected")) {
            // The last word of the name decides whether the item is secure. "plain" alone matches
            // no branch and leaves the fixture as it was built.
            f.host.selected = details(shown.endsWith("secure"));
        } else if (shown == "reveal") {
            // Tested for the exact name before the prefix check below, which would otherwise take
            // this case too and give it a target.
            coordinator.setPresentation(Presentation::reveal(QStringLiteral("text"), std::nullopt));
        } else if (shown.startsWith("reveal")) {
            coordinator.setPresentation(
                Presentation::reveal(QStringLiteral("text"), ClipboardActionTarget{details(shown.endsWith("secure"))}));
        } else if (shown.startsWith("info")) {
            coordinator.setPresentation(Presentation::info(details(shown.endsWith("secure"))));
        }
        WorkspaceEvents events;
        // Connected after the state is set up; the emitted signal then judges the content as it
        // stands at that moment.
        f.focus->followWorkspaceEvents(events);
        if (screensSlept)
            Q_EMIT events.screensDidSleep();
        else
            Q_EMIT events.sessionDidResignActive();
        // Locking happens once in each case, whether or not the panel is hidden.
        QCOMPARE(f.host.locks, 1);
        QCOMPARE(f.host.hides, hides ? 1 : 0);
        QCOMPARE(f.panel.isVisible(), !hides);
    }
};

// Needs a full QApplication, unlike tests of plain data, because the fixture shows a widget. The
// moc output is included below for the test class defined here.
QTEST_MAIN(TestAuthenticationFocus)
#include "tst_authenticationfocus.moc"
