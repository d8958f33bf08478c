// The snippet writes of the editor's save: a snippet stored with its content, or renamed, each with
// the item's live unlock so that the history decides whether the user must authenticate.
#include "app/access/ItemActionHandler.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

// Takes one of two routes. A new snippet from a secure source is written with the source's access
// and gets an access of its own; any other save uses the snippet's live unlock, if there is one.
QCoro::Task<SnippetRecord> ItemActionHandler::saveSnippet(std::optional<QUuid> id, QString name,
                                                          QList<ClipboardItem> items, ClipboardContext context,
                                                          bool requiresAuthentication, SnippetShortcutUpdate shortcut,
                                                          std::optional<ClipboardEntryDetails> source,
                                                          CancellationToken token)
{
    const QPointer<ItemActionHandler> self(this);
    const std::optional<QString> bundleID = context.sourceAppBundleID;
    const std::stop_token stop = token.stopToken();
    if (!id && source && source->isSecure()) {
        // Protected content read through the source's unlock is copied through that same unlock.
        const std::optional<ItemAccess> sourceAccess =
            m_unlockSession->unlockedAccess(source->id(), source->itemRecord.source());
        // Stops before the write, so protected content is not stored once its source has been
        // locked.
        if (!sourceAccess)
            throw OperationCancelled();
        // Noted before the write starts. The revision also rises when another unlock is stored: if
        // it is 7 here and 8 after the save, keepUnlocked() leaves the new snippet locked.
        const qint64 revision = m_unlockSession->revision();
        const auto write = [history = m_history, name, items, bundleID, requiresAuthentication, shortcut,
                            access = *sourceAccess, stop] {
            return history->saveSnippetWithAccess(name, items, bundleID, requiresAuthentication, shortcut, access,
                                                  stop);
        };
        std::pair<SnippetRecord, ItemAccess> saved = co_await runBlocking(m_pools.waits, CancellationToken(), write);
        // The snippet is already stored here; the exception tells only that the handler is gone.
        if (!self)
            throw OperationCancelled();
        // The new snippet stays unlocked, unless something was locked during the save.
        co_await m_unlockSession->keepUnlocked(saved.second, revision, token);
        co_return saved.first;
    }
    // A snippet without an identifier has nothing unlocked yet, so it is written without an
    // access.
    const std::optional<ItemAccess> access =
        id ? m_unlockSession->unlockedAccess(*id, ClipboardDataSource::snippets) : std::nullopt;
    const auto write = [history = m_history, id, name, items, bundleID, requiresAuthentication, shortcut, access,
                        stop] {
        return history->saveSnippet(id, name, items, bundleID, requiresAuthentication, shortcut, access, stop);
    };
    SnippetRecord record = co_await runBlocking(m_pools.waits, CancellationToken(), write);
    if (!self)
        throw OperationCancelled();
    // Uses the returned identifier, since a new snippet has none before the save. Does nothing
    // when the snippet is not unlocked, and a failed reload does not fail the save.
    co_await m_unlockSession->reloadDetails(record.id(), ClipboardDataSource::snippets, token);
    co_return record;
}

QCoro::Task<SnippetRecord> ItemActionHandler::renameSnippet(QUuid id, QString name, bool requiresAuthentication,
                                                            SnippetShortcutUpdate shortcut, CancellationToken token)
{
    const QPointer<ItemActionHandler> self(this);
    const std::optional<ItemAccess> access = m_unlockSession->unlockedAccess(id, ClipboardDataSource::snippets);
    const std::stop_token stop = token.stopToken();
    const auto write = [history = m_history, id, name, requiresAuthentication, shortcut, access, stop] {
        return history->renameSnippet(id, name, requiresAuthentication, shortcut, access, stop);
    };
    // The empty token makes the coroutine wait for the real result; the caller's cancellation
    // reaches the history only through the stop token.
    SnippetRecord record = co_await runBlocking(m_pools.waits, CancellationToken(), write);
    if (!self)
        throw OperationCancelled();
    // The cached details still carry the old name. If the rename also removed protection, this
    // reload finds the snippet no longer secure and drops its unlock.
    co_await m_unlockSession->reloadDetails(record.id(), ClipboardDataSource::snippets, token);
    co_return record;
}

} // namespace lumetra
