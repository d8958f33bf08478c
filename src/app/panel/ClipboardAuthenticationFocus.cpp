/*
 * Keeps the panel in step with window focus around an authentication, and hides it when the user
 * turns elsewhere. A focus begins by noting the application in front, collects those that become
 * active while authentication runs, and then enters a restoring phase that presents the panel
 * again and watches input. During that phase, input in the panel ends the focus and leaves the
 * panel open, while a press outside or an unrelated application hides it, unless the host is
 * blocked when the press comes. Session and screen events lock all items and hide secure content.
 */
#include "app/panel/ClipboardAuthenticationFocus.h"

#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/ui/ModifierKeys.h"
#include "platform/session/WorkspaceEvents.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace lumetra {

namespace {
using PhaseKind = ClipboardStateCoordinator::Phase::Kind;
using PresentationKind = ClipboardStateCoordinator::Presentation::Kind;
} // namespace

std::optional<ClipboardAuthenticationFocus::Application>
ClipboardAuthenticationFocus::Application::of(const PanelWindowInfo &window)
{
    // The process id is preferred, so two windows of one process compare equal. Without one the
    // window id stands in, and each such window counts as an application of its own.
    if (window.window == 0)
        return std::nullopt;
    if (window.pid > 0)
        return Application{window.pid, 0};
    return Application{0, window.window};
}

ClipboardAuthenticationFocus::ClipboardAuthenticationFocus(Host &host, PanelWindowSystem &windows,
                                                           bool monitorItemInteractions, QObject *parent)
    : QObject(parent), m_host(host), m_windows(windows), m_monitorItemInteractions(monitorItemInteractions)
{
    // Seeded so that a first change signal for the application already in front isn't taken for an
    // activation.
    if (const std::optional<PanelWindowInfo> active = windows.activeWindow())
        m_lastActive = Application::of(*active);
    connect(&windows, &PanelWindowSystem::activeWindowChanged, this,
            &ClipboardAuthenticationFocus::onActiveWindowChanged);
    connect(&windows, &PanelWindowSystem::outsidePress, this, &ClipboardAuthenticationFocus::handleOutsideClick);
}

ClipboardAuthenticationFocus::~ClipboardAuthenticationFocus()
{
    // Turns press watching off through m_windows if it is on, so the window system must outlive
    // this object.
    endFocus();
}

void ClipboardAuthenticationFocus::followWorkspaceEvents(WorkspaceEvents &events)
{
    connect(&events, &WorkspaceEvents::sessionDidResignActive, this,
            &ClipboardAuthenticationFocus::hideIfShowingSecureContent);
    connect(&events, &WorkspaceEvents::screensDidSleep, this,
            &ClipboardAuthenticationFocus::hideIfShowingSecureContent);
}

std::optional<ClipboardAuthenticationFocus::Phase> ClipboardAuthenticationFocus::phase() const
{
    return m_focus ? std::optional(m_focus->phase) : std::nullopt;
}

std::optional<ClipboardAuthenticationFocus::Application> ClipboardAuthenticationFocus::returnApplication() const
{
    return m_focus ? m_focus->returnApplication : std::nullopt;
}

QList<ClipboardAuthenticationFocus::Application> ClipboardAuthenticationFocus::applications() const
{
    return m_focus ? m_focus->applications : QList<Application>();
}

bool ClipboardAuthenticationFocus::hasMonitors() const
{
    return m_focus && (m_focus->localMonitor || m_focus->globalMonitor);
}

void ClipboardAuthenticationFocus::beginAuthenticationFocus()
{
    // The old focus must end before it is overwritten: its monitor flags are the record of what to
    // remove, and a fresh Focus would lose them.
    endFocus();
    m_focus = Focus{};
    m_focus->returnApplication = frontmostApplication();
}

void ClipboardAuthenticationFocus::beginFocusRestoration()
{
    QWidget *panel = m_host.panelWindow();
    // Without a begun focus or a visible panel nothing changes; an existing focus stays in its
    // phase.
    if (!panel || !panel->isVisible() || !m_focus)
        return;
    m_focus->phase = Phase::restoring;
    installInteractionMonitors();
    restoreFocusAfterAuthentication();
}

void ClipboardAuthenticationFocus::restoreFocusAfterAuthentication()
{
    if (!m_focus)
        return;
    // A newer request replaces one still queued. If two calls take numbers 1 and 2 before the
    // queue runs, the first callback finds 2 and returns, and the second presents the panel. A
    // focus ended or begun anew meanwhile also drops the old callback.
    const quint64 task = ++m_tasks;
    m_focus->task = task;
    // After the work already queued on the GUI thread.
    QMetaObject::invokeMethod(
        this,
        [this, task] {
            if (!m_focus || m_focus->task != task)
                return;
            m_focus->task = 0;
            QWidget *panel = m_host.panelWindow();
            if (m_focus->phase == Phase::restoring && panel && panel->isVisible())
                m_host.presentPanel();
        },
        Qt::QueuedConnection);
}

void ClipboardAuthenticationFocus::endFocus()
{
    if (!m_focus)
        return;
    // m_focus is emptied before the monitors go, so a nested call would find no focus and return;
    // the local copy still holds the flags.
    Focus focus = *std::exchange(m_focus, std::nullopt);
    removeMonitors(focus);
}

void ClipboardAuthenticationFocus::installInteractionMonitors()
{
    // Either flag set means the monitors are in place, so a repeated restoration doesn't install
    // them twice.
    if (!m_monitorItemInteractions || !m_focus || m_focus->localMonitor || m_focus->globalMonitor)
        return;
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        m_focus->localMonitor = true;
    }
    m_windows.setWatchingPresses(true);
    m_focus->globalMonitor = true;
}

void ClipboardAuthenticationFocus::removeMonitors(Focus &focus)
{
    if (focus.localMonitor) {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeEventFilter(this);
        focus.localMonitor = false;
    }
    if (focus.globalMonitor) {
        m_windows.setWatchingPresses(false);
        focus.globalMonitor = false;
    }
}

bool ClipboardAuthenticationFocus::eventFilter(QObject *watched, QEvent *event)
{
    handleMonitoredEvent(watched, event);
    return false; // the monitor never consumes an event
}

void ClipboardAuthenticationFocus::handleMonitoredEvent(QObject *receiver, QEvent *event)
{
    // Input reaches a window first and its widgets after: each event is taken once, at the window.
    if (!receiver || !receiver->isWindowType())
        return;
    // The cast relies on the isWindowType() check above, which holds only for a QWindow.
    auto *window = static_cast<QWindow *>(receiver);
    switch (event->type()) {
    // A press counts in whichever window of this process it lands, since one outside the panel
    // must hide it; wheel and keys count only in the panel's own window.
    case QEvent::MouseButtonPress:
        handleInteraction(window);
        break;
    case QEvent::Wheel:
        if (window == panelHandle())
            handleInteraction(window);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (window != panelHandle())
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isModifierKey(key->key())) {
            // A modifier change; Qt counts a modifier key as held on its press, not on its release.
            if (key->modifiers() & Qt::ControlModifier)
                handleInteraction(window);
        } else if (event->type() == QEvent::KeyPress) {
            handleInteraction(window);
        }
        break;
    }
    default:
        break;
    }
}

void ClipboardAuthenticationFocus::handleInteraction(QWindow *window)
{
    if (!m_focus || m_focus->phase != Phase::restoring)
        return;
    // While the host is blocked, even a press outside leaves the panel open and only ends the
    // focus.
    if (!m_host.isBlocked() && !isInsidePanel(window))
        hide();
    else
        endFocus();
}

void ClipboardAuthenticationFocus::handleOutsideClick()
{
    if (!m_focus || m_focus->phase != Phase::restoring)
        return;
    if (m_host.isBlocked())
        endFocus();
    else
        hide();
}

bool ClipboardAuthenticationFocus::isInsidePanel(QWindow *window) const
{
    QWindow *panel = panelHandle();
    if (!window || !panel)
        return false;
    // Popups and tooltips count as inside whatever their transient parent, so a press in an open
    // menu doesn't hide the panel.
    if (window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return true;
    // Starts at the window itself, then climbs, so a dialog opened over the panel, or over another
    // such dialog, is inside too.
    for (QWindow *step = window; step; step = step->transientParent()) {
        if (step == panel)
            return true;
    }
    return false;
}

void ClipboardAuthenticationFocus::onActiveWindowChanged(const PanelWindowInfo &window)
{
    const std::optional<Application> application = Application::of(window);
    if (application == m_lastActive)
        return; // a move between windows of one application
    // No active window is stored as well: going from A to none and back to A counts as a new
    // activation of A.
    m_lastActive = application;
    if (application)
        applicationDidActivate(*application);
}

void ClipboardAuthenticationFocus::applicationDidActivate(const Application &application)
{
    if (isThisProcess(application))
        return;
    // Applications met here are remembered, so that their coming to the front during restoration
    // isn't taken for the user leaving.
    if (m_host.coordinator().phase().kind == PhaseKind::authenticating) {
        if (m_focus)
            m_focus->applications.append(application);
        return;
    }
    if (m_focus && m_focus->phase == Phase::restoring) {
        // The application in front at the start, or one seen during authentication, brings the
        // panel forward again; a different one hides it.
        if (application == m_focus->returnApplication || m_focus->applications.contains(application))
            restoreFocusAfterAuthentication();
        else
            hide();
        return;
    }
    if (m_host.isRevealing())
        m_host.finishReveal();
}

void ClipboardAuthenticationFocus::hideIfShowingSecureContent()
{
    // Locking happens whatever is shown; only hiding depends on the checks below.
    m_host.lockAllItems();
    const ClipboardStateCoordinator &coordinator = m_host.coordinator();
    const auto &presentation = coordinator.presentation();
    const auto revealTargetIsSecure = [&] {
        const auto *reveal = presentation.get<ClipboardStateCoordinator::Presentation::Reveal>();
        return presentation.kind == PresentationKind::reveal && reveal && reveal->target &&
               reveal->target->detail.isSecure();
    };
    const auto infoIsSecure = [&] {
        const auto *details = presentation.get<ClipboardEntryDetails>();
        return presentation.kind == PresentationKind::info && details && details->isSecure();
    };
    const auto selectedIsSecure = [&] {
        const std::optional<ClipboardEntryDetails> selected = m_host.selectedDetails();
        return selected && selected->isSecure();
    };
    // Authenticating or restoring is enough by itself, even when no secure detail is selected or
    // presented.
    const bool showsSecureContent = (m_focus && m_focus->phase == Phase::restoring) ||
                                    coordinator.phase().isAuthenticating() || selectedIsSecure() ||
                                    revealTargetIsSecure() || infoIsSecure();
    if (showsSecureContent)
        hide();
}

std::optional<ClipboardAuthenticationFocus::Application> ClipboardAuthenticationFocus::frontmostApplication() const
{
    const std::optional<PanelWindowInfo> active = m_windows.activeWindow();
    const std::optional<Application> application = active ? Application::of(*active) : std::nullopt;
    // If this process is already in front, the window active before the panel was shown is used
    // instead; with none known, this process itself is the answer.
    if (!application || !isThisProcess(*application))
        return application;
    const std::optional<PanelWindowInfo> before = m_windows.windowBeforeShow();
    return before ? Application::of(*before) : application;
}

bool ClipboardAuthenticationFocus::isThisProcess(const Application &application) const
{
    if (application.pid > 0)
        return application.pid == QCoreApplication::applicationPid();
    const QWindowList windows = QGuiApplication::allWindows();
    // handle() is tested first because winId() would create a native window for a QWindow that has
    // none yet.
    return std::any_of(windows.cbegin(), windows.cend(),
                       [&](QWindow *window) { return window->handle() && window->winId() == application.window; });
}

QWindow *ClipboardAuthenticationFocus::panelHandle() const
{
    QWidget *panel = m_host.panelWindow();
    // Null until the panel has a native window; wheel and key events then match no window and are
    // ignored.
    return panel ? panel->windowHandle() : nullptr;
}

void ClipboardAuthenticationFocus::hide()
{
    // The focus is still set while the host hides the panel; endFocus() does nothing if it was
    // ended during that call.
    m_host.hidePanel();
    endFocus();
}

} // namespace lumetra
