#pragma once
// A history or snippet row's record, an entry with its content, and the details the interface and
// item actions work on. Plain values, safe to copy between threads.
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreview.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/SnippetRecord.h"

#include <QList>
#include <QMetaType>
#include <optional>
#include <variant>

namespace lumetra {

// The record of one row: a history record or a snippet record, never equal to each other.
class ClipboardItemRecord {
public:
    static ClipboardItemRecord history(ClipboardRecord record) { return ClipboardItemRecord(std::move(record)); }
    static ClipboardItemRecord snippet(SnippetRecord snippet) { return ClipboardItemRecord(std::move(snippet)); }

    bool isHistory() const { return std::holds_alternative<ClipboardRecord>(m_value); }
    ClipboardDataSource source() const
    {
        return isHistory() ? ClipboardDataSource::history : ClipboardDataSource::snippets;
    }
    // The history record, or the snippet's record.
    const ClipboardRecord &record() const;
    // The snippet record; none for a history record.
    std::optional<SnippetRecord> snippetRecord() const;
    bool isSecure() const { return record().isSecure; }
    const QUuid &id() const { return record().id; }

    bool operator==(const ClipboardItemRecord &) const = default;

private:
    explicit ClipboardItemRecord(std::variant<ClipboardRecord, SnippetRecord> value) : m_value(std::move(value)) {}
    std::variant<ClipboardRecord, SnippetRecord> m_value;
};

// A history entry with its content, one item per clipboard item in clipboard order.
struct ClipboardEntry {
    ClipboardRecord record;
    QList<ClipboardItem> items;

    const QUuid &id() const { return record.id; }
    bool operator==(const ClipboardEntry &) const = default;

    // The entry to save in place of this stored duplicate when `captured` is the same copy taken
    // again: it keeps this entry's identity and use count, takes the new content and facts, and is
    // secure when either is (a recapture never removes protection).
    ClipboardEntry merging(const ClipboardEntry &captured) const;
};

// An entry as the interface and the item actions use it.
struct ClipboardEntryDetails {
    ClipboardItemRecord itemRecord;
    QList<ClipboardItem> items; // empty when the content was not loaded
    ClipboardPreview preview;
    std::optional<SourceApp> sourceApp;

    ClipboardEntryDetails(ClipboardItemRecord itemRecord, QList<ClipboardItem> items, ClipboardPreview preview,
                          std::optional<SourceApp> sourceApp);
    // Placeholder details for a row whose content is not (yet) loaded: no items, an empty preview.
    ClipboardEntryDetails(ClipboardItemRecord itemRecord, std::optional<SourceApp> sourceApp);

    const QUuid &id() const { return itemRecord.id(); }
    const ClipboardRecord &record() const { return itemRecord.record(); }
    const QString &title() const { return record().title; }
    const ClipboardContext &context() const { return record().context; }
    const QDateTime &date() const { return record().date; }
    qint64 accessedCount() const { return record().accessedCount; }
    ClipboardPreviewKind previewKind() const { return record().previewKind; }
    bool isSecure() const { return record().isSecure; }
    std::optional<SnippetRecord> snippetRecord() const { return itemRecord.snippetRecord(); }
    ClipboardEntry entry() const { return {record(), items}; }

    // A copy with another record and source application; items and preview stay as they are (no
    // preview is rebuilt).
    ClipboardEntryDetails replacing(ClipboardItemRecord itemRecord, std::optional<SourceApp> sourceApp) const;

    bool operator==(const ClipboardEntryDetails &) const = default;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardItemRecord)
Q_DECLARE_METATYPE(lumetra::ClipboardEntry)
