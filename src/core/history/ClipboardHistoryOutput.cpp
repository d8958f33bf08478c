// Copying an entry or snippet back to the clipboard, and counting the use.
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardHistoryItemReads.h"
#include "core/model/Log.h"
#include "core/store/ClipboardPreparedFile.h"
#include "core/store/ClipboardWriteItem.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QDateTime>
#include <QScopeGuard>

namespace lumetra {

void ClipboardHistory::prepareOutput(const ClipboardEntry &entry,
                                     const std::optional<QList<ClipboardItem>> &replacementItems, std::stop_token stop)
{
    prepareOutput(entry, replacementItems, std::nullopt, ClipboardDataSource::history, stop);
}

void ClipboardHistory::prepareOutput(const ClipboardEntry &entry,
                                     const std::optional<QList<ClipboardItem>> &replacementItems,
                                     const std::optional<ItemAccess> &access, ClipboardDataSource source,
                                     std::stop_token stop)
{
    checkCancellation(stop);
    const QUuid &id = entry.id();
    const std::optional<ClipboardEntryDetails> reloaded = historystore::itemDetails(*m_store, id, source, false);

    // An item that is gone is judged by the caller's record: the caller may hold a secure item's
    // content (unlocked earlier, or the typed text of a secure search), which must never go out
    // unmarked. Nothing is stored any more, so there is nothing to unlock.
    const bool secure = reloaded ? reloaded->isSecure() : entry.record.isSecure;
    QList<ClipboardItem> items;
    bool unlockedHere = false;
    if (!reloaded) {
        items = entry.items;
    } else if (!secure) {
        items = reloaded->items;
    } else {
        std::optional<ItemAccess> use;
        if (access && access->id() == id && access->store() == m_store && access->source() == source) {
            use = access;
        } else {
            if (!historystore::itemDetails(*m_store, id, source, false))
                throw FileError(FileErrorCode::fileNoSuchFile);
            m_authenticateItem(stop);
            checkCancellation(stop);
            use = ItemAccess(m_store, id, source);
            unlockedHere = true;
        }
        checkCancellation(stop);
        const std::optional<ClipboardEntryDetails> full = use->details(stop);
        if (!full)
            throw FileError(FileErrorCode::fileNoSuchFile);
        items = full->items;
    }
    // A secure item unlocked just now gives its stored content only: the replacement was made by a
    // caller that never saw it.
    if (replacementItems && !unlockedHere)
        items = *replacementItems;

    writeToPasteboard(items, secure, stop);
    recordUse(entry, source);
}

void ClipboardHistory::writeToPasteboard(const QList<ClipboardItem> &items, bool secure, std::stop_token stop)
{
    ClipboardWriteItem::Result written = ClipboardWriteItem::make(items, m_configuration, stop);
    // The files stay accessible until the clipboard holds them, whatever happens.
    const auto endAccess = qScopeGuard([&written] {
        for (const QUrl &url : std::as_const(written.accessedURLs))
            Bookmark::stopAccessing(url.toLocalFile());
    });
    checkCancellation(stop);
    if (secure) {
        // Every item of secure content carries both markers, with empty data: other clipboard tools
        // keep no copy, and our own recorder consumes the change without recording it.
        for (ClipboardWriteItem &item : written.items) {
            item.representations.append({kConcealedType, {}});
            item.representations.append({kTransientType, {}});
        }
    }
    m_provider->write(written.items, stop);
    // The clipboard now refers to the temporary copies: they outlive their holders until the next
    // start removes them.
    ClipboardPreparedFile::handOffAll(written.preparedFiles);
}

void ClipboardHistory::recordUse(const ClipboardEntry &entry, ClipboardDataSource source)
{
    // Queued as a change, so a use never overlaps a recording; the caller waits for it, and its
    // cancellation does not reach it.
    submitChange([this, &entry, source] {
        try {
            if (source == ClipboardDataSource::snippets) {
                m_store->snippets().markSnippetCopied(entry.id());
            } else if (entry.id() == ClipboardRecord::typedTextID()) {
                // The typed text is stored as a new entry every time, without a duplicate lookup.
                ClipboardEntry stored = entry;
                stored.record.id = QUuid::createUuid();
                stored.record.date = m_clock->currentDateTime();
                stored.record.accessedCount = entry.record.accessedCount + 1;
                m_store->history().saveHistoryEntry(stored);
            } else {
                m_store->history().markCopied(entry.id());
            }
        } catch (const std::exception &error) {
            logCopiedEntryNotUpdated(LogLevel::error, error);
        }
    });
}

} // namespace lumetra
