/*
 * Converts the recording settings between the values kept in UserDefaults and typed ones. Each
 * load checks what it finds and answers with a usable value instead of an error, so callers have
 * no failure to handle. The two rule writers delete the key when the rules equal the defaults,
 * which the matching loader then reads as "not set". Functions without a store argument forward to
 * the standard store.
 */
#include "core/model/ClipboardPreferences.h"

#include "core/model/Log.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <atomic>

namespace lumetra::ClipboardPreferences {

const AppRecordingRules &Defaults::appRecordingRules()
{
    // Built once on first use, which C++ makes thread-safe, so the returned reference stays valid
    // for later callers.
    static const AppRecordingRules rules{
        {QStringLiteral("org.keepassxc.KeePassXC"), RecordingMode::secure},
        {QStringLiteral("org.gnome.seahorse.Application"), RecordingMode::secure},
    };
    return rules;
}

// The ids repeat those in appRecordingRules(); a rule added there needs its name here too, or it
// gets none.
std::optional<QString> Defaults::knownAppName(const QString &bundleID)
{
    if (bundleID == QLatin1String("org.keepassxc.KeePassXC"))
        return QStringLiteral("KeePassXC");
    if (bundleID == QLatin1String("org.gnome.seahorse.Application"))
        return QStringLiteral("Passwords and Keys");
    return std::nullopt;
}

const QList<qint64> &maximumTextLengthOptions()
{
    static const QList<qint64> options{50000, 100000, 200000, 500000, 1000000, 10000000, 0};
    return options;
}

std::optional<qint64> loadMaximumTextLength(const UserDefaults &defaults)
{
    // The list of offered limits is not consulted: a stored 123 is returned as 123. A stored -5
    // gives 200000, and 0 gives nullopt, so zero needs its own test after the negative one.
    const std::optional<qint64> stored = defaults.integerValue(Key::maximumTextLength);
    if (!stored || *stored < 0)
        return Defaults::maximumTextLength;
    if (*stored == 0)
        return std::nullopt;
    return *stored;
}

HistoryPeriod historyPeriod(const UserDefaults &defaults)
{
    const std::optional<QString> stored = defaults.stringValue(Key::historyPeriod);
    if (!stored)
        return kDefaultHistoryPeriod;
    // Text that names no known period ends in the same default as a missing value.
    return historyPeriodFromRaw(*stored).value_or(kDefaultHistoryPeriod);
}

HistoryPeriod historyPeriod()
{
    return historyPeriod(UserDefaults::standard());
}

ClipboardRules loadContentRecordingRules(const UserDefaults &defaults)
{
    return ClipboardRules::fromStoredData(defaults.dataValue(Key::contentRecordingRules));
}

void saveContentRecordingRules(const ClipboardRules &rules, UserDefaults &defaults)
{
    // With the key gone, later loads follow the built-in rules, even if those change.
    if (rules == ClipboardRules::defaultRules()) {
        defaults.remove(Key::contentRecordingRules);
        return;
    }
    defaults.setData(Key::contentRecordingRules, rules.toJson());
}

namespace {
// The rules are read at every use: their damage is told once.
AppRecordingRules damagedAppRecordingRules()
{
    static std::atomic<bool> logged = false;
    // exchange returns the previous value, so just one of several threads arriving together sees
    // false and logs.
    if (!logged.exchange(true))
        logMessage(LogLevel::error, QStringLiteral("The stored application recording rules could not be read; the "
                                                   "default rules apply."));
    return Defaults::appRecordingRules();
}
} // namespace

AppRecordingRules loadAppRecordingRules(const UserDefaults &defaults)
{
    const std::optional<QByteArray> stored = defaults.dataValue(Key::appRecordingRules);
    // An absent key is the normal unset state, so it takes the defaults without the log record
    // that damaged data causes.
    if (!stored)
        return Defaults::appRecordingRules();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &parseError);
    // An empty object passes and yields an empty map: having no rules is a valid choice, distinct
    // from having no stored data.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return damagedAppRecordingRules();
    const QJsonObject object = document.object();
    if (object.size() > maximumAppRecordingRules)
        return damagedAppRecordingRules();
    AppRecordingRules rules;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A value that is not a string is treated like an unknown mode. Keys are measured in
        // UTF-16 units: 255 pass, 256 reject the whole map.
        const auto mode = it->isString() ? recordingModeFromRaw(it->toString()) : std::nullopt;
        if (!mode || it.key().size() > maximumAppIdLength)
            return damagedAppRecordingRules(); // all or nothing
        rules.insert(it.key(), *mode);
    }
    return rules;
}

void saveAppRecordingRules(const AppRecordingRules &rules, UserDefaults &defaults)
{
    if (rules == Defaults::appRecordingRules()) {
        defaults.remove(Key::appRecordingRules);
        return;
    }
    QJsonObject object;
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it)
        object.insert(it.key(), toRaw(it.value()));
    defaults.setData(Key::appRecordingRules, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

AppRecordingRules appRecordingRules()
{
    return loadAppRecordingRules(UserDefaults::standard());
}

void setAppRecordingRules(const AppRecordingRules &rules)
{
    saveAppRecordingRules(rules, UserDefaults::standard());
}

} // namespace lumetra::ClipboardPreferences
