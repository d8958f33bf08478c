#pragma once
// Guards the closing of the editor window (the close button, Alt+F4, Ctrl+W, File > Close):
// - while the model commits (a save, a protection change, a reorder, a deletion) a close is refused;
// - with unsaved changes a close asks first, in one window-modal dialog titled "Unsaved Changes":
//   "Save changes to “name”?" (the draft's name trimmed and isolated, "Untitled" when blank), "Your
//   changes will be lost if you don’t save them.", with Save (Return, Alt+S; disabled while the
//   draft cannot be saved, a commit runs or an authentication runs), Cancel (Escape) and Discard
//   (Ctrl+D, Alt+D). Save keeps the window, saves
//   through the model and closes it once the save succeeded, without asking again; a failed save
//   keeps the window and the draft. Discard drops the changes and closes. Cancel keeps everything.
// - every close that goes through runs the will-close steps once: the unlock session's `editor` and
//   `openingEditor` presentations end (items stay unlocked only when the panel still presents),
//   the model's windowWillClose, the window's undo stack emptied.
// A quit of the application asks the same question through confirmQuit: while a dialog is open, or
// its save runs, the quit waits for that answer; a second dialog never opens. Once the application
// ends (closeForQuit: a quit that was answered, SIGTERM, the end of the session) nothing asks any
// more: an open dialog goes unanswered and the window closes with its unsaved draft discarded.
//
// It watches the window's close events itself (an event filter, so it sees each close before the
// window's own closeEvent, which runs only for a close that goes through).
//
// Threading: GUI thread only.
#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
class QCloseEvent;
class QPushButton;
class QUndoStack;
class QWidget;

namespace lumetra {

class ClipboardEditorDraft;
class ClipboardEditorModel;

class ClipboardEditorCloseConfirmation : public QObject {
    Q_OBJECT

public:
    // `window` is the editor window (also the parent), whose closes it watches from now on; `model`
    // its model, which must outlive it; `undoStack` the window's (not owned), emptied on close.
    ClipboardEditorCloseConfirmation(QWidget *window, ClipboardEditorModel *model, QUndoStack *undoStack);
    ~ClipboardEditorCloseConfirmation() override;

    // Whether the application may quit as far as the editor is concerned: true at once unless the
    // window is shown with unsaved changes. A running commit is awaited first. Otherwise, when
    // `mayAsk` allows it (none allows), the window is brought forward and the dialog asks (or the
    // open one is awaited): true after Discard or a successful save, false after Cancel or a failed
    // save. When `mayAsk` refuses, true without asking.
    QCoro::Task<bool> confirmQuit(std::function<bool()> mayAsk = {});

    // The application ends: an open dialog closes unanswered (a quit waiting for it goes on), the
    // window closes without asking and every later close goes through. An unsaved draft is
    // discarded with the process; nothing of it is written.
    void closeForQuit();

    // How the window is brought forward before a quit asks; raised and activated when not set.
    void setPresentWindow(std::function<void()> present) { m_present = std::move(present); }

    // The dialog while it is shown.
    QMessageBox *dialog() const { return m_dialog; }
    // A dialog is shown, or its save runs.
    bool isAsking() const { return m_asking; }
    // The dialog's title for `draft`.
    static QString dialogTitle(const ClipboardEditorDraft *draft);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // The question was answered: true when the window closes (Discard, a successful save).
    void answered(bool closes);
    // The will-close steps ran.
    void windowClosed();

private:
    // Accepts or ignores the window's close event, and runs the will-close steps for an accepted
    // close of the visible window.
    void handleCloseEvent(QCloseEvent *event);
    bool hasUnsavedChanges() const;
    void showDialog();
    void dialogFinished(QAbstractButton *clicked);
    static QCoro::Task<> saveAndClose(QPointer<ClipboardEditorCloseConfirmation> self,
                                      QPointer<ClipboardEditorModel> model);
    void closeWithoutAsking();
    void finishAsking(bool closes);
    void runWillCloseSteps();

    QWidget *const m_window;
    QPointer<ClipboardEditorModel> m_model;
    QPointer<QUndoStack> m_undoStack;
    QPointer<QMessageBox> m_dialog;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_discardButton = nullptr;
    std::function<void()> m_present;
    bool m_asking = false;
    // The next close goes through without the dialog (after Discard or a successful save).
    bool m_closeWithoutAsking = false;
    // The application ends: no close asks.
    bool m_quitting = false;
};

} // namespace lumetra
