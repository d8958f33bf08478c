// The read side of the clipboard store for the history: the list in history order, the search, the
// oldest date, rows into records, payload rows into items, and details through the content cache.
#include "core/store/ClipboardHistoryTable.h"
#include "core/model/Log.h"
#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardHistoryList.h"
#include "core/store/ClipboardResourceFiles.h"
#include "core/store/ClipboardSnippetTable.h"
#include "core/store/EntryRows.h"
#include "core/store/LikePattern.h"
#include "core/store/ParallelReads.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>
#include <sqlcipher/sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumetra {

namespace {

using entryrows::dateFromSeconds;
using entryrows::kHistory;
using entryrows::kSnippets;

// Bundle identifiers up to this many are bound as parameters of the statement itself; a larger set
// goes through a temporary table, so no search comes near the engine's limit of 999 parameters.
constexpr qsizetype kMaxBoundSourceIDs = 200;

// The statement that selects one history entry by its uuid text: the entries row is found through
// its key alone, the columns come from the mirror.
QString historyEntrySql()
{
    return QStringLiteral("SELECT %1 FROM temp.history_list WHERE entryRowid = (SELECT rowid FROM main.entries WHERE "
                          "collection = 'history' AND uuid = ?1 LIMIT 1)");
}

// A text column's bytes as the engine holds them (empty for NULL).
QByteArrayView columnBytes(sqlite3_stmt *row, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    return {bytes, sqlite3_column_bytes(row, column)};
}

// The preview kind a stored contentType names, as clipboardPreviewKindFromRaw reads its text
// (the raw names are ASCII, so equal bytes and equal texts are the same thing); unknown otherwise.
ClipboardPreviewKind previewKind(QByteArrayView raw)
{
    static const QList<std::pair<QByteArray, ClipboardPreviewKind>> kinds = [] {
        QList<std::pair<QByteArray, ClipboardPreviewKind>> list;
        for (const ClipboardPreviewKind kind : allClipboardPreviewKinds())
            list.append({toRaw(kind).toUtf8(), kind});
        return list;
    }();
    for (const auto &[name, kind] : kinds) {
        if (raw == name)
            return kind;
    }
    return ClipboardPreviewKind::unknown;
}

// Texts that repeat from row to row (a history holds few source applications) made once and shared.
class SharedTexts {
public:
    QString text(QByteArrayView utf8)
    {
        const std::string_view key(utf8.data(), std::size_t(utf8.size()));
        if (const auto found = m_texts.find(key); found != m_texts.end())
            return found->second;
        QString text = QString::fromUtf8(utf8);
        if (m_texts.size() < kLimit)
            m_texts.emplace(std::string(key), text);
        return text;
    }

private:
    static constexpr std::size_t kLimit = 1024;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

// The rows of a record query, copied from the engine (the values as it hands them to SqlStatement's
// reads), put into history order and made into records.
class RecordRows {
public:
    void append(sqlite3_stmt *row)
    {
        Row copied;
        copied.isHistory = columnBytes(row, 1) == QByteArrayView("history");
        copied.hasTitle = sqlite3_column_type(row, 2) != SQLITE_NULL;
        copied.hasSource = sqlite3_column_type(row, 5) != SQLITE_NULL;
        copied.uuid = sortValue(row, 0);
        copied.title = keep(columnBytes(row, 2));
        copied.contentType = keep(columnBytes(row, 3));
        copied.source = keep(columnBytes(row, 5));
        copied.accessedCount = sqlite3_column_int64(row, 4);
        copied.timestamp = sortValue(row, 6);
        copied.date = sqlite3_column_double(row, 6);
        copied.requiresAuthentication = sqlite3_column_int64(row, 7);
        copied.capturedAt = sqlite3_column_double(row, 8);
        m_rows.push_back(copied);
    }

    // Puts the rows in history order, as "ORDER BY timestamp DESC, uuid DESC" orders them.
    void sortInHistoryOrder()
    {
        m_order.resize(m_rows.size());
        for (std::size_t index = 0; index < m_order.size(); ++index)
            m_order[index] = index;
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::size_t left, std::size_t right) {
            const Row &a = m_rows[left];
            const Row &b = m_rows[right];
            if (const int timestamps = compare(a.timestamp, b.timestamp); timestamps != 0)
                return timestamps > 0;
            return compare(a.uuid, b.uuid) > 0;
        });
    }

    // The rows in their order handed to `sink`, skipping unusable rows: the same checks and values
    // as entryrows::historyRecord(entryrows::readEntryRow(row)).
    void handTo(HistoryRowSink &sink) const
    {
        std::uint32_t handed = 0;
        for (std::size_t index = 0; index < m_rows.size(); ++index) {
            const Row &row = m_rows[m_order.empty() ? index : m_order[index]];
            if (!row.isHistory || !row.hasTitle)
                continue;
            // Stored identifiers are the bare 36-character form (fromString would also accept
            // braces). A text of 36 bytes that is not ASCII is no UUID either way.
            const QByteArrayView uuid = bytes(row.uuid.bytes);
            if (uuid.size() != 36)
                continue;
            const QUuid id = QUuid::fromString(QLatin1StringView(uuid.data(), uuid.size()));
            if (id.isNull())
                continue;
            ListedHistoryRow listed;
            listed.id = id;
            listed.title = bytes(row.title);
            if (row.hasSource)
                listed.sourceAppBundleID = bytes(row.source);
            listed.date = dateFromSeconds(row.date);
            listed.capturedAt = dateFromSeconds(row.capturedAt);
            listed.accessedCount = row.accessedCount;
            listed.previewKind = previewKind(bytes(row.contentType));
            listed.isSecure = row.requiresAuthentication != 0;
            sink.append(listed);
            ++handed;
        }
        std::vector<std::uint32_t> order(handed);
        for (std::uint32_t index = 0; index < handed; ++index)
            order[index] = index;
        sink.arrange(order);
    }

    QList<ClipboardRecord> records() const;

private:
    struct Bytes {
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    // A value as the engine orders it: by storage class (NULL, then numbers, then texts, then
    // blobs), numbers by value, texts (BINARY collation) and blobs by their bytes, then by length.
    struct SortValue {
        int type = SQLITE_NULL;
        std::int64_t integer = 0;
        double real = 0;
        Bytes bytes;
    };
    struct Row {
        SortValue uuid, timestamp;
        Bytes title, contentType, source;
        std::int64_t accessedCount = 0;
        std::int64_t requiresAuthentication = 0;
        double date = 0;
        double capturedAt = 0;
        bool isHistory = false;
        bool hasTitle = false;
        bool hasSource = false;
    };

    SortValue sortValue(sqlite3_stmt *row, int column)
    {
        SortValue value;
        value.type = sqlite3_column_type(row, column);
        if (value.type == SQLITE_INTEGER)
            value.integer = sqlite3_column_int64(row, column);
        else if (value.type == SQLITE_FLOAT)
            value.real = sqlite3_column_double(row, column);
        else if (value.type != SQLITE_NULL)
            value.bytes = keep(columnBytes(row, column));
        return value;
    }

    int compare(const SortValue &a, const SortValue &b) const
    {
        const auto rank = [](int type) {
            switch (type) {
            case SQLITE_NULL:
                return 0;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                return 1;
            case SQLITE_TEXT:
                return 2;
            default:
                return 3;
            }
        };
        if (rank(a.type) != rank(b.type))
            return rank(a.type) < rank(b.type) ? -1 : 1;
        switch (rank(a.type)) {
        case 0:
            return 0;
        case 1: {
            // Integers and reals compare by value; a long double holds every value of both exactly.
            const auto number = [](const SortValue &value) {
                return value.type == SQLITE_INTEGER ? static_cast<long double>(value.integer)
                                                    : static_cast<long double>(value.real);
            };
            const long double left = number(a);
            const long double right = number(b);
            return left < right ? -1 : (left > right ? 1 : 0);
        }
        default: {
            const QByteArrayView left = bytes(a.bytes);
            const QByteArrayView right = bytes(b.bytes);
            const std::size_t common = std::size_t(std::min(left.size(), right.size()));
            if (const int order = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common); order != 0)
                return order;
            return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
        }
        }
    }

    Bytes keep(QByteArrayView bytes)
    {
        const Bytes kept{m_bytes.size(), bytes.size()};
        m_bytes.append(bytes);
        return kept;
    }
    QByteArrayView bytes(Bytes kept) const { return QByteArrayView(m_bytes).sliced(kept.offset, kept.size); }

    QByteArray m_bytes;
    std::vector<Row> m_rows;
    std::vector<std::size_t> m_order;
};

// A list's rows as records, the source texts shared among them.
class RecordListSink final : public HistoryRowSink {
public:
    void append(const ListedHistoryRow &row) override
    {
        ClipboardRecord record;
        record.id = row.id;
        record.title = QString::fromUtf8(row.title);
        if (row.sourceAppBundleID)
            record.context.sourceAppBundleID = m_texts.text(*row.sourceAppBundleID);
        record.date = row.date;
        record.capturedAt = row.capturedAt;
        record.accessedCount = row.accessedCount;
        record.previewKind = row.previewKind;
        record.isSecure = row.isSecure;
        m_records.append(std::move(record));
    }
    // In place, cycle by cycle: no second list.
    void arrange(std::span<const std::uint32_t> order) override
    {
        std::vector<bool> placed(order.size());
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (placed[start])
                continue;
            ClipboardRecord first = std::move(m_records[qsizetype(start)]);
            std::size_t at = start;
            while (order[at] != start) {
                m_records[qsizetype(at)] = std::move(m_records[qsizetype(order[at])]);
                placed[at] = true;
                at = order[at];
            }
            m_records[qsizetype(at)] = std::move(first);
            placed[at] = true;
        }
    }
    void clear() override { m_records.clear(); }
    QList<ClipboardRecord> take() { return std::move(m_records); }

private:
    SharedTexts m_texts;
    QList<ClipboardRecord> m_records;
};

QList<ClipboardRecord> RecordRows::records() const
{
    RecordListSink sink;
    handTo(sink);
    return sink.take();
}

// A listed row's place in history order when its values allow the quick comparison: the timestamp
// as a number that a double holds exactly, and an identifier stored as the upper-case text that
// QUuid reads, whose text order is the order of its fields.
struct HistoryOrderKey {
    double timestamp = 0;
    QUuid id;
    std::uint32_t position = 0;
};

// The identifier of `text` when it is the upper-case text of a UUID (8-4-4-4-12 hexadecimal digits,
// '0'-'9' and 'A'-'F'); nothing otherwise. Reads what QUuid::fromString reads from such a text, with
// one table look-up per digit and no branch per character.
std::optional<QUuid> upperCaseUuid(QByteArrayView text)
{
    static constexpr std::array<std::uint8_t, 256> digits = [] {
        std::array<std::uint8_t, 256> table{};
        table.fill(0xFF);
        for (int c = '0'; c <= '9'; ++c)
            table[std::size_t(c)] = std::uint8_t(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            table[std::size_t(c)] = std::uint8_t(c - 'A' + 10);
        return table;
    }();
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    // The 32 digits' places, skipping the dashes.
    static constexpr std::array<std::uint8_t, 32> places = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                                            12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                                            26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t invalid = 0;
    for (std::size_t index = 0; index < 16; ++index) {
        const std::uint8_t high = digits[std::uint8_t(text[places[2 * index]])];
        const std::uint8_t low = digits[std::uint8_t(text[places[2 * index + 1]])];
        invalid |= std::uint8_t(high | low);
        bytes[index] = std::uint8_t((high << 4) | (low & 0x0F));
    }
    if (invalid & 0xF0)
        return std::nullopt;
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), 16));
}

// Newer timestamp first, then the greater identifier text.
bool comesFirst(const HistoryOrderKey &a, const HistoryOrderKey &b)
{
    if (a.timestamp != b.timestamp)
        return a.timestamp > b.timestamp;
    const QUuid &x = a.id;
    const QUuid &y = b.id;
    if (x.data1 != y.data1)
        return x.data1 > y.data1;
    if (x.data2 != y.data2)
        return x.data2 > y.data2;
    if (x.data3 != y.data3)
        return x.data3 > y.data3;
    return std::memcmp(x.data4, y.data4, sizeof x.data4) > 0;
}

// The first bytes of a text, read before the rest (see matchingTexts).
constexpr int kTextPrefixBytes = 512;
// What prepareTextScan reads a text in.
constexpr int kTextReadBytes = 64 * 1024;

// Throws the connection's error for a failed result.
void checkBlobResult(sqlite3 *db, int result)
{
    if (result != SQLITE_OK)
        throw SqlError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// Points `blob` at the row's "contentText", opening the handle at the first row. False when the row
// is no longer stored: a handle that failed to move is aborted, so it is closed and the next row
// opens a new one.
bool openRowText(sqlite3 *db, sqlite3_blob *&blob, std::int64_t rowid)
{
    const int opened = blob ? sqlite3_blob_reopen(blob, rowid)
                            : sqlite3_blob_open(db, "main", "entries", "contentText", rowid, 0, &blob);
    if (opened == SQLITE_ERROR) {
        sqlite3_blob_close(blob);
        blob = nullptr;
        return false;
    }
    checkBlobResult(db, opened);
    return true;
}

// Reads each row's text incrementally (sqlite3_blob) and appends the rows whose text is LIKE the
// pattern to `matches`, in the given order. The first bytes, on the row's own page, decide most
// matches; only when they do not is the rest read, overflow pages and all. `matches` and `text`
// come allocated by the calling thread (see ClipboardHistoryList.cpp), with room for every row
// and for the first bytes of a text. A row that is no longer stored (deleted after the rows were
// listed, as the scan runs beside writes) is passed over. `firstRow` runs once the first text was
// read. Once `stop` is requested the scan ends with OperationCancelled. `tested`, when given, counts
// the rows whose text was tested (the first ones of `rows`), also when the scan ends early. `masks`,
// when given, gets LikePattern::asciiMask of the bytes read of each row tested (left as it is for a
// row no longer stored).
void matchingTexts(SqlConnection &reader, const LikePattern &like, std::span<const std::int64_t> rows,
                   std::vector<std::int64_t> &matches, QByteArray &text, const std::function<void()> &firstRow,
                   const std::stop_token &stop = {}, std::size_t *tested = nullptr, std::span<std::uint64_t> masks = {})
{
    if (rows.empty())
        return;
    if (like.method() == LikePattern::Method::everything) {
        // "contentText" is never NULL: every text matches.
        matches.assign(rows.begin(), rows.end());
        if (tested)
            *tested = rows.size();
        return;
    }
    sqlite3 *db = reader.handle();
    const auto check = [db](int result) { checkBlobResult(db, result); };
    sqlite3_blob *blob = nullptr;
    const auto closeBlob = qScopeGuard([&] { sqlite3_blob_close(blob); });
    bool probed = !firstRow;
    // `text` is NUL-terminated by QByteArray, as the matcher needs.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (tested)
            *tested = index;
        if (index % 256 == 0 && stop.stop_requested())
            throw OperationCancelled();
        if (!openRowText(db, blob, rows[index]))
            continue;
        const int size = sqlite3_blob_bytes(blob);
        const int head = std::min(size, kTextPrefixBytes);
        text.resize(head);
        check(sqlite3_blob_read(blob, text.data(), head, 0));
        bool matched = head < size && like.matchesPrefix(text.constData(), head);
        if (!matched) {
            if (head < size) {
                text.resize(size);
                check(sqlite3_blob_read(blob, text.data() + head, size - head, head));
            }
            matched = like.matches(text.constData(), size);
        }
        if (!masks.empty())
            masks[index] = LikePattern::asciiMask(text.constData(), text.size(), text.size() == size);
        if (matched)
            matches.push_back(rows[index]);
        if (!probed) {
            probed = true;
            firstRow();
        }
    }
    if (tested)
        *tested = rows.size();
}

// Reads each row's whole text, overflow pages and all, a `buffer` at a time, and forgets it: the
// pages stay in the reader's cache. Rows no longer stored are passed over, as in matchingTexts.
void readTexts(SqlConnection &reader, std::span<const std::int64_t> rows, QByteArray &buffer,
               const std::stop_token &stop)
{
    sqlite3 *db = reader.handle();
    sqlite3_blob *blob = nullptr;
    const auto closeBlob = qScopeGuard([&] { sqlite3_blob_close(blob); });
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index % 256 == 0 && stop.stop_requested())
            throw OperationCancelled();
        if (!openRowText(db, blob, rows[index]))
            continue;
        const int size = sqlite3_blob_bytes(blob);
        for (int offset = 0; offset < size; offset += int(buffer.size()))
            checkBlobResult(
                db, sqlite3_blob_read(blob, buffer.data(), std::min(int(buffer.size()), size - offset), offset));
    }
}

} // namespace

namespace {
// The written rows remembered for the masks before they are dropped all at once instead.
constexpr std::size_t kMaxWrittenEntries = 16 * 1024;
} // namespace

ClipboardHistoryTable::ClipboardHistoryTable(ClipboardStoreConnection &connection, ClipboardResourceFiles &resources,
                                             ClipboardChangePublisher &publisher)
    : m_database(connection), m_resources(resources), m_publisher(publisher)
{
    connection.addListener(*this);
}

void ClipboardHistoryTable::connectionOpening(SqlConnection &connection)
{
    const int result = sqlite3_create_function_v2(
        connection.handle(), "history_text_matched", 1, SQLITE_UTF8, this,
        [](sqlite3_context *context, int, sqlite3_value **arguments) {
            const auto *table = static_cast<const ClipboardHistoryTable *>(sqlite3_user_data(context));
            sqlite3_result_int(context, table->isTextMatch(sqlite3_value_int64(arguments[0])) ? 1 : 0);
        },
        nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        throw SqlError(result, QString::fromUtf8(sqlite3_errstr(result)));
    // A row that a REPLACE removes reaches the mirror's delete trigger too.
    connection.execute(QStringLiteral("PRAGMA recursive_triggers = ON"));
    // Every row of "entries" this connection inserts, updates or deletes (the store writes only
    // through it, never with REPLACE, and the mirror's triggers keep the engine from emptying the
    // table without visiting its rows): the texts whose masks no longer hold.
    sqlite3_update_hook(
        connection.handle(),
        [](void *table, int, const char *database, const char *name, sqlite3_int64 rowid) {
            if (std::strcmp(database, "main") != 0 || std::strcmp(name, "entries") != 0)
                return;
            auto *self = static_cast<ClipboardHistoryTable *>(table);
            ++self->m_entryWrites;
            // A history cleared or pruned whole: every mask goes rather than this list grow.
            if (self->m_writtenEntries.size() >= kMaxWrittenEntries) {
                self->m_textMasks = {};
                self->m_writtenEntries.clear();
                return;
            }
            self->m_writtenEntries.push_back(rowid);
        },
        this);
    m_mirrorReads = {};
}

void ClipboardHistoryTable::connectionClosed()
{
    m_textMatches.clear();
    m_mirrorReads = {};
    m_textMasks = {};
    m_writtenEntries.clear();
}

ClipboardHistoryTable::MirrorReads &ClipboardHistoryTable::mirrorReads(SqlConnection &connection)
{
    const int changes = sqlite3_total_changes(connection.handle());
    if (changes != m_mirrorReads.changes)
        m_mirrorReads = MirrorReads{changes, ++m_mirrorGenerations, std::nullopt, std::nullopt, std::nullopt};
    return m_mirrorReads;
}

bool ClipboardHistoryTable::isTextMatch(std::int64_t rowid) const
{
    return std::binary_search(m_textMatches.begin(), m_textMatches.end(), rowid);
}

void ClipboardHistoryTable::listRows(const QString &sql, const std::function<void(SqlStatement &)> &bind,
                                     std::vector<std::int64_t> matches, HistoryRowSink &sink, bool wholeHistory,
                                     bool bySource)
{
    ClipboardStoreConnection::refuseGuiThread();
    try {
        // Read in the table's order and put in history order afterwards: sorting small keys costs
        // less than the engine's sort of whole rows. The rows go to the sink as they are read, so
        // no copy of the list is made on the way. Rows whose values the quick keys cannot order
        // (never written by this store, but possible in a file) make the list read again, copied
        // whole and ordered as the engine orders values. Only the reading holds the operation mutex.
        // Waited for before the operation mutex: saves go on meanwhile.
        m_database.awaitHistoryList();
        std::vector<HistoryOrderKey> keys;
        bool quick = true;
        const auto read = [&](const std::function<void(sqlite3_stmt *)> &row) {
            const auto lock = m_database.beginOperation();
            m_textMatches = matches;
            const struct Forget {
                std::vector<std::int64_t> &matches;
                ~Forget() { std::vector<std::int64_t>().swap(matches); }
            } forget{m_textMatches};
            SqlConnection &connection = m_database.openHistoryList();
            if (quick) {
                // How many rows to expect, so the buffers are made once at their size: a search's
                // text matches, or the whole mirror when rows may also be found by their source.
                std::size_t expected = matches.size();
                if (wholeHistory || bySource) {
                    SqlStatement count = connection.prepare(QStringLiteral("SELECT count(*) FROM temp.history_list"));
                    expected = count.step() ? std::size_t(std::max<std::int64_t>(0, count.int64(0))) : 0;
                }
                keys.reserve(expected);
                sink.expect(expected);
            }
            SqlStatement statement = connection.prepare(sql.arg(historylist::recordColumns()));
            if (bind)
                bind(statement);
            while (statement.step())
                row(statement.handle());
        };
        read([&](sqlite3_stmt *row) {
            if (!quick)
                return;
            // The checks of RecordRows::handTo.
            if (columnBytes(row, 1) != QByteArrayView("history") || sqlite3_column_type(row, 2) == SQLITE_NULL)
                return;
            const int uuidType = sqlite3_column_type(row, 0);
            const QByteArrayView uuid = uuidType == SQLITE_TEXT ? columnBytes(row, 0) : QByteArrayView();
            const int timestampType = sqlite3_column_type(row, 6);
            const bool exactTimestamp =
                timestampType == SQLITE_FLOAT ||
                (timestampType == SQLITE_INTEGER && std::abs(sqlite3_column_int64(row, 6)) <= (std::int64_t(1) << 53));
            if ((uuidType == SQLITE_TEXT && uuid.size() != 36) || uuidType == SQLITE_NULL ||
                uuidType == SQLITE_INTEGER || uuidType == SQLITE_FLOAT)
                return; // no identifier: never listed
            const std::optional<QUuid> id = upperCaseUuid(uuid);
            if (!id || !exactTimestamp) {
                quick = false;
                return;
            }
            if (id->isNull())
                return;
            ListedHistoryRow listed;
            listed.id = *id;
            listed.title = columnBytes(row, 2);
            if (sqlite3_column_type(row, 5) != SQLITE_NULL)
                listed.sourceAppBundleID = columnBytes(row, 5);
            const double timestamp = sqlite3_column_double(row, 6);
            listed.date = dateFromSeconds(timestamp);
            listed.capturedAt = dateFromSeconds(sqlite3_column_double(row, 8));
            listed.accessedCount = sqlite3_column_int64(row, 4);
            listed.previewKind = previewKind(columnBytes(row, 3));
            listed.isSecure = sqlite3_column_int64(row, 7) != 0;
            sink.append(listed);
            keys.push_back({timestamp, listed.id, std::uint32_t(keys.size())});
        });
        if (quick) {
            std::stable_sort(keys.begin(), keys.end(), comesFirst);
            std::vector<std::uint32_t> order(keys.size());
            for (std::size_t index = 0; index < keys.size(); ++index)
                order[index] = keys[index].position;
            std::vector<HistoryOrderKey>().swap(keys);
            sink.arrange(order);
            return;
        }
        sink.clear();
        std::vector<HistoryOrderKey>().swap(keys);
        RecordRows rows;
        read([&](sqlite3_stmt *row) { rows.append(row); });
        rows.sortInHistoryOrder();
        rows.handTo(sink);
    } catch (const std::exception &error) {
        sink.clear();
        logRecordsNotRead(LogLevel::error, error);
    }
}

QList<ClipboardRecord> ClipboardHistoryTable::historyRecords()
{
    RecordListSink sink;
    historyRows(sink);
    return sink.take();
}

void ClipboardHistoryTable::historyRows(HistoryRowSink &sink)
{
    listRows(QStringLiteral("SELECT %1 FROM temp.history_list"), nullptr, {}, sink, true);
}

QList<ClipboardRecord> ClipboardHistoryTable::historyRecordsAmong(const QSet<QUuid> &ids,
                                                                  const std::optional<QString> &query,
                                                                  const QSet<QString> &sourceBundleIDs)
{
    ClipboardStoreConnection::refuseGuiThread();
    if (ids.isEmpty())
        return {};
    // A few rows: read and tested in one operation on the store's connection, so the texts and the
    // mirror's rows are of one moment.
    m_database.awaitHistoryList();
    RecordRows rows;
    {
        const auto lock = m_database.beginOperation();
        SqlConnection &connection = m_database.openHistoryList();
        std::vector<std::int64_t> rowids;
        {
            SqlStatement find = connection.prepare(
                QStringLiteral("SELECT rowid FROM main.entries WHERE collection = 'history' AND uuid = ?1 LIMIT 1"));
            for (const QUuid &id : ids) {
                find.reset();
                find.bind(1, entryrows::idText(id));
                if (find.step())
                    rowids.push_back(find.int64(0));
            }
        }
        if (rowids.empty())
            return {};
        std::sort(rowids.begin(), rowids.end());
        std::vector<std::int64_t> matches;
        if (query) {
            const QString pattern = QLatin1Char('%') + *query + QLatin1Char('%');
            const QByteArray utf8 = pattern.toUtf8();
            if (utf8.size() > sqlite3_limit(connection.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
                throw SqlError(SQLITE_ERROR, QStringLiteral("LIKE or GLOB pattern too complex"));
            QByteArray text;
            text.reserve(kTextPrefixBytes);
            matches.reserve(rowids.size());
            matchingTexts(connection, LikePattern(utf8), rowids, matches, text, {});
        }
        // The rowids are the engine's own integers, written into the statement as numbers.
        QStringList numbers;
        numbers.reserve(qsizetype(rowids.size()));
        for (const std::int64_t rowid : rowids)
            numbers.append(QString::number(rowid));
        SqlStatement statement =
            connection.prepare(QStringLiteral("SELECT %1, entryRowid FROM temp.history_list WHERE entryRowid IN (%2)")
                                   .arg(historylist::recordColumns(), numbers.join(QLatin1Char(','))));
        while (statement.step()) {
            if (query) {
                // As searchHistory decides: an unprotected text that matches, or a source among the
                // given ones (the empty text for none).
                const bool textMatched =
                    statement.int64(7) == 0 && std::binary_search(matches.begin(), matches.end(), statement.int64(9));
                const bool sourceMatched =
                    !sourceBundleIDs.isEmpty() &&
                    sourceBundleIDs.contains(statement.isNull(5) ? QString() : statement.text(5));
                if (!textMatched && !sourceMatched)
                    continue;
            }
            rows.append(statement.handle());
        }
    }
    rows.sortInHistoryOrder();
    return rows.records();
}

const std::vector<std::int64_t> &ClipboardHistoryTable::textScanRows(const QString &pattern)
{
    SqlConnection &connection = m_database.openHistoryList();
    // The rows whose text counts: unprotected history rows, from the mirror.
    MirrorReads &kept = mirrorReads(connection);
    if (!kept.unprotectedRows) {
        std::vector<std::int64_t> read;
        SqlStatement statement = connection.prepare(QStringLiteral(
            "SELECT entryRowid FROM temp.history_list WHERE requiresAuthentication = 0 ORDER BY entryRowid"));
        while (statement.step())
            read.push_back(statement.int64(0));
        kept.unprotectedRows = std::move(read);
    }
    const std::vector<std::int64_t> &rows = *kept.unprotectedRows;
    // LIKE's own limit, with its error, as soon as there is a text to compare.
    if (!rows.empty() &&
        pattern.toUtf8().size() > sqlite3_limit(connection.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
        throw SqlError(SQLITE_ERROR, QStringLiteral("LIKE or GLOB pattern too complex"));
    return rows;
}

std::vector<std::int64_t> ClipboardHistoryTable::textMatches(
    const QString &pattern, const std::vector<std::int64_t> &rows, const std::vector<SqlConnection *> &connections,
    const std::stop_token &stop, std::optional<std::vector<std::int64_t>> *untested, std::vector<std::uint64_t> *masks)
{
    if (masks)
        masks->assign(rows.size(), 0);
    if (rows.empty())
        return {};
    const LikePattern like(pattern.toUtf8());
    // Consecutive runs of about equal length, one per connection; each keeps the rowid order.
    const int parts = int(std::min<std::size_t>(connections.size(), rows.size()));
    const auto first = [&](int part) { return rows.size() * std::size_t(part) / std::size_t(parts); };
    // Allocated here, not on the reading threads (see ClipboardHistoryList.cpp).
    std::vector<std::vector<std::int64_t>> found(static_cast<std::size_t>(parts));
    QList<QByteArray> texts(parts);
    for (int part = 0; part < parts; ++part) {
        found[std::size_t(part)].reserve(first(part + 1) - first(part));
        texts[part].reserve(kTextPrefixBytes);
    }
    // The store's own connection is used only inside an operation, where nothing runs beside it.
    const bool onReaders = m_database.storage() == ClipboardStorage::disk;
    const std::function<void()> probe = onReaders ? m_database.readProbe() : std::function<void()>();
    // How many rows each part tested, and whether it ended by the stop request or by a failure.
    std::vector<std::size_t> tested(std::size_t(parts), 0);
    std::vector<char> cancelled(std::size_t(parts), 0);
    std::vector<char> failed(std::size_t(parts), 0);
    const auto counted = qScopeGuard([&] {
        std::uint64_t total = 0;
        for (const std::size_t count : tested)
            total += count;
        m_textsScanned += total;
    });
    try {
        parallelreads::run(parts, [&](int part) {
            const auto index = std::size_t(part);
            try {
                const std::size_t begin = first(part);
                const std::size_t size = first(part + 1) - begin;
                matchingTexts(
                    *connections[index], like, std::span<const std::int64_t>(rows).subspan(begin, size), found[index],
                    texts[part], part == 0 ? probe : std::function<void()>(), stop, &tested[index],
                    masks ? std::span<std::uint64_t>(*masks).subspan(begin, size) : std::span<std::uint64_t>());
            } catch (const OperationCancelled &) {
                cancelled[index] = 1;
                throw;
            } catch (...) {
                failed[index] = 1;
                throw;
            }
        });
    } catch (const OperationCancelled &) {
        // Stopped, not failed: what each part found, then what it did not reach, still holds every
        // match, as the untested rows may all match.
        if (untested && std::find(failed.begin(), failed.end(), 1) == failed.end()) {
            std::vector<std::int64_t> left;
            for (int part = 0; part < parts; ++part) {
                const auto index = std::size_t(part);
                left.insert(left.end(), found[index].begin(), found[index].end());
                left.insert(left.end(), rows.begin() + std::ptrdiff_t(first(part) + tested[index]),
                            rows.begin() + std::ptrdiff_t(first(part + 1)));
            }
            Q_ASSERT(std::is_sorted(left.begin(), left.end()));
            *untested = std::move(left);
        }
        throw;
    }
    std::vector<std::int64_t> matches;
    for (const std::vector<std::int64_t> &part : found)
        matches.insert(matches.end(), part.begin(), part.end());
    Q_ASSERT(std::is_sorted(matches.begin(), matches.end()));
    return matches;
}

std::vector<std::int64_t> ClipboardHistoryTable::scanTexts(const QString &pattern, const std::stop_token &stop)
{
    const QByteArray utf8 = pattern.toUtf8();
    const LikePattern like(utf8);
    // The rows to read, and those whose masks already proved a match.
    std::vector<std::int64_t> rows;
    std::vector<std::int64_t> known;
    std::uint64_t generation = 0;
    std::uint64_t writes = 0;
    int readerKiB = 0;
    // What a scan stopped early left to test, kept for the next scan as a finished scan's matches are.
    std::optional<std::vector<std::int64_t>> untested;
    std::vector<std::uint64_t> masks;
    const auto keepUntested = [&] {
        keepTextMasks(rows, masks, writes);
        if (untested) {
            std::vector<std::int64_t> left;
            std::merge(known.begin(), known.end(), untested->begin(), untested->end(), std::back_inserter(left));
            keepTextScan(utf8, generation, std::move(left));
        }
    };
    const auto keepFinished = [&](const std::vector<std::int64_t> &read) {
        keepTextMasks(rows, masks, writes);
        std::vector<std::int64_t> matches;
        matches.reserve(known.size() + read.size());
        std::merge(known.begin(), known.end(), read.begin(), read.end(), std::back_inserter(matches));
        keepTextScan(utf8, generation, matches);
        return matches;
    };
    // Waited for before the operation mutex: saves go on meanwhile.
    m_database.awaitHistoryList();
    {
        const auto lock = m_database.beginOperation();
        const std::vector<std::int64_t> &all = textScanRows(pattern);
        // textScanRows has just brought the mirror's reads up to date. Every text the pattern
        // matches, the one of the scan before matches too: that scan's rows are all to test.
        const MirrorReads &kept = m_mirrorReads;
        generation = kept.generation;
        const bool narrows = !all.empty() && kept.lastScan && LikePattern::narrows(kept.lastScan->pattern, utf8);
        const std::vector<std::int64_t> &candidates = narrows ? kept.lastScan->rows : all;
        // The masks of texts unchanged since a scan read them decide some rows without a read.
        forgetWrittenTextMasks();
        writes = m_entryWrites;
        rows.reserve(candidates.size());
        auto mask = m_textMasks.rows.cbegin();
        for (const std::int64_t row : candidates) {
            mask = std::lower_bound(mask, m_textMasks.rows.cend(), row);
            const bool hasMask = mask != m_textMasks.rows.cend() && *mask == row;
            switch (hasMask ? like.answer(m_textMasks.masks[std::size_t(mask - m_textMasks.rows.cbegin())])
                            : LikePattern::MaskAnswer::unknown) {
            case LikePattern::MaskAnswer::matches:
                known.push_back(row);
                break;
            case LikePattern::MaskAnswer::fails:
                break;
            case LikePattern::MaskAnswer::unknown:
                rows.push_back(row);
                break;
            }
        }
        // The readers change only under this mutex too, so their count is read without theirs.
        if (m_database.readerConnectionCount() == 0) {
            std::vector<std::int64_t> read;
            try {
                read = textMatches(pattern, rows, {m_database.connectionIfOpen()}, stop, &untested, &masks);
            } catch (const OperationCancelled &) {
                keepUntested();
                throw;
            }
            return keepFinished(read);
        }
        readerKiB = ClipboardStoreConnection::readerCacheKiBFor(*m_database.connectionIfOpen(),
                                                                m_database.readerConnectionCount());
    }
    // On the readers, outside the operation mutex: what the scan leaves is kept only when no write
    // came meanwhile (keepTextScan, keepTextMasks).
    std::vector<std::int64_t> read;
    try {
        const std::lock_guard readersLock(m_database.readerMutex());
        m_database.applyReaderCacheKiB(readerKiB);
        // Closed meanwhile: nothing to read from (the next search opens the store again).
        if (m_database.readerConnectionCount() == 0)
            return {};
        read = textMatches(pattern, rows, m_database.readers(), stop, &untested, &masks);
    } catch (const OperationCancelled &) {
        keepUntested();
        throw;
    }
    return keepFinished(read);
}

void ClipboardHistoryTable::keepTextScan(const QByteArray &pattern, std::uint64_t generation,
                                         std::vector<std::int64_t> rows)
{
    const auto lock = m_database.beginOperation();
    // Closed, or a write since the scan listed its rows: the next scan tests every row again.
    if (!m_database.connectionIfOpen() || mirrorReads(*m_database.connectionIfOpen()).generation != generation)
        return;
    m_mirrorReads.lastScan = TextScan{pattern, std::move(rows)};
}

void ClipboardHistoryTable::forgetWrittenTextMasks()
{
    if (m_writtenEntries.empty() || m_textMasks.rows.empty()) {
        m_writtenEntries.clear();
        return;
    }
    std::sort(m_writtenEntries.begin(), m_writtenEntries.end());
    TextMasks kept;
    kept.rows.reserve(m_textMasks.rows.size());
    kept.masks.reserve(m_textMasks.masks.size());
    for (std::size_t index = 0; index < m_textMasks.rows.size(); ++index) {
        const std::int64_t row = m_textMasks.rows[index];
        if (std::binary_search(m_writtenEntries.begin(), m_writtenEntries.end(), row))
            continue;
        kept.rows.push_back(row);
        kept.masks.push_back(m_textMasks.masks[index]);
    }
    m_textMasks = std::move(kept);
    m_writtenEntries.clear();
}

void ClipboardHistoryTable::keepTextMasks(const std::vector<std::int64_t> &rows,
                                          const std::vector<std::uint64_t> &masks, std::uint64_t writes)
{
    const auto lock = m_database.beginOperation();
    // A write since the scan listed its rows may have changed a text the scan read before it.
    if (!m_database.connectionIfOpen() || m_entryWrites != writes || masks.size() != rows.size())
        return;
    TextMasks merged;
    merged.rows.reserve(m_textMasks.rows.size() + rows.size());
    merged.masks.reserve(m_textMasks.rows.size() + rows.size());
    std::size_t old = 0;
    std::size_t fresh = 0;
    while (old < m_textMasks.rows.size() || fresh < rows.size()) {
        if (fresh < rows.size() && masks[fresh] == 0) {
            ++fresh; // not read
            continue;
        }
        const bool takeFresh =
            fresh < rows.size() && (old == m_textMasks.rows.size() || rows[fresh] <= m_textMasks.rows[old]);
        if (takeFresh) {
            // A row read again replaces what was known of it: both come from the same text.
            if (old < m_textMasks.rows.size() && m_textMasks.rows[old] == rows[fresh])
                ++old;
            merged.rows.push_back(rows[fresh]);
            merged.masks.push_back(masks[fresh]);
            ++fresh;
        } else {
            merged.rows.push_back(m_textMasks.rows[old]);
            merged.masks.push_back(m_textMasks.masks[old]);
            ++old;
        }
    }
    m_textMasks = std::move(merged);
}

bool ClipboardHistoryTable::prepareTextScan(const std::stop_token &stop)
{
    if (m_database.storage() != ClipboardStorage::disk)
        return false;
    std::vector<std::int64_t> rows;
    int readerKiB = 0;
    // As a search's scan: the rows under the operation mutex, the texts on the readers without it.
    // It neither opens the store nor waits for the fill of the history's list: before both there
    // is nothing to read ahead for.
    {
        const auto lock = m_database.beginOperation();
        if (!m_database.isHistoryListComplete())
            return false;
        if (m_database.readerConnectionCount() == 0)
            return false;
        readerKiB = ClipboardStoreConnection::readerCacheKiBFor(*m_database.connectionIfOpen(),
                                                                m_database.readerConnectionCount());
        if (readerKiB <= EncryptedClipboardDatabase::readerCacheKiB)
            return false;
        rows = textScanRows(QString());
        if (rows.empty())
            return false;
    }
    const std::lock_guard readersLock(m_database.readerMutex());
    m_database.applyReaderCacheKiB(readerKiB);
    if (m_database.readerConnectionCount() == 0)
        return false;
    const std::vector<SqlConnection *> connections = m_database.readers();
    const int parts = int(std::min(connections.size(), rows.size()));
    const auto first = [&](int part) { return rows.size() * std::size_t(part) / std::size_t(parts); };
    // Allocated here, not on the reading threads (see ClipboardHistoryList.cpp).
    QList<QByteArray> buffers;
    for (int part = 0; part < parts; ++part)
        buffers.append(QByteArray(kTextReadBytes, Qt::Uninitialized));
    parallelreads::run(parts, [&](int part) {
        readTexts(*connections[std::size_t(part)],
                  std::span<const std::int64_t>(rows).subspan(first(part), first(part + 1) - first(part)),
                  buffers[part], stop);
    });
    return true;
}

std::int64_t ClipboardHistoryTable::readerCacheBytes()
{
    const std::lock_guard readersLock(m_database.readerMutex());
    std::int64_t bytes = 0;
    for (SqlConnection *reader : m_database.readers()) {
        int used = 0;
        int highest = 0;
        sqlite3_db_status(reader->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        bytes += used;
    }
    return bytes;
}

QList<ClipboardRecord> ClipboardHistoryTable::searchHistory(const QString &query, const QSet<QString> &sourceBundleIDs)
{
    RecordListSink sink;
    searchHistoryRows(query, sourceBundleIDs, sink);
    return sink.take();
}

void ClipboardHistoryTable::searchHistoryRows(const QString &query, const QSet<QString> &sourceBundleIDs,
                                              HistoryRowSink &sink, std::stop_token stop)
{
    // The user's text goes between the two "%" unchanged and is bound, never spliced: "%" and "_"
    // act as wildcards, as they always have in this search. The texts are scanned first; the query
    // over the mirror then only asks for the rows found. On disk the scan runs on the readers
    // outside the operation mutex: rows saved meanwhile are found by the next search, rows deleted
    // meanwhile are gone from the mirror the records come from.
    const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
    sink.clear();
    std::vector<std::int64_t> matches;
    try {
        matches = scanTexts(pattern, stop);
    } catch (const OperationCancelled &) {
        throw;
    } catch (const std::exception &error) {
        logRecordsNotRead(LogLevel::error, error);
        return;
    }
    const QString head = QStringLiteral("SELECT %1 FROM temp.history_list WHERE "
                                        "((requiresAuthentication = 0 AND history_text_matched(entryRowid)) OR ");
    const QString order = QStringLiteral(")");
    const QStringList ids(sourceBundleIDs.cbegin(), sourceBundleIDs.cend());

    if (ids.size() <= kMaxBoundSourceIDs) {
        // Each identifier is bound once, to its own numbered parameter.
        QString sourceMatch = QStringLiteral("0");
        if (!ids.isEmpty()) {
            QStringList parameters;
            for (qsizetype i = 0; i < ids.size(); ++i)
                parameters.append(QStringLiteral("?%1").arg(i + 1));
            sourceMatch = QStringLiteral("ifnull(sourceAppBundleID, '') IN (") + parameters.join(u", ") + u')';
        }
        listRows(
            head + sourceMatch + order,
            [&](SqlStatement &statement) {
                for (qsizetype i = 0; i < ids.size(); ++i)
                    statement.bind(int(i + 1), ids[i]);
            },
            std::move(matches), sink, false, !ids.isEmpty());
        return;
    }

    // The temporary table is the connection's: filled, read and emptied in one operation.
    const auto lock = m_database.beginOperation();
    // A large set: the identifiers go into a temporary table of this connection, filled in one
    // transaction of its own (the temporary database only) and emptied again afterwards.
    try {
        SqlConnection &connection = m_database.openConnection();
        connection.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS search_source_ids "
                                          "(bundleID TEXT PRIMARY KEY) WITHOUT ROWID"));
        connection.transaction(SqlTransactionMode::deferred, [&] {
            connection.execute(QStringLiteral("DELETE FROM temp.search_source_ids"));
            SqlStatement insert = connection.prepare(
                QStringLiteral("INSERT OR IGNORE INTO temp.search_source_ids (bundleID) VALUES (?1)"));
            for (const QString &id : ids) {
                insert.bind(1, id);
                insert.run();
                insert.reset();
            }
        });
    } catch (const std::exception &error) {
        logRecordsNotRead(LogLevel::error, error);
        return;
    }
    listRows(head + QStringLiteral("ifnull(sourceAppBundleID, '') IN (SELECT bundleID FROM temp.search_source_ids)") +
                 order,
             nullptr, std::move(matches), sink, false, true);
    try {
        m_database.openConnection().execute(QStringLiteral("DELETE FROM temp.search_source_ids"));
    } catch (const std::exception &error) {
        // The next large search empties the table before it fills it.
        logRecordsNotRead(LogLevel::error, error);
    }
}

std::optional<QDateTime> ClipboardHistoryTable::oldestHistoryDate()
{
    const auto lock = m_database.beginOperation();
    try {
        const std::optional<SqlValue> value = m_database.openConnection().queryValue(
            QStringLiteral("SELECT min(timestamp) FROM entries WHERE entries.collection = 'history'"));
        if (!value || std::holds_alternative<std::monostate>(*value))
            return std::nullopt;
        if (const auto *real = std::get_if<double>(&*value))
            return dateFromSeconds(*real);
        if (const auto *integer = std::get_if<std::int64_t>(&*value))
            return dateFromSeconds(double(*integer));
        return std::nullopt;
    } catch (const std::exception &error) {
        logOldestDateNotRead(LogLevel::error, error);
        return std::nullopt;
    }
}

std::optional<QList<ClipboardItem>> ClipboardHistoryTable::items(const QUuid &id)
{
    const auto lock = m_database.beginOperation();
    if (const auto cached = m_database.contentCache().value(id))
        return cached->items;
    return m_resources.loadItems(id.toString(QUuid::WithoutBraces).toUpper(), ClipboardDataSource::history,
                                 m_database.openConnection());
}

std::optional<ClipboardEntryDetails> ClipboardHistoryTable::historyDetails(const QUuid &id, bool includingSecureContent)
{
    m_database.awaitHistoryList();
    const auto lock = m_database.beginOperation();
    SqlStatement statement = m_database.openHistoryList().prepare(historyEntrySql().arg(historylist::recordColumns()));
    statement.bind(1, id.toString(QUuid::WithoutBraces).toUpper());
    if (!statement.step())
        return std::nullopt;
    const std::optional<ClipboardRecord> stored = entryrows::historyRecord(entryrows::readEntryRow(statement));
    if (!stored)
        return std::nullopt;
    return itemDetails(ClipboardItemRecord::history(*stored), includingSecureContent);
}

std::optional<ClipboardItemRecord> ClipboardHistoryTable::storedRecord(const QUuid &id, ClipboardDataSource source)
{
    const bool snippet = source == ClipboardDataSource::snippets;
    if (!snippet)
        m_database.awaitHistoryList();
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    if (snippet) {
        std::optional<SnippetRecord> stored = ClipboardSnippetTable::snippetRecord(id, connection);
        if (!stored)
            return std::nullopt;
        return ClipboardItemRecord::snippet(std::move(*stored));
    }
    SqlStatement statement = m_database.openHistoryList().prepare(historyEntrySql().arg(historylist::recordColumns()));
    statement.bind(1, id.toString(QUuid::WithoutBraces).toUpper());
    if (!statement.step())
        return std::nullopt;
    const std::optional<ClipboardRecord> stored = entryrows::historyRecord(entryrows::readEntryRow(statement));
    if (!stored)
        return std::nullopt;
    return ClipboardItemRecord::history(*stored);
}

std::optional<ClipboardEntryDetails> ClipboardHistoryTable::details(const ClipboardRecord &record)
{
    const auto lock = m_database.beginOperation();
    if (!record.isSecure) {
        if (const auto cached = m_database.contentCache().value(record.id))
            return ClipboardEntryDetails(ClipboardItemRecord::history(record), cached->items, cached->preview,
                                         std::nullopt);
    }
    return historyDetails(record.id, false);
}

std::optional<ClipboardEntryDetails> ClipboardHistoryTable::itemDetails(const ClipboardItemRecord &itemRecord,
                                                                        bool includingSecureContent)
{
    const auto lock = m_database.beginOperation();
    const ClipboardRecord &record = itemRecord.record();
    const bool snippet = !itemRecord.isHistory();
    if (record.isSecure && !includingSecureContent)
        return ClipboardEntryDetails(itemRecord, std::nullopt);
    const bool cacheable = !record.isSecure && !snippet;
    if (cacheable) {
        if (const auto cached = m_database.contentCache().value(record.id))
            return ClipboardEntryDetails(itemRecord, cached->items, cached->preview, std::nullopt);
    }
    std::optional<QList<ClipboardItem>> loaded = m_resources.loadItems(
        record.id.toString(QUuid::WithoutBraces).toUpper(), itemRecord.source(), m_database.openConnection());
    if (!loaded)
        return std::nullopt;
    auto content = std::make_shared<ClipboardCachedContent>();
    content->items = std::move(*loaded);
    content->preview = storedPreview(content->items, m_database.configuration());
    content->configuration = m_database.configuration();
    if (cacheable) {
        const std::int64_t cost = content->cost();
        if (cost <= ClipboardStoreConnection::ContentCache::objectCostLimit)
            m_database.contentCache().insert(record.id, content, cost);
    }
    return ClipboardEntryDetails(itemRecord, content->items, content->preview, std::nullopt);
}

QSet<QString> ClipboardHistoryTable::sourceAppBundleIDs(ClipboardDataSource source)
{
    const bool snippets = source == ClipboardDataSource::snippets;
    if (!snippets)
        m_database.awaitHistoryList();
    const auto lock = m_database.beginOperation();
    // The history's from its mirror: in "entries" the column lies behind every text.
    SqlConnection &connection = snippets ? m_database.openConnection() : m_database.openHistoryList();
    MirrorReads *kept = snippets ? nullptr : &mirrorReads(connection);
    if (kept && kept->sources)
        return *kept->sources;
    SqlStatement statement = connection.prepare(
        snippets ? QStringLiteral("SELECT DISTINCT sourceAppBundleID FROM entries WHERE collection = 'snippets'")
                 : QStringLiteral("SELECT DISTINCT sourceAppBundleID FROM temp.history_list"));
    QSet<QString> result;
    while (statement.step()) {
        if (!statement.isNull(0))
            result.insert(statement.text(0));
    }
    if (kept)
        kept->sources = result;
    return result;
}

} // namespace lumetra
