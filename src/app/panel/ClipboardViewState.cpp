#include "app/panel/ClipboardViewState.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"

namespace lumetra::panel {

namespace {

using Kind = ClipboardModel::StorageLifecycle::Kind;
using Phase = ClipboardStateCoordinator::Phase;

} // namespace

// INTERIM: the model's own secure-preview reading is being built on another branch; until it is
// merged this stands for it (the unlock session's copy of the selected secure entry while previews
// are active).
std::optional<ClipboardEntryDetails> unlockedPreviewDetails(const ClipboardModel &model)
{
    const std::optional<ClipboardEntryDetails> &selected = model.search()->selectedDetails();
    if (!model.arePreviewsActive() || !selected || !selected->record().isSecure)
        return std::nullopt;
    return model.itemActions()->unlockSession()->unlockedDetails(selected->id(), !selected->itemRecord.isHistory());
}

// ---- Derived state

bool isShowingLockedPreview(const ClipboardModel &model)
{
    const std::optional<ClipboardEntryDetails> &selected = model.search()->selectedDetails();
    return model.arePreviewsActive() && selected && selected->record().isSecure && !unlockedPreviewDetails(model);
}

PanelKeyState panelKeyState(const ClipboardModel &model, bool composing, const QList<QKeyCombination> &bound)
{
    PanelKeyState state;
    const auto &lifecycle = model.storageLifecycle();
    state.storage = lifecycle.kind;
    state.recovery = lifecycle.recovery;
    state.revealBeingPrepared = model.coordinator()->phase() == Phase::performing(ClipboardItemAction::reveal);
    state.revealing = model.isRevealing();
    state.blocked = model.isBlocked();
    state.snippetsMode = model.search()->source() == ClipboardDataSource::snippets;
    state.searchFocused = model.search()->isFocused();
    state.lockedPreview = lifecycle.kind == Kind::ready && isShowingLockedPreview(model);
    state.composing = composing;
    state.boundShortcuts = bound;
    return state;
}

} // namespace lumetra::panel
