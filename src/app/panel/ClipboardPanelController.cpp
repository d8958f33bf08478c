/*
 * Switches the clipboard between three states, hidden, panel shown and Reveal shown, and keeps the
 * panel's size and place. The panel window is built on first need and afterwards only hidden,
 * while a Reveal window is made for one Reveal and then destroyed. Requests to end a Reveal go
 * through the model, whose revealFinished signal leads back here to close its window. Placement
 * flows from window to layout after a drag or resize, and from layout to window whenever the panel
 * is shown or the screens change. Reports of the active window decide when the panel has lost the
 * focus and must go.
 */
#include "app/panel/ClipboardPanelController.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/detail/ClipboardDetailView.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/panel/RevealPanel.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "platform/session/WorkspaceEvents.h"
#include "platform/support/LogCategories.h"
#include "platform/x11/PanelWindowSystem.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {
using Presentation = ClipboardStateCoordinator::Presentation;

// Gives `widget` its native window, so that the window layer can prepare it before the first map.
QWindow *nativeWindow(QWidget *widget)
{
    // Asking for the id forces the native window into being; before that windowHandle() may be
    // null.
    widget->winId();
    return widget->windowHandle();
}
} // namespace

// With orMain a missing window or screen falls back to the primary screen. The result is empty if
// that is missing too, so callers must handle having no display.
std::optional<ClipboardRevealDisplay> ClipboardPanelController::screenDisplay(const QWidget *window, bool orMain)
{
    QScreen *screen = window ? window->screen() : nullptr;
    if (!screen && orMain)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return ClipboardRevealDisplay::of(screen);
}

// Connections to the model and the window system use this object as context and end with it. The
// two provider callbacks have no such tie, hence their guarded pointer.
ClipboardPanelController::ClipboardPanelController(ClipboardModel *model, ItemUnlockSession &unlockSession,
                                                   bool monitorItemInteractions, UserDefaults &defaults,
                                                   AppTelemetry &telemetry, PanelWindowSystem &windows,
                                                   MakeContent makeContent, QObject *parent)
    : QObject(parent), m_model(model), m_unlockSession(unlockSession), m_telemetry(telemetry), m_windows(windows),
      m_makeContent(std::move(makeContent)), m_layout(new ClipboardPanelLayout(defaults, this)),
      m_focus(new ClipboardAuthenticationFocus(*this, windows, monitorItemInteractions, this))
{
    followScreens();
    connect(m_model, &ClipboardModel::itemAuthenticationBegan, this, [this] { m_focus->beginAuthenticationFocus(); });
    connect(m_model, &ClipboardModel::itemFocusRestoreRequested, this, [this] { m_focus->beginFocusRestoration(); });
    connect(m_model, &ClipboardModel::revealTextPresented, this, [this](const QString &text) { reveal(text); });
    connect(m_model, &ClipboardModel::revealFinished, this, [this](bool reshowPanel) { closeReveal(reshowPanel); });
    const QPointer<ClipboardPanelController> self(this);
    // Stays callable after the controller is gone and then answers with no target.
    m_model->setTypingTargetProvider(
        [self]() -> std::optional<RunningApp> { return self ? self->typingTarget() : std::nullopt; });
    // Null until the panel window has been made, so a prompt can be asked for without a parent.
    m_model->setPromptParentProvider([self]() -> QWidget * { return self ? self->panelWindow() : nullptr; });
    connect(&m_windows, &PanelWindowSystem::activeWindowChanged, this,
            &ClipboardPanelController::onActiveWindowChanged);
    // The first paint may come while a query is still running; the end of that query must then
    // check the milestone again.
    connect(m_model->historySearch(), &ClipboardSearchModel::queryRequestChanged, this,
            &ClipboardPanelController::notePaint);
}

ClipboardPanelController::~ClipboardPanelController()
{
    // Done here because the focus helper is a child object, deleted only after this class's own
    // members are gone, and it holds a reference to this controller.
    m_focus->endFocus();
    m_revealPanel.reset();
}

bool ClipboardPanelController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

// During a Reveal this only ends it and asks for the panel back; closeReveal() then presents the
// window and focuses the search, whatever focusSearch says.
void ClipboardPanelController::show(bool focusSearch, std::optional<std::uint32_t> userTime)
{
    // Kept in a field so that presentWindow() finds the time even when reached through the model's
    // signals. The previous value is put back at the end, so nested calls don't disturb each
    // other.
    const std::optional<std::uint32_t> outerTime = std::exchange(m_userTime, userTime);
    if (m_model->isRevealing()) {
        m_model->finishReveal(true);
    } else {
        m_unlockSession.beginPresentation(ItemUnlockSession::Presentation::clipboard);
        m_model->setPreviewsActive(true);
        // Read before the window is presented, so showing an already visible panel doesn't count
        // as another screen view.
        const bool wasVisible = isWindowVisible();
        makeWindow();
        // The geometry is set while a hidden window is still hidden, so it appears in its final
        // place.
        applyLayout();
        if (focusSearch)
            m_model->search()->focus();
        else
            m_model->panelDidShow();
        if (!wasVisible)
            m_telemetry.record(TelemetryEvent::screenViewed(TelemetryEvent::Screen::clipboard));
        presentWindow(m_window.get());
    }
    m_userTime = outerTime;
}

void ClipboardPanelController::hide(bool clearQuery)
{
    hidePanel(clearQuery, true);
}

// Takes down the panel and any Reveal together. Pass handBack only when the user closes the panel;
// when another window has already taken the focus, restoring it would pull the user away from
// there.
void ClipboardPanelController::hidePanel(bool clearQuery, bool handBack)
{
    // Must be read first, since the steps below clear both conditions. Without it, hiding an
    // already hidden panel would move the focus.
    const bool wasShown = isWindowVisible() || m_revealPanel;
    m_focus->endFocus();
    // Taken down without a report.
    m_revealPanel.reset();
    m_model->panelDidHide(clearQuery);
    if (m_window)
        m_window->hide();
    m_isKey = false;
    if (handBack && wasShown)
        m_windows.restoreFocus();
}

void ClipboardPanelController::toggle(std::optional<std::uint32_t> userTime)
{
    // The panel's own window is hidden during a Reveal, so visibility alone would make a toggle
    // reopen the panel instead of closing everything.
    if (isWindowVisible() || m_model->isRevealing())
        hide(false);
    else
        show(false, userTime);
}

// Changes the stored placement first and lets show() carry it to the window through applyLayout().
// Without a display nothing is changed or shown.
void ClipboardPanelController::configure(const ClipboardPanelAction &action)
{
    if (m_model->isRevealing())
        m_model->finishReveal(false);
    makeWindow();
    // Brings the window to its stored geometry, which the size case below reads as its starting
    // frame.
    applyLayout();
    const std::optional<ClipboardRevealDisplay> display = m_displayOf(m_window.get(), true);
    if (!display)
        return;
    switch (action.kind) {
    case ClipboardPanelAction::Kind::restorePosition:
        // An empty position stands for the default place, as recordPlacement() also stores it; the
        // size is kept.
        m_layout->setPlacement({m_layout->placement().size, std::nullopt});
        break;
    case ClipboardPanelAction::Kind::restoreSizeAndPosition:
        m_layout->setPlacement({ClipboardPanelLayout::defaultSize(), std::nullopt});
        break;
    case ClipboardPanelAction::Kind::size:
        m_layout->applySize(action.preset, QRectF(m_window->geometry()), QRectF(display->visibleFrame));
        break;
    }
    show(true);
}

void ClipboardPanelController::reveal(const QString &text)
{
    ClipboardStateCoordinator *coordinator = m_model->coordinator();
    const std::optional<ClipboardRevealDisplay> display = m_displayOf(m_window.get(), true);
    if (!display) {
        // Ending the Reveal resets the very job that asked for it: its cancellation is read first.
        const bool cancelled = coordinator->isTaskCancelled();
        m_model->finishReveal(true);
        if (!cancelled)
            coordinator->setPresentation(Presentation::error(strings::text("Reveal couldn’t find a display.")));
        return;
    }
    // Stays empty unless the coordinator is presenting a Reveal; the text is then shown neither
    // monospaced nor concealed.
    std::optional<ClipboardActionTarget> target;
    if (const auto *presented = coordinator->presentation().get<Presentation::Reveal>();
        presented && coordinator->presentation().kind == Presentation::Kind::reveal)
        target = presented->target;
    const std::optional<QString> &source = target ? target->detail.context().sourceAppBundleID : std::nullopt;
    const bool monospaced = source && ClipboardDetailView::monospacedSourceApps().contains(*source);
    const bool concealed = target && target->detail.isSecure();

    const QPointer<ClipboardPanelController> self(this);
    m_revealPanel = std::make_unique<ClipboardRevealPanelController>(
        text, *display, monospaced, concealed,
        [self] {
            if (self)
                self->m_model->copyRevealedItem();
        },
        [self](bool reshowPanel) {
            if (self)
                self->m_model->finishReveal(reshowPanel);
        },
        [self](QWidget *window) {
            if (self)
                self->presentWindow(window);
        });
    m_windows.preparePanel(nativeWindow(m_revealPanel->window()));
    // Previews stay off while the Reveal is up; closeReveal() turns them on again if the panel
    // returns.
    m_model->setPreviewsActive(false);
    // The panel steps aside once the Reveal has the focus: taken down while it still has it, a
    // window manager would hand the focus to another application's window, which ends the Reveal.
    // Not a hide: the query, the selection and the unlocked items stay.
    const auto stepAside = [self] {
        if (!self)
            return;
        if (self->m_window)
            self->m_window->hide();
        // The panel gave up the focus on purpose. Left set, the next report of a foreign active
        // window could be taken for a lost focus and end in hidePanel().
        self->m_isKey = false;
    };
    // Connected before present(), so an activation that arrives during that call isn't missed.
    connect(m_revealPanel->window(), &RevealPanel::activated, this, stepAside, Qt::SingleShotConnection);
    m_revealPanel->present();
    // Covers a Reveal that is already active. The pointer is tested again because present() may
    // have led to its closing, and running the step twice does no harm.
    if (m_revealPanel && m_revealPanel->window()->isActiveWindow())
        stepAside();
}

void ClipboardPanelController::closeReveal(bool reshowPanel)
{
    m_revealPanel.reset();
    // Coming back needs a panel window; a Reveal begun before one was made ends in a plain hide.
    if (reshowPanel && m_window) {
        m_model->setPreviewsActive(true);
        presentWindow(m_window.get());
        m_model->search()->focus();
    } else {
        // The Reveal lost its focus or display, or another application came forward.
        hidePanel(false, false);
    }
}

void ClipboardPanelController::applicationDidHide()
{
    m_unlockSession.endAllPresentations();
    hidePanel(false, false);
}

void ClipboardPanelController::followWorkspaceEvents(WorkspaceEvents &events)
{
    m_focus->followWorkspaceEvents(events);
}

// The target is the window noted before the panel was shown. An id of 0 means there was none, and
// the name is empty when no naming callback is set.
std::optional<RunningApp> ClipboardPanelController::typingTarget() const
{
    const std::optional<PanelWindowInfo> before = m_windows.windowBeforeShow();
    if (!before || before->window == 0)
        return std::nullopt;
    return RunningApp{before->window, before->pid, m_nameApplication ? m_nameApplication(*before) : QString()};
}

void ClipboardPanelController::applyLayout()
{
    // Cleared before the early returns, or a layout without a window or display would block every
    // later screen change.
    m_screensChanging = false;
    if (!m_window)
        return;
    const std::optional<ClipboardRevealDisplay> display = m_displayOf(m_window.get(), true);
    if (!display)
        return;
    // Setting the geometry can report a move or resize; recordPlacement() ignores those while this
    // is set, so only the user's changes are stored.
    m_isApplyingLayout = true;
    const QRectF visible(display->visibleFrame);
    const QPointF defaultPosition = m_window->defaultPosition();
    m_layout->setScreenGeometry(ClipboardPanelLayout::ScreenGeometry{visible, defaultPosition});
    const QSizeF minimum = ClipboardPanelLayout::minimumSize();
    // On a small screen the minimum shrinks to the visible frame, so it can't exceed the maximum
    // set next: a minimum width of 700 on a frame 600 wide becomes 600.
    m_window->setMinimumSize(
        QSizeF(std::min(visible.width(), minimum.width()), std::min(visible.height(), minimum.height())).toSize());
    m_window->setMaximumSize(visible.size().toSize());
    m_window->setGeometry(m_layout->frame(visible, defaultPosition).toRect());
    m_isApplyingLayout = false;
}

void ClipboardPanelController::recordPlacement(bool resized)
{
    if (m_isApplyingLayout || !m_window)
        return;
    // No fallback to the primary screen here: a place measured against a screen the window isn't
    // on would be wrong.
    const std::optional<ClipboardRevealDisplay> display = m_displayOf(m_window.get(), false);
    if (!display)
        return;
    const QRectF visible(display->visibleFrame);
    const QPointF defaultPosition = m_window->defaultPosition();
    m_layout->setScreenGeometry(ClipboardPanelLayout::ScreenGeometry{visible, defaultPosition});
    const QRectF frame(m_window->geometry());
    const QSizeF minimum = ClipboardPanelLayout::minimumSize();
    // A drag keeps the stored size, because a small screen may have squeezed the window below it.
    // A resize stores the new size, raised to the minimum.
    const QSizeF size =
        resized ? QSizeF(std::max(frame.width(), minimum.width()), std::max(frame.height(), minimum.height()))
                : m_layout->placement().size;
    const QPointF defaultOrigin = originFor(defaultPosition, frame.size(), visible);
    const QPointF offset = frame.topLeft() - defaultOrigin;
    std::optional<QPointF> position;
    // Less than one pixel from the default counts as the default: an offset of (0.5, 0.5) is about
    // 0.71 long and stores no position, while (1, 0) stores one.
    if (std::hypot(offset.x(), offset.y()) >= 1) {
        // A drag may leave the window partly off the screen; the layout that follows puts it back
        // inside, and that is the place kept.
        const QPointF unit = unitPosition(frame, visible);
        // A unit coordinate of -0.2 is kept as 0, and 1.3 as 1.
        position = QPointF(std::clamp(unit.x(), 0.0, 1.0), std::clamp(unit.y(), 0.0, 1.0));
    }
    m_layout->setPlacement({size, position});
}

void ClipboardPanelController::windowDidResignKey()
{
    // Busy, the storage recovery under way, or an alert attached: the panel stays.
    if (m_model->isBlocked() || hasSheet())
        return;
    // While focus is being restored after an authentication, losing it is part of the process, so
    // it is fetched back instead of closing the panel.
    if (m_focus->phase() == ClipboardAuthenticationFocus::Phase::restoring)
        m_focus->restoreFocusAfterAuthentication();
    else
        hidePanel(false, false);
}

QWidget *ClipboardPanelController::panelWindow() const
{
    return m_window.get();
}

void ClipboardPanelController::presentPanel()
{
    if (m_window)
        presentWindow(m_window.get());
}

// For a panel that has lost its place: keeps clearQuery false and doesn't hand the focus back.
void ClipboardPanelController::hidePanel()
{
    hidePanel(false, false);
}

const ClipboardStateCoordinator &ClipboardPanelController::coordinator() const
{
    return *m_model->coordinator();
}

bool ClipboardPanelController::isBlocked() const
{
    return m_model->isBlocked();
}

bool ClipboardPanelController::isRevealing() const
{
    return m_model->isRevealing();
}

void ClipboardPanelController::finishReveal()
{
    m_model->finishReveal(false);
}

void ClipboardPanelController::lockAllItems()
{
    m_unlockSession.lock();
}

std::optional<ClipboardEntryDetails> ClipboardPanelController::selectedDetails() const
{
    return m_model->search()->selectedDetails();
}

// Does its work once; later calls return at once and the same window is reused.
void ClipboardPanelController::makeWindow()
{
    if (m_window)
        return;
    const QPointer<ClipboardPanelController> self(this);
    QWidget *content = m_makeContent ? m_makeContent(m_model,
                                                     [self](bool clearQuery) {
                                                         if (self)
                                                             self->hide(clearQuery);
                                                     })
                                     : nullptr;
    m_window = std::make_unique<ClipboardPanelWindow>(content);
    m_window->setWindowTitle(strings::text("Clipboard"));
    // No window centring here: the default position stays the centre of the visible frame.
    connect(m_window.get(), &ClipboardPanelWindow::draggingEnded, this, [this] {
        // Recording comes first, since applyLayout() moves the window to the stored placement and
        // would otherwise undo the drag.
        recordPlacement(false);
        applyLayout();
    });
    connect(m_window.get(), &ClipboardPanelWindow::resizingEnded, this, [this] { recordPlacement(true); });
    // Must happen before the first show(), as the window layer prepares the native window before
    // it is mapped.
    m_windows.preparePanel(nativeWindow(m_window.get()));
    (content ? content : m_window.get())->installEventFilter(this);
    // Sent last, when the window is prepared and connected.
    Q_EMIT windowMade(m_window.get());
}

void ClipboardPanelController::presentWindow(QWidget *window)
{
    if (!window)
        return;
    // Arms the paint milestone only when the panel itself goes from hidden to visible, not for a
    // Reveal or a repeated show.
    if (window == m_window.get() && !window->isVisible()) {
        m_awaitingPaint = true;
        m_paintSeen = false;
    }
    window->show();
    window->raise();
    window->activateWindow();
    // Follows show(), with the user time if this runs inside a show() call that was given one.
    m_windows.activate(window->windowHandle(), m_userTime);
}

bool ClipboardPanelController::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event goes on to the base filter, so the widget still paints itself.
    if (event->type() == QEvent::Paint && m_awaitingPaint) {
        m_paintSeen = true;
        notePaint();
    }
    return QObject::eventFilter(watched, event);
}

void ClipboardPanelController::notePaint()
{
    // A milestone of the benchmarks: the rows are on their way to the screen. Rows that went while
    // the panel was hidden are first loading: then the milestone comes when they are applied.
    if (!m_awaitingPaint || !m_paintSeen || !isWindowVisible() || m_model->search()->isQueryInFlight())
        return;
    m_awaitingPaint = false;
    qCDebug(appLog(), "Panel painted");
}

void ClipboardPanelController::onActiveWindowChanged(const PanelWindowInfo &window)
{
    // A hidden panel can't lose the focus, so the state is reset without hiding again.
    if (!isWindowVisible()) {
        m_isKey = false;
        return;
    }
    QWindow *active = window.window ? ourWindow(window.window) : nullptr;
    // Windows the focus helper counts as inside the panel keep it open, just like the panel window
    // itself.
    if (active && (active == m_window->windowHandle() || m_focus->isInsidePanel(active))) {
        if (!std::exchange(m_isKey, true) && active == m_window->windowHandle())
            qCDebug(appLog(), "Panel activated"); // a milestone of the benchmarks
        return;
    }
    // Acts only on the change from active to inactive. A panel just shown but not yet activated
    // therefore survives reports about other windows.
    if (std::exchange(m_isKey, false))
        windowDidResignKey();
}

void ClipboardPanelController::followScreens()
{
    const auto follow = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, &ClipboardPanelController::screensChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, &ClipboardPanelController::screensChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        follow(screen);
    // Screens added later need the same connections, or changes to them would go unnoticed.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen *screen) {
        follow(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ClipboardPanelController::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ClipboardPanelController::screensChanged);
}

void ClipboardPanelController::screensChanged()
{
    // One change of monitors can send several signals, such as a removal, a new primary screen and
    // new geometry; those arriving before the queued layout runs share it.
    if (m_screensChanging)
        return;
    m_screensChanging = true;
    // Qt moves the window to fit the new screens in the same turn; the layout follows after.
    QMetaObject::invokeMethod(this, &ClipboardPanelController::applyLayout, Qt::QueuedConnection);
}

bool ClipboardPanelController::hasSheet() const
{
    QWindow *panel = m_window ? m_window->windowHandle() : nullptr;
    if (!panel)
        return false;
    const QWindowList windows = QGuiApplication::allWindows();
    // An attached alert is a visible, window-modal window whose transient parent is the panel; all
    // three must hold.
    return std::any_of(windows.begin(), windows.end(), [panel](QWindow *window) {
        return window->isVisible() && window->modality() == Qt::WindowModal && window->transientParent() == panel;
    });
}

QWindow *ClipboardPanelController::ourWindow(std::uint32_t id) const
{
    const QWindowList windows = QGuiApplication::allWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), [id](QWindow *window) {
        // The handle is tested first because winId() would create a native window for one that has
        // none yet.
        return window->handle() && std::uint32_t(window->winId()) == id;
    });
    return found == windows.end() ? nullptr : *found;
}

} // namespace lumetra
