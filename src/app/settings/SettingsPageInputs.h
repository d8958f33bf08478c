#pragma once
// The stored settings the pages are built with, as the page factory reads them each time a page is
// made: every value falls back to its default when absent or stored with another type. Reading
// writes nothing.
//
// Threading: any thread (the settings store is thread-safe).
#include "core/model/HistoryPeriod.h"

#include <QByteArray>
#include <QtGlobal>

namespace lumetra {

class UserDefaults;

struct SettingsPageInputs {
    // General: "historyPeriod", one year by default.
    HistoryPeriod historyPeriod = kDefaultHistoryPeriod;
    // Recording Rules: the data under "contentRecordingRules", empty by default.
    QByteArray contentRecordingData;
    // Typing: "typingIntervalMilliseconds", 0 by default.
    qint64 typingInterval = 0;
    // Advanced: "useCompatibilityCapture" and "swapMenuBarClicks", off by default; "maximumTextLength",
    // 200000 by default.
    bool useCompatibilityCapture = false;
    bool leftClickTogglesClipboard = false;
    qint64 maximumTextLength = 200000;

    static SettingsPageInputs read(const UserDefaults &defaults);
    bool operator==(const SettingsPageInputs &) const = default;
};

} // namespace lumetra
