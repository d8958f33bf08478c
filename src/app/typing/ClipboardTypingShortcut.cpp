/*
 * Keeps one stored boolean and one global shortcut's registration in step: construction and each
 * real change both end in apply, which enables or disables the shortcut.
 */
#include "app/typing/ClipboardTypingShortcut.h"

#include "app/ui/GlobalShortcutNames.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"

namespace lumetra {

QString ClipboardTypingShortcut::enabledKey()
{
    return QStringLiteral("clipboardTypingEnabled");
}

ClipboardTypingShortcut::ClipboardTypingShortcut(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys,
                                                 HotKeyName shortcut, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_hotKeys(hotKeys), m_shortcut(std::move(shortcut)),
      m_isEnabled(defaults.boolValue(enabledKey()).value_or(false))
{
    apply();
}

ClipboardTypingShortcut::ClipboardTypingShortcut(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, QObject *parent)
    : ClipboardTypingShortcut(defaults, hotKeys, GlobalShortcutNames::typeClipboard(), parent)
{}

void ClipboardTypingShortcut::setEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    // Listeners run before the value is stored and the registry updated, but already read the new
    // isEnabled.
    Q_EMIT isEnabledChanged();
    m_defaults.setBool(enabledKey(), enabled);
    apply();
}

void ClipboardTypingShortcut::reset()
{
    setEnabled(false);
    // Runs even if the switch was already off and setEnabled returned early; otherwise the
    // combination changes after the shortcut was disabled.
    m_hotKeys.reset(m_shortcut);
}

void ClipboardTypingShortcut::apply()
{
    if (m_isEnabled)
        m_hotKeys.enable(m_shortcut);
    else
        m_hotKeys.disable(m_shortcut);
}

} // namespace lumetra
