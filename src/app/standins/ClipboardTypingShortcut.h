#pragma once
// Stand-in for the clipboard-typing setting, until the typing layer brings the real one: whether
// the "typeClipboard" global shortcut types the clipboard ("clipboardTypingEnabled", off when
// absent). The setting switches that shortcut in the global hot-key registry; made, it brings the
// registry in line with the stored setting.
//
// Threading: GUI thread only.
#include <QObject>
#include <QString>

namespace lumetra {

class GlobalHotKeyRegistry;
class UserDefaults;

class ClipboardTypingShortcut : public QObject {
    Q_OBJECT

public:
    static QString enabledKey();

    // Both must outlive the object.
    ClipboardTypingShortcut(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, QObject *parent = nullptr);

    // Only a stored true counts.
    bool isEnabled() const;
    // Stores the setting and enables or disables the "typeClipboard" shortcut.
    void setEnabled(bool enabled);

Q_SIGNALS:
    void isEnabledChanged();

private:
    void apply(bool enabled);

    UserDefaults &m_defaults;
    GlobalHotKeyRegistry &m_hotKeys;
};

} // namespace lumetra
