// The history service's changes of stored entries and snippets: the authorization of protection
// changes, then one job per change on the write queue. Authorization runs in the caller's thread
// before anything is queued, so recording goes on while the user answers a prompt.
#include "core/history/ClipboardHistory.h"
#include "core/model/Log.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QDateTime>

namespace lumetra {

namespace {

// Only the source application is filled in. An absent identifier stays absent instead of turning
// into an empty string.
ClipboardContext contextOf(const std::optional<QString> &sourceBundleID)
{
    ClipboardContext context;
    context.sourceAppBundleID = sourceBundleID;
    return context;
}

} // namespace

// Returning normally lets the caller queue its change, so each caller runs this before
// submitChange. An absent id stands for an item that is not stored yet. For a stored item the two
// flags decide: unprotected to protected prompts, protected to unprotected prompts unless the
// access grants this item, and equal flags pass.
void ClipboardHistory::authorizeChange(const std::optional<QUuid> &id, ClipboardDataSource source,
                                       std::optional<bool> requiresAuthentication,
                                       const std::optional<ItemAccess> &access, const std::stop_token &stop)
{
    // Only changes of protection are guarded: content, name, shortcut and order of a secure item
    // may change without a prompt.
    if (!requiresAuthentication)
        return;
    bool prompt = false;
    // Marking an item as secure asks with a reason of its own.
    const bool marking = *requiresAuthentication;
    // A new item has no stored flag to compare with, so the wanted flag decides alone: true
    // prompts, false passes.
    if (!id) {
        prompt = *requiresAuthentication;
    } else {
        // Only the stored flag counts: the content is not read.
        const std::optional<ClipboardItemRecord> item = m_store->history().storedRecord(*id, source);
        // Reached only when a protection flag was given. Without one, a missing item is not
        // noticed here and is left to the store call in the queued job.
        if (!item)
            throw FileError(FileErrorCode::fileNoSuchFile);
        // Saving a protected item again with the flag still true changes no protection, so it
        // needs no prompt.
        if (item->isSecure() == *requiresAuthentication)
            return;
        if (*requiresAuthentication) {
            // Turning protection on always asks, whatever access the caller holds.
            prompt = true;
        } else if (access && access->grants(m_store.get(), *id, source)) {
            // This path leaves before the check at the end of the method, so it looks at the stop
            // request itself.
            checkCancellation(stop);
            return;
        } else {
            prompt = true;
        }
    }
    if (!prompt)
        return;
    // With marking false, a prompt can only mean that a stored item is losing its protection,
    // because a new unprotected item never gets this far.
    if (marking)
        m_authenticateMarking(stop);
    else
        m_authenticateItem(stop);
    // The user may take long to answer. A stop requested in the meantime has to be noticed before
    // the caller queues anything.
    checkCancellation(stop);
}

// Builds the entry in memory only; the caller has to queue the saving. Title and preview kind come
// from one preview of the items, so they describe the same content.
ClipboardEntry ClipboardHistory::newEntry(const QUuid &id, const QList<ClipboardItem> &items,
                                          const std::optional<QString> &sourceBundleID, bool isSecure) const
{
    // Stored as given, without the normalisation that recording applies.
    const ClipboardPreview preview = storedPreview(items, m_configuration);
    ClipboardRecord record;
    record.id = id;
    record.title = preview.title();
    record.context = contextOf(sourceBundleID);
    record.date = m_clock->currentDateTime();
    // Copied from the date instead of reading the clock again, so that both times of a new entry
    // are exactly equal.
    record.capturedAt = record.date;
    record.accessedCount = 0;
    record.previewKind = previewKind(preview);
    record.isSecure = isSecure;
    return {std::move(record), items};
}

SnippetRecord ClipboardHistory::saveSnippet(const std::optional<QUuid> &id, const QString &name,
                                            const QList<ClipboardItem> &items,
                                            const std::optional<QString> &sourceBundleID,
                                            std::optional<bool> requiresAuthentication,
                                            const SnippetShortcutUpdate &shortcut,
                                            const std::optional<ItemAccess> &access, std::stop_token stop)
{
    authorizeChange(id, ClipboardDataSource::snippets, requiresAuthentication, access, stop);
    // The job holds copies of the arguments and shares the store. The stop token is not handed on,
    // so a stop requested after this point does not reach the job.
    return submitChange(
        [store = m_store, id, name, items, context = contextOf(sourceBundleID), requiresAuthentication, shortcut] {
            return store->snippets().saveSnippet(id, name, items, context, requiresAuthentication, shortcut);
        });
}

// Does not go through authorizeChange: the access takes the place of a prompt, even when the new
// snippet is to be protected.
std::pair<SnippetRecord, ItemAccess> ClipboardHistory::saveSnippetWithAccess(
    const QString &name, const QList<ClipboardItem> &items, const std::optional<QString> &sourceBundleID,
    bool requiresAuthentication, const SnippetShortcutUpdate &shortcut, const ItemAccess &access, std::stop_token stop)
{
    // The content was read through an unlock of this store; which item it was does not matter.
    if (access.store() != m_store)
        throw FileError(FileErrorCode::validationMissingMandatoryProperty);
    checkCancellation(stop);
    SnippetRecord snippet = submitChange(
        [store = m_store, name, items, context = contextOf(sourceBundleID), requiresAuthentication, shortcut] {
            return store->snippets().saveSnippet(std::nullopt, name, items, context,
                                                 std::optional<bool>(requiresAuthentication), shortcut);
        });
    // The new snippet starts out unlocked for its maker.
    ItemAccess newAccess{m_store, snippet.id(), ClipboardDataSource::snippets};
    // The access took the snippet's identifier before this move; building it afterwards would read
    // a moved-from record.
    return {std::move(snippet), std::move(newAccess)};
}

// The identifier is mandatory here, so a given flag is compared with the stored one and never
// treated as that of a new item.
SnippetRecord ClipboardHistory::renameSnippet(const QUuid &id, const QString &name,
                                              std::optional<bool> requiresAuthentication,
                                              const SnippetShortcutUpdate &shortcut,
                                              const std::optional<ItemAccess> &access, std::stop_token stop)
{
    authorizeChange(id, ClipboardDataSource::snippets, requiresAuthentication, access, stop);
    return submitChange([store = m_store, id, name, requiresAuthentication, shortcut] {
        return store->snippets().renameSnippet(id, name, requiresAuthentication, shortcut);
    });
}

// The identifiers come as a list, so their order reaches the store; the deletions take sets, where
// order and duplicates do not exist.
void ClipboardHistory::moveSnippets(const QList<QUuid> &ids, const std::optional<QUuid> &before)
{
    submitChange([store = m_store, ids, before] { store->snippets().moveSnippets(ids, before); });
}

void ClipboardHistory::removeSnippetShortcut(const QUuid &id)
{
    submitChange([store = m_store, id] { store->snippets().removeSnippetShortcut(id); });
}

void ClipboardHistory::deleteSnippets(const QSet<QUuid> &ids)
{
    submitChange([store = m_store, ids] { store->deletion().deleteEntries(ids, ClipboardDataSource::snippets); });
}

void ClipboardHistory::deleteHistoryEntries(const QSet<QUuid> &ids)
{
    submitChange([store = m_store, ids] { store->deletion().deleteEntries(ids, ClipboardDataSource::history); });
}

void ClipboardHistory::deleteSnippet(const QUuid &id)
{
    deleteSnippets({id});
}

void ClipboardHistory::deleteHistoryEntry(const QUuid &id)
{
    deleteHistoryEntries({id});
}

// Drops the result: a failure is logged but the caller does not learn of it. Use
// clearHistoryReporting where that matters.
void ClipboardHistory::clearHistory()
{
    clearHistoryReporting();
}

// The exception is caught inside the job and becomes false, so a caller can tell a failed clearing
// without handling a store error.
bool ClipboardHistory::clearHistoryReporting()
{
    return submitChange([store = m_store] {
        try {
            store->deletion().clearHistory();
            return true;
        } catch (const std::exception &error) {
            logHistoryNotCleared(LogLevel::error, error);
            return false;
        }
    });
}

ClipboardRecord ClipboardHistory::updateHistoryEntry(const ClipboardRecord &record, const QList<ClipboardItem> &items,
                                                     std::optional<bool> requiresAuthentication,
                                                     const std::optional<ItemAccess> &access, std::stop_token stop)
{
    // Saving the typed text makes a new entry, so it is authorised as a new item.
    const std::optional<QUuid> id =
        record.id == ClipboardRecord::typedTextID() ? std::nullopt : std::optional<QUuid>(record.id);
    authorizeChange(id, ClipboardDataSource::history, requiresAuthentication, access, stop);
    // The record keeps its own identifier here, even that of the typed text; only the
    // authorization was given an absent one.
    return submitChange([store = m_store, record, items, requiresAuthentication] {
        return store->history().updateHistoryEntry(record, items, requiresAuthentication);
    });
}

// The flag is never absent, so a missing item already fails in the authorization, before anything
// is queued. Setting the flag an item already has brings no prompt, but the job still runs.
ClipboardRecord ClipboardHistory::setProtection(const QUuid &id, bool requiresAuthentication,
                                                const std::optional<ItemAccess> &access, std::stop_token stop)
{
    authorizeChange(id, ClipboardDataSource::history, requiresAuthentication, access, stop);
    return submitChange([store = m_store, id, requiresAuthentication] {
        return store->history().setHistoryProtection(id, requiresAuthentication);
    });
}

ClipboardRecord ClipboardHistory::addHistoryEntry(const QUuid &id, const QList<ClipboardItem> &items,
                                                  const std::optional<QString> &sourceBundleID,
                                                  bool requiresAuthentication, std::stop_token stop)
{
    authorizeChange(std::nullopt, ClipboardDataSource::history, requiresAuthentication, std::nullopt, stop);
    // Built after the authorization, so the entry is dated when the prompt was answered: a call at
    // 10:00:00 answered at 10:00:20 gives 10:00:20.
    ClipboardEntry entry = newEntry(id, items, sourceBundleID, requiresAuthentication);
    // Returns the record that the store hands back from saving, not the one built above.
    return submitChange(
        [store = m_store, entry = std::move(entry)] { return store->history().saveHistoryEntry(entry).record; });
}

// The entry is never protected, so there is nothing to authorize.
void ClipboardHistory::insertWelcomeEntry(const QUuid &id, const QList<ClipboardItem> &items,
                                          const std::optional<QString> &sourceBundleID)
{
    ClipboardEntry entry = newEntry(id, items, sourceBundleID, false);
    // Lookup and saving share one job, so no other queued change can take the identifier between
    // them.
    submitChange([store = m_store, entry = std::move(entry)] {
        try {
            // An identifier that is taken keeps its entry: the welcome entry is offered only once.
            if (store->history().items(entry.id()))
                return;
            (void)store->history().saveHistoryEntry(entry);
        } catch (const std::exception &error) {
            // Covers a failed lookup as well as a failed saving. The caller gets no sign of
            // either.
            logWelcomeEntryNotInserted(LogLevel::error, error);
        }
    });
}

} // namespace lumetra
