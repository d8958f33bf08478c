/*
 * Keeps a stored on/off setting and the registration of one global shortcut in step. Construction
 * applies the stored value; later changes go through setEnabled, which writes the store, updates
 * the registry and then signals.
 */
#include "app/standins/ClipboardTypingShortcut.h"

#include "app/ui/GlobalShortcutNames.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"

namespace lumetra {

QString ClipboardTypingShortcut::enabledKey()
{
    return QStringLiteral("clipboardTypingEnabled");
}

ClipboardTypingShortcut::ClipboardTypingShortcut(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_hotKeys(hotKeys)
{
    apply(isEnabled());
}

bool ClipboardTypingShortcut::isEnabled() const
{
    return m_defaults.boolValue(enabledKey()).value_or(false);
}

void ClipboardTypingShortcut::setEnabled(bool enabled)
{
    // Compared before the write, since isEnabled reads the store and would afterwards return the
    // new value. An unchanged value is still stored and applied, only without a signal.
    const bool changed = enabled != isEnabled();
    m_defaults.setBool(enabledKey(), enabled);
    apply(enabled);
    if (changed)
        Q_EMIT isEnabledChanged();
}

void ClipboardTypingShortcut::apply(bool enabled)
{
    if (enabled)
        m_hotKeys.enable(GlobalShortcutNames::typeClipboard());
    else
        m_hotKeys.disable(GlobalShortcutNames::typeClipboard());
}

} // namespace lumetra
