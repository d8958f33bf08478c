/*
 * Static forwards to members of ClipboardEditorModel, with the model as the first argument and no
 * state kept here. The setters put one piece of state in place each, while beginCommit, navigate,
 * openDestination and the loading coroutines run the model's own steps and hand back their results
 * unchanged. A test can therefore set up a phase with the first group and then run a single step
 * with the second.
 */
#pragma once
// Sets the editor model's own state directly (phases, rows, draft, selection), so that a test
// can stand the model where its later work would put it.
#include "app/editor/ClipboardEditorModel.h"

namespace lumetra {

class ClipboardEditorModelProbe {
public:
    using Model = ClipboardEditorModel;

    static void setSelectionPhase(Model &model, Model::SelectionPhase phase) { model.setSelectionPhase(phase); }
    // Goes straight to the phase setter. beginCommit below is the way in when the model itself
    // should decide, by its bool, whether a commit may start.
    static void setCommitPhase(Model &model, Model::CommitPhase phase) { model.setCommitPhase(phase); }
    static void setHistoryItems(Model &model, const QList<ClipboardListItem> &items) { model.setHistoryItems(items); }
    static void setSource(Model &model, ClipboardDataSource source) { model.setSource(source); }
    static void setSelectedIDs(Model &model, const QSet<QUuid> &ids) { model.setSelectedIDs(ids); }
    // The model takes over the draft, so the caller's pointer is empty afterwards; a null pointer
    // is passed on like any other.
    static void setDraft(Model &model, std::unique_ptr<ClipboardEditorDraft> draft)
    {
        model.setDraft(std::move(draft));
    }
    static void setOperationError(Model &model, const std::optional<QString> &error) { model.setOperationError(error); }
    static void setLoading(Model &model, bool loading) { model.setLoading(loading); }
    static void setConfirmation(Model &model, Model::Confirmation confirmation)
    {
        model.setConfirmation(std::move(confirmation));
    }
    static void setHasExplicitSelection(Model &model, bool explicitSelection)
    {
        model.setHasExplicitSelection(explicitSelection);
    }

    // The model's own loader of the history rows (from the store).
    static Model::LoadHistoryItems loadHistoryItems(const Model &model) { return model.m_loadHistoryItems; }
    // Loads the history rows through `load` in place of the store.
    static void setLoadHistoryItems(Model &model, Model::LoadHistoryItems load)
    {
        // The function held before is dropped here. A test that still wants rows from the store
        // has to take loadHistoryItems first and keep the copy.
        model.m_loadHistoryItems = std::move(load);
    }
    static bool beginCommit(Model &model, Model::CommitPhase phase, const CancellationToken &token = {})
    {
        return model.beginCommit(phase, token);
    }
    static bool navigate(Model &model, const ClipboardEditorDestination &destination)
    {
        return model.navigate(destination);
    }
    static bool openDestination(Model &model, const ClipboardEditorDestination &destination)
    {
        return model.openDestination(destination);
    }

    // Opening, as the model's selection task runs it.
    static QCoro::Task<> openDraft(Model &model, ClipboardEditorDestination destination, CancellationToken token = {})
    {
        // A plain function, not a coroutine: it returns the model's task as it is and adds no
        // suspension of its own. The model is passed by reference and not kept alive by the task,
        // so it has to outlive it.
        return model.openDraft(std::move(destination), std::move(token));
    }
    static QCoro::Task<ClipboardEntryDetails> loadHistoryDetails(Model &model, QUuid id, CancellationToken token = {})
    {
        return model.loadHistoryDetails(id, std::move(token));
    }
    static QCoro::Task<ClipboardEntryDetails> loadDuplicateSource(Model &model, QUuid id, CancellationToken token = {})
    {
        return model.loadDuplicateSource(id, std::move(token));
    }
    static QCoro::Task<ClipboardEntryDetails> loadConversionDetails(Model &model, ClipboardEditorListItem row,
                                                                    bool asPlainText, CancellationToken token = {})
    {
        return model.loadConversionDetails(std::move(row), asPlainText, std::move(token));
    }
};

} // namespace lumetra
