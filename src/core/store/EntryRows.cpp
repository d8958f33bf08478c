/*
 * Converts between stored column values and the types of the model, and checks identifiers
 * strictly on the way. Rows are read by position: a query selects the columns in the documented
 * order, readEntryRow or readPayloadRow copies them into a plain struct, and historyRecord then
 * decides whether an entry row can become a record. Nothing here keeps state apart from one
 * constant column list.
 */
#include "core/store/EntryRows.h"

#include "core/model/ClipboardPreview.h"
#include "platform/support/Errors.h"

#include <cctype>
#include <cmath>

namespace lumetra::entryrows {

namespace {

std::optional<QString> optionalText(const SqlStatement &statement, int column)
{
    // Keeps NULL apart from an empty text, which comes back as a present but empty value.
    if (statement.isNull(column))
        return std::nullopt;
    return statement.text(column);
}

} // namespace

std::optional<QUuid> parseID(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        const bool hyphenPosition = index == 8 || index == 13 || index == 18 || index == 23;
        // Characters outside ASCII are replaced by 0, which is no hexadecimal digit. This refuses
        // them and keeps the argument within the range isxdigit accepts.
        if (hyphenPosition ? c != QLatin1Char('-') : !isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString returns the null UUID both for a failure and for the all-zero text, so only the
    // text tells them apart. The all-zero identifier is accepted here, but historyRecord refuses
    // it.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QDateTime dateFromSeconds(double seconds)
{
    // Rounds to the nearest millisecond instead of truncating: 0.0016 seconds becomes 1.6 and then
    // 2 ms, not 1.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double secondsFromDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

bool anyEntryIn(SqlConnection &connection, const QString &collection)
{
    const std::optional<SqlValue> value = connection.queryValue(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM entries WHERE collection = ?1)"), collection);
    // EXISTS yields the integer 0 or 1 even for an empty table, so no value or another type means
    // a broken answer, not an absent entry.
    const auto *exists = value ? std::get_if<std::int64_t>(&*value) : nullptr;
    if (!exists)
        throw FileError(FileErrorCode::coderReadCorrupt, QStringLiteral("unreadable answer"));
    return *exists != 0;
}

QList<QStringList> idStringChunks(const QSet<QUuid> &ids)
{
    QList<QStringList> chunks;
    for (const QUuid &id : ids) {
        // A new chunk starts only when an identifier is waiting for it, so no chunk is ever empty:
        // 900 identifiers give 400, 400 and 100, and an empty set gives no chunks.
        if (chunks.isEmpty() || chunks.last().size() == idChunkSize)
            chunks.append(QStringList());
        chunks.last().append(idText(id));
    }
    return chunks;
}

const QString &entryColumns()
{
    static const QString columns = QStringLiteral(
        "entries.uuid, entries.collection, entries.title, entries.contentType, entries.accessedCount, "
        "entries.sourceAppBundleID, entries.timestamp, entries.requiresAuthentication, entries.capturedAt");
    return columns;
}

EntryRow readEntryRow(const SqlStatement &statement)
{
    // The indexes below follow the order of entryColumns; a change to either must be made in both.
    EntryRow row;
    row.uuid = statement.text(0);
    row.collection = statement.text(1);
    row.title = optionalText(statement, 2);
    row.contentType = statement.text(3);
    row.accessedCount = statement.int64(4);
    row.sourceAppBundleID = optionalText(statement, 5);
    row.timestamp = statement.real(6);
    row.requiresAuthentication = statement.int64(7) != 0;
    row.capturedAt = statement.real(8);
    return row;
}

PayloadRow readPayloadRow(const SqlStatement &statement)
{
    PayloadRow row;
    row.entryID = statement.text(0);
    row.collection = statement.text(1);
    row.formatVersion = statement.int64(2);
    row.payload = statement.blob(3);
    row.fingerprint = optionalText(statement, 4);
    return row;
}

std::optional<ClipboardRecord> historyRecord(const EntryRow &row)
{
    if (row.collection != kHistory || !row.title)
        return std::nullopt;
    const QUuid id = QUuid::fromString(row.uuid);
    // fromString also accepts braces; stored identifiers are the bare 36-character form.
    if (id.isNull() || row.uuid.size() != 36)
        return std::nullopt;
    ClipboardRecord record;
    record.id = id;
    record.title = *row.title;
    record.context.sourceAppBundleID = row.sourceAppBundleID;
    record.date = dateFromSeconds(row.timestamp);
    record.capturedAt = dateFromSeconds(row.capturedAt);
    record.accessedCount = row.accessedCount;
    // An unrecognised content type does not lose the record; it is shown as unknown.
    record.previewKind = clipboardPreviewKindFromRaw(row.contentType).value_or(ClipboardPreviewKind::unknown);
    record.isSecure = row.requiresAuthentication;
    return record;
}

} // namespace lumetra::entryrows
