#include "app/panel/ClipboardViewState.h"

#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"

namespace lumetra::panel {

namespace {

using Kind = ClipboardModel::StorageLifecycle::Kind;
using Phase = ClipboardStateCoordinator::Phase;

} // namespace

// ---- Derived state

bool isShowingLockedPreview(const ClipboardModel &model)
{
    // While a query's rows or a chosen row's details are on their way, the details on display are
    // those of the selection before: Return then acts on what the search selects once they arrive.
    if (!model.arePreviewsActive() || !model.hasReadySelection())
        return false;
    const std::optional<ClipboardEntryDetails> &selected = model.search()->selectedDetails();
    return selected && selected->record().isSecure && !model.unlockedPreviewDetails();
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
    const Phase phase = model.coordinator()->phase();
    state.unlockFinishing = lifecycle.kind == Kind::ready && (phase.kind == Phase::Kind::authenticating ||
                                                              phase == Phase::performing(ClipboardItemAction::unlock));
    state.composing = composing;
    state.boundShortcuts = bound;
    return state;
}

} // namespace lumetra::panel
