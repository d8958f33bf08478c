#include "app/shell/StatusBarClickHandler.h"

#include "platform/settings/UserDefaults.h"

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

void StatusBarClickHandler::startMonitoring(QSystemTrayIcon *icon, std::function<void()> onToggleClipboard,
                                            std::function<void()> onShowMenu)
{
    stopMonitoring();
    m_onToggleClipboard = std::move(onToggleClipboard);
    m_onShowMenu = std::move(onShowMenu);
    if (icon)
        m_connection = connect(icon, &QSystemTrayIcon::activated, this, &StatusBarClickHandler::handle);
}

void StatusBarClickHandler::stopMonitoring()
{
    disconnect(m_connection);
    m_connection = {};
    m_onToggleClipboard = nullptr;
    m_onShowMenu = nullptr;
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
    return secondary != swapped ? Role::toggleClipboard : Role::showMenu;
}

void StatusBarClickHandler::handle(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
        return;
    const bool swapped = m_defaults.boolValue(swapKey).value_or(false);
    switch (role(reason, m_keyboardModifiers(), swapped)) {
    case Role::showMenu:
        if (m_onShowMenu)
            m_onShowMenu();
        break;
    case Role::toggleClipboard:
        if (m_onToggleClipboard)
            m_onToggleClipboard();
        break;
    case Role::none:
        break;
    }
}

} // namespace lumetra
