#pragma once
// The rows of a list of clips, kept small: a history row holds only what a row draws (identifier,
// dates, use count, preview kind, secure flag, list metadata packed into a few bytes, its title as
// UTF-8 in one shared text buffer, and its source application interned once per list), about 60
// bytes plus its title. Snippets, the typed-text row and the rare row that does not fit (a title
// that is no valid UTF-16 or over 65,535 bytes, a use or item count over 32 bits) are kept whole.
// A row read back is equal to the row put in.
//
// An index by identifier is kept with the rows. `applyHistoryChanges` brings the rows up to date
// in place after history entries changed, without building a second list.
//
// Threading: a plain value, safe to move between threads; not shared.
#include "app/items/ClipboardListItem.h"
#include "core/store/HistoryRowSink.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumetra {

class ClipboardListRows {
public:
    ClipboardListRows() = default;
    explicit ClipboardListRows(const QList<ClipboardListItem> &items);
    ClipboardListRows(const ClipboardListRows &) = default;
    ClipboardListRows(ClipboardListRows &&) noexcept = default;
    ClipboardListRows &operator=(const ClipboardListRows &) = default;
    // Lets the old rows' buffers go, the title text's too: a std::string assigned a text short
    // enough to live inside it keeps its old buffer, so the titles of a whole history would stay
    // behind a short or empty list.
    ClipboardListRows &operator=(ClipboardListRows &&other) noexcept;
    ~ClipboardListRows() = default;

    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    // The row at `index` (0 ≤ index < size()), made afresh.
    ClipboardListItem at(qsizetype index) const;
    ClipboardListItem operator[](qsizetype index) const { return at(index); }
    ClipboardListItem first() const { return at(0); }
    ClipboardListItem last() const { return at(size() - 1); }
    QList<ClipboardListItem> toList() const;

    // What a row is, without making it.
    const QUuid &id(qsizetype index) const { return m_rows[std::size_t(index)].id; }
    bool isSnippet(qsizetype index) const;
    bool isTypedText(qsizetype index) const { return id(index) == ClipboardRecord::typedTextID(); }
    bool hasMetadata(qsizetype index) const;
    // The history rows without metadata from `margin` rows before the first of the rows `shown` to
    // `margin` rows after the last (snippet and typed-text rows have none to load); none when no
    // shown row is here.
    QSet<QUuid> missingMetadataAround(const QSet<QUuid> &shown, qsizetype margin) const;

    // The position of the row with this identifier; nothing when no row has it.
    std::optional<qsizetype> indexOf(const QUuid &id) const;
    // The row with this identifier; nothing when no row has it.
    std::optional<ClipboardListItem> item(const QUuid &id) const;

    void append(const ClipboardListItem &item);
    void append(const QList<ClipboardListItem> &items);
    void setMetadata(qsizetype index, const ClipboardListMetadata &metadata);

    // After the history entries `ids` were saved, changed or deleted: their rows leave, `changed`
    // (history rows in history order, each listed by the query) go in at their place among the
    // stored history rows (newest date first, then greater identifier text), and the typed-text row
    // at the end is replaced by `typed` (none removes it). Snippet rows stay first.
    void applyHistoryChanges(const QSet<QUuid> &ids, const QList<ClipboardListItem> &changed,
                             const std::optional<ClipboardListItem> &typed);

    // Whether the history row `row` comes before the row at `index` (a stored history row).
    bool listedBefore(const ClipboardRecord &row, qsizetype index) const;
    // Whether the history row `row` comes before the history row `other` (newest date first, then
    // greater identifier text).
    static bool listedBefore(const ClipboardRecord &row, const ClipboardRecord &other);

    // One row at a time, the index kept: a row goes in before `index` (size(): at the end), leaves,
    // is replaced by a row of the same identifier, or moves from `from` so that it ends at `to`.
    void insertAt(qsizetype index, const ClipboardListItem &item);
    void removeAt(qsizetype index);
    void replaceAt(qsizetype index, const ClipboardListItem &item);
    void moveRow(qsizetype from, qsizetype to);
    // Gives back what rows that left or were replaced held, once it is much of what is held.
    void compact();

    // Bytes held, for measurements.
    std::size_t residentBytes() const;

    bool operator==(const ClipboardListRows &other) const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ClipboardListItem;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = ClipboardListItem;

        const_iterator() = default;
        const_iterator(const ClipboardListRows *rows, qsizetype index) : m_rows(rows), m_index(index) {}
        ClipboardListItem operator*() const { return m_rows->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }

    private:
        const ClipboardListRows *m_rows = nullptr;
        qsizetype m_index = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend class HistoryRowAppender;
    struct Row {
        QUuid id;
        qint64 date = 0;
        qint64 capturedAt = 0;
        quint32 accessedCount = 0;
        // The title's start in m_titles; for a whole row, its position in m_whole.
        quint32 titleOffset = 0;
        quint32 itemCount = 0;
        quint16 titleLength = 0;
        quint16 origin = 0;
        quint8 previewKind = 0;
        // 0: no typing content; else the content's value + 1.
        quint8 typing = 0;
        quint8 flags = 0;
    };
    // Where a copy came from and the application the row shows for it.
    struct Origin {
        std::optional<QString> bundleID;
        std::optional<SourceApp> sourceApp;
    };
    enum Flag : quint8 {
        wholeFlag = 1,
        secureFlag = 2,
        metadataFlag = 4,
        convertFlag = 8,
        revertFlag = 16,
        dateValidFlag = 32,
        capturedValidFlag = 64,
    };

    Row makeRow(const ClipboardListItem &item);
    quint32 keepWhole(const ClipboardListItem &item);
    void releaseRow(const Row &row);
    std::optional<quint16> intern(const ClipboardListItem &item);
    std::optional<quint16> intern(const std::optional<QString> &bundleID, const std::optional<SourceApp> &sourceApp);
    bool sameRow(const Row &row, const ClipboardListRows &other, const Row &otherRow) const;
    void rebuildIndex();
    void compactTitles();

    std::vector<Row> m_rows;
    std::string m_titles;
    std::size_t m_unusedTitleBytes = 0;
    std::vector<Origin> m_origins;
    QHash<QString, quint16> m_originKeys;
    std::vector<std::optional<ClipboardListItem>> m_whole;
    std::size_t m_unusedWhole = 0;
    // Open addressing by identifier: the row's position + 1, 0 for an empty slot.
    std::vector<quint32> m_index;
};

// Appends the history rows a store list hands over (ClipboardHistoryTable::historyRows) to `rows`, built
// in their compact form as they come: once finish() ran, the rows equal append() of the bare items
// of their records, each with the source application `sourceApp` names, in the store's history
// order. Until then the appended rows are not to be read.
class HistoryRowAppender final : public HistoryRowSink {
public:
    explicit HistoryRowAppender(ClipboardListRows &rows);

    void expect(std::size_t rows) override;
    void append(const ListedHistoryRow &row) override;
    void arrange(std::span<const std::uint32_t> order) override;
    void clear() override;
    // Names the source applications, one call per identifier, and indexes the rows.
    void finish(const std::function<std::optional<SourceApp>(const QString &bundleID)> &sourceApp);

private:
    // A source as the rows hold it until finish(): its position in m_sources.
    quint16 source(const std::optional<QByteArrayView> &bundleID);

    ClipboardListRows &m_rows;
    const std::size_t m_firstRow;
    const std::size_t m_firstTitleByte;
    const std::size_t m_firstWhole;
    // The identifiers met, by their bytes; the position 0 is "no source".
    std::vector<std::optional<QString>> m_sources{std::nullopt};
    struct SourceKeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, quint16, SourceKeyHash, std::equal_to<>> m_sourceKeys;
    // The rows the store announced (expect), and how many have come since.
    std::size_t m_expectedRows = 0;
    std::size_t m_appendedRows = 0;
    // Rows kept whole until finish() (their items made again with their source application).
    std::vector<std::size_t> m_pending;
};

// The rows ClipboardListItem::loadItems(query, history, ClipboardDataSource::history, stop,
// metadataRows) gives, appended to `rows` as they are read, without a list of items on the way. All
// or nothing: throws as loadItems does, and then leaves `rows` as they were. Blocks.
void appendHistoryRows(ClipboardListRows &rows, const QString &query, ClipboardHistory &history,
                       std::stop_token stop = {}, qsizetype metadataRows = -1);

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardListRows)
