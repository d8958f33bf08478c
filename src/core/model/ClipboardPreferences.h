#pragma once
// The recording preferences in the user's settings: their keys, defaults and stored forms, and the
// readers and writers that fall back to the defaults for anything missing, mistyped or unreadable.
// Stateless; safe from any thread because UserDefaults is.
#include "core/model/ClipboardRules.h"
#include "core/model/HistoryPeriod.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace lumetra {

class UserDefaults;

// The mode for clips from particular applications, keyed by desktop-file id.
using AppRecordingRules = QMap<QString, RecordingMode>;

namespace ClipboardPreferences {

using RecordingMode = lumetra::RecordingMode;
using ContentRecordingRule = lumetra::ContentRecordingRule;

// The settings keys. They persist across versions: never rename them.
namespace Key {
inline const QString maximumTextLength = QStringLiteral("maximumTextLength");
inline const QString historyPeriod = QStringLiteral("historyPeriod");
inline const QString contentRecordingRules = QStringLiteral("contentRecordingRules");
inline const QString appRecordingRules = QStringLiteral("appRecordingRules");
} // namespace Key

namespace Defaults {
inline constexpr qint64 maximumTextLength = 200000; // characters
// The password managers' copies are recorded as secure items (KeePassXC and Seahorse).
const AppRecordingRules &appRecordingRules();
// The name of an application of the default rules, for a list that shows the rule while the
// application is not installed (no desktop entry names it then); nothing for any other id.
std::optional<QString> knownAppName(const QString &bundleID);
} // namespace Defaults

// The limits the settings offer; 0 stands for no limit and comes last.
const QList<qint64> &maximumTextLengthOptions();

// The longest recorded text in characters, or none for no limit. A missing or non-integer value and
// a negative one give 200000; 0 gives no limit.
std::optional<qint64> loadMaximumTextLength(const UserDefaults &defaults);
// The retention period; oneYear unless a known raw value is stored as text.
HistoryPeriod historyPeriod(const UserDefaults &defaults);
HistoryPeriod historyPeriod();

// The stored rules, or the default rules when the data is missing or does not decode.
ClipboardRules loadContentRecordingRules(const UserDefaults &defaults);
// Removes the key for the default rules; otherwise stores their JSON as data.
void saveContentRecordingRules(const ClipboardRules &rules, UserDefaults &defaults);

// The most application rules a stored map may hold, and the longest application id in it (ids are
// desktop-file names); the settings store bounds the stored data's size as well.
inline constexpr qsizetype maximumAppRecordingRules = 2000;
inline constexpr qsizetype maximumAppIdLength = 255;

// The stored map, or the default map when the data is missing or does not decode; one unknown mode,
// and a map beyond the bounds above, make the whole stored map fall back to the default (logged once
// per process; the stored data stays until the rules are saved again).
AppRecordingRules loadAppRecordingRules(const UserDefaults &defaults);
// Removes the key for the default map; otherwise stores its JSON object as data.
void saveAppRecordingRules(const AppRecordingRules &rules, UserDefaults &defaults);

// The application rules of the standard settings store, read and written.
AppRecordingRules appRecordingRules();
void setAppRecordingRules(const AppRecordingRules &rules);

} // namespace ClipboardPreferences
} // namespace lumetra
