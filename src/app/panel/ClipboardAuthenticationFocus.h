#pragma once
// The panel's bookkeeping around the authentication of a secure item, and the rule that hides
// secure content when the person leaves the computer.
//
// Unlocking a secure item takes the focus away from the panel (the password dialog, a fingerprint
// prompt), and the window manager may activate other windows on the way. When the model starts an
// authentication, `beginAuthenticationFocus` remembers the application in front; while the
// authentication runs, every other application that becomes active is recorded. When it has ended,
// `beginFocusRestoration` gives the panel its focus back, and from then on the person's next
// interaction decides: a press, key or scroll in the panel (or in a menu, popup or transient window
// of the panel) ends the bookkeeping and the panel stays; a press elsewhere hides the panel; the
// application in front before, or one recorded during the authentication, becoming active again
// gives the panel its focus back once more, and any other application becoming active hides it.
//
// Applications are told apart by the process behind their active window (_NET_WM_PID); a window
// that names none is an application of its own. Every window of this process (the panel, the
// editor, the password dialog) counts as this process, whose activations are ignored. While one of
// our windows is active, the application in front is the one whose window was active before the
// panel showed: the panel takes the focus here (keys reach an X11 window only while it has the input
// focus).
//
// The monitors: an application event filter for presses, key presses, wheel turns and modifier
// changes in our own windows (a modifier change counts when Ctrl, our Command, is among the held
// keys; the filter never consumes an event), and the window layer's presses outside our windows.
// They are installed only while a focus is being restored, and only when the owner allows it.
//
// Threading: GUI thread only.
#include "core/model/ClipboardEntry.h"
#include "platform/x11/PanelWindowSystem.h"

#include <QList>
#include <QObject>
#include <optional>

class QWindow;
class QWidget;

namespace lumetra {

class ClipboardStateCoordinator;
class WorkspaceEvents;

class ClipboardAuthenticationFocus : public QObject {
    Q_OBJECT
public:
    // What the focus needs of the panel controller that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // The panel window; null before it was made.
        virtual QWidget *panelWindow() const = 0;
        // Brings the panel window forward with the keyboard focus.
        virtual void presentPanel() = 0;
        // Hides the panel and keeps the query; the controller's hide ends the focus (`endFocus`).
        virtual void hidePanel() = 0;
        virtual const ClipboardStateCoordinator &coordinator() const = 0;
        // The model refuses interaction (it is blocked by storage recovery or a running job).
        virtual bool isBlocked() const = 0;
        // A Reveal is shown.
        virtual bool isRevealing() const = 0;
        // Ends the Reveal without bringing the panel back.
        virtual void finishReveal() = 0;
        // Locks every unlocked secure item.
        virtual void lockAllItems() = 0;
        // The entry selected in the active search.
        virtual std::optional<ClipboardEntryDetails> selectedDetails() const = 0;
    };

    enum class Phase { authenticating, restoring };

    // An application as the desktop shows it: a process, or a lone window that names no process.
    struct Application {
        qint64 pid = 0;
        std::uint32_t window = 0; // 0 whenever `pid` is known

        // The application of a window; none for no window.
        static std::optional<Application> of(const PanelWindowInfo &window);
        bool operator==(const Application &) const = default;
    };

    // `host` and `windows` must outlive the focus. With `monitorItemInteractions` false no monitor
    // is ever installed.
    ClipboardAuthenticationFocus(Host &host, PanelWindowSystem &windows, bool monitorItemInteractions,
                                 QObject *parent = nullptr);
    ~ClipboardAuthenticationFocus() override;

    // Session resigned and screens slept run `hideIfShowingSecureContent`.
    void followWorkspaceEvents(WorkspaceEvents &events);

    // The focus, if any.
    bool hasFocus() const { return m_focus.has_value(); }
    std::optional<Phase> phase() const;
    std::optional<Application> returnApplication() const;
    QList<Application> applications() const;
    bool hasMonitors() const;

    // Drops the current focus and starts a new one in `authenticating`, remembering the application
    // in front.
    void beginAuthenticationFocus();
    // The authentication has ended: with a visible panel and a focus, the focus moves to
    // `restoring`, the monitors are installed and the panel gets its focus back. Otherwise nothing.
    void beginFocusRestoration();
    // On the next turn of the event loop, while the focus is still restoring and the panel visible,
    // brings the panel forward again; a newer call replaces a pending one. Nothing without a focus.
    void restoreFocusAfterAuthentication();
    // Drops the focus (its pending restoration and its monitors); the controller's hide calls it.
    void endFocus();

    // Another application became active.
    void applicationDidActivate(const Application &application);
    // A local event (the monitors call it): presses anywhere of ours, keys and wheel turns in the
    // panel, modifier changes with Ctrl in the panel.
    void handleMonitoredEvent(QObject *receiver, QEvent *event);
    // An interaction in one of our windows (null: no window), while restoring.
    void handleInteraction(QWindow *window);
    // A press outside our windows, while restoring.
    void handleOutsideClick();
    // The session was switched away or the screens slept: every item is locked, and the panel hides
    // while it shows, or is about to show, secure content.
    void hideIfShowingSecureContent();

    // Whether a press in `window` counts as a press in the panel: the panel itself, any popup or
    // tooltip of ours, and windows transient for the panel.
    bool isInsidePanel(QWindow *window) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Focus {
        Phase phase = Phase::authenticating;
        std::optional<Application> returnApplication;
        QList<Application> applications;
        quint64 task = 0; // the pending restoration; 0 for none
        bool localMonitor = false;
        bool globalMonitor = false;
    };

    void installInteractionMonitors();
    void removeMonitors(Focus &focus);
    void onActiveWindowChanged(const PanelWindowInfo &window);
    std::optional<Application> frontmostApplication() const;
    bool isThisProcess(const Application &application) const;
    QWindow *panelHandle() const;
    void hide();

    Host &m_host;
    PanelWindowSystem &m_windows;
    const bool m_monitorItemInteractions;
    std::optional<Focus> m_focus;
    quint64 m_tasks = 0;
    // The application of the last active window reported, to tell an application's activation from
    // a move between its windows.
    std::optional<Application> m_lastActive;
};

} // namespace lumetra
