/*
 * Assembles the editor's main window around one model and runs the model's background work while
 * the window is open. The constructor puts the list and detail columns into a splitter and
 * attaches the menu bar, toolbar and helper objects. showEvent() creates the Tasks bundle and an
 * accepted close destroys it, so showing the window again starts a new one. A selection by the
 * user goes through selectByUser() into the model, whose signals lead back to
 * restoreListFocusIfNeeded() once loading and the discard question are over.
 */
#include "app/editor/ClipboardEditorWindow.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/editor/ClipboardEditorAlerts.h"
#include "app/editor/ClipboardEditorCloseConfirmation.h"
#include "app/editor/ClipboardEditorContextMenu.h"
#include "app/editor/ClipboardEditorDetailColumn.h"
#include "app/editor/ClipboardEditorListColumn.h"
#include "app/editor/ClipboardEditorListView.h"
#include "app/editor/ClipboardEditorMenuBar.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorToolbar.h"
#include "app/editor/ClipboardEditorWindowEvents.h"
#include "app/tasks/Job.h"
#include "app/tasks/KeyedTask.h"
#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"

#include <QCloseEvent>
#include <QSplitter>
#include <QUndoStack>

namespace lumetra {

// The work that runs while the window is open; all of it stops when it goes.
struct ClipboardEditorWindow::Tasks {
    // The keyed tasks and the observation hold the model through a QPointer, so a run that starts
    // after the model is gone finds null instead of a dangling pointer.
    explicit Tasks(const CancellationToken &lifetime, QPointer<ClipboardEditorModel> model)
        : source(lifetime), unlockRevision(source.token(), std::bind_front(&refreshUnlockedDraft, model)),
          query(source.token(), std::bind_front(&reloadItems, model))
    {
        observation = startJob(source.token(), &observeChanges, model);
    }
    // Cancels while the jobs still exist; the members are destroyed only after this body.
    ~Tasks() { source.cancel(); }

    // Declared first because the members below take their token from it: it is built before them
    // and destroyed after them.
    CancellationSource source;
    // The context of the connections that restart the keyed tasks: they end with the tasks.
    QObject context;
    // Started once in the constructor and, unlike the two below, not tied to a key.
    Job<void> observation;
    // Keyed by the unlock session's revision; runs refreshUnlockedDraft().
    KeyedTask<qint64> unlockRevision;
    // Keyed by the model's query; runs reloadItems().
    KeyedTask<QString> query;
};

// The columns are built from m_splitter and m_undoStack, so the class must declare those two
// first: members are initialised in declaration order. `services` has been moved from, so the body
// uses m_services.
ClipboardEditorWindow::ClipboardEditorWindow(ClipboardEditorModel &model, ClipboardEditorWindowServices services,
                                             QWidget *parent)
    : QMainWindow(parent), m_model(model), m_services(std::move(services)), m_undoStack(new QUndoStack(this)),
      m_splitter(new QSplitter(Qt::Horizontal, this)), m_listColumn(new ClipboardEditorListColumn(model, m_splitter)),
      m_detailColumn(new ClipboardEditorDetailColumn(model, m_undoStack, m_splitter))
{
    // The window.
    setObjectName(QLatin1String(identifier));
    setWindowTitle(strings::interface("Clipboard Editor"));
    setWindowIcon(applicationIcon());
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);

    // The two columns: widening the list narrows the detail column.
    m_listColumn->setIcons(m_services.icons, m_services.lifetime);
    // Neither column can be dragged down to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_listColumn);
    m_splitter->addWidget(m_detailColumn);
    // With factors 0 and 1 the list keeps its width when the window is resized and the detail
    // column takes the difference.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The two widths add up to the default window width; QSplitter evens out any remainder, such
    // as the handle's width.
    m_splitter->setSizes(
        {ClipboardEditorListColumn::kDefaultWidth, kDefaultSize.width() - ClipboardEditorListColumn::kDefaultWidth});
    setCentralWidget(m_splitter);

    // The list's requests.
    connect(m_listColumn, &ClipboardEditorListColumn::selectionChangedByUser, this,
            &ClipboardEditorWindow::selectByUser);
    connect(m_listColumn, &ClipboardEditorListColumn::deleteRequested, this, &ClipboardEditorWindow::deleteSelection);
    // The one-row menu, the menu bar, and the close that asks about unsaved changes first.
    m_listColumn->setRowMenuFactory([&model](const ClipboardEditorListItem &row, QWidget *parent) -> QMenu * {
        // The factory keeps a reference to the model, so the model must outlive the list column.
        return new ClipboardEditorContextMenu(&model, row, parent);
    });
    setMenuBar(new ClipboardEditorMenuBar(&model, m_undoStack, this));
    new ClipboardEditorCloseConfirmation(this, &model, m_undoStack);
    // The toolbar, the discard and delete confirmations, and locking when the window leaves the screen.
    addToolBar(new ClipboardEditorToolbar(&model, this));
    new ClipboardEditorAlerts(&model, this, this);
    new ClipboardEditorWindowEvents(&model, &model.unlockSession(), m_services.workspaceEvents, this, this);

    // Focus goes back to the list once the model has settled after a selection.
    followModelForFocus();
}

// Defined here, where Tasks is a complete type, as the owning pointer needs for deletion. A window
// destroyed without a close still cancels its tasks this way.
ClipboardEditorWindow::~ClipboardEditorWindow() = default;

void ClipboardEditorWindow::followModelForFocus()
{
    // The starting values are taken before connecting, so the first signal is compared with the
    // state at construction. No draft counts as a value of its own.
    m_observedDraftID = m_model.draft() ? std::optional(m_model.draft()->id()) : std::nullopt;
    m_observedLoading = m_model.selectionPhase() == ClipboardEditorModel::SelectionPhase::loading;
    m_observedDiscard = m_model.discardDestination();
    connect(&m_model, &ClipboardEditorModel::draftChanged, this, [this] {
        const std::optional<QUuid> id = m_model.draft() ? std::optional(m_model.draft()->id()) : std::nullopt;
        // exchange() stores the new id and returns the old one, so a draftChanged that keeps the
        // same id does nothing. The two handlers below work the same way.
        if (std::exchange(m_observedDraftID, id) != id)
            restoreListFocusIfNeeded();
    });
    connect(&m_model, &ClipboardEditorModel::selectionPhaseChanged, this, [this] {
        const bool loading = m_model.selectionPhase() == ClipboardEditorModel::SelectionPhase::loading;
        if (std::exchange(m_observedLoading, loading) != loading)
            restoreListFocusIfNeeded();
    });
    connect(&m_model, &ClipboardEditorModel::confirmationChanged, this, [this] {
        const std::optional<ClipboardEditorDestination> waiting = m_model.discardDestination();
        if (std::exchange(m_observedDiscard, waiting) != waiting)
            restoreListFocusIfNeeded();
    });
}

bool ClipboardEditorWindow::isListFocused() const
{
    return m_listColumn->listView()->hasFocus();
}

void ClipboardEditorWindow::selectByUser(const QSet<QUuid> &ids)
{
    // Set before updateSelection(), because the model may emit its signals during that call and
    // the handlers read the flag. Picking the same ids again clears it, as there is no change to
    // wait for.
    m_shouldRestoreListFocus = ids != m_model.selectedIDs();
    m_listColumn->focusList();
    m_model.updateSelection(ids);
}

// Spends one focus request per user selection. If the selection raises the discard question, the
// request waits; the answer triggers another try, which waits again if a load follows; when that
// ends, the flag is cleared and the list gets the focus.
void ClipboardEditorWindow::restoreListFocusIfNeeded()
{
    if (!m_shouldRestoreListFocus)
        return;
    // Still loading, or waiting for the discard confirmation: the observers run this again.
    if (m_model.selectionPhase() == ClipboardEditorModel::SelectionPhase::loading || m_model.discardDestination())
        return;
    // Cleared before the next check, so the request is used up even when the draft's own requested
    // focus wins.
    m_shouldRestoreListFocus = false;
    if (m_model.draft() && m_model.draft()->requestedFocus())
        return;
    m_listColumn->focusList();
}

void ClipboardEditorWindow::deleteSelection()
{
    m_model.perform(ClipboardEditorAction::remove(m_model.selectedIDs()));
}

void ClipboardEditorWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A show event can also arrive while the tasks are running, for example after the window was
    // hidden without a close; they are kept then.
    if (!m_tasks)
        startTasks();
}

void ClipboardEditorWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // The close confirmation ran the will-close steps for a close that goes through.
    if (!event->isAccepted())
        return;
    // Reached only by an accepted close. Merely hiding the window leaves the tasks running.
    stopTasks();
}

void ClipboardEditorWindow::startTasks()
{
    m_tasks = std::make_unique<Tasks>(m_services.lifetime, QPointer(&m_model));
    ItemUnlockSession *session = &m_model.unlockSession();
    // The first keys are set by hand, since the connections below report only later changes.
    m_tasks->unlockRevision.setKey(session->revision());
    m_tasks->query.setKey(m_model.query());
    // The lambdas hold this raw pointer. Their receiver is the context inside the same struct, so
    // the connections end with it and do not pile up over repeated openings.
    Tasks *tasks = m_tasks.get();
    connect(session, &ItemUnlockSession::revisionChanged, &tasks->context,
            [tasks, session] { tasks->unlockRevision.setKey(session->revision()); });
    connect(&m_model, &ClipboardEditorModel::queryChanged, &tasks->context,
            [this, tasks] { tasks->query.setKey(m_model.query()); });
}

void ClipboardEditorWindow::stopTasks()
{
    // Runs ~Tasks(), which cancels the work; with no tasks it does nothing.
    m_tasks.reset();
}

// The arguments are taken by value so that they live in the coroutine's frame across the
// suspension. With the model gone it finishes at once.
QCoro::Task<> ClipboardEditorWindow::observeChanges(QPointer<ClipboardEditorModel> model, CancellationToken token)
{
    if (model)
        co_await model->observeChanges(token);
}

QCoro::Task<> ClipboardEditorWindow::refreshUnlockedDraft(QPointer<ClipboardEditorModel> model, CancellationToken token)
{
    if (model)
        co_await model->refreshUnlockedDraft(token);
}

// The query serves only as the key that restarts this task; it is not passed on to the model here.
QCoro::Task<> ClipboardEditorWindow::reloadItems(QPointer<ClipboardEditorModel> model, CancellationToken token)
{
    if (model)
        co_await model->reloadItems(false, token);
}

} // namespace lumetra
