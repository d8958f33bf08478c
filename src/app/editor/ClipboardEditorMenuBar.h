#pragma once
// The editor window's menu bar (the only window of ours with one):
// - File: New Snippet (Ctrl+N) and Save (Ctrl+S), the application's commands; then Close (Ctrl+W).
// - Edit: Undo and Redo of the window's undo stack (Ctrl+Z, Ctrl+Shift+Z); then Cut, Copy, Paste,
//   Delete and Select All, which act on the widget of the window that has the keyboard focus (Delete
//   on the list is the list's own delete command). These five show their keys but leave the keys to
//   the focused widget itself; the menu entries act only when chosen.
// The shortcuts of File and of Undo and Redo are window shortcuts: with another window of ours
// active they leave the editor alone.
//
// New Snippet and Save are disabled while the editor is busy: a commit runs, content loads or an
// authentication runs, or the discard or delete confirmation is due; Save also while the draft
// cannot be saved. Their state follows the model, the draft, its texts and the unlock session.
// New Snippet asks the model for a new snippet (which asks first when the draft has unsaved
// changes); Save starts the model's save at once and does not wait for it.
//
// Threading: GUI thread only.
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QVector>

class QAction;
class QUndoStack;

namespace lumetra {

class ClipboardEditorModel;

class ClipboardEditorMenuBar : public QMenuBar {
    Q_OBJECT

public:
    // `model` must outlive the menu bar; `undoStack` is the window's (not owned).
    ClipboardEditorMenuBar(ClipboardEditorModel *model, QUndoStack *undoStack, QWidget *parent = nullptr);

    QMenu *fileMenu() const { return m_file; }
    QMenu *editMenu() const { return m_edit; }
    QAction *newSnippetAction() const { return m_newSnippet; }
    QAction *saveAction() const { return m_save; }
    QAction *closeAction() const { return m_close; }
    QAction *undoAction() const { return m_undo; }
    QAction *redoAction() const { return m_redo; }
    QAction *cutAction() const { return m_cut; }
    QAction *copyAction() const { return m_copy; }
    QAction *pasteAction() const { return m_paste; }
    QAction *deleteAction() const { return m_delete; }
    QAction *selectAllAction() const { return m_selectAll; }

    // The model's busy rule that both commands share.
    static bool commandsBusy(const ClipboardEditorModel &model);

private:
    void followDraft();
    void refresh();
    void save();
    // Runs `slot` of the focused widget of this window, if it has one.
    void editFocused(const char *slot);
    void deleteInFocused();

    QPointer<ClipboardEditorModel> m_model;
    QMenu *m_file = nullptr;
    QMenu *m_edit = nullptr;
    QAction *m_newSnippet = nullptr;
    QAction *m_save = nullptr;
    QAction *m_close = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    QAction *m_cut = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_paste = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_selectAll = nullptr;
    // The connections to the current draft and its texts.
    QVector<QMetaObject::Connection> m_draftConnections;
};

} // namespace lumetra
