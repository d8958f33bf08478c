/*
 * Gives access to a row's record whichever kind it is, and builds the entries and details derived
 * from existing ones.
 */
#include "core/model/ClipboardEntry.h"

namespace lumetra {

const ClipboardRecord &ClipboardItemRecord::record() const
{
    if (const auto *snippet = std::get_if<SnippetRecord>(&m_value))
        return snippet->record;
    // The variant has two alternatives, so what is not a snippet is a history record.
    return std::get<ClipboardRecord>(m_value);
}

std::optional<SnippetRecord> ClipboardItemRecord::snippetRecord() const
{
    if (const auto *snippet = std::get_if<SnippetRecord>(&m_value))
        return *snippet;
    return std::nullopt;
}

ClipboardEntry ClipboardEntry::merging(const ClipboardEntry &captured) const
{
    // Starting from the captured record means that a field not restored below takes its new value.
    // A secure entry used 5 times and captured again unprotected keeps its identifier, the count 5
    // and the protection, with the new content.
    ClipboardRecord merged = captured.record;
    merged.id = record.id;
    merged.accessedCount = record.accessedCount;
    merged.isSecure = record.isSecure || captured.record.isSecure;
    return {merged, captured.items};
}

ClipboardEntryDetails::ClipboardEntryDetails(ClipboardItemRecord itemRecord, QList<ClipboardItem> items,
                                             ClipboardPreview preview, std::optional<SourceApp> sourceApp)
    : itemRecord(std::move(itemRecord)), items(std::move(items)), preview(std::move(preview)),
      sourceApp(std::move(sourceApp))
{}

ClipboardEntryDetails::ClipboardEntryDetails(ClipboardItemRecord itemRecord, std::optional<SourceApp> sourceApp)
    : itemRecord(std::move(itemRecord)), sourceApp(std::move(sourceApp))
{}

ClipboardEntryDetails ClipboardEntryDetails::replacing(ClipboardItemRecord newRecord,
                                                       std::optional<SourceApp> newSourceApp) const
{
    return ClipboardEntryDetails(std::move(newRecord), items, preview, std::move(newSourceApp));
}

} // namespace lumetra
