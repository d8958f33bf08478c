/*
 * Keeps a long list of rows in little memory and fills it from the history. An ordinary history
 * row becomes a fixed-size Row whose title lies as UTF-8 in one shared buffer and whose source is
 * a number into a table of origins. A row that does not fit keeps its ClipboardListItem in
 * m_whole, and its titleOffset is then the slot there. m_index finds positions by identifier and
 * must follow whenever positions shift. In appendHistoryRows() the history gets a
 * HistoryRowAppender to fill, finish() turns its provisional source numbers into origins, metadata
 * follows, and a failure cuts the list back.
 */
#include "app/items/ClipboardListRows.h"

#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardItem.h"
#include "platform/support/Errors.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace lumetra {

namespace {

// The order of two identifiers' upper-case texts ("XXXXXXXX-XXXX-…"): hexadecimal digits compare
// as their values, so the text order is the order of the fields, most significant first.
int compareUuidTexts(const QUuid &a, const QUuid &b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1 ? -1 : 1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2 ? -1 : 1;
    if (a.data3 != b.data3)
        return a.data3 < b.data3 ? -1 : 1;
    for (int index = 0; index < 8; ++index) {
        if (a.data4[index] != b.data4[index])
            return a.data4[index] < b.data4[index] ? -1 : 1;
    }
    return 0;
}

// A row's history order: the newer date first, then the greater identifier text.
bool listedBeforeKeys(qint64 date, const QUuid &id, qint64 otherDate, const QUuid &otherID)
{
    if (date != otherDate)
        return date > otherDate;
    // Strictly greater, so a row is not listed before itself, while two rows of one date still
    // have a fixed order.
    return compareUuidTexts(id, otherID) > 0;
}

qint64 rowMSecs(const QDateTime &date)
{
    // An invalid date becomes the smallest number and so sorts after the dated rows. The separate
    // valid flags let rowDate() give back an invalid date instead of a very old one.
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

QDateTime rowDate(qint64 msecs, bool valid)
{
    return valid ? QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC) : QDateTime();
}

QString originKey(const std::optional<QString> &bundleID, const std::optional<SourceApp> &sourceApp)
{
    // The leading 1 or 0 tells an empty text from an absent one: bundle identifier "a" without an
    // application gives "1a", the separator and "0"; no source at all gives "0", the separator and
    // "0".
    QString key = bundleID ? QStringLiteral("1") + *bundleID : QStringLiteral("0");
    key += QChar(0x1F);
    if (sourceApp)
        key += QStringLiteral("1") + sourceApp->bundleID + QChar(0x1F) + sourceApp->name;
    else
        key += QStringLiteral("0");
    return key;
}

} // namespace

ClipboardListRows::ClipboardListRows(const QList<ClipboardListItem> &items)
{
    append(items);
}

bool ClipboardListRows::isSnippet(qsizetype index) const
{
    // makeRow() keeps every snippet whole, so a compact row is a history row without a further
    // look.
    const Row &row = m_rows[std::size_t(index)];
    return (row.flags & wholeFlag) && m_whole[row.titleOffset]->isSnippet();
}

bool ClipboardListRows::hasMetadata(qsizetype index) const
{
    // The metadata flag is used on compact rows only; a whole row carries its metadata inside the
    // kept item.
    const Row &row = m_rows[std::size_t(index)];
    if (row.flags & wholeFlag)
        return m_whole[row.titleOffset]->metadata.has_value();
    return row.flags & metadataFlag;
}

// Takes the span from the first to the last shown row, widened by the margin and clipped to the
// list: in 100 rows, rows 10 and 12 shown with margin 5 cover 5 to 17. Identifiers not in the list
// do not widen it, and when none is found the result is empty.
QSet<QUuid> ClipboardListRows::missingMetadataAround(const QSet<QUuid> &shown, qsizetype margin) const
{
    qsizetype first = size();
    qsizetype last = -1;
    for (const QUuid &id : shown) {
        const std::optional<qsizetype> found = indexOf(id);
        if (!found)
            continue;
        first = std::min(first, *found);
        last = std::max(last, *found);
    }
    QSet<QUuid> missing;
    if (last < 0)
        return missing;
    first = std::max<qsizetype>(0, first - margin);
    last = std::min(size() - 1, last + margin);
    for (qsizetype index = first; index <= last; ++index) {
        if (!hasMetadata(index) && !isSnippet(index) && !isTypedText(index))
            missing.insert(id(index));
    }
    return missing;
}

// Rebuilds the item from the packed fields. Whatever a compact row does not store comes back as a
// default-constructed record has it, so a further record field that rows must carry needs room in
// Row and a line here, in makeRow() and in sameRow().
ClipboardListItem ClipboardListRows::at(qsizetype index) const
{
    const Row &row = m_rows[std::size_t(index)];
    if (row.flags & wholeFlag)
        return *m_whole[row.titleOffset];
    const Origin &origin = m_origins[row.origin];
    ClipboardRecord record;
    record.id = row.id;
    record.title = QString::fromUtf8(m_titles.data() + row.titleOffset, row.titleLength);
    record.context.sourceAppBundleID = origin.bundleID;
    record.date = rowDate(row.date, row.flags & dateValidFlag);
    record.capturedAt = rowDate(row.capturedAt, row.flags & capturedValidFlag);
    record.accessedCount = row.accessedCount;
    record.previewKind = ClipboardPreviewKind(row.previewKind);
    record.isSecure = row.flags & secureFlag;
    std::optional<ClipboardListMetadata> metadata;
    if (row.flags & metadataFlag) {
        metadata.emplace();
        metadata->itemCount = row.itemCount;
        // Stored one higher than the enum value, so that 0 can mean no typing content: value 0 is
        // kept as 1 and read back as 0.
        if (row.typing > 0)
            metadata->typingContent = ClipboardTypingContent(row.typing - 1);
        metadata->canConvertToPlainText = row.flags & convertFlag;
        metadata->canRevertToRichText = row.flags & revertFlag;
    }
    return {ClipboardItemRecord::history(std::move(record)), origin.sourceApp, metadata};
}

QList<ClipboardListItem> ClipboardListRows::toList() const
{
    QList<ClipboardListItem> items;
    items.reserve(size());
    for (qsizetype index = 0; index < size(); ++index)
        items.append(at(index));
    return items;
}

// Open addressing with linear probing. A slot holds the row's position plus one, and 0 marks it
// empty, which ends the search.
std::optional<qsizetype> ClipboardListRows::indexOf(const QUuid &id) const
{
    if (m_index.empty())
        return std::nullopt;
    // The table size is a power of two, so the mask replaces a modulo. At least half the slots are
    // empty, which guarantees that the probe ends.
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t slot = qHash(id) & mask;; slot = (slot + 1) & mask) {
        const quint32 entry = m_index[slot];
        if (entry == 0)
            return std::nullopt;
        if (m_rows[entry - 1].id == id)
            return qsizetype(entry - 1);
    }
}

std::optional<ClipboardListItem> ClipboardListRows::item(const QUuid &id) const
{
    const std::optional<qsizetype> index = indexOf(id);
    if (!index)
        return std::nullopt;
    return at(*index);
}

// The returned slot stays valid until compact() renumbers the kept items; emptied slots are not
// reused before that.
quint32 ClipboardListRows::keepWhole(const ClipboardListItem &item)
{
    m_whole.emplace_back(item);
    return quint32(m_whole.size() - 1);
}

std::optional<quint16> ClipboardListRows::intern(const ClipboardListItem &item)
{
    return intern(item.record().context.sourceAppBundleID, item.sourceApp);
}

// Gives equal pairs of bundle identifier and application the same number, so the texts are stored
// once however many rows share them. The pair is the key, since one bundle identifier may come
// with different applications.
std::optional<quint16> ClipboardListRows::intern(const std::optional<QString> &bundleID,
                                                 const std::optional<SourceApp> &sourceApp)
{
    const QString key = originKey(bundleID, sourceApp);
    if (const auto found = m_originKeys.constFind(key); found != m_originKeys.cend())
        return *found;
    // A row names its origin in 16 bits: 65536 origins fit, numbered 0 to 65535. Beyond that the
    // caller has to keep the row whole.
    if (m_origins.size() > std::numeric_limits<quint16>::max())
        return std::nullopt;
    m_origins.push_back({bundleID, sourceApp});
    const auto origin = quint16(m_origins.size() - 1);
    m_originKeys.insert(key, origin);
    return origin;
}

// The counts of unused space move along with the buffers they describe and are zeroed in the
// source. The titles get a step of their own because a string's move assignment may hand the old
// buffer to the source instead of freeing it.
ClipboardListRows &ClipboardListRows::operator=(ClipboardListRows &&other) noexcept
{
    if (this == &other)
        return *this;
    {
        // Taken out first, so the old buffer goes with this block.
        const std::string released = std::move(m_titles);
    }
    m_rows = std::move(other.m_rows);
    m_titles = std::move(other.m_titles);
    m_unusedTitleBytes = std::exchange(other.m_unusedTitleBytes, 0);
    m_origins = std::move(other.m_origins);
    m_originKeys = std::move(other.m_originKeys);
    m_whole = std::move(other.m_whole);
    m_unusedWhole = std::exchange(other.m_unusedWhole, 0);
    m_index = std::move(other.m_index);
    return *this;
}

// Packs an item, adding its title, origin or whole copy to the shared stores but not touching
// m_rows. The caller places the returned row and keeps the index in step.
ClipboardListRows::Row ClipboardListRows::makeRow(const ClipboardListItem &item)
{
    Row row;
    row.id = item.id();
    const ClipboardRecord &record = item.record();
    // The identifier stays in the row itself, so lookups need not open the kept item. The dates
    // are not copied, which is why listedBefore() reads them from the item.
    const auto whole = [&] {
        row.flags = wholeFlag;
        row.titleOffset = keepWhole(item);
        return row;
    };
    // Each case is something the packed form could not give back: a snippet's own data, a lone
    // surrogate that UTF-8 cannot carry, or a count outside 32 unsigned bits. The typed-text row
    // is kept whole too.
    if (item.isSnippet() || item.id() == ClipboardRecord::typedTextID() || !record.title.isValidUtf16() ||
        record.accessedCount < 0 || record.accessedCount > std::numeric_limits<quint32>::max() ||
        (item.metadata &&
         (item.metadata->itemCount < 0 || item.metadata->itemCount > std::numeric_limits<quint32>::max())))
        return whole();
    const QByteArray title = record.title.toUtf8();
    // The length is counted in UTF-8 bytes, not characters: 30,000 characters of three bytes each
    // make 90,000, above the limit of 65,535.
    if (title.size() > std::numeric_limits<quint16>::max())
        return whole();
    // Asked before the title is appended, so that falling back to a whole row leaves no stray
    // bytes in the title buffer.
    const std::optional<quint16> origin = intern(item);
    if (!origin)
        return whole();
    row.origin = *origin;
    row.date = rowMSecs(record.date);
    row.capturedAt = rowMSecs(record.capturedAt);
    row.accessedCount = quint32(record.accessedCount);
    row.previewKind = quint8(record.previewKind);
    if (record.date.isValid())
        row.flags |= dateValidFlag;
    if (record.capturedAt.isValid())
        row.flags |= capturedValidFlag;
    if (record.isSecure)
        row.flags |= secureFlag;
    if (item.metadata) {
        row.flags |= metadataFlag;
        row.itemCount = quint32(item.metadata->itemCount);
        row.typing = item.metadata->typingContent ? quint8(int(*item.metadata->typingContent) + 1) : 0;
        if (item.metadata->canConvertToPlainText)
            row.flags |= convertFlag;
        if (item.metadata->canRevertToRichText)
            row.flags |= revertFlag;
    }
    row.titleOffset = quint32(m_titles.size());
    row.titleLength = quint16(title.size());
    m_titles.append(title.constData(), std::size_t(title.size()));
    return row;
}

// Only books the space as unused: a compact title's bytes stay in the buffer until
// compactTitles(). The caller must then remove or overwrite the row, since releasing it twice
// would count it twice.
void ClipboardListRows::releaseRow(const Row &row)
{
    if (row.flags & wholeFlag) {
        m_whole[row.titleOffset].reset();
        ++m_unusedWhole;
    } else {
        m_unusedTitleBytes += row.titleLength;
    }
}

void ClipboardListRows::append(const ClipboardListItem &item)
{
    m_rows.push_back(makeRow(item));
    // The index has at least two slots per row. The ninth row meets 16 slots, fewer than 18, and
    // rebuildIndex() makes 32; until then the new row is entered by hand below.
    if (m_index.size() < m_rows.size() * 2) {
        rebuildIndex();
        return;
    }
    const std::size_t mask = m_index.size() - 1;
    std::size_t slot = qHash(m_rows.back().id) & mask;
    while (m_index[slot] != 0) {
        // The earlier row with this identifier keeps the slot, matching what rebuildIndex() does
        // with repeats.
        if (m_rows[m_index[slot] - 1].id == m_rows.back().id)
            return;
        slot = (slot + 1) & mask;
    }
    m_index[slot] = quint32(m_rows.size());
}

// Builds the index once at the end instead of entering every row as it comes; lookups are stale
// until then.
void ClipboardListRows::append(const QList<ClipboardListItem> &items)
{
    m_rows.reserve(m_rows.size() + std::size_t(items.size()));
    for (const ClipboardListItem &item : items)
        m_rows.push_back(makeRow(item));
    // The titles grew by doubling: what a whole list holds is kept without the slack.
    m_titles.shrink_to_fit();
    rebuildIndex();
}

void ClipboardListRows::setMetadata(qsizetype index, const ClipboardListMetadata &metadata)
{
    Row &row = m_rows[std::size_t(index)];
    if (row.flags & wholeFlag) {
        m_whole[row.titleOffset]->metadata = metadata;
        return;
    }
    // The count does not fit the packed field, so the row is unpacked, given its metadata and made
    // again; makeRow() will then keep it whole. The position and identifier stay, so the index
    // does too.
    if (metadata.itemCount < 0 || metadata.itemCount > std::numeric_limits<quint32>::max()) {
        ClipboardListItem item = at(index);
        item.metadata = metadata;
        releaseRow(row);
        row = makeRow(item);
        return;
    }
    // The two capability flags are cleared first, or those of earlier metadata would survive an
    // update that no longer grants them.
    row.flags = quint8(row.flags & ~(convertFlag | revertFlag)) | metadataFlag;
    row.itemCount = quint32(metadata.itemCount);
    row.typing = metadata.typingContent ? quint8(int(*metadata.typingContent) + 1) : 0;
    if (metadata.canConvertToPlainText)
        row.flags |= convertFlag;
    if (metadata.canRevertToRichText)
        row.flags |= revertFlag;
}

bool ClipboardListRows::listedBefore(const ClipboardRecord &row, const ClipboardRecord &other)
{
    return listedBeforeKeys(rowMSecs(row.date), row.id, rowMSecs(other.date), other.id);
}

bool ClipboardListRows::listedBefore(const ClipboardRecord &row, qsizetype index) const
{
    const Row &stored = m_rows[std::size_t(index)];
    // A whole row has no date in its packed fields, so both keys come from the kept item.
    if (stored.flags & wholeFlag) {
        const ClipboardRecord &other = m_whole[stored.titleOffset]->record();
        return listedBeforeKeys(rowMSecs(row.date), row.id, rowMSecs(other.date), other.id);
    }
    return listedBeforeKeys(rowMSecs(row.date), row.id, stored.date, stored.id);
}

// Replaces the history rows named by ids with the changed ones; an identifier without a changed
// row simply disappears. The changed rows must come in history order, as the merge relies on it,
// and ids must cover them, or an old row would stay beside its new one.
void ClipboardListRows::applyHistoryChanges(const QSet<QUuid> &ids, const QList<ClipboardListItem> &changed,
                                            const std::optional<ClipboardListItem> &typed)
{
    // The typed-text row ends the list; the stored rows of the changed entries leave.
    if (!m_rows.empty() && m_rows.back().id == ClipboardRecord::typedTextID()) {
        releaseRow(m_rows.back());
        m_rows.pop_back();
    }
    const auto kept = std::remove_if(m_rows.begin(), m_rows.end(), [&](const Row &row) {
        // A snippet row stays even when its identifier is among the ids, since these name history
        // entries.
        const bool leaves = ids.contains(row.id) && !((row.flags & wholeFlag) && m_whole[row.titleOffset]->isSnippet());
        if (leaves)
            releaseRow(row);
        return leaves;
    });
    m_rows.erase(kept, m_rows.end());

    // The history rows follow the snippet rows; the changed rows merge into them from the end, in
    // place.
    std::size_t firstHistory = 0;
    while (firstHistory < m_rows.size() && isSnippet(qsizetype(firstHistory)))
        ++firstHistory;
    // Packed before the merge, so that the loop below only copies fixed-size rows.
    std::vector<Row> incoming;
    incoming.reserve(std::size_t(changed.size()));
    for (const ClipboardListItem &item : changed)
        incoming.push_back(makeRow(item));
    const std::size_t stored = m_rows.size();
    m_rows.resize(stored + incoming.size());
    std::size_t read = stored;
    std::size_t write = m_rows.size();
    std::size_t next = incoming.size();
    // Fills from the back, so no stored row is overwritten before it has moved. With stored dates
    // 50 and 30 and a changed 40, the 30 moves to the third place, 40 takes the second, and 50 is
    // never touched. Once no changed row is left, the remaining stored rows are already in place.
    while (next > 0) {
        const ClipboardRecord &row = changed.at(qsizetype(next - 1)).record();
        if (read > firstHistory && listedBefore(row, qsizetype(read - 1)))
            m_rows[--write] = m_rows[--read];
        else
            m_rows[--write] = incoming[--next];
    }
    if (typed)
        m_rows.push_back(makeRow(*typed));

    compact();
    // Removals and the merge have shifted positions, and the index stores positions.
    rebuildIndex();
}

// The title goes to the end of the buffer wherever the row is placed, so title offsets need not
// follow the row order.
void ClipboardListRows::insertAt(qsizetype index, const ClipboardListItem &item)
{
    m_rows.insert(m_rows.begin() + index, makeRow(item));
    rebuildIndex();
}

void ClipboardListRows::removeAt(qsizetype index)
{
    // Must come before the erase, while the row still tells which title bytes or kept item it
    // held.
    releaseRow(m_rows[std::size_t(index)]);
    m_rows.erase(m_rows.begin() + index);
    rebuildIndex();
}

void ClipboardListRows::replaceAt(qsizetype index, const ClipboardListItem &item)
{
    Row row = makeRow(item);
    releaseRow(m_rows[std::size_t(index)]);
    // Compared before the old row is overwritten. With the same identifier at the same position
    // the index still holds, and the rebuild is spared.
    const bool sameID = m_rows[std::size_t(index)].id == row.id;
    m_rows[std::size_t(index)] = row;
    if (!sameID)
        rebuildIndex();
}

// The target is the row's final position: in A B C D, moving 1 to 3 gives A C D B, and moving 3 to
// 1 gives A D B C. The rows between shift by one.
void ClipboardListRows::moveRow(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    const auto first = m_rows.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    rebuildIndex();
}

// Reclaims space only when it is both sizeable and more than half of the store, so small edits do
// not copy everything. Of 10,000 title bytes, 6,000 unused trigger it; 4,000 unused of 5,000 do
// not, being under the fixed floor.
void ClipboardListRows::compact()
{
    if (m_unusedTitleBytes > 4096 && m_unusedTitleBytes > m_titles.size() / 2)
        compactTitles();
    // Moves the items still in use to a new vector and renumbers their rows. With 30 slots, 20
    // empty ones are enough, being over 16 and over 15.
    if (m_unusedWhole > 16 && m_unusedWhole > m_whole.size() / 2) {
        std::vector<std::optional<ClipboardListItem>> whole;
        for (Row &row : m_rows) {
            if (row.flags & wholeFlag) {
                whole.push_back(std::move(m_whole[row.titleOffset]));
                row.titleOffset = quint32(whole.size() - 1);
            }
        }
        m_whole = std::move(whole);
        m_unusedWhole = 0;
    }
}

void ClipboardListRows::compactTitles()
{
    // In place: each title moves towards the start, in the order of where it was.
    std::vector<quint32> order;
    order.reserve(m_rows.size());
    for (quint32 index = 0; index < m_rows.size(); ++index) {
        if (!(m_rows[index].flags & wholeFlag))
            order.push_back(index);
    }
    // Insertions and moves leave offsets out of row order. Going by ascending offset, the write
    // position cannot overrun a title still waiting to be moved.
    std::sort(order.begin(), order.end(),
              [this](quint32 a, quint32 b) { return m_rows[a].titleOffset < m_rows[b].titleOffset; });
    std::size_t write = 0;
    for (const quint32 index : order) {
        Row &row = m_rows[index];
        // Source and target may overlap, as when a title of five bytes moves from offset 2 to 0,
        // so memcpy would not do.
        if (row.titleOffset != write)
            std::memmove(m_titles.data() + write, m_titles.data() + row.titleOffset, row.titleLength);
        row.titleOffset = quint32(write);
        write += row.titleLength;
    }
    m_titles.resize(write);
    m_titles.shrink_to_fit();
    m_unusedTitleBytes = 0;
}

void ClipboardListRows::rebuildIndex()
{
    // The smallest power of two from 16 up with two slots per row: 8 rows get 16, 9 get 32, 20 get
    // 64.
    std::size_t capacity = 16;
    while (capacity < m_rows.size() * 2)
        capacity *= 2;
    m_index.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t position = 0; position < m_rows.size(); ++position) {
        std::size_t slot = qHash(m_rows[position].id) & mask;
        while (m_index[slot] != 0) {
            // A repeated identifier keeps its first row, as a lookup finds it.
            if (m_rows[m_index[slot] - 1].id == m_rows[position].id)
                break;
            slot = (slot + 1) & mask;
        }
        if (m_index[slot] == 0)
            m_index[slot] = quint32(position + 1);
    }
}

// Counts reserved capacity, not just what is filled. Text owned by kept items and origins is left
// out, as are the origin keys.
std::size_t ClipboardListRows::residentBytes() const
{
    std::size_t bytes = m_rows.capacity() * sizeof(Row) + m_titles.capacity() + m_index.capacity() * sizeof(quint32) +
                        m_whole.capacity() * sizeof(std::optional<ClipboardListItem>) +
                        m_origins.capacity() * sizeof(Origin);
    return bytes;
}

bool ClipboardListRows::sameRow(const Row &row, const ClipboardListRows &other, const Row &otherRow) const
{
    // Kept items are compared by value, because their slots differ between lists. A whole row and
    // a compact one count as different.
    if ((row.flags & wholeFlag) || (otherRow.flags & wholeFlag)) {
        if ((row.flags & wholeFlag) != (otherRow.flags & wholeFlag))
            return false;
        return *m_whole[row.titleOffset] == *other.m_whole[otherRow.titleOffset];
    }
    if (row.id != otherRow.id || row.date != otherRow.date || row.capturedAt != otherRow.capturedAt ||
        row.accessedCount != otherRow.accessedCount || row.itemCount != otherRow.itemCount ||
        row.previewKind != otherRow.previewKind || row.typing != otherRow.typing || row.flags != otherRow.flags)
        return false;
    const std::string_view title(m_titles.data() + row.titleOffset, row.titleLength);
    const std::string_view otherTitle(other.m_titles.data() + otherRow.titleOffset, otherRow.titleLength);
    if (title != otherTitle)
        return false;
    // Origin numbers belong to each list's own table, so equal numbers prove nothing and the
    // origins themselves are compared.
    const Origin &origin = m_origins[row.origin];
    const Origin &otherOrigin = other.m_origins[otherRow.origin];
    return optionalTextEquals(origin.bundleID, otherOrigin.bundleID) && origin.sourceApp == otherOrigin.sourceApp;
}

// Compares row by row in order; unused space, the slots of kept items and the index do not matter.
bool ClipboardListRows::operator==(const ClipboardListRows &other) const
{
    if (m_rows.size() != other.m_rows.size())
        return false;
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (!sameRow(m_rows[index], other, other.m_rows[index]))
            return false;
    }
    return true;
}

// Remembers where the list ended, so clear() can cut back to it. The list must not be changed from
// elsewhere while rows are being appended.
HistoryRowAppender::HistoryRowAppender(ClipboardListRows &rows)
    : m_rows(rows), m_firstRow(rows.m_rows.size()), m_firstTitleByte(rows.m_titles.size()),
      m_firstWhole(rows.m_whole.size())
{}

// Numbers the distinct bundle identifiers of this load, with 0 for none. A compact row's origin
// holds this provisional number until finish() replaces it, so such rows cannot be read with at()
// before then.
quint16 HistoryRowAppender::source(const std::optional<QByteArrayView> &bundleID)
{
    if (!bundleID)
        return 0;
    const std::string_view key(bundleID->data(), std::size_t(bundleID->size()));
    if (const auto found = m_sourceKeys.find(key); found != m_sourceKeys.end())
        return found->second;
    // append() asks for a source only while the table has room for one more, so it does not get
    // here with a full table.
    if (m_sources.size() > std::numeric_limits<quint16>::max())
        return std::numeric_limits<quint16>::max(); // never reached by a real history; see finish()
    m_sources.push_back(QString::fromUtf8(*bundleID));
    const auto index = quint16(m_sources.size() - 1);
    m_sourceKeys.emplace(std::string(key), index);
    return index;
}

void HistoryRowAppender::expect(std::size_t rows)
{
    m_expectedRows = rows;
    m_rows.m_rows.reserve(m_rows.m_rows.size() + rows);
}

// After this many rows the titles' buffer is made for the rows still to come, at the titles' mean
// length so far (and a sixteenth more), instead of doubling as it fills: every doubling copies the
// buffer into new pages.
constexpr std::size_t kTitleSampleRows = 256;

// Appends straight from the listed bytes, without making a QString or an item for an ordinary row.
// Neither the index nor the source applications are ready until finish().
void HistoryRowAppender::append(const ListedHistoryRow &listed)
{
    using Row = ClipboardListRows::Row;
    // The compact row when the title's bytes are what its text gives back (valid UTF-8, no byte
    // order mark) and the values fit; any other row is made from its item in finish().
    const QByteArrayView title = listed.title;
    const bool compact = title.size() <= std::numeric_limits<quint16>::max() && listed.accessedCount >= 0 &&
                         listed.accessedCount <= std::numeric_limits<quint32>::max() &&
                         listed.id != ClipboardRecord::typedTextID() && !title.startsWith("\xEF\xBB\xBF") &&
                         title.isValidUtf8() && m_sources.size() <= std::numeric_limits<quint16>::max();
    Row row;
    row.id = listed.id;
    if (!compact) {
        row.flags = ClipboardListRows::wholeFlag;
        // Kept bare for now; the source application is added in finish(), which finds the row
        // through m_pending.
        row.titleOffset = m_rows.keepWhole(ClipboardListItem::bare(listed.record()));
        m_pending.push_back(m_rows.m_rows.size());
        m_rows.m_rows.push_back(row);
        return;
    }
    row.origin = source(listed.sourceAppBundleID);
    row.date = rowMSecs(listed.date);
    row.capturedAt = rowMSecs(listed.capturedAt);
    row.accessedCount = quint32(listed.accessedCount);
    row.previewKind = quint8(listed.previewKind);
    if (listed.date.isValid())
        row.flags |= ClipboardListRows::dateValidFlag;
    if (listed.capturedAt.isValid())
        row.flags |= ClipboardListRows::capturedValidFlag;
    if (listed.isSecure)
        row.flags |= ClipboardListRows::secureFlag;
    row.titleOffset = quint32(m_rows.m_titles.size());
    row.titleLength = quint16(title.size());
    m_rows.m_titles.append(title.data(), std::size_t(title.size()));
    m_rows.m_rows.push_back(row);
    // Only compact rows are counted. If the first 256 hold 5,120 title bytes, the mean is taken as
    // 21; with 1,000 rows expected, the other 744 get 15,624 bytes and 976 more on top.
    if (++m_appendedRows == kTitleSampleRows && m_expectedRows > kTitleSampleRows) {
        const std::size_t sampled = m_rows.m_titles.size() - m_firstTitleByte;
        const std::size_t remaining = m_expectedRows - kTitleSampleRows;
        const std::size_t mean = sampled / kTitleSampleRows + 1;
        m_rows.m_titles.reserve(m_rows.m_titles.size() + remaining * mean + remaining * mean / 16);
    }
}

// Reorders the appended rows so that place i holds the row appended as order[i]. The order must be
// a permutation of 0 to n - 1, or a cycle might not close. To be called before finish(), which
// builds the index and expects every row in m_pending still to need its application.
void HistoryRowAppender::arrange(std::span<const std::uint32_t> order)
{
    std::vector<ClipboardListRows::Row> &rows = m_rows.m_rows;
    Q_ASSERT(order.size() == rows.size() - m_firstRow);
    // In place, cycle by cycle: the row at `at` takes the one at order[at].
    ClipboardListRows::Row *const arranged = rows.data() + m_firstRow;
    std::vector<bool> placed(order.size());
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (placed[start])
            continue;
        // Saved because the cycle overwrites it first. For the order 2, 0, 1: place 0 takes row 2,
        // place 2 takes row 1, and place 1 gets the saved row 0.
        const ClipboardListRows::Row first = arranged[start];
        std::size_t at = start;
        while (order[at] != start) {
            arranged[at] = arranged[order[at]];
            placed[at] = true;
            at = order[at];
        }
        arranged[at] = first;
        placed[at] = true;
    }
    // The rows to make whole moved with the others.
    m_pending.clear();
    // Pending entries are positions, now outdated; the whole flag finds the rows again. Titles and
    // kept items stay where they are.
    for (std::size_t index = m_firstRow; index < rows.size(); ++index) {
        if (rows[index].flags & ClipboardListRows::wholeFlag)
            m_pending.push_back(index);
    }
}

// Drops what was appended and leaves the earlier rows in place. The index is rebuilt because it
// may already name rows that are now gone.
void HistoryRowAppender::clear()
{
    m_rows.m_rows.resize(m_firstRow);
    m_rows.m_titles.resize(m_firstTitleByte);
    m_rows.m_whole.resize(m_firstWhole);
    m_rows.rebuildIndex();
    // The one entry left is number 0, for rows without a bundle identifier.
    m_sources.assign(1, std::nullopt);
    m_sourceKeys.clear();
    m_pending.clear();
    m_appendedRows = 0;
}

// Completes the rows in two passes: compact rows get their final origin, then the pending ones are
// made again with their source application. The callback runs once for each distinct source
// instead of once for each row.
void HistoryRowAppender::finish(const std::function<std::optional<SourceApp>(const QString &bundleID)> &sourceApp)
{
    std::vector<std::optional<SourceApp>> apps(m_sources.size());
    std::vector<std::optional<quint16>> origins(m_sources.size());
    for (std::size_t index = 0; index < m_sources.size(); ++index) {
        if (m_sources[index])
            apps[index] = sourceApp(*m_sources[index]);
        // Holds nothing when the list's origin table is full; rows with that source are then kept
        // whole below.
        origins[index] = m_rows.intern(m_sources[index], apps[index]);
    }
    const auto appOf = [&](const std::optional<QString> &bundleID) -> std::optional<SourceApp> {
        if (!bundleID)
            return std::nullopt;
        const std::string key = bundleID->toStdString();
        // Reuses the application found above; only a source that no compact row has shown needs
        // another lookup.
        if (const auto found = m_sourceKeys.find(key); found != m_sourceKeys.end())
            return apps[found->second];
        return sourceApp(*bundleID);
    };
    std::vector<ClipboardListRows::Row> &rows = m_rows.m_rows;
    for (std::size_t index = m_firstRow; index < rows.size(); ++index) {
        ClipboardListRows::Row &row = rows[index];
        if (row.flags & ClipboardListRows::wholeFlag)
            continue;
        if (const std::optional<quint16> origin = origins[row.origin]) {
            row.origin = *origin;
            continue;
        }
        // More origins than a row can name: this row is kept whole.
        ClipboardRecord record;
        record.id = row.id;
        record.title = QString::fromUtf8(m_rows.m_titles.data() + row.titleOffset, row.titleLength);
        record.context.sourceAppBundleID = m_sources[row.origin];
        record.date = rowDate(row.date, row.flags & ClipboardListRows::dateValidFlag);
        record.capturedAt = rowDate(row.capturedAt, row.flags & ClipboardListRows::capturedValidFlag);
        record.accessedCount = row.accessedCount;
        record.previewKind = ClipboardPreviewKind(row.previewKind);
        record.isSecure = row.flags & ClipboardListRows::secureFlag;
        // Must come after the title is read and before the row is overwritten, since it counts the
        // title's length as unused.
        m_rows.releaseRow(row);
        row.flags = ClipboardListRows::wholeFlag;
        row.titleOffset = m_rows.keepWhole({ClipboardItemRecord::history(record), apps[row.origin], std::nullopt});
    }
    for (const std::size_t index : m_pending) {
        ClipboardListRows::Row &row = rows[index];
        // Moved out first, because makeRow() may keep the item whole again, and growing m_whole
        // would invalidate a reference into it. With its application known, the item may also turn
        // out to fit a compact row.
        ClipboardListItem item = std::move(*m_rows.m_whole[row.titleOffset]);
        m_rows.m_whole[row.titleOffset].reset();
        ++m_rows.m_unusedWhole;
        item.sourceApp = appOf(item.record().context.sourceAppBundleID);
        row = m_rows.makeRow(item);
    }
    m_pending.clear();
    // Given back when more than an eighth of a buffer is unused (giving it back copies it): the
    // expected rows are an upper bound when a search also finds rows by their source.
    std::string &titles = m_rows.m_titles;
    if (titles.capacity() - titles.size() > titles.size() / 8)
        titles.shrink_to_fit();
    if (rows.capacity() - rows.size() > rows.size() / 8)
        rows.shrink_to_fit();
    m_rows.rebuildIndex();
}

// Yields the rows loadItems() gives for the history, appended to the list without an item for
// every row. On any exception the appended rows are removed before it is passed on.
void appendHistoryRows(ClipboardListRows &rows, const QString &query, ClipboardHistory &history, std::stop_token stop,
                       qsizetype metadataRows)
{
    const qsizetype first = rows.size();
    HistoryRowAppender appender(rows);
    try {
        const std::optional<ClipboardRecord> typed = history.historyRows(query, appender, stop);
        appender.finish([&history](const QString &bundleID) {
            ClipboardRecord source;
            source.context.sourceAppBundleID = bundleID;
            return history.sourceApp(source);
        });
        // The metadata of the first rows, the typed-text row among them (it has none), as loadItems reads it.
        const qsizetype listed = rows.size() - first + (typed ? 1 : 0);
        // The typed-text row counts although it is not appended yet: with 3 history rows, a typed
        // row and a limit of 10, 4 identifiers are asked for, the last one being the typed-text
        // row's.
        const qsizetype described = metadataRows < 0 ? listed : std::min(metadataRows, listed);
        QSet<QUuid> ids;
        ids.reserve(described);
        for (qsizetype index = first; index < first + described; ++index)
            ids.insert(index < rows.size() ? rows.id(index) : ClipboardRecord::typedTextID());
        const QHash<QUuid, ClipboardListMetadata> metadata = history.listMetadata(ids, ClipboardDataSource::history);
        // The last test for a stop, after the blocking store call and before the remaining rows
        // are touched.
        if (stop.stop_requested())
            throw OperationCancelled();
        if (typed) {
            const auto found = metadata.constFind(typed->id);
            rows.append(ClipboardListItem{ClipboardItemRecord::history(*typed), history.sourceApp(*typed),
                                          found == metadata.constEnd() ? std::nullopt : std::optional(*found)});
        }
        // Starts at the first appended row, so metadata of rows already in the list is left alone.
        // The typed-text row received its own when it was appended.
        for (qsizetype index = first; index < first + described && index < rows.size(); ++index) {
            if (rows.isTypedText(index))
                continue;
            if (const auto found = metadata.constFind(rows.id(index)); found != metadata.constEnd())
                rows.setMetadata(index, *found);
        }
    } catch (...) {
        appender.clear();
        throw;
    }
}

} // namespace lumetra
