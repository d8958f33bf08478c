// The history service's reads for the panel and the editor: history and snippet search widened by
// source application, the typed-text record, row details, list metadata and authenticated details.
// None of them uses the write queue; each store call runs as one operation of the store.
#include "core/history/ClipboardHistory.h"
#include "core/model/Log.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"
#include "platform/text/TextFolding.h"

#include <QDateTime>
#include <QGuiApplication>

namespace lumetra {

namespace {

// Containment as a user-visible search compares: letter case and accents do not count.
bool foldedContains(const QString &text, const QString &foldedQuery)
{
    return text::foldCaseAndDiacritics(text).contains(foldedQuery);
}

// This application's own identifier (its desktop file name), absent when none is set.
std::optional<QString> ownBundleID()
{
    const QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

QList<ClipboardRecord> ClipboardHistory::historyRecords(const QString &searchText, std::stop_token stop)
{
    // A text of spaces is a search of its own: only the empty text lists everything.
    if (searchText.isEmpty())
        return m_store->history().historyRecords();
    const QSet<QString> ids = matchingBundleIDs(searchText, ClipboardDataSource::history, stop);
    QList<ClipboardRecord> records = m_store->history().searchHistory(searchText, ids);
    // The typed text is always offered, after every stored match.
    records.append(typedTextDetails(searchText).record());
    return records;
}

std::optional<ClipboardRecord> ClipboardHistory::historyRows(const QString &searchText, HistoryRowSink &sink,
                                                             std::stop_token stop)
{
    if (searchText.isEmpty()) {
        m_store->history().historyRows(sink);
        return std::nullopt;
    }
    const QSet<QString> ids = matchingBundleIDs(searchText, ClipboardDataSource::history, stop);
    checkCancellation(stop);
    m_store->history().searchHistoryRows(searchText, ids, sink, stop);
    return typedTextDetails(searchText).record();
}

bool ClipboardHistory::prepareSearch(std::stop_token stop)
{
    checkCancellation(stop);
    return m_store->history().prepareTextScan(stop);
}

QList<ClipboardRecord> ClipboardHistory::historyRecordsAmong(const QString &searchText, const QSet<QUuid> &ids,
                                                             std::stop_token stop)
{
    if (searchText.isEmpty())
        return m_store->history().historyRecordsAmong(ids, std::nullopt, {});
    const QSet<QString> bundleIDs = matchingBundleIDs(searchText, ClipboardDataSource::history, stop);
    return m_store->history().historyRecordsAmong(ids, searchText, bundleIDs);
}

QList<SnippetRecord> ClipboardHistory::snippetRecords(const QString &searchText, std::stop_token stop)
{
    const QSet<QString> ids = matchingBundleIDs(searchText, ClipboardDataSource::snippets, stop);
    return m_store->snippets().searchSnippets(searchText, ids);
}

ClipboardSnippetTable::SnippetsAmong ClipboardHistory::snippetsAmong(const QSet<QUuid> &ids, std::stop_token stop)
{
    checkCancellation(stop);
    return m_store->snippets().snippetsAmong(ids);
}

std::optional<ClipboardEntryDetails> ClipboardHistory::recordDetails(const ClipboardRecord &record,
                                                                     const QString &typedText)
{
    // Built from the text typed now, not from the title of the record the caller holds.
    if (record.id == ClipboardRecord::typedTextID())
        return typedTextDetails(typedText);
    try {
        return m_store->history().details(record);
    } catch (const std::exception &error) {
        logEntryNotLoaded(LogLevel::error, error);
        return std::nullopt;
    }
}

QHash<QUuid, ClipboardListMetadata> ClipboardHistory::listMetadata(const QSet<QUuid> &ids, ClipboardDataSource source)
{
    return m_store->metadata().listMetadata(ids, source);
}

std::optional<ClipboardEntryDetails> ClipboardHistory::authenticatedDetails(const QUuid &id, ClipboardDataSource source,
                                                                            std::stop_token stop)
{
    const std::optional<ClipboardEntryDetails> locked = details(id, source);
    if (!locked || !locked->isSecure())
        return locked;
    // Unlocking checks again that the item exists, so a vanished item asks nobody.
    const std::optional<ItemAccess> access = unlock(id, source, nullptr, stop);
    return access ? access->details(stop) : std::nullopt;
}

ClipboardEntryDetails ClipboardHistory::typedTextDetails(const QString &text) const
{
    const QList<ClipboardItem> items{ClipboardItem::fromText(text)};
    ClipboardPreview preview = storedPreview(items, m_configuration);
    ClipboardRecord record;
    record.id = ClipboardRecord::typedTextID();
    record.title = preview.title();
    record.context.sourceAppBundleID = ownBundleID();
    record.date = m_clock->currentDateTime();
    record.capturedAt = record.date;
    record.accessedCount = 0;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = false;
    return ClipboardEntryDetails(ClipboardItemRecord::history(std::move(record)), items, std::move(preview),
                                 std::nullopt);
}

QSet<QString> ClipboardHistory::matchingBundleIDs(const QString &searchText, ClipboardDataSource collection,
                                                  const std::stop_token &stop)
{
    if (searchText.isEmpty())
        return {};
    QSet<QString> candidates;
    try {
        candidates = m_store->history().sourceAppBundleIDs(collection);
    } catch (const std::exception &) {
        // No widening; the text search still runs.
        return {};
    }
    const QString query = text::foldCaseAndDiacritics(searchText);
    // A text of nothing but accents folds to nothing, which names no application.
    if (query.isEmpty())
        return {};
    QSet<QString> result;
    for (const QString &candidate : std::as_const(candidates)) {
        // A cancelled search drops the widening as a whole rather than answer part of it.
        if (stop.stop_requested())
            return {};
        ClipboardRecord source;
        source.context.sourceAppBundleID = candidate;
        const std::optional<SourceApp> app = sourceApp(source);
        if (foldedContains(candidate, query) || (app && foldedContains(app->name, query)))
            result.insert(candidate);
    }
    return result;
}

} // namespace lumetra
