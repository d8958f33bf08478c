/*
 * Builds the File and Edit menus and connects their entries to the editor model, the undo stack
 * and the focused widget. Signals from the model, the unlock session and the current draft lead to
 * refresh(), which works out the enabled state of New Snippet and Save from scratch. A change of
 * draft goes through followDraft() first, which swaps the per-draft connections. Both commands
 * check the busy rule again when triggered, so they don't rely on the enabled state alone.
 */
#include "app/editor/ClipboardEditorMenuBar.h"

#include "app/access/ClipboardTextEditorModel.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/ui/AppCommand.h"
#include "app/ui/InterfaceStrings.h"
#include "platform/support/LogCategories.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QUndoStack>

namespace lumetra {

namespace {

// The save the menu starts: it runs to its end whether or not anybody waits, and holds the model
// only weakly (the application keeps it for the whole process).
QCoro::Task<> runMenuSave(QPointer<ClipboardEditorModel> model)
{
    if (!model)
        co_return;
    try {
        // The model is used only before the first suspension, so the pointer needs no second check
        // after the wait.
        QCoro::Task<bool> saving = model->commit(ClipboardEditorCommitAction::save());
        co_await saving;
    } catch (const std::exception &error) {
        // The caller discards the task, so an exception that left this coroutine would reach
        // nobody; it is logged instead.
        qCWarning(appLog()) << "The editor's save ended with an error:" << error.what();
    }
}

} // namespace

ClipboardEditorMenuBar::ClipboardEditorMenuBar(ClipboardEditorModel *model, QUndoStack *undoStack, QWidget *parent)
    : QMenuBar(parent), m_model(model)
{
    m_file = addMenu(strings::text("File"));
    m_file->setObjectName(QStringLiteral("file"));
    m_newSnippet = makeAppCommandAction(
        AppCommand::newSnippet,
        [this] {
            if (m_model && !commandsBusy(*m_model))
                m_model->perform(ClipboardEditorAction::newSnippet());
        },
        m_file);
    m_save = makeAppCommandAction(
        AppCommand::save, [this] { save(); }, m_file);
    m_close = new QAction(strings::text("Close"), m_file);
    m_close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(m_close, &QAction::triggered, this, [this] {
        if (QWidget *window = this->window())
            window->close();
    });
    m_file->addActions({m_newSnippet, m_save});
    m_file->addSeparator();
    m_file->addAction(m_close);
    for (QAction *action : {m_newSnippet, m_save, m_close})
        action->setShortcutContext(Qt::WindowShortcut);
    // Opening the menu reads the state afresh.
    connect(m_file, &QMenu::aboutToShow, this, &ClipboardEditorMenuBar::refresh);

    m_edit = addMenu(strings::text("Edit"));
    m_edit->setObjectName(QStringLiteral("edit"));
    // Actions made by the stack follow its canUndo and canRedo state by themselves, which is why
    // refresh() doesn't touch them.
    m_undo = undoStack->createUndoAction(m_edit, strings::text("Undo"));
    m_undo->setShortcuts(QKeySequence::Undo);
    m_redo = undoStack->createRedoAction(m_edit, strings::text("Redo"));
    m_redo->setShortcuts(QKeySequence::Redo);
    for (QAction *action : {m_undo, m_redo})
        action->setShortcutContext(Qt::WindowShortcut);
    m_edit->addActions({m_undo, m_redo});
    m_edit->addSeparator();
    const auto editAction = [this](const char *title, QKeySequence::StandardKey key, std::function<void()> run) {
        auto *action = new QAction(strings::text(title), m_edit);
        // Shown beside the entry; the key itself stays with the focused widget.
        action->setShortcut(key);
        // With a window shortcut the action would take the key press before the focused text or
        // list saw it.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        m_edit->addAction(action);
        return action;
    };
    m_cut = editAction("Cut", QKeySequence::Cut, [this] { editFocused("cut"); });
    m_copy = editAction("Copy", QKeySequence::Copy, [this] { editFocused("copy"); });
    m_paste = editAction("Paste", QKeySequence::Paste, [this] { editFocused("paste"); });
    m_delete = editAction("Delete", QKeySequence::Delete, [this] { deleteInFocused(); });
    m_selectAll = editAction("Select All", QKeySequence::SelectAll, [this] { editFocused("selectAll"); });
    m_cut->setObjectName(QStringLiteral("cut"));
    m_copy->setObjectName(QStringLiteral("copy"));
    m_paste->setObjectName(QStringLiteral("paste"));
    m_delete->setObjectName(QStringLiteral("delete"));
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_newSnippet->setObjectName(QStringLiteral("newSnippet"));
    m_save->setObjectName(QStringLiteral("save"));
    m_close->setObjectName(QStringLiteral("close"));
    m_undo->setObjectName(QStringLiteral("undo"));
    m_redo->setObjectName(QStringLiteral("redo"));

    // The loop works because the three signals share one member pointer type; a signal with other
    // parameters needs its own connect().
    for (const auto signal : {&ClipboardEditorModel::commitPhaseChanged, &ClipboardEditorModel::selectionPhaseChanged,
                              &ClipboardEditorModel::confirmationChanged})
        connect(model, signal, this, &ClipboardEditorMenuBar::refresh);
    connect(model, &ClipboardEditorModel::draftChanged, this, &ClipboardEditorMenuBar::followDraft);
    // A secure draft's lock decides whether its edited text can be saved.
    ItemUnlockSession *session = &model->unlockSession();
    connect(session, &ItemUnlockSession::entriesChanged, this, &ClipboardEditorMenuBar::refresh);
    connect(session, &ItemUnlockSession::lockGenerationChanged, this, &ClipboardEditorMenuBar::refresh);
    // Picks up a draft that is already open and sets the first enabled states. It comes last
    // because refresh() dereferences the actions created above.
    followDraft();
}

bool ClipboardEditorMenuBar::commandsBusy(const ClipboardEditorModel &model)
{
    return model.commitPhase() != ClipboardEditorModel::CommitPhase::idle ||
           model.selectionPhase() != ClipboardEditorModel::SelectionPhase::idle || model.isConfirmingDiscard() ||
           model.isConfirmingDelete();
}

void ClipboardEditorMenuBar::followDraft()
{
    // Without this, each change of draft would add another set of connections, and a previous
    // draft that is still alive would keep triggering refreshes.
    for (const QMetaObject::Connection &connection : std::as_const(m_draftConnections))
        disconnect(connection);
    m_draftConnections.clear();
    // With no model or no draft nothing is connected, but the refresh at the end still runs.
    if (ClipboardEditorDraft *draft = m_model ? m_model->draft() : nullptr) {
        for (const auto signal :
             {&ClipboardEditorDraft::nameChanged, &ClipboardEditorDraft::requiresAuthenticationChanged,
              &ClipboardEditorDraft::shortcutChanged, &ClipboardEditorDraft::shortcutActionChanged,
              &ClipboardEditorDraft::originalShortcutChanged})
            m_draftConnections.append(connect(draft, signal, this, &ClipboardEditorMenuBar::refresh));
        if (ClipboardTextEditorModel *text = draft->textModel()) {
            // The buffers are walked once per call, so the connections cover those the text model
            // holds at this moment.
            for (const std::unique_ptr<ClipboardTextBuffer> &buffer : text->buffers()) {
                ClipboardTextBuffer *edited = buffer.get();
                m_draftConnections.append(
                    connect(edited, &ClipboardTextBuffer::textChanged, this, &ClipboardEditorMenuBar::refresh));
                m_draftConnections.append(connect(edited, &ClipboardTextBuffer::retainedRichTextChanged, this,
                                                  &ClipboardEditorMenuBar::refresh));
                m_draftConnections.append(
                    connect(edited, &ClipboardTextEditingBuffer::isRichTextChanged, this, [this] { refresh(); }));
            }
        }
    }
    refresh();
}

void ClipboardEditorMenuBar::refresh()
{
    // A destroyed model counts as busy, which also short-circuits the canSave() call below before
    // it could use a null pointer.
    const bool busy = !m_model || commandsBusy(*m_model);
    m_newSnippet->setEnabled(!busy);
    m_save->setEnabled(!busy && m_model->canSave());
}

void ClipboardEditorMenuBar::save()
{
    // Repeats the conditions of refresh(), since the action can fire before a state change has
    // reached the menu.
    if (!m_model || commandsBusy(*m_model) || !m_model->canSave())
        return;
    // Started at once, so that the commit phase closes the door on a second save (a held key).
    runMenuSave(m_model);
    // Disables Save right after the start if the commit has already left its idle phase.
    refresh();
}

void ClipboardEditorMenuBar::editFocused(const char *slot)
{
    // Asks the window for its focus widget, which it remembers even while the window isn't active,
    // instead of asking the application.
    QWidget *window = this->window();
    QWidget *focused = window ? window->focusWidget() : nullptr;
    // The slot is looked up by name at run time, so the names given in the constructor must match
    // exactly; a widget without such a slot does nothing.
    if (focused)
        QMetaObject::invokeMethod(focused, slot);
}

void ClipboardEditorMenuBar::deleteInFocused()
{
    QWidget *window = this->window();
    QWidget *focused = window ? window->focusWidget() : nullptr;
    if (!focused)
        return;
    // The widget's own Delete: a character or the selection in a text, the list's delete command.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent() delivers synchronously, so both events can live on the stack. The release
    // completes the key stroke for widgets that track pairs.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(focused, &press);
    QApplication::sendEvent(focused, &release);
}

} // namespace lumetra
