/*
 * Turns the bytes of a feed into a version, its original text and an optional notes address.
 * Malformed JSON or a bad version rejects the whole document, while an unsuitable notes address is
 * merely left empty.
 */
#include "platform/updates/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace lumetra {

std::optional<QVersionNumber> parseReleaseVersion(const QString &text)
{
    // Nine digits keep each number within an int (999999999 is below 2147483647). The pattern is
    // needed because fromString alone would read "1.4-beta" as 1.4 and ignore the rest.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QVersionNumber::fromString(text);
}

std::optional<UpdateFeedEntry> parseUpdateFeed(const QByteArray &document, QString *error)
{
    const auto fail = [error](const QString &reason) -> std::optional<UpdateFeedEntry> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return fail(QStringLiteral("the feed is not a JSON object"));
    const QJsonObject object = json.object();
    // A missing or non-string member becomes an empty string, which the pattern refuses.
    const QString versionText = object.value(QStringLiteral("version")).toString();
    const auto version = parseReleaseVersion(versionText);
    if (!version)
        return fail(QStringLiteral("the feed names no valid version"));
    UpdateFeedEntry entry{*version, versionText, {}};
    const QUrl notes(object.value(QStringLiteral("releaseNotes")).toString(), QUrl::StrictMode);
    if (notes.isValid() && notes.scheme() == QLatin1String("https") && !notes.host().isEmpty())
        entry.releaseNotes = notes;
    return entry;
}

} // namespace lumetra
