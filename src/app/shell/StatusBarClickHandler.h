#pragma once
// The two roles of a click on the tray icon. With the default setting a plain left click opens
// the menu, and a right click or a Ctrl-click toggles the clipboard panel; when "swapMenuBarClicks"
// is true the roles swap. A click with Super held always opens the menu; double and middle clicks
// do nothing. The setting is read at every click, so a change applies to the next one. Tray hosts
// report one activation per click, so each activation is decided at once. GUI thread only.
#include <QGuiApplication>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace lumetra {

class UserDefaults;

class StatusBarClickHandler : public QObject {
    Q_OBJECT
public:
    // `keyboardModifiers` tells which modifiers are held at the click (tests pass their own).
    explicit StatusBarClickHandler(
        UserDefaults &defaults,
        std::function<Qt::KeyboardModifiers()> keyboardModifiers = &QGuiApplication::queryKeyboardModifiers,
        QObject *parent = nullptr);
    ~StatusBarClickHandler() override;

    // Acts on the icon's clicks from now on: a menu click emits `menuRequested` (the receiver pops
    // the menu itself), a toggle click `toggleClipboardRequested`. An earlier start is undone first.
    void startMonitoring(QSystemTrayIcon *icon);
    // Forgets the icon; later clicks do nothing.
    void stopMonitoring();

Q_SIGNALS:
    void menuRequested();
    void toggleClipboardRequested();

private:
    enum class Role { none, showMenu, toggleClipboard };
    // The role of a click, from its kind, the modifiers held and the swap setting.
    static Role role(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers, bool swapped);
    void handle(QSystemTrayIcon::ActivationReason reason);

    UserDefaults &m_defaults;
    std::function<Qt::KeyboardModifiers()> m_keyboardModifiers;
    QMetaObject::Connection m_connection;
};

} // namespace lumetra
