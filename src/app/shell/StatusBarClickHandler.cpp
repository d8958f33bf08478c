/*
 * Turns activations of the tray icon into one of two signals. startMonitoring ties the icon to
 * handle, which gathers the swap setting and the held modifiers, lets role decide from these
 * values alone, and emits the matching signal. The stored connection is what stopMonitoring, a new
 * start and the destructor use to let go of the icon.
 */
#include "app/shell/StatusBarClickHandler.h"

#include "platform/settings/UserDefaults.h"
#include "platform/support/LogCategories.h"

namespace lumetra {

namespace {
const QString swapKey = QStringLiteral("swapMenuBarClicks");
} // namespace

StatusBarClickHandler::StatusBarClickHandler(UserDefaults &defaults,
                                             std::function<Qt::KeyboardModifiers()> keyboardModifiers, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_keyboardModifiers(std::move(keyboardModifiers))
{}

StatusBarClickHandler::~StatusBarClickHandler()
{
    stopMonitoring();
}

void StatusBarClickHandler::startMonitoring(QSystemTrayIcon *icon)
{
    stopMonitoring();
    if (icon)
        m_connection = connect(icon, &QSystemTrayIcon::activated, this, &StatusBarClickHandler::handle);
}

void StatusBarClickHandler::stopMonitoring()
{
    // Disconnecting an empty connection does nothing, so this may run before any start or twice in
    // a row.
    disconnect(m_connection);
    m_connection = {};
}

StatusBarClickHandler::Role StatusBarClickHandler::role(QSystemTrayIcon::ActivationReason reason,
                                                        Qt::KeyboardModifiers modifiers, bool swapped)
{
    bool secondary = false;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        secondary = modifiers.testFlag(Qt::ControlModifier);
        break;
    case QSystemTrayIcon::Context:
        secondary = true;
        break;
    default:
        return Role::none;
    }
    // Super (the Command key) leaves the click to the menu, whatever the setting.
    if (modifiers.testFlag(Qt::MetaModifier))
        return Role::showMenu;
    // Works as an exclusive or. A Ctrl-click unswapped gives true != false, the panel; swapped it
    // gives true != true, the menu.
    return secondary != swapped ? Role::toggleClipboard : Role::showMenu;
}

void StatusBarClickHandler::handle(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
        return;
    qCDebug(appLog(), "Tray icon clicked");
    // A setting that was never stored counts as not swapped.
    const bool swapped = m_defaults.boolValue(swapKey).value_or(false);
    switch (role(reason, m_keyboardModifiers(), swapped)) {
    case Role::showMenu:
        Q_EMIT menuRequested();
        break;
    case Role::toggleClipboard:
        Q_EMIT toggleClipboardRequested();
        break;
    case Role::none:
        break;
    }
}

} // namespace lumetra
