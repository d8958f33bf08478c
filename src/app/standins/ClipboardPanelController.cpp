#include "app/standins/ClipboardPanelController.h"

#include "app/access/ItemActionHandler.h"
#include "app/shell/AppTelemetry.h"
#include "app/standins/ClipboardModel.h"
#include "app/standins/ClipboardPanelWindow.h"
#include "app/standins/ClipboardStateCoordinator.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace lumetra {

ClipboardPanelController::ClipboardPanelController(ClipboardModel *model, UserDefaults &defaults,
                                                   AppTelemetry &telemetry, PresentWindow presentWindow,
                                                   QObject *parent)
    : QObject(parent), m_model(model), m_telemetry(telemetry), m_presentWindow(std::move(presentWindow)),
      m_layout(new ClipboardPanelLayout(defaults, this))
{}

ClipboardPanelController::~ClipboardPanelController() = default;

bool ClipboardPanelController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void ClipboardPanelController::show(bool focusSearch)
{
    Q_UNUSED(focusSearch);
    if (m_model->isRevealing()) {
        endReveal();
        return;
    }
    m_model->itemActions()->unlockSession()->beginPresentation(ItemUnlockSession::Presentation::clipboard);
    const bool wasVisible = isWindowVisible();
    makeWindow();
    layOut();
    m_model->activateSearch();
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
    endReveal();
    makeWindow();
    if (!m_window->screen() && !QGuiApplication::primaryScreen())
        return;
    m_layout->apply(action);
    show(true);
}

void ClipboardPanelController::makeWindow()
{
    if (!m_window)
        m_window = std::make_unique<ClipboardPanelWindow>(m_model);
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
    m_window->setGeometry(m_layout->frame(screen->availableGeometry()));
}

} // namespace lumetra
