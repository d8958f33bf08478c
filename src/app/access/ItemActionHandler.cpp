/*
 * Settles which content an item action may use, then carries out copying, text conversion,
 * protection changes and deletion. authorize() produces an AuthorizedItem, and copy() and
 * convertText() take both its details and its access from there. Blocking history calls run as
 * lambdas on a worker pool while the coroutine is suspended; they capture the shared history and
 * plain values, not the handler, which may be destroyed meanwhile. A QPointer is therefore tested
 * after a wait before members are used again. Changes are awaited with an empty CancellationToken,
 * while the caller's stop token goes into the lambda, so the coroutine learns how a started change
 * ended.
 */
#include "app/access/ItemActionHandler.h"

#include "app/access/ClipboardTextEditorModel.h"
#include "app/access/ErrorSentence.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

ItemActionHandler::ItemActionHandler(std::shared_ptr<ClipboardHistory> history, ItemUnlockSession &unlockSession,
                                     WorkerPools &pools, AppTelemetry &telemetry, QObject *parent)
    : QObject(parent), m_history(std::move(history)), m_unlockSession(&unlockSession), m_pools(pools),
      m_telemetry(telemetry)
{}

ItemActionHandler::AuthorizationClass ItemActionHandler::authorizationClass(ClipboardItemAction action)
{
    // There is no default case, so a compiler that warns about incomplete switches points out a
    // new action that nobody has sorted into a class.
    switch (action) {
    case ClipboardItemAction::lock:
    case ClipboardItemAction::newSnippet:
    case ClipboardItemAction::confirmDeleteSnippet:
    case ClipboardItemAction::editContent:
    case ClipboardItemAction::toggleProtection:
    case ClipboardItemAction::deleteSnippet:
    case ClipboardItemAction::delete_:
        return AuthorizationClass::unchanged;
    case ClipboardItemAction::info:
        return AuthorizationClass::recordOnly;
    case ClipboardItemAction::typeText:
    case ClipboardItemAction::copy:
    case ClipboardItemAction::unlock:
    case ClipboardItemAction::share:
    case ClipboardItemAction::duplicateSnippet:
    case ClipboardItemAction::convertToPlainText:
    case ClipboardItemAction::revertToRichText:
    case ClipboardItemAction::saveAsSnippet:
    case ClipboardItemAction::reveal:
    case ClipboardItemAction::copyPath:
    case ClipboardItemAction::openURL:
    case ClipboardItemAction::showInFinder:
    case ClipboardItemAction::saveToFile:
        break;
    }
    // A value matched by no case also ends here, in the class that reloads the entry and demands
    // an unlock when it is secure.
    return AuthorizationClass::currentContent;
}

QCoro::Task<ItemActionHandler::AuthorizedItem>
ItemActionHandler::authorize(ClipboardEntryDetails details, ClipboardItemAction action,
                             std::shared_ptr<ItemAuthenticationRequest> authentication, CancellationToken token,
                             ItemUnlockSession::BeforePrompt beforePrompt)
{
    // Becomes null when the handler is destroyed during one of the waits below; members may be
    // used after a wait only once this has been tested.
    const QPointer<ItemActionHandler> self(this);
    // The typed text lives in memory only: there is nothing to reload or unlock.
    if (details.id() == ClipboardRecord::typedTextID() || authorizationClass(action) == AuthorizationClass::unchanged) {
        AuthorizedItem given{std::move(details), std::nullopt};
        co_return given;
    }

    const QUuid id = details.id();
    // Identifier and source together name the entry. Both are copied out because the read runs on
    // another thread.
    const ClipboardDataSource source = details.itemRecord.source();
    // Never with protected content.
    const auto read = [history = m_history, id, source] { return history->details(id, source); };
    const std::optional<ClipboardEntryDetails> reloaded = co_await runBlocking(m_pools.data, token, read);
    if (!self)
        throw OperationCancelled();
    // The entry was deleted between being shown and being acted on.
    if (!reloaded)
        throw FileError(FileErrorCode::fileNoSuchFile);

    if (action == ClipboardItemAction::info) {
        // Built from the stored record and the caller's source application alone. This returns
        // before the secure check, so info on a protected entry never causes a prompt.
        AuthorizedItem record{ClipboardEntryDetails(reloaded->itemRecord, details.sourceApp), std::nullopt};
        co_return record;
    }

    // The stored flag decides, not the one the caller was shown.
    if (reloaded->itemRecord.isSecure()) {
        ItemUnlockSession *const session = m_unlockSession;
        // The session returns an existing unlock at once; otherwise it runs beforePrompt and asks.
        // An empty result means that the entry or its details could not be found, while a lock
        // during the prompt arrives as OperationCancelled.
        QCoro::Task<std::optional<ItemAccess>> unlocking =
            session->authenticate(id, source, std::move(authentication), token, std::move(beforePrompt));
        const std::optional<ItemAccess> access = co_await unlocking;
        if (!self)
            throw OperationCancelled();
        if (!access)
            throw FileError(FileErrorCode::fileNoSuchFile);
        // Read afresh on every authorization, also through a live unlock.
        QCoro::Task<std::optional<ClipboardEntryDetails>> refreshing = session->refreshDetails(id, source, token);
        std::optional<ClipboardEntryDetails> refreshed = co_await refreshing;
        if (!self)
            throw OperationCancelled();
        if (!refreshed)
            throw FileError(FileErrorCode::fileNoSuchFile);
        if (token.isCancelled())
            throw OperationCancelled();
        // The refresh found the entry no longer secure and dropped its unlock.
        if (!session->isUnlocked(id, source))
            throw OperationCancelled();
        // Pairs the details just read with the access from authenticate(); copy() and
        // convertText() need both for a secure entry.
        AuthorizedItem unlocked{std::move(*refreshed), access};
        co_return unlocked;
    }

    // Not secure in the store, so there is no access to hand over, even if the caller's details
    // still said it was protected.
    AuthorizedItem current{reloaded->replacing(reloaded->itemRecord, details.sourceApp), std::nullopt};
    co_return current;
}

QCoro::Task<ItemActionHandler::AuthorizedItem>
ItemActionHandler::authorizeShortcutSnippet(ClipboardEntryDetails details, CancellationToken token)
{
    // Checked on the given details before anything is read, so a wrong entry fails without a
    // prompt.
    if (!details.snippetRecord())
        throw FileError(FileErrorCode::validationMissingMandatoryProperty);
    // Treated as copy, which belongs to currentContent: the snippet is reloaded, and unlocked
    // first if it is secure.
    QCoro::Task<AuthorizedItem> authorizing = authorize(std::move(details), ClipboardItemAction::copy, {}, token);
    AuthorizedItem authorized = co_await authorizing;
    co_return authorized;
}

QCoro::Task<> ItemActionHandler::copy(AuthorizedItem authorized, std::optional<QList<ClipboardItem>> replacementItems,
                                      CancellationToken token)
{
    const QPointer<ItemActionHandler> self(this);
    // Entry, source and stop token are taken out here so that the lambda owns copies of what it
    // needs on the worker thread.
    const ClipboardEntry entry = authorized.detail.entry();
    const ClipboardDataSource source = authorized.detail.itemRecord.source();
    const std::stop_token stop = token.stopToken();
    // Awaited to its end whatever the token does: a copy that reached the clipboard counts as one.
    // The history checks the token itself up to the clipboard write.
    const auto write = [history = m_history, entry, replacementItems, access = authorized.access, source, stop] {
        history->prepareOutput(entry, replacementItems, access, source, stop);
    };
    // Held instead of thrown on at once, so that the outcome is recorded in one place before the
    // caller sees the failure.
    std::exception_ptr failure;
    try {
        co_await runBlocking(m_pools.waits, CancellationToken(), write);
    } catch (...) {
        failure = std::current_exception();
    }
    // The telemetry is reached through the handler, so without a handler the copy goes uncounted;
    // the failure is still passed on below.
    if (self) {
        // A copy that succeeded counts as such even if the token was cancelled meanwhile. A
        // failure after a cancellation is not counted, whatever its type: a file error with a
        // cancelled token is rethrown but not recorded as failed.
        if (!failure)
            m_telemetry.record(
                TelemetryEvent::operation(TelemetryEvent::Operation::copy, TelemetryEvent::Outcome::succeeded));
        else if (!isCancellation(failure) && !token.isCancelled())
            m_telemetry.record(
                TelemetryEvent::operation(TelemetryEvent::Operation::copy, TelemetryEvent::Outcome::failed));
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ItemActionHandler::convertText(AuthorizedItem authorized, bool toPlainText, CancellationToken token)
{
    const QPointer<ItemActionHandler> self(this);
    // Loading and making the items use the caller's token, so a cancellation can still end the
    // conversion here, before anything is written.
    QCoro::Task<std::unique_ptr<ClipboardTextEditorModel>> loading =
        ClipboardTextEditorModel::load(authorized.detail, m_history, m_pools.data, token);
    const std::unique_ptr<ClipboardTextEditorModel> model = co_await loading;
    if (!self)
        throw OperationCancelled();
    // Not undoable here: no stack.
    model->convertText(toPlainText, nullptr);
    // Everything was in the asked form already.
    if (!model->hasChanges())
        co_return;
    QCoro::Task<QList<ClipboardItem>> making = model->makeItems(m_pools.data, token);
    const QList<ClipboardItem> items = co_await making;
    if (!self)
        throw OperationCancelled();

    const ClipboardRecord record = authorized.detail.record();
    const std::stop_token stop = token.stopToken();
    // History entries and snippets are saved by different calls, and each reload must name the
    // matching source, because the session keys its entries by identifier and source.
    if (!authorized.detail.snippetRecord()) {
        // The entry stays as protected as it was.
        const auto save = [history = m_history, record, items, access = authorized.access, stop] {
            history->updateHistoryEntry(record, items, record.isSecure, access, stop);
        };
        // A queued change happens: the reload must follow it whatever the token does.
        co_await runBlocking(m_pools.waits, CancellationToken(), save);
        // Returns instead of throwing: the change is already stored, and only the refresh of the
        // unlocked details is lost.
        if (!self)
            co_return;
        QCoro::Task<> reloading = m_unlockSession->reloadDetails(record.id, ClipboardDataSource::history, token);
        co_await reloading;
        co_return;
    }
    // Asked from the session now, not taken from the authorization as for a history entry. If the
    // snippet was locked during the conversion, this is empty and the history is called without an
    // access.
    const std::optional<ItemAccess> access = m_unlockSession->unlockedAccess(record.id, ClipboardDataSource::snippets);
    const auto save = [history = m_history, record, items, access, stop] {
        // Title, source application and protection are passed back as they were and the shortcut
        // is left unchanged, so only the content differs.
        return history->saveSnippet(record.id, record.title, items, record.context.sourceAppBundleID, record.isSecure,
                                    SnippetShortcutUpdate::unchanged(), access, stop);
    };
    const SnippetRecord saved = co_await runBlocking(m_pools.waits, CancellationToken(), save);
    if (!self)
        co_return;
    // reloadDetails() swallows its own failures, so a stored conversion is not reported as failed
    // because the reload did not work.
    QCoro::Task<> reloading = m_unlockSession->reloadDetails(saved.id(), ClipboardDataSource::snippets, token);
    co_await reloading;
}

QCoro::Task<ClipboardItemRecord> ItemActionHandler::setProtection(bool requiresAuthentication, QUuid id,
                                                                  ClipboardDataSource source, CancellationToken token)
{
    const QPointer<ItemActionHandler> self(this);
    const auto read = [history = m_history, id, source] { return history->details(id, source); };
    // Read from the store, so the comparison below does not depend on what the caller shows.
    const std::optional<ClipboardEntryDetails> current = co_await runBlocking(m_pools.data, token, read);
    if (!self)
        throw OperationCancelled();
    if (!current)
        throw FileError(FileErrorCode::fileNoSuchFile);
    if (current->isSecure() == requiresAuthentication) {
        ClipboardItemRecord unchanged = current->itemRecord;
        co_return unchanged;
    }

    // Without a live unlock the history asks the user itself when the change needs it.
    const std::optional<ItemAccess> access = m_unlockSession->unlockedAccess(id, source);
    const std::optional<SnippetRecord> snippet = current->snippetRecord();
    // Protection of a snippet is changed through renameSnippet(), which also wants a name; passing
    // the present title keeps it.
    const QString name = current->title();
    const std::stop_token stop = token.stopToken();
    const auto change = [history = m_history, id, snippet = snippet.has_value(), name, requiresAuthentication, access,
                         stop] {
        if (snippet)
            return ClipboardItemRecord::snippet(history->renameSnippet(
                id, name, requiresAuthentication, SnippetShortcutUpdate::unchanged(), access, stop));
        return ClipboardItemRecord::history(history->setProtection(id, requiresAuthentication, access, stop));
    };
    // A change that was queued happens: the lock must follow it whatever the token does.
    ClipboardItemRecord changed = co_await runBlocking(m_pools.waits, CancellationToken(), change);
    // The change is already stored at this point, so OperationCancelled from here does not mean
    // that nothing was written.
    if (!self)
        throw OperationCancelled();
    // Either way a fresh unlock is needed: a secure entry must be unlocked anew, an unprotected one
    // needs no unlock at all.
    m_unlockSession->lock(id, source);
    co_return changed;
}

QCoro::Task<> ItemActionHandler::deleteItems(QSet<QUuid> historyIdentifiers, QSet<QUuid> snippetIdentifiers,
                                             CancellationToken token)
{
    const QPointer<ItemActionHandler> self(this);
    const std::stop_token stop = token.stopToken();
    // Both calls are made, even for an empty set; the snippets only once the entries are gone.
    const auto remove = [history = m_history, historyIdentifiers, snippetIdentifiers, stop] {
        // The only point at which a cancellation stops the deletion. A stop requested after this
        // test no longer prevents either call.
        if (stop.stop_requested())
            throw OperationCancelled();
        history->deleteHistoryEntries(historyIdentifiers);
        history->deleteSnippets(snippetIdentifiers);
    };
    // The empty token keeps the coroutine waiting until the deletion has finished, so the locks
    // below follow it even when the caller has cancelled.
    co_await runBlocking(m_pools.data, CancellationToken(), remove);
    if (!self)
        co_return;
    // Locking also matters for items that are not unlocked: each call raises the session's lock
    // generation, so an unlock still in progress is discarded. Deleting two entries and one
    // snippet raises it by three.
    for (const QUuid &id : std::as_const(historyIdentifiers))
        m_unlockSession->lock(id, ClipboardDataSource::history);
    for (const QUuid &id : std::as_const(snippetIdentifiers))
        m_unlockSession->lock(id, ClipboardDataSource::snippets);
}

} // namespace lumetra
