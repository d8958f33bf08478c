#pragma once
// Small conversions shared by the entry and snippet operations of the store: identifier texts and stored
// times. Pure functions, safe on any thread.
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace lumetra::entryrows {

// The stored identifier text: upper-case hexadecimal in groups of 8-4-4-4-12, without braces.
inline QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A UUID from a stored identifier text: exactly 36 characters in the 8-4-4-4-12 form (either letter
// case); braces or any other spelling are not an identifier.
std::optional<QUuid> parseID(const QString &text);

// The values of an entry's kind: an entry of the history or a snippet.
inline const QString kHistory = QStringLiteral("history");
inline const QString kSnippets = QStringLiteral("snippets");

// Seconds since 1970-01-01 00:00 UTC, as every time is stored, and back.
QDateTime dateFromSeconds(double seconds);
double secondsFromDate(const QDateTime &date);

} // namespace lumetra::entryrows
