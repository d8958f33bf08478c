/*
 * Loads a snippet's details and returns them as authorized for duplication, switching the
 * selection phase to authenticating beforehand when a prompt is expected.
 */
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"

#include <QPointer>

namespace lumetra {

QCoro::Task<ClipboardEntryDetails> ClipboardEditorModel::loadDuplicateSource(QUuid id, CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    ClipboardEntryDetails details = co_await loadSnippetDetails(id, token);
    // Comes before any member is touched again, since the model can be destroyed while the
    // coroutine is suspended.
    ensureAlive(self);
    // A secure snippet that is not unlocked is about to prompt.
    if (details.isSecure() && !m_unlockSession->isUnlocked(details.id(), ClipboardDataSource::snippets) &&
        !token.isCancelled() && m_selectionPhase != SelectionPhase::authenticating)
        setSelectionPhase(SelectionPhase::authenticating);
    ItemActionHandler::AuthorizedItem authorized =
        co_await m_itemActions->authorize(details, ClipboardItemAction::duplicateSnippet, nullptr, token);
    co_return std::move(authorized.detail);
}

} // namespace lumetra
