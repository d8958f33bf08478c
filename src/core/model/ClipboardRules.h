#pragma once
// How clips are recorded: the three recording modes, the content rules for clips with special
// markers, and the rule set stored as JSON under "contentRecordingRules". Plain values.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lumetra {

// What happens to a clip that a rule concerns.
enum class RecordingMode {
    normal, // recorded as an ordinary entry
    secure, // recorded as a secure item
    ignore, // not recorded
};

QString toRaw(RecordingMode mode);
// Exact, case-sensitive; nothing for any other text.
std::optional<RecordingMode> recordingModeFromRaw(const QString &raw);
const QList<RecordingMode> &allRecordingModes();

// The mode for each kind of specially marked clip. Equal when all three modes are equal.
struct ClipboardRules {
    RecordingMode universalClipboard = RecordingMode::normal;
    RecordingMode sensitive = RecordingMode::secure;
    RecordingMode automaticallyGenerated = RecordingMode::ignore;

    bool operator==(const ClipboardRules &) const = default;

    // normal for clips from other devices, secure for sensitive ones, ignore for generated ones.
    static ClipboardRules defaultRules() { return {}; }

    // One compact JSON object with all three members, each a mode's raw text.
    QByteArray toJson() const;
    // Needs all three members with known modes (other members are ignored). Throws DecodingError.
    static ClipboardRules fromJson(const QByteArray &json);
    // The stored rules, or the default rules as a whole when there is no data or it does not decode.
    static ClipboardRules fromStoredData(const std::optional<QByteArray> &data);

    // The one mode for a clip with these markers: each marker present contributes its rule's mode;
    // any ignore wins, then any secure; a clip without markers is normal whatever the rules say.
    RecordingMode mode(bool universalClipboard, bool sensitive, bool automaticallyGenerated) const;
};

// The kinds of clip a content rule treats specially, each tied to its field of ClipboardRules.
enum class ContentRecordingRule {
    universalClipboard,     // a clip that came from another device
    sensitive,              // a clip the copying application marks as sensitive
    automaticallyGenerated, // a clip the copying application marks as automatically generated
};

QString toRaw(ContentRecordingRule rule);
std::optional<ContentRecordingRule> contentRecordingRuleFromRaw(const QString &raw);
const QList<ContentRecordingRule> &allContentRecordingRules();

// The field of ClipboardRules that holds the rule's mode: `rules.*keyPath(rule)` reads and writes it.
RecordingMode ClipboardRules::*keyPath(ContentRecordingRule rule);

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::RecordingMode)
Q_DECLARE_METATYPE(lumetra::ClipboardRules)
