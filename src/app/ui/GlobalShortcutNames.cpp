/*
 * Pairs each shortcut's registry name with its default combination. Both use the same key value
 * together with command, so shift in one and control in the other is all that keeps them apart.
 */
#include "app/ui/GlobalShortcutNames.h"

namespace lumetra::GlobalShortcutNames {

namespace {
constexpr qint64 keyV = 9;
} // namespace

const HotKeyName &toggleClipboard()
{
    static const HotKeyName name{QStringLiteral("toggleClipboard"),
                                 HotKeyCombination::make(keyV, HotKeyCombination::command | HotKeyCombination::shift)};
    return name;
}

const HotKeyName &typeClipboard()
{
    static const HotKeyName name{
        QStringLiteral("typeClipboard"),
        HotKeyCombination::make(keyV, HotKeyCombination::command | HotKeyCombination::control)};
    return name;
}

} // namespace lumetra::GlobalShortcutNames
