#pragma once
// The context menu of one row of the editor's list (a right click on a row outside a selection of
// several): "Save as Snippet" for a history item or "Duplicate" for a snippet, "Convert to Plain
// Text" and "Revert to Rich Text" where they apply, then a separator and "Delete…". The row of a
// new snippet that is not stored yet offers "Delete…" alone. Each entry hands one action to the
// model with the copy of the row the menu was built from; the menu decides nothing else.
//
// The whole menu is disabled while the model commits (a save, a protection change, a reorder or a
// deletion), and follows the model while it is shown; a content load or an authentication does not
// disable it. The entries' object names are "saveAsSnippet", "duplicate", "convertToPlainText",
// "revertToRichText" and "delete".
//
// Threading: GUI thread only.
#include "app/items/ClipboardEditorListItem.h"

#include <QMenu>
#include <QPointer>

namespace lumetra {

class ClipboardEditorModel;

class ClipboardEditorContextMenu : public QMenu {
    Q_OBJECT

public:
    // A menu whose model went does nothing when an entry is chosen.
    ClipboardEditorContextMenu(ClipboardEditorModel *model, ClipboardEditorListItem row, QWidget *parent = nullptr);

    const ClipboardEditorListItem &row() const { return m_row; }

private:
    void followCommitPhase();

    QPointer<ClipboardEditorModel> m_model;
    const ClipboardEditorListItem m_row;
};

} // namespace lumetra
