/*
 * Makes the clipboard panel's window on demand, fits it to a screen and shows or hides it together
 * with the model's own bookkeeping. The layout object holds the placement, and the model knows
 * whether a Reveal is up. makeWindow has to run before layOut, which uses the window unchecked.
 * configure changes the stored placement and then goes through show, which lays the window out
 * again.
 */
#include "app/standins/ClipboardPanelController.h"

#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/shell/AppTelemetry.h"
#include "app/shell/InterfaceStrings.h"
#include "app/standins/ClipboardPanelContent.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace lumetra {

ClipboardPanelController::ClipboardPanelController(ClipboardModel *model, UserDefaults &defaults,
                                                   AppTelemetry &telemetry, PresentWindow presentWindow,
                                                   QObject *parent)
    : QObject(parent), m_model(model), m_telemetry(telemetry), m_presentWindow(std::move(presentWindow)),
      m_layout(new ClipboardPanelLayout(defaults, this))
{}

// Defined here because the header only declares ClipboardPanelWindow, and the unique_ptr needs the
// complete type to delete it.
ClipboardPanelController::~ClipboardPanelController() = default;

bool ClipboardPanelController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void ClipboardPanelController::show(bool focusSearch)
{
    Q_UNUSED(focusSearch);
    // A request during a Reveal or Quick Look is used up by ending it; the window is neither laid
    // out nor presented.
    if (m_model->isRevealing()) {
        endReveal();
        return;
    }
    m_model->itemActions()->unlockSession()->beginPresentation(ItemUnlockSession::Presentation::clipboard);
    // Read before presenting, so that showing a panel that is already up records no second screen
    // view.
    const bool wasVisible = isWindowVisible();
    makeWindow();
    layOut();
    m_model->panelDidShow();
    if (!wasVisible)
        m_telemetry.record(TelemetryEvent::screenViewed(TelemetryEvent::Screen::clipboard));
    if (m_presentWindow)
        m_presentWindow(m_window.get());
}

void ClipboardPanelController::hide(bool clearQuery)
{
    endReveal();
    m_model->panelDidHide(clearQuery);
    if (m_window)
        m_window->hide();
}

void ClipboardPanelController::configure(const ClipboardPanelAction &action)
{
    // Needed for the show at the end: with a Reveal still up, it would only end that and not apply
    // the new placement.
    endReveal();
    makeWindow();
    // Gives the window its current frame first, since a size request below starts from the
    // window's geometry.
    layOut();
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    switch (action.kind) {
    // Keeps the size and drops only the position.
    case ClipboardPanelAction::Kind::restorePosition:
        m_layout->setPlacement({m_layout->placement().size, std::nullopt});
        break;
    case ClipboardPanelAction::Kind::restoreSizeAndPosition:
        m_layout->setPlacement(ClipboardPanelLayout::Placement());
        break;
    case ClipboardPanelAction::Kind::size:
        m_layout->applySize(action.preset, QRectF(m_window->geometry()), QRectF(screen->availableGeometry()));
        break;
    }
    show(true);
}

void ClipboardPanelController::makeWindow()
{
    // The window is made once and kept; hide leaves it in place for the next show.
    if (m_window)
        return;
    m_window = std::make_unique<ClipboardPanelWindow>(new ClipboardPanelContent(m_model));
    m_window->setWindowTitle(strings::text("Clipboard"));
}

void ClipboardPanelController::endReveal()
{
    if (!m_model->isRevealing())
        return;
    m_model->coordinator()->setPresentation(ClipboardStateCoordinator::Presentation());
    m_model->coordinator()->reset();
}

void ClipboardPanelController::layOut()
{
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRectF visible(screen->availableGeometry());
    m_layout->setScreenGeometry(ClipboardPanelLayout::ScreenGeometry{visible, m_window->defaultPosition()});
    // The minimum is cut to the screen, so it cannot exceed the maximum set below: on 700 visible
    // points, a wider minimum becomes 700.
    const QSizeF minimum = ClipboardPanelLayout::minimumSize();
    m_window->setMinimumSize(
        QSizeF(std::min(visible.width(), minimum.width()), std::min(visible.height(), minimum.height())).toSize());
    m_window->setMaximumSize(visible.size().toSize());
    // Set after the limits, because Qt adjusts a geometry to the minimum and maximum in force.
    m_window->setGeometry(m_layout->frame(visible, m_window->defaultPosition()).toRect());
}

} // namespace lumetra
