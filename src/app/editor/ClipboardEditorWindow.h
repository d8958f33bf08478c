#pragma once
// The "Clipboard Editor" window: the list column beside the detail column in a split view, over
// the application's one editor model. It keeps no editor state of its own beyond focus: it reads
// everything from the model and sends every intent to it.
//
// While it is open (shown, until it closes; minimising does not count) it runs three tasks: the
// observation of the history's changes, the reopening of a locked draft whose entry was unlocked
// elsewhere (restarted whenever the unlock session's revision moves), and the reload of the rows
// for the search text (restarted whenever the text changes, so only the newest one completes).
//
// Focus: a selection the person makes focuses the list at once; when the selection changed, the
// list takes the focus back once the model has settled (the draft loaded, no discard confirmation
// waiting), unless the new draft asked for a field of the form.
//
// It owns the undo stack the editor's text edits and conversions share.
//
// Threading: GUI thread only.
#include "app/items/ClipboardEditorDestination.h"
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <QPointer>
#include <QUuid>
#include <memory>
#include <optional>

class QSplitter;
class QUndoStack;

namespace lumetra {

class ClipboardEditorListColumn;
class ClipboardEditorModel;
class WorkspaceEvents;
class SourceAppIcons;

// What the window is built with; everything must outlive it.
struct ClipboardEditorWindowServices {
    // The icons of source applications; none: the generic symbol.
    SourceAppIcons *icons = nullptr;
    // The window's work is cancelled with it.
    CancellationToken lifetime;
    // The desktop's session announcements (locked, switched away, asleep); none: not followed.
    WorkspaceEvents *workspaceEvents = nullptr;
};

class ClipboardEditorWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window's identifier (its object name and X11 role).
    static constexpr const char *identifier = "clipboard-editor";
    static constexpr QSize kDefaultSize{960, 700};
    static constexpr QSize kMinimumSize{820, 600};

    ClipboardEditorWindow(ClipboardEditorModel &model, ClipboardEditorWindowServices services,
                          QWidget *parent = nullptr);
    ~ClipboardEditorWindow() override;

    ClipboardEditorModel &model() const { return m_model; }
    QUndoStack *undoStack() const { return m_undoStack; }
    QSplitter *splitter() const { return m_splitter; }
    ClipboardEditorListColumn *listColumn() const { return m_listColumn; }
    QWidget *detailColumn() const { return m_detailColumn; }

    // Asks the model to delete the selected rows; it asks the person to confirm first.
    void deleteSelection();
    // Hands the keyboard focus back to the list when a selection change asked for it and the model
    // has settled.
    void restoreListFocusIfNeeded();
    bool shouldRestoreListFocus() const { return m_shouldRestoreListFocus; }
    bool isListFocused() const;
    // Whether the window's tasks run (between its opening and its closing).
    bool isRunningTasks() const { return m_tasks != nullptr; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Tasks;
    void startTasks();
    void stopTasks();
    void selectByUser(const QSet<QUuid> &ids);
    void followModelForFocus();
    static QCoro::Task<> observeChanges(QPointer<ClipboardEditorModel> model, CancellationToken token);
    static QCoro::Task<> refreshUnlockedDraft(QPointer<ClipboardEditorModel> model, CancellationToken token);
    static QCoro::Task<> reloadItems(QPointer<ClipboardEditorModel> model, CancellationToken token);

    ClipboardEditorModel &m_model;
    ClipboardEditorWindowServices m_services;
    QUndoStack *m_undoStack;
    QSplitter *m_splitter;
    ClipboardEditorListColumn *m_listColumn;
    QWidget *m_detailColumn;
    std::unique_ptr<Tasks> m_tasks;

    bool m_shouldRestoreListFocus = false;
    // What the focus observers compare against: the draft's identity, whether the selection task
    // loads, the destination waiting for the discard confirmation.
    std::optional<QUuid> m_observedDraftID;
    bool m_observedLoading = false;
    std::optional<ClipboardEditorDestination> m_observedDiscard;
};

} // namespace lumetra
