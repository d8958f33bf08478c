#pragma once
// The update feed: one small JSON object naming the newest release,
//   {"version": "1.4.0", "releaseNotes": "https://…/1.4.0"}
// (other members are ignored). The version is dotted numbers; the release notes address must be
// https, and is dropped otherwise. Plain values and pure functions.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <optional>

namespace lumetra {

struct UpdateFeedEntry {
    QVersionNumber version;
    QString versionText; // as the feed wrote it, for display
    QUrl releaseNotes;   // empty when the feed has none (or none that is https)
    bool operator==(const UpdateFeedEntry &) const = default;
};

// The entry of a feed document, or nothing with `error` set when it is not a feed.
std::optional<UpdateFeedEntry> parseUpdateFeed(const QByteArray &document, QString *error = nullptr);
// Dotted numbers only ("1", "1.4", "1.4.0"); nothing for anything else.
std::optional<QVersionNumber> parseReleaseVersion(const QString &text);

} // namespace lumetra
