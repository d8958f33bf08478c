/*
 * Restores, shows, raises and activates a window through Qt, then on the xcb platform asks again
 * through an activator that is created on first use and kept.
 */
#include "app/shell/WindowPresenter.h"

#include "platform/x11/X11WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>

namespace lumetra {

WindowPresenter::WindowPresenter() = default;

WindowPresenter::~WindowPresenter() = default;

void WindowPresenter::present(QWidget *window, std::optional<uint32_t> userTime)
{
    if (!window)
        return;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (!m_activator)
        m_activator = std::make_unique<X11WindowActivator>();
    if (m_activator->isValid())
        m_activator->activate(xcb_window_t(window->winId()),
                              userTime ? std::optional<xcb_timestamp_t>(*userTime) : std::nullopt);
}

} // namespace lumetra
