#pragma once
// Owns the clipboard panel: its window (made at the first need, then kept; hiding only unmaps it),
// the placement the person gave it, the Reveal panel while one is up, and the focus bookkeeping
// around the authentication of a secure item.
//
// Showing presents the window through the panel window layer, which activates it with the X time
// of the hot key that asked for it (the server time otherwise) and remembers the window that was
// active before. A hide we start (Escape, an action, the toggle, the application's own requests)
// makes that window active again while it exists, whatever the window manager chose; a hide caused
// by the person going elsewhere (another window activated, a press outside during the focus
// restoration, the session locking) leaves the focus where it went. The window active before the
// show is the typing target of Type Text, and the panel window is the parent of our prompts.
//
// The panel loses its focus when the activation moves to any other top-level window, ours included
// (the editor); our popups, tooltips and windows transient for the panel (a context menu, an alert)
// keep it. Then it hides and keeps the query, unless the model is busy (a presentation, an
// authentication, a long action), the storage recovery is under way, or an alert is attached; while
// the authentication focus restores, the panel takes its focus back instead.
//
// Placement: only the end of the panel's own drag or grip resize is recorded. The window manager's
// moves and configure events (a window mapping or withdrawing may report a parent-relative origin),
// the geometry the controller itself requested and geometry that follows a change of the screens
// are not, so a stored size larger than a screen survives a visit to that screen. The recorded
// position stays within the visible frame: what is stored is where the panel is shown.
//
// What the window shows comes from `MakeContent`, made once with the window.
//
// Threading: GUI thread only. Every function it hands out holds it weakly.
#include "app/panel/ClipboardAuthenticationFocus.h"
#include "app/panel/ClipboardPanelLayout.h"
#include "app/panel/ClipboardRevealPanelController.h"
#include "platform/x11/RunningApp.h"

#include <QObject>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWidget;
class QWindow;

namespace lumetra {

class AppTelemetry;
class ClipboardModel;
class ItemUnlockSession;
class ClipboardPanelWindow;
class PanelWindowSystem;
class UserDefaults;
class WorkspaceEvents;

class ClipboardPanelController : public QObject, private ClipboardAuthenticationFocus::Host {
    Q_OBJECT

public:
    // The panel's content over the model; `onHide` hides the panel (true: clearing the query). It
    // belongs to the window.
    using MakeContent = std::function<QWidget *(ClipboardModel *model, std::function<void(bool)> onHide)>;
    // The display of a window (null: none made yet) with its name and visible area; with `orMain`
    // the primary screen stands in when the window has none. None when there is no such screen.
    using DisplayOf = std::function<std::optional<ClipboardRevealDisplay>(const QWidget *window, bool orMain)>;

    static std::optional<ClipboardRevealDisplay> screenDisplay(const QWidget *window, bool orMain);

    // Makes no window. `model`, `unlockSession` (the panel's presentation keeps its items
    // unlocked), `defaults` (which holds the placement), `telemetry` and `windows` must outlive the
    // controller. With `monitorItemInteractions` false the authentication focus installs no
    // monitors.
    ClipboardPanelController(ClipboardModel *model, ItemUnlockSession &unlockSession, bool monitorItemInteractions,
                             UserDefaults &defaults, AppTelemetry &telemetry, PanelWindowSystem &windows,
                             MakeContent makeContent, QObject *parent = nullptr);
    ~ClipboardPanelController() override;

    ClipboardPanelLayout *layout() const { return m_layout; }
    // The panel window; none before it was first needed.
    ClipboardPanelWindow *window() const { return m_window.get(); }
    bool isWindowVisible() const;
    // The Reveal panel while one is up.
    ClipboardRevealPanelController *revealPanel() const { return m_revealPanel.get(); }
    ClipboardAuthenticationFocus *authenticationFocus() const { return m_focus; }
    // Replaces where displays are looked up (tests).
    void setDisplayOf(DisplayOf displayOf) { m_displayOf = std::move(displayOf); }

    // While a Reveal is up, only ends it, bringing the panel back with the search focused.
    // Otherwise: the clipboard keeps unlocked items unlocked, previews are on, the window is made if
    // needed and laid out, the search takes the focus (`focusSearch`) or the model learns that the
    // panel shows, the screen view is recorded when the window was hidden, and the window is
    // presented. `userTime`: the X time of the key press that asked for it.
    void show(bool focusSearch, std::optional<std::uint32_t> userTime = std::nullopt);
    // Drops the authentication focus, takes a Reveal down without its report, tells the model the
    // panel hid (clearing the query when asked), hides the window and gives the focus back to the
    // window active before the show.
    void hide(bool clearQuery);
    // Hides while the window is visible or a Reveal is up, else shows without focusing the search.
    void toggle(std::optional<std::uint32_t> userTime = std::nullopt);
    // A "Clipboard Window" menu action: ends a Reveal, makes and lays out the window, applies the
    // request to the placement and shows the panel with the search focused; without a display it
    // stops after laying out.
    void configure(const ClipboardPanelAction &action);

    // The model asks for a Reveal of `text`.
    void reveal(const QString &text);
    // The model ended the Reveal: the panel comes back (`reshowPanel`, when its window exists) or
    // hides.
    void closeReveal(bool reshowPanel);
    // The application was hidden: every presentation of the unlock session ends, the panel hides.
    // The Linux desktop has no such event; kept for a platform that reports one.
    void applicationDidHide();
    // Session resigned and screens slept hide secure content.
    void followWorkspaceEvents(WorkspaceEvents &events);

    // Names the application of a window (its desktop-file id, empty when none); called when Type
    // Text asks for its target.
    using ApplicationNamer = std::function<QString(const PanelWindowInfo &window)>;
    void setApplicationNamer(ApplicationNamer namer) { m_nameApplication = std::move(namer); }

    // The window that was active before the panel showed, for Type Text, with its application's
    // desktop-file id as the namer gives it (none: empty).
    std::optional<RunningApp> typingTarget() const;

    // Fits the window to its screen from the stored placement; nothing without a window or screen.
    void applyLayout();
    // Stores where the person put the window (`resized`: its size too).
    void recordPlacement(bool resized);
    // The panel's window lost the activation (see above).
    void windowDidResignKey();
    // Qt's screen signals: the window is fitted to the stored placement again on the next turn.
    void screensChanged();

Q_SIGNALS:
    // The window was made (at the first need); the application adds its commands to it.
    void windowMade(QWidget *window);

protected:
    // The first paint of the content after the window came on screen is logged ("Panel painted"),
    // or, when the rows were loading then, the moment they were applied after it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void notePaint();

private:
    // ClipboardAuthenticationFocus::Host
    QWidget *panelWindow() const override;
    void presentPanel() override;
    void hidePanel() override;
    const ClipboardStateCoordinator &coordinator() const override;
    bool isBlocked() const override;
    bool isRevealing() const override;
    void finishReveal() override;
    void lockAllItems() override;
    std::optional<ClipboardEntryDetails> selectedDetails() const override;

    void makeWindow();
    void presentWindow(QWidget *window);
    // The hide; `handBack` gives the focus back to the window active before the show.
    void hidePanel(bool clearQuery, bool handBack);
    void onActiveWindowChanged(const PanelWindowInfo &window);
    void followScreens();
    // Whether an alert (a window-modal child) is attached to the panel.
    bool hasSheet() const;
    QWindow *ourWindow(std::uint32_t id) const;

    ClipboardModel *const m_model;
    ItemUnlockSession &m_unlockSession;
    AppTelemetry &m_telemetry;
    PanelWindowSystem &m_windows;
    const MakeContent m_makeContent;
    ApplicationNamer m_nameApplication;
    DisplayOf m_displayOf = &ClipboardPanelController::screenDisplay;
    ClipboardPanelLayout *const m_layout;
    ClipboardAuthenticationFocus *const m_focus;
    std::unique_ptr<ClipboardPanelWindow> m_window;
    std::unique_ptr<ClipboardRevealPanelController> m_revealPanel;
    bool m_isApplyingLayout = false;
    // A change of the screens waits for its layout.
    bool m_screensChanging = false;
    // The panel (or a window that counts as inside it) is the active window.
    bool m_isKey = false;
    // The window came on screen and its rows were not yet seen painted ("Panel painted"); whether
    // its content painted since.
    bool m_awaitingPaint = false;
    bool m_paintSeen = false;
    // The X time of the key press the current show answers.
    std::optional<std::uint32_t> m_userTime;
};

} // namespace lumetra
