/*
 * Takes pictures of the editor's row menus, its File and Edit menus and its close dialog. The row
 * menus come from rows made up in memory, while the other states need a real snippet, which a
 * helper thread saves and the model then loads and opens. From there on the steps depend on each
 * other: the draft is renamed, shown in the menus, saved from the File menu, and renamed again for
 * the dialogs. Waits go through settleEditorMenus, which keeps the event loop turning so that the
 * model's tasks can finish.
 */
#include "EditorMenuStates.h"

#include "ScreenshotFixtures.h"
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/editor/ClipboardEditorCloseConfirmation.h"
#include "app/editor/ClipboardEditorContextMenu.h"
#include "app/editor/ClipboardEditorMenuBar.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/Job.h"
#include "app/tasks/WorkerPool.h"
#include "platform/settings/UserDefaults.h"
#include "support/ItemActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QWindow>
#include <cstdio>
#include <thread>

namespace lumetra {

namespace {

// The editor window's menu bar and close over a placeholder content.
class EditorMenuHost : public QMainWindow {
public:
    // The menu bar and the close confirmation are both given the address of the same undo stack,
    // which exists by now because members are constructed before this body runs.
    explicit EditorMenuHost(ClipboardEditorModel *model)
    {
        setMenuBar(new ClipboardEditorMenuBar(model, &undoStack, this));
        confirmation = new ClipboardEditorCloseConfirmation(this, model, &undoStack);
        setCentralWidget(new QLabel(QStringLiteral("Clipboard Editor"), this));
        resize(480, 240);
    }
    // The cast holds because the constructor installs a ClipboardEditorMenuBar; setting another
    // menu bar on this window would break it.
    ClipboardEditorMenuBar *menus() const { return static_cast<ClipboardEditorMenuBar *>(menuBar()); }

    QUndoStack undoStack;
    ClipboardEditorCloseConfirmation *confirmation = nullptr;
};

// Runs the event loop until the condition holds or 10 seconds have passed. A timeout is only
// written to stderr and not returned, so a caller that depends on the condition has to check it
// again, as is done below for the draft.
void settleEditorMenus(const std::function<bool()> &ready)
{
    QDeadlineTimer deadline(10000);
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!ready())
        std::fprintf(stderr, "an editor menu state did not come up in time\n");
}

// Opens the menu, waits until its window is exposed, and grabs it. The optional callback runs just
// before the grab, for a state that would pass by once the event loop turns again.
bool saveEditorMenu(QMenu *menu, const QString &path, const std::function<void()> &whileShown = {})
{
    menu->popup(QPoint(40, 40));
    settleEditorMenus([menu] { return menu->windowHandle() && menu->windowHandle()->isExposed(); });
    // A few more rounds let pending layout and paint events run after the window is exposed.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Drawn at once, without turning the event loop, so that a state set here is what it shows.
    if (whileShown)
        whileShown();
    const bool saved = screenshots::grabNow(menu).save(path);
    menu->hide();
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Makes a row without touching the store. With stored false the row gets no clipboard item, which
// is how a new, unsaved snippet looks to the menu, and the snippet flag then has no effect. The
// convert flag also picks the preview kind: rich text when set, plain text otherwise.
ClipboardEditorListItem editorMenuRow(bool snippet, bool stored, bool convert, bool revert)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("Release notes");
    record.previewKind = convert ? ClipboardPreviewKind::rtf : ClipboardPreviewKind::plainText;
    record.date = QDateTime::currentDateTimeUtc();
    record.capturedAt = record.date;
    ClipboardEditorListItem row;
    row.id = record.id;
    row.name = record.title;
    row.canConvertToPlainText = convert;
    row.canRevertToRichText = revert;
    if (stored) {
        ClipboardListItem item = ClipboardListItem::bare(record);
        if (snippet) {
            SnippetRecord saved;
            saved.record = record;
            saved.contentText = QStringLiteral("Release notes");
            saved.updatedAt = record.date;
            item.itemRecord = ClipboardItemRecord::snippet(saved);
        }
        row.clipboardItem = item;
    }
    return row;
}

} // namespace

bool captureEditorMenuStates(WorkerPools &pools, AppTelemetry &telemetry,
                             const std::function<QString(const char *)> &file)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ClipboardHistory::Options options = screenshots::historyOptions(folder);
    // Authentication returns at once, so no prompt can hold up the run.
    options.authenticateItem = [](std::stop_token) {};
    std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory, options);
    std::optional<SnippetRecord> checklist;
    // The store refuses the GUI thread.
    std::thread filler([&history, &checklist] {
        history->prepare(std::chrono::nanoseconds::zero());
        checklist = history->saveSnippet(std::nullopt, QStringLiteral("Release checklist"),
                                         {ClipboardItem::fromText(QStringLiteral("1. Tag\n2. Build\n3. Publish"))},
                                         std::nullopt, false, {});
    });
    // The thread fills the checklist through a reference. It may be read only after this join, and
    // is dereferenced further down to open the snippet.
    filler.join();

    test::ItemActions actions(history, pools, telemetry);
    ClipboardEditorModel model(actions.handler, history, actions.library, actions.session, pools, telemetry);
    bool allSaved = true;

    // The flags are snippet, stored, convert and revert. The first row, for example, is a stored
    // history entry that can become plain text; the last is a snippet not yet stored.
    const struct {
        const char *name;
        ClipboardEditorListItem row;
    } rows[] = {
        {"editor-row-menu-rich-history", editorMenuRow(false, true, true, false)},
        {"editor-row-menu-converted-snippet", editorMenuRow(true, true, false, true)},
        {"editor-row-menu-plain-snippet", editorMenuRow(true, true, false, false)},
        {"editor-row-menu-new-snippet", editorMenuRow(true, false, false, false)},
    };
    for (const auto &shown : rows) {
        ClipboardEditorContextMenu menu(&model, shown.row);
        allSaved &= saveEditorMenu(&menu, file(shown.name));
    }

    // A stored snippet open with a new name: Save is enabled.
    CancellationSource lifetime;
    bool loaded = false;
    // The coroutine takes what it needs as parameters, which are copied into its frame, instead of
    // capturing it: captures would live in the lambda object and not in the coroutine. The
    // pointers must stay valid until the job ends.
    const auto load = [](ClipboardEditorModel *model, bool *loaded, CancellationToken token) -> QCoro::Task<> {
        co_await model->reloadItems(true, token);
        *loaded = true;
    };
    startJob(lifetime.token(), load, &model, &loaded);
    settleEditorMenus([&loaded] { return loaded; });
    model.apply(ClipboardEditorDestination::snippetOf(checklist->id(), std::nullopt));
    settleEditorMenus(
        [&model] { return model.draft() && model.selectionPhase() == ClipboardEditorModel::SelectionPhase::idle; });
    // Everything below edits the draft, so without one there is nothing to take and the run ends
    // as failed.
    if (!model.draft())
        return false;
    model.draft()->setName(QStringLiteral("Release checklist for spring"));

    EditorMenuHost host(&model);
    // The window has to be on screen before its menus are taken and before it can be asked to
    // close.
    screenshots::shownUntil(&host, [] { return true; });
    allSaved &= saveEditorMenu(host.menus()->fileMenu(), file("editor-menu-file"));
    allSaved &= saveEditorMenu(host.menus()->editMenu(), file("editor-menu-edit"));
    // Triggers Save while the menu is open and grabs it before the event loop turns, so the commit
    // has begun but its completion cannot have been handled yet.
    allSaved &= saveEditorMenu(host.menus()->fileMenu(), file("editor-menu-file-saving"),
                               [&host] { host.menus()->saveAction()->trigger(); });
    // Two waits follow the save: first for the commit to end, then for a draft with an idle
    // selection. The loop below uses the draft without a check and relies on both.
    settleEditorMenus([&model] { return model.commitPhase() == ClipboardEditorModel::CommitPhase::idle; });
    settleEditorMenus(
        [&model] { return model.draft() && model.selectionPhase() == ClipboardEditorModel::SelectionPhase::idle; });

    // The close dialog, with Save enabled and with a blank name that cannot be saved.
    const std::pair<QString, const char *> dialogs[] = {
        {QStringLiteral("Release checklist (draft)"), "editor-close-dialog"},
        {QStringLiteral("   "), "editor-close-dialog-save-disabled"},
    };
    // Each round gives the draft a name, asks the window to close and expects the confirmation to
    // hold it back. A name of three spaces is the case that cannot be saved. When no dialog comes
    // up, the round counts as failed and the next one is tried.
    for (const auto &[name, view] : dialogs) {
        model.draft()->setName(name);
        host.close();
        QMessageBox *dialog = host.confirmation->dialog();
        if (!dialog) {
            std::fprintf(stderr, "the close dialog did not open\n");
            allSaved = false;
            continue;
        }
        allSaved &= screenshots::shownUntil(dialog, [] { return true; }) && screenshots::saved(dialog, file(view));
        // Rejecting the dialog keeps the window open for the next round, and the events are
        // handled before close is called again.
        dialog->reject();
        QCoreApplication::processEvents();
    }
    model.draft()->setName(QStringLiteral("Release checklist"));
    host.hide();
    // Cancels the token under which the reload was started, before the model and the flag it
    // points to go out of scope.
    lifetime.cancel();
    return allSaved;
}

} // namespace lumetra
