/*
 * Takes one snapshot of the stored settings that the settings pages start from. Each optional
 * lookup that comes back empty is replaced by a default, so the result is complete even from a
 * blank store.
 */
#include "app/settings/SettingsPageInputs.h"

#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"

namespace lumetra {

SettingsPageInputs SettingsPageInputs::read(const UserDefaults &defaults)
{
    SettingsPageInputs inputs;
    inputs.historyPeriod = ClipboardPreferences::historyPeriod(defaults);
    inputs.contentRecordingData =
        defaults.dataValue(ClipboardPreferences::Key::contentRecordingRules).value_or(QByteArray());
    inputs.typingInterval = defaults.integerValue(QStringLiteral("typingIntervalMilliseconds")).value_or(0);
    inputs.useCompatibilityCapture = defaults.boolValue(QStringLiteral("useCompatibilityCapture")).value_or(false);
    // The key and the field differ in name: swapMenuBarClicks holds this choice.
    inputs.leftClickTogglesClipboard = defaults.boolValue(QStringLiteral("swapMenuBarClicks")).value_or(false);
    inputs.maximumTextLength = defaults.integerValue(ClipboardPreferences::Key::maximumTextLength)
                                   .value_or(ClipboardPreferences::Defaults::maximumTextLength);
    return inputs;
}

} // namespace lumetra
