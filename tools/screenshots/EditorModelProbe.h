#pragma once
// Puts the editor model in the states its own tasks would reach, for pictures that need them at once.
#include "app/editor/ClipboardEditorModel.h"

namespace lumetra {

class ClipboardEditorModelProbe {
public:
    static void reset(ClipboardEditorModel &model)
    {
        model.setDraft(nullptr);
        model.setSelectedIDs({});
        model.setLoading(false);
        model.setOperationError(std::nullopt);
        model.setSelectionPhase(ClipboardEditorModel::SelectionPhase::idle);
    }
    static void setSelectedIDs(ClipboardEditorModel &model, const QSet<QUuid> &ids) { model.setSelectedIDs(ids); }
    static void setLoading(ClipboardEditorModel &model, bool loading) { model.setLoading(loading); }
    static void setOperationError(ClipboardEditorModel &model, const QString &error) { model.setOperationError(error); }
};

} // namespace lumetra
