// The one-time welcome content (see ClipboardWelcomeContent.h).
#include "core/store/ClipboardWelcomeContent.h"

#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardHistoryTable.h"
#include "core/store/ClipboardResourceFiles.h"
#include "core/store/ClipboardSnippetTable.h"
#include "core/store/EntryRows.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

namespace lumetra {

using namespace entryrows;

bool ClipboardWelcomeContent::needsWelcomeContent()
{
    const auto lock = m_database.beginOperation();
    const std::optional<SqlValue> seeded = m_database.openConnection().queryValue(
        QStringLiteral("SELECT welcomeSeeded FROM app_metadata WHERE id = 1 LIMIT 1"));
    // Without a value there is nothing to seed: the UPDATE that records the work needs the row
    // with id 1, and without it the content could be offered again and again.
    if (!seeded)
        return false;
    const auto *value = std::get_if<std::int64_t>(&*seeded);
    if (!value)
        throw FileError(FileErrorCode::coderReadCorrupt, QStringLiteral("unreadable welcomeSeeded"));
    // Any integer other than 0 counts as done.
    return *value == 0;
}

void ClipboardWelcomeContent::insertWelcomeContent(const QList<ClipboardEntry> &entries, const QString &snippetName,
                                                   const QList<ClipboardItem> &snippetItems,
                                                   const std::stop_token &stop)
{
    const auto lock = m_database.beginOperation();
    SqlConnection &connection = m_database.openConnection();
    // Asked again under the lock, so that of two callers who both saw true only the first one
    // stores anything. The call begins an operation inside this one, so beginOperation must allow
    // nesting on the same thread.
    if (!needsWelcomeContent())
        return;
    // Checked even if the history already has rows, because the sample snippet takes its context
    // from the first entry. In a database already seeded an empty list returns quietly above.
    if (entries.isEmpty())
        throw FileError(FileErrorCode::validationMissingMandatoryProperty, QStringLiteral("no welcome entries"));
    if (stop.stop_requested())
        throw OperationCancelled();

    // The rows and the flag commit together. Each collection is judged by itself: a database with
    // history but no snippets gets just the sample snippet.
    connection.transaction(SqlTransactionMode::deferred, [&] {
        // Whether a row exists, not how many: counting would read the whole index of a long history.
        if (!anyEntryIn(connection, QStringLiteral("history"))) {
            for (const ClipboardEntry &entry : entries) {
                // The payload is written from the stored items, while preview and fingerprint are
                // taken from the entry's own items.
                const QList<ClipboardItem> storedItems = m_resources.historyResources().storeItems(
                    entry.items, entry.record.context.sourceAppBundleID, stop);
                const ClipboardPreview preview = storedPreview(entry.items, m_database.configuration());
                ClipboardHistoryTable::writeEntryRow(entry.record, preview.textRepresentation,
                                                     ClipboardDataSource::history, connection);
                const QString fingerprint = m_history.payloadFingerprint(entry.items);
                if (m_database.storage() == ClipboardStorage::disk)
                    m_resources.historyResources().validateResourceScopes(storedItems, ClipboardResourceScope::history);
                m_history.writeHistoryPayload(idText(entry.record.id), storedItems, fingerprint, connection);
            }
        }

        if (!anyEntryIn(connection, QStringLiteral("snippets"))) {
            const ClipboardContext &context = entries.first().record.context;
            const QList<ClipboardItem> storedItems =
                m_resources.snippetResources().storeItems(snippetItems, context.sourceAppBundleID, stop);
            const ClipboardPreview preview = storedPreview(storedItems, m_database.configuration());
            // One clock reading serves all three dates, so the new snippet does not look edited
            // after it was captured.
            const QDateTime now = m_database.clock()->currentDateTime();
            SnippetRecord snippet;
            snippet.record.id = QUuid::createUuid();
            snippet.record.title = snippetName;
            snippet.record.context = context;
            snippet.record.date = now;
            snippet.record.capturedAt = now;
            snippet.record.accessedCount = 0;
            // Content that yields no preview item is still stored, with an unknown kind.
            snippet.record.previewKind =
                preview.items.isEmpty() ? ClipboardPreviewKind::unknown : preview.items.first().kind();
            snippet.record.isSecure = false;
            snippet.contentText = preview.textRepresentation;
            snippet.updatedAt = now;
            m_snippets.writeSnippet(snippet, storedItems, connection);
        }

        // Set even when both collections already had rows, so a user who later empties them does
        // not get the welcome content.
        connection.execute(QStringLiteral("UPDATE app_metadata SET welcomeSeeded = 1 WHERE id = 1"));
    });
    // Comes after the commit and before the notification, so a listener that reads the lists at
    // once does not meet metadata cached before the insert.
    m_database.listMetadataCache().removeAll();
    m_publisher.notifyChanged();
}

} // namespace lumetra
