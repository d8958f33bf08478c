#pragma once
// Sets the editor model's own state directly (phases, rows, draft, selection), so that a test
// can stand the model where its later work would put it.
#include "app/editor/ClipboardEditorModel.h"

namespace lumetra {

class ClipboardEditorModelProbe {
public:
    using Model = ClipboardEditorModel;

    static void setSelectionPhase(Model &model, Model::SelectionPhase phase) { model.setSelectionPhase(phase); }
    static void setCommitPhase(Model &model, Model::CommitPhase phase) { model.setCommitPhase(phase); }
    static void setHistoryItems(Model &model, const QList<ClipboardListItem> &items) { model.setHistoryItems(items); }
    static void setSource(Model &model, ClipboardDataSource source) { model.setSource(source); }
    static void setSelectedIDs(Model &model, const QSet<QUuid> &ids) { model.setSelectedIDs(ids); }
    static void setDraft(Model &model, std::unique_ptr<ClipboardEditorDraft> draft)
    {
        model.setDraft(std::move(draft));
    }
    static void setOperationError(Model &model, const std::optional<QString> &error)
    {
        model.setOperationError(error);
    }
    static void setLoading(Model &model, bool loading) { model.setLoading(loading); }
    static void setConfirmation(Model &model, Model::Confirmation confirmation)
    {
        model.setConfirmation(std::move(confirmation));
    }
    static void setHasExplicitSelection(Model &model, bool explicitSelection)
    {
        model.setHasExplicitSelection(explicitSelection);
    }
};

} // namespace lumetra
