/*
 * Builds the menu for one list row and sends the chosen entry to the editor model. The constructor
 * picks the entries from its own copy of the row, so later list changes do not alter them. Each
 * entry carries a ready-made action, and one slot enables or disables the entries together as the
 * model's commit phase changes.
 */
#include "app/editor/ClipboardEditorContextMenu.h"

#include "app/clipboard/ClipboardActionListView.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/ui/InterfaceStrings.h"

#include <QAction>

namespace lumetra {

ClipboardEditorContextMenu::ClipboardEditorContextMenu(ClipboardEditorModel *model, ClipboardEditorListItem row,
                                                       QWidget *parent)
    : QMenu(parent), m_model(model), m_row(std::move(row))
{
    // The action is captured by value because the entry is triggered long after the constructor's
    // temporaries are gone.
    const auto add = [this](const QString &text, const char *name, const ClipboardEditorAction &action) {
        QAction *entry = addAction(text);
        entry->setObjectName(QString::fromLatin1(name));
        connect(entry, &QAction::triggered, this, [this, action] {
            if (m_model)
                m_model->perform(action);
        });
        return entry;
    };
    if (m_row.clipboardItem) {
        if (m_row.isHistoryItem())
            add(strings::interface("Save as Snippet"), "saveAsSnippet",
                ClipboardEditorAction::item(ClipboardItemAction::saveAsSnippet, m_row));
        else
            add(strings::interface("Duplicate"), "duplicate", ClipboardEditorAction::duplicateSnippet(m_row.id));
        if (m_row.canConvertToPlainText)
            add(strings::text("Convert to Plain Text"), "convertToPlainText",
                ClipboardEditorAction::item(ClipboardItemAction::convertToPlainText, m_row));
        if (m_row.canRevertToRichText)
            add(strings::text("Revert to Rich Text"), "revertToRichText",
                ClipboardEditorAction::item(ClipboardItemAction::revertToRichText, m_row));
        addSeparator();
    }
    QAction *remove =
        add(strings::interface("Delete") + QChar(0x2026), "delete", ClipboardEditorAction::remove({m_row.id}));
    markDestructive(remove, this);

    if (m_model)
        connect(m_model, &ClipboardEditorModel::commitPhaseChanged, this,
                &ClipboardEditorContextMenu::followCommitPhase);
    // Runs after the entries are added, since it walks the existing actions; a menu created during
    // a commit thus starts disabled.
    followCommitPhase();
}

void ClipboardEditorContextMenu::followCommitPhase()
{
    // Without a model this is false, so the entries stay enabled but do nothing.
    const bool committing = m_model && m_model->commitPhase() != ClipboardEditorModel::CommitPhase::idle;
    for (QAction *entry : actions())
        entry->setEnabled(!committing);
}

} // namespace lumetra
