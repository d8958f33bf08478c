#pragma once
// Small conversions shared by the parts of the store: identifier texts, stored times, and the rows of
// "entries" and "entry_payloads" as the store reads them. Pure functions, safe on any thread.
#include "core/model/ClipboardRecord.h"
#include "platform/sqlite/SqlConnection.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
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

// Statements bind at most this many identifiers each, well below the engine's 999 parameters.
inline constexpr qsizetype idChunkSize = 400;
// The identifier texts of `ids`, in the set's order, cut into consecutive chunks of 400.
QList<QStringList> idStringChunks(const QSet<QUuid> &ids);

// One entries row as the store reads it (every column but contentText).
struct EntryRow {
    QString uuid;
    QString collection;
    std::optional<QString> title;
    QString contentType;
    std::int64_t accessedCount = 0;
    std::optional<QString> sourceAppBundleID;
    double timestamp = 0;
    bool requiresAuthentication = false;
    double capturedAt = 0;
};
// One entry_payloads row.
struct PayloadRow {
    QString entryID;
    QString collection;
    std::int64_t formatVersion = 0;
    QByteArray payload;
    std::optional<QString> fingerprint;
};
// The columns of EntryRow, in its order, qualified with the table name.
const QString &entryColumns();
EntryRow readEntryRow(const SqlStatement &statement);
// The columns "entryID, collection, formatVersion, payload, fingerprint", in that order.
PayloadRow readPayloadRow(const SqlStatement &statement);
// Whether `collection` holds at least one entry; reads one row of the index at most. An unreadable
// answer is coderReadCorrupt.
bool anyEntryIn(SqlConnection &connection, const QString &collection);
// The record of a history row; nothing for another collection, a uuid that is no UUID or no title.
std::optional<ClipboardRecord> historyRecord(const EntryRow &row);

} // namespace lumetra::entryrows
