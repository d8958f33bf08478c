#pragma once
// The switch of clipboard typing: whether the "typeClipboard" global shortcut types the clipboard's
// text ("clipboardTypingEnabled"; off when absent or not a boolean). While it is off the registry
// does not hold the shortcut's combination at all. Made, it reads the stored setting and brings the
// registry in line, writing nothing; assigning the value it has does nothing at all, the other
// value notifies, is stored and enables or disables the shortcut. `reset` switches it off and
// gives the shortcut its default combination again.
//
// Threading: GUI thread only.
#include "platform/hotkeys/HotKeyCombination.h"

#include <QObject>
#include <QString>

namespace lumetra {

class GlobalHotKeyRegistry;
class UserDefaults;

class ClipboardTypingShortcut : public QObject {
    Q_OBJECT

public:
    static QString enabledKey();

    // Both must outlive the object; `shortcut` is "typeClipboard" for the application's switch.
    ClipboardTypingShortcut(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, HotKeyName shortcut,
                            QObject *parent = nullptr);
    // The application's switch, over "typeClipboard".
    ClipboardTypingShortcut(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, QObject *parent = nullptr);

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    // Off, and the shortcut's default combination, whatever the setting was.
    void reset();

Q_SIGNALS:
    void isEnabledChanged();

private:
    void apply();

    UserDefaults &m_defaults;
    GlobalHotKeyRegistry &m_hotKeys;
    const HotKeyName m_shortcut;
    bool m_isEnabled = false;
};

} // namespace lumetra
