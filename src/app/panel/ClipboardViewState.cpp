#include "app/panel/ClipboardViewState.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"

namespace lumetra::panel {

namespace {

using Kind = ClipboardModel::StorageLifecycle::Kind;
using Recovery = ClipboardModel::Recovery;
using Phase = ClipboardStateCoordinator::Phase;

} // namespace

// ---- The model's panel operations
// INTERIM: the model's own mode, selection and secure-preview operations are being built on other
// branches; until they are merged these stand for them. Each becomes one call on the model.

bool isBlocked(const ClipboardModel &model)
{
    const auto &lifecycle = model.storageLifecycle();
    return model.coordinator()->isBusy() ||
           (lifecycle.kind == Kind::unavailable && lifecycle.recovery != Recovery::idle);
}

std::optional<QUuid> selectedItemID(const ClipboardModel &model)
{
    return model.search()->selectedItemID();
}

bool isLoadingSelection(const ClipboardModel &model)
{
    return model.search()->isLoadingSelection();
}

std::optional<ClipboardEntryDetails> unlockedPreviewDetails(const ClipboardModel &model)
{
    const std::optional<ClipboardEntryDetails> &selected = model.search()->selectedDetails();
    if (!model.arePreviewsActive() || !selected || !selected->record().isSecure)
        return std::nullopt;
    return model.itemActions()->unlockSession()->unlockedDetails(selected->id(), !selected->itemRecord.isHistory());
}

std::optional<QString> shortcutHint(const ClipboardModel &model, int index)
{
    if (!model.isCommandOnlyPressed() || isBlocked(model))
        return std::nullopt;
    std::optional<int> first;
    const ClipboardSearchModel *search = model.search();
    for (const QUuid &id : model.visibleItemIDs()) {
        const auto found = search->snapshot().itemIndices.find(id);
        if (found != search->snapshot().itemIndices.end() && (!first || *found < *first))
            first = int(*found);
    }
    if (!first || index < *first || index >= *first + 9)
        return std::nullopt;
    return QStringLiteral("Ctrl+%1").arg(index - *first + 1);
}

void setMode(ClipboardModel &model, ClipboardDataSource mode)
{
    Q_UNUSED(model);
    Q_UNUSED(mode);
}

void select(ClipboardModel &model, const ClipboardRecord &record)
{
    if (model.isRevealing())
        return;
    if (model.search()->selectedItemID() != std::optional<QUuid>(record.id))
        model.setInfoPresented(false);
    model.search()->select(record, false);
}

void retryLoadingItems(ClipboardModel &model)
{
    if (model.storageLifecycle().kind != Kind::ready)
        return;
    model.setInfoPresented(false);
    model.search()->reload(false);
}

void setPendingSnippetDeletion(ClipboardModel &model, const std::optional<SnippetRecord> &snippet)
{
    if (!snippet &&
        model.coordinator()->presentation().kind == ClipboardStateCoordinator::Presentation::Kind::deleteSnippet)
        model.coordinator()->setPresentation(ClipboardStateCoordinator::Presentation::none());
}

void finishReveal(ClipboardModel &model)
{
    if (!model.isRevealing())
        return;
    model.coordinator()->reset();
    model.coordinator()->setPresentation(ClipboardStateCoordinator::Presentation::none());
    if (model.onFinishReveal())
        model.onFinishReveal()(true);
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
    state.blocked = isBlocked(model);
    state.snippetsMode = model.search()->source() == ClipboardDataSource::snippets;
    state.searchFocused = model.search()->isFocused();
    state.lockedPreview = lifecycle.kind == Kind::ready && isShowingLockedPreview(model);
    state.composing = composing;
    state.boundShortcuts = bound;
    return state;
}

} // namespace lumetra::panel
