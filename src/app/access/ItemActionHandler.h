#pragma once
// The one gate between the interface and the stored items. Every item action (from the panel, the
// editor or a snippet's global shortcut) is first authorized here: depending on the action it runs
// on what the caller holds, on the reloaded record, or on the entry's current content, for which a
// secure entry is unlocked through the unlock session. The operations that change something (copy
// back, text conversion, protection, deletion) take what authorization gave and keep the unlock
// session consistent with what they changed.
//
// It works over the history and the unlock session the application model made; the models that
// need them too take them by their own constructors.
//
// Failures: a vanished entry is FileError(fileNoSuchFile); a snippet shortcut for an entry that is
// not a snippet is FileError(validationMissingMandatoryProperty); an unlock that ended or a task
// that was cancelled is OperationCancelled, which callers never show; everything else is passed on.
//
// Threading: GUI thread only. Reads run on the data pool; writes and copies, which may wait for the
// user to authenticate, on the waits pool.
#include "app/access/ItemUnlockSession.h"
#include "app/items/ClipboardItemAction.h"
#include "app/tasks/Cancellation.h"
#include "core/history/ItemAccess.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>

namespace lumetra {

class AppTelemetry;
class ClipboardHistory;
class ItemAuthenticationRequest;
struct WorkerPools;

class ItemActionHandler final : public QObject {
    Q_OBJECT

public:
    // What an action may work on: the entry as the action must use it and, only for a stored
    // secure entry that is unlocked, the access to its protected content.
    struct AuthorizedItem {
        ClipboardEntryDetails detail;
        std::optional<ItemAccess> access;
    };

    // How authorization treats an action.
    enum class AuthorizationClass {
        unchanged,      // the given details, nothing read
        recordOnly,     // the reloaded record without content
        currentContent, // the reloaded entry; a secure one unlocked first
    };
    static AuthorizationClass authorizationClass(ClipboardItemAction action);

    // Over `history` and `unlockSession`, which must outlive the handler; reads and writes run on
    // `pools`, copies are counted in `telemetry`.
    ItemActionHandler(std::shared_ptr<ClipboardHistory> history, ItemUnlockSession &unlockSession, WorkerPools &pools,
                      AppTelemetry &telemetry, QObject *parent = nullptr);

    // Authorizes `action` on the entry the caller shows. The typed text and the actions that need
    // nothing stored get the given details back; "info" gets the reloaded record without content;
    // the others get the reloaded entry with the caller's source application, and a secure one is
    // unlocked (through `authentication` when the user started it, else through the history's own
    // prompt) and comes with its protected content read afresh and its access. `beforePrompt` runs
    // on the GUI thread right before the user is asked; never for a live unlock, never for an entry
    // that is not secure in the store.
    QCoro::Task<AuthorizedItem> authorize(ClipboardEntryDetails details, ClipboardItemAction action,
                                          std::shared_ptr<ItemAuthenticationRequest> authentication,
                                          CancellationToken token, ItemUnlockSession::BeforePrompt beforePrompt = {});
    // Authorization of a snippet whose global shortcut fired: as "copy", without a request.
    QCoro::Task<AuthorizedItem> authorizeShortcutSnippet(ClipboardEntryDetails details, CancellationToken token);

    // Puts the authorized entry on the clipboard (`replacementItems` in place of its items when
    // given) and counts its use; the typed text becomes a new history entry. Records the telemetry
    // of the copy: succeeded, or failed unless it was cancelled.
    QCoro::Task<> copy(AuthorizedItem authorized, std::optional<QList<ClipboardItem>> replacementItems,
                       CancellationToken token);
    // Converts every text of the authorized entry to plain text, or back to its retained rich
    // text, and saves it when something changed; the entry stays as protected as it was, and an
    // unlocked entry shows the converted content.
    QCoro::Task<> convertText(AuthorizedItem authorized, bool toPlainText, CancellationToken token);
    // Turns protection on or off and answers the record after the change; the item is locked
    // whichever way it changed. Nothing is written or locked when it already is as asked.
    QCoro::Task<ClipboardItemRecord> setProtection(bool requiresAuthentication, QUuid id, ClipboardDataSource source,
                                                   CancellationToken token);
    // Stores a snippet (new without `id`) with the item's live unlock, so that the history asks the
    // user only when the change needs it, and reloads its unlocked details. A new snippet from a
    // secure `source` is written through the source's unlock and stays unlocked unless something
    // was locked meanwhile; when the source is no longer unlocked, OperationCancelled and nothing
    // is written.
    QCoro::Task<SnippetRecord> saveSnippet(std::optional<QUuid> id, QString name, QList<ClipboardItem> items,
                                           ClipboardContext context, bool requiresAuthentication,
                                           SnippetShortcutUpdate shortcut, std::optional<ClipboardEntryDetails> source,
                                           CancellationToken token);
    // Writes a snippet's name, protection and shortcut change with its live unlock; the content
    // stays.
    QCoro::Task<SnippetRecord> renameSnippet(QUuid id, QString name, bool requiresAuthentication,
                                             SnippetShortcutUpdate shortcut, CancellationToken token);
    // Deletes the history entries, then the snippets, then locks every one of them. A failure
    // locks nothing.
    QCoro::Task<> deleteItems(QSet<QUuid> historyIdentifiers, QSet<QUuid> snippetIdentifiers, CancellationToken token);

private:
    const std::shared_ptr<ClipboardHistory> m_history;
    ItemUnlockSession *const m_unlockSession;
    WorkerPools &m_pools;
    AppTelemetry &m_telemetry;
};

} // namespace lumetra
