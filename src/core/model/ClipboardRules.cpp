/*
 * Converts recording rules to and from JSON and decides which recording mode applies to a copy.
 * The two value lists drive the conversions: a raw string is parsed by comparing it with toRaw of
 * each listed value, and toJson and fromJson walk the rule list, reaching each setting through
 * keyPath. A new rule therefore needs its raw string, list entry and keyPath case together, plus
 * its own contribution in mode(). Decoding is strict in fromJson, while fromStoredData turns its
 * decoding errors into the default rules.
 */
#include "core/model/ClipboardRules.h"

#include "platform/support/Errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

namespace lumetra {

QString toRaw(RecordingMode mode)
{
    switch (mode) {
    case RecordingMode::normal:
        return QStringLiteral("normal");
    case RecordingMode::secure:
        return QStringLiteral("secure");
    case RecordingMode::ignore:
        return QStringLiteral("ignore");
    }
    return {};
}

// The match is exact and case-sensitive: "secure" gives the secure mode, "Secure" gives none.
std::optional<RecordingMode> recordingModeFromRaw(const QString &raw)
{
    for (RecordingMode mode : allRecordingModes()) {
        if (toRaw(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

const QList<RecordingMode> &allRecordingModes()
{
    static const QList<RecordingMode> modes{RecordingMode::normal, RecordingMode::secure, RecordingMode::ignore};
    return modes;
}

QString toRaw(ContentRecordingRule rule)
{
    switch (rule) {
    case ContentRecordingRule::universalClipboard:
        return QStringLiteral("universalClipboard");
    case ContentRecordingRule::sensitive:
        return QStringLiteral("sensitive");
    case ContentRecordingRule::automaticallyGenerated:
        return QStringLiteral("automaticallyGenerated");
    }
    return {};
}

std::optional<ContentRecordingRule> contentRecordingRuleFromRaw(const QString &raw)
{
    for (ContentRecordingRule rule : allContentRecordingRules()) {
        if (toRaw(rule) == raw)
            return rule;
    }
    return std::nullopt;
}

const QList<ContentRecordingRule> &allContentRecordingRules()
{
    static const QList<ContentRecordingRule> rules{ContentRecordingRule::universalClipboard,
                                                   ContentRecordingRule::sensitive,
                                                   ContentRecordingRule::automaticallyGenerated};
    return rules;
}

// Returns a pointer to member, so one mapping serves both reading in toJson and writing in
// fromJson.
RecordingMode ClipboardRules::*keyPath(ContentRecordingRule rule)
{
    switch (rule) {
    case ContentRecordingRule::universalClipboard:
        return &ClipboardRules::universalClipboard;
    case ContentRecordingRule::sensitive:
        return &ClipboardRules::sensitive;
    case ContentRecordingRule::automaticallyGenerated:
        return &ClipboardRules::automaticallyGenerated;
    }
    // A rule listed without a case above would land here and share the universalClipboard setting,
    // overwriting it when decoded.
    return &ClipboardRules::universalClipboard;
}

QByteArray ClipboardRules::toJson() const
{
    QJsonObject object;
    for (ContentRecordingRule rule : allContentRecordingRules())
        object.insert(toRaw(rule), toRaw(this->*keyPath(rule)));
    // QJsonObject sorts its keys, so the output starts with automaticallyGenerated whatever the
    // list order, and equal rules give equal bytes.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ClipboardRules ClipboardRules::fromJson(const QByteArray &json)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("The given data was not valid JSON."));
    if (!document.isObject())
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            QStringLiteral("Expected an object of recording rules."));
    const QJsonObject object = document.object();
    ClipboardRules rules;
    // Looks up the known rules instead of walking the object's keys: an extra key is ignored, a
    // missing one throws.
    for (ContentRecordingRule rule : allContentRecordingRules()) {
        const QString key = toRaw(rule);
        const auto it = object.constFind(key);
        if (it == object.constEnd())
            throw DecodingError(DecodingError::Kind::keyNotFound,
                                QStringLiteral("No value associated with key \"%1\".").arg(key));
        // Checked before toString(), which would turn a null or a number into an empty string and
        // report it as an unknown mode.
        if (!it->isString())
            throw DecodingError(DecodingError::Kind::typeMismatch,
                                QStringLiteral("Expected a string for key \"%1\".").arg(key));
        const auto mode = recordingModeFromRaw(it->toString());
        if (!mode)
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                QStringLiteral("Unknown recording mode for key \"%1\".").arg(key));
        rules.*keyPath(rule) = *mode;
    }
    return rules;
}

ClipboardRules ClipboardRules::fromStoredData(const std::optional<QByteArray> &data)
{
    if (!data)
        return defaultRules();
    try {
        return fromJson(*data);
    } catch (const DecodingError &) {
        // Nothing is salvaged: if one key is missing, the valid modes under the other keys are
        // dropped too. Exceptions of other types pass through.
        return defaultRules();
    }
}

// The strictest applicable rule wins, ignore before secure before normal. A sensitive copy from
// another device, with sensitive set to ignore and universalClipboard to secure, is ignored.
RecordingMode ClipboardRules::mode(bool fromUniversalClipboard, bool isSensitive, bool isAutomaticallyGenerated) const
{
    // A condition that does not hold contributes normal, which never outweighs another rule's
    // mode.
    const RecordingMode contributions[] = {
        fromUniversalClipboard ? universalClipboard : RecordingMode::normal,
        isSensitive ? sensitive : RecordingMode::normal,
        isAutomaticallyGenerated ? automaticallyGenerated : RecordingMode::normal,
    };
    const auto any = [&](RecordingMode wanted) {
        return std::find(std::begin(contributions), std::end(contributions), wanted) != std::end(contributions);
    };
    if (any(RecordingMode::ignore))
        return RecordingMode::ignore;
    if (any(RecordingMode::secure))
        return RecordingMode::secure;
    return RecordingMode::normal;
}

} // namespace lumetra
