/*
 * Hosts content in a frameless window that stays on top, and turns key presses and activation
 * changes into signals for its owner. Keys arrive through the filter on the native window or
 * through event(), and both ask handleKey, whose true result ends the key's delivery.
 */
#include "app/panel/RevealPanel.h"

#include "app/panel/PanelChrome.h"

#include <QKeyEvent>
#include <QWindow>

namespace lumetra {

RevealPanel::RevealPanel(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    m_chrome = installPanelChrome(this, content, cornerRadius);
}

bool RevealPanel::handleKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return true;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // The keypad flag (and any other) does not matter; these four do.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Holding Return asks for one copy: repeats are used up without a signal.
    if (!event->isAutoRepeat())
        Q_EMIT copyRequested();
    return true;
}

bool RevealPanel::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    // The native window may not exist at construction, so the filter waits for the first show that
    // has one; the flag keeps this to one installation.
    if (event->type() == QEvent::Show && !m_watchingWindow && windowHandle()) {
        // Keys reach the window before the widget that has the focus.
        windowHandle()->installEventFilter(this);
        m_watchingWindow = true;
    }
    return QWidget::event(event);
}

bool RevealPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void RevealPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // Comparing old and new state means a change event that leaves the activation as it was emits
    // nothing.
    const bool wasActive = m_active;
    m_active = isActiveWindow();
    if (wasActive && !m_active)
        Q_EMIT deactivated();
    else if (!wasActive && m_active)
        Q_EMIT activated();
}

} // namespace lumetra
