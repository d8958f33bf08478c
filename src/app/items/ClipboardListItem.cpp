/*
 * Answers what a list row shows and allows, and loads rows from the history store. The questions
 * prefer the stored metadata and fall back to the record's preview kind. The three list loads wrap
 * the store's records as ClipboardItemRecord and hand them to listItemsOfRecords(), which reads
 * metadata in one call and then looks up each record's source application. A requested stop leaves
 * that loop with OperationCancelled, so no partial list is returned.
 */
#include "app/items/ClipboardListItem.h"

#include "app/ui/ClipboardDateText.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreviewProcessing.h"
#include "platform/support/Errors.h"

#include <QHash>
#include <QSet>

namespace lumetra {

namespace {

// Consulted only for a row without metadata, where the kind is all there is to tell whether
// formatting could be dropped.
bool isRichKind(ClipboardPreviewKind kind)
{
    return kind == ClipboardPreviewKind::rtf || kind == ClipboardPreviewKind::rtfd ||
           kind == ClipboardPreviewKind::html;
}

} // namespace

ClipboardListItem ClipboardListItem::bare(const ClipboardRecord &record)
{
    return {ClipboardItemRecord::history(record), std::nullopt, std::nullopt};
}

std::optional<ClipboardTypingContent> ClipboardListItem::typingContent() const
{
    // Loaded metadata wins even when it holds no typing content: such a row reports nothing
    // instead of falling back to the preview kind.
    if (metadata)
        return metadata->typingContent;
    // Qualified because the member of the same name hides the free function here.
    return lumetra::typingContent(record().previewKind);
}

bool ClipboardListItem::isTextContent() const
{
    return typingContent() == ClipboardTypingContent::text;
}

bool ClipboardListItem::canConvertToPlainText() const
{
    if (metadata)
        return metadata->canConvertToPlainText;
    // Both tests must hold: a text row of a kind without formatting has nothing to convert.
    return isTextContent() && isRichKind(record().previewKind);
}

bool ClipboardListItem::canRevertToRichText() const
{
    return metadata && metadata->canRevertToRichText;
}

qint64 ClipboardListItem::itemCount() const
{
    return metadata ? metadata->itemCount : 1;
}

QString ClipboardListItem::title() const
{
    const ClipboardRecord &stored = record();
    // Only a secure history item loses its stored title; a secure snippet keeps its own.
    if (!stored.isSecure || isSnippet())
        return stored.title;
    return strings::text("Secure Item: %1").arg(abbreviatedDateTimeText(stored.capturedAt));
}

std::optional<QString> ClipboardListItem::subtitle() const
{
    if (record().isSecure || !isSnippet())
        return std::nullopt;
    // The test above leaves only snippets here, so there is a snippet record to dereference.
    const QString content = itemRecord.snippetRecord()->contentText;
    if (content.isEmpty())
        return std::nullopt;
    return ClipboardPreviewProcessing::title(content, 1);
}

// A snippet is read by its identifier alone, a history entry by its record together with the
// query.
std::optional<ClipboardEntryDetails> ClipboardListItem::loadDetails(ClipboardHistory &history,
                                                                    const QString &query) const
{
    std::optional<ClipboardEntryDetails> loaded =
        isSnippet() ? history.details(id(), ClipboardDataSource::snippets) : history.recordDetails(record(), query);
    // Replaces what the store filled in, with nothing when the row has no application, so that row
    // and details agree.
    if (loaded)
        loaded->sourceApp = sourceApp;
    return loaded;
}

namespace {

// The rows of listed records, each with its source application, the first `metadataRows` (all when
// negative) with their list metadata.
QList<ClipboardListItem> listItemsOfRecords(QList<ClipboardItemRecord> records, ClipboardHistory &history,
                                            ClipboardDataSource collection, const std::stop_token &stop,
                                            qsizetype metadataRows)
{
    // Capped by the list: of 500 records, metadataRows 40 describes 40; of 30 records, 100
    // describes 30; -1 describes them all.
    const qsizetype described = metadataRows < 0 ? records.size() : std::min(metadataRows, records.size());
    QSet<QUuid> ids;
    ids.reserve(described);
    for (qsizetype index = 0; index < described; ++index)
        ids.insert(records.at(index).id());
    // An identifier the result lacks is no error; its row is left without metadata, as are the
    // rows past the described ones.
    const QHash<QUuid, ClipboardListMetadata> metadata = history.listMetadata(ids, collection);

    QList<ClipboardListItem> rows;
    rows.reserve(records.size());
    for (ClipboardItemRecord &record : records) {
        if (stop.stop_requested())
            throw OperationCancelled();
        // Both lookups read the record, so they must come before it is moved into the row below.
        std::optional<SourceApp> source = history.sourceApp(record.record());
        const auto found = metadata.constFind(record.id());
        rows.append({std::move(record), std::move(source),
                     found == metadata.constEnd() ? std::nullopt : std::optional(*found)});
    }
    return rows;
}

} // namespace

QList<ClipboardListItem> ClipboardListItem::loadItems(const QString &query, ClipboardHistory &history,
                                                      ClipboardDataSource source, std::stop_token stop,
                                                      qsizetype metadataRows)
{
    QList<ClipboardItemRecord> records;
    if (source == ClipboardDataSource::snippets) {
        for (SnippetRecord &snippet : history.snippetRecords(query, stop))
            records.append(ClipboardItemRecord::snippet(std::move(snippet)));
    } else {
        for (ClipboardRecord &record : history.historyRecords(query, stop))
            records.append(ClipboardItemRecord::history(std::move(record)));
    }
    return listItemsOfRecords(std::move(records), history, source, stop, metadataRows);
}

QList<ClipboardListItem> ClipboardListItem::loadHistoryItems(const QString &query, const QSet<QUuid> &ids,
                                                             ClipboardHistory &history, std::stop_token stop)
{
    QList<ClipboardItemRecord> records;
    for (ClipboardRecord &record : history.historyRecordsAmong(query, ids, stop))
        records.append(ClipboardItemRecord::history(std::move(record)));
    // The -1 asks for the metadata of every row, unlike loadItems(), whose caller may limit it.
    return listItemsOfRecords(std::move(records), history, ClipboardDataSource::history, stop, -1);
}

ClipboardListItem::SnippetChanges ClipboardListItem::loadSnippetChanges(const QSet<QUuid> &ids,
                                                                        ClipboardHistory &history, std::stop_token stop)
{
    ClipboardSnippetTable::SnippetsAmong among = history.snippetsAmong(ids, stop);
    QList<ClipboardItemRecord> records;
    records.reserve(among.records.size());
    for (SnippetRecord &snippet : among.records)
        records.append(ClipboardItemRecord::snippet(std::move(snippet)));
    // The order names all stored snippets, while the rows cover only the changed ones; a caller
    // needs both to place the rows.
    return {std::move(among.order),
            listItemsOfRecords(std::move(records), history, ClipboardDataSource::snippets, stop, -1)};
}

} // namespace lumetra
