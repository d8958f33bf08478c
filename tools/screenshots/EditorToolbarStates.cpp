/*
 * Takes pictures of the editor's toolbar, two of its menus and its confirmation boxes.
 * ToolbarScene sets up a filled store, a model, a window with the toolbar and the alerts, and go
 * moves the model to a destination and waits until it is idle. The capture function walks through
 * the states in one fixed order on this single scene. Each state that leaves a filter, a draft or
 * a pending question behind is undone by hand before the next, so new states must clean up in the
 * same way.
 */
#include "EditorToolbarStates.h"

#include "ScreenshotFixtures.h"
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/editor/ClipboardEditorAlerts.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorToolbar.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "platform/richtext/RichText.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/ItemActions.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <cstdio>
#include <thread>

namespace lumetra {

namespace {

// Blocking store work, away from the GUI thread as everywhere else.
template <typename Work> auto offGui(Work work)
{
    // The result is default-constructed and then assigned on the thread, so the work must return a
    // value of such a type and cannot return void. That is why a caller with nothing to hand back
    // returns true.
    decltype(work()) result;
    std::thread thread([&] { result = work(); });
    // The caller blocks here until the work is done, which is what makes it sound for the work to
    // capture local variables by reference.
    thread.join();
    return result;
}

// Offers the same text twice, as bold RTF written from a text document and as plain UTF-8, so the
// item has a rich form as well as a plain one.
ClipboardItem richSample(const QString &text)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(text, bold);
    return ClipboardItem({ClipboardRepresentation(QStringLiteral("public.rtf"),
                                                  richtext::writeDocument(document, richtext::DocumentType::rtf)),
                          ClipboardRepresentation(kPlainTextType, text.toUtf8())},
                         false);
}

// An editor over a store of three snippets and two history entries (one of rich text), in a
// window that shows its toolbar above an empty content area.
struct ToolbarScene {
    // The order of the members is the order of dependence, and destruction runs backwards: the
    // alerts go first, then the window with the toolbar it owns, then the model, the actions, the
    // history and the folder. Moving the window above the model would let the toolbar outlive the
    // model it points to.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    std::shared_ptr<ClipboardHistory> history;
    std::unique_ptr<test::ItemActions> actions;
    std::unique_ptr<ClipboardEditorModel> model;
    QList<SnippetRecord> snippets;
    ClipboardRecord plain;
    ClipboardRecord rich;
    QMainWindow window;
    ClipboardEditorToolbar *toolbar = nullptr;
    std::unique_ptr<ClipboardEditorAlerts> alerts;

    ToolbarScene(WorkerPools &pools, AppTelemetry &telemetry)
    {
        history = ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory,
                                           screenshots::historyOptions(folder));
        // The store is filled before the model exists, so the reload below finds all three
        // snippets and both history entries. The records are kept, since the states are opened by
        // their ids.
        offGui([&] {
            history->prepare(std::chrono::nanoseconds(0));
            for (const char *name : {"Meeting Notes", "Signature", "Address"}) {
                snippets.append(history->saveSnippet(
                    std::nullopt, QString::fromUtf8(name),
                    {ClipboardItem::fromText(QStringLiteral("Text of ") + QString::fromUtf8(name))}, std::nullopt,
                    false, SnippetShortcutUpdate::set(std::nullopt)));
            }
            plain = history->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText(QStringLiteral("Thursday"))},
                                             std::nullopt, false);
            rich = history->addHistoryEntry(QUuid::createUuid(), {richSample(QStringLiteral("Quarterly report"))},
                                            std::nullopt, false);
            return true;
        });
        actions = std::make_unique<test::ItemActions>(history, pools, telemetry);
        model = std::make_unique<ClipboardEditorModel>(actions->handler, history, actions->library, actions->session,
                                                       pools, telemetry);
        // Blocks until the first load is done, so the toolbar is built over a model that already
        // has its rows.
        QCoro::waitFor(model->reloadItems(true, {}));
        toolbar = new ClipboardEditorToolbar(model.get());
        window.addToolBar(toolbar);
        auto *content = new QLabel(&window);
        content->setMinimumHeight(40);
        window.setCentralWidget(content);
        window.setWindowTitle(QStringLiteral("Clipboard Editor"));
        window.resize(760, 110);
        alerts = std::make_unique<ClipboardEditorAlerts>(model.get(), &window);
    }

    // Both phases count: a selection may be idle while a save is still running, and the other way
    // round.
    bool settled() const
    {
        return model->selectionPhase() == ClipboardEditorModel::SelectionPhase::idle &&
               model->commitPhase() == ClipboardEditorModel::CommitPhase::idle;
    }
    // Applies the destination and returns what shownUntil reports, with the window shown and the
    // model idle as the condition. Callers join it with && so that no picture is saved of a state
    // that was not reached.
    bool go(const ClipboardEditorDestination &destination)
    {
        model->apply(destination);
        return screenshots::shownUntil(&window, [this] { return settled(); });
    }
};

// Opens the menu at the button's lower left corner, the point (0, height) in the button's own
// coordinates, then saves it and hides it again. The menu belongs to the toolbar and is not
// deleted here.
bool captureMenu(QToolButton *button, QMenu *menu, const QString &path)
{
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    const bool saved = screenshots::shownUntil(menu, {}) && screenshots::saved(menu, path);
    menu->hide();
    return saved;
}

// The box exists only while the model has a question open, so the caller must raise it first. A
// missing box is reported and counts as a failure.
bool captureBox(ToolbarScene &scene, const QString &path)
{
    QMessageBox *box = scene.alerts->box();
    if (!box) {
        std::printf("FAILED %s: no confirmation\n", qPrintable(path));
        return false;
    }
    return screenshots::shownUntil(box, {}) && screenshots::saved(box, path);
}

} // namespace

bool captureEditorToolbarStates(WorkerPools &pools, AppTelemetry &telemetry,
                                const std::function<QString(const char *)> &file)
{
    ToolbarScene scene(pools, telemetry);
    ClipboardEditorModel &model = *scene.model;
    bool allSaved = true;

    allSaved &= scene.go(ClipboardEditorDestination::snippetOf(scene.snippets.front().id(), std::nullopt)) &&
                screenshots::saved(&scene.window, file("editor-toolbar-snippets"));
    allSaved &= scene.go(ClipboardEditorDestination::historyRecord(scene.plain)) &&
                screenshots::saved(&scene.window, file("editor-toolbar-history"));

    allSaved &= scene.go(ClipboardEditorDestination::collection(ClipboardDataSource::snippets));
    model.setShowsOnlyProtectedSnippets(true);
    // Lets the toolbar handle the changed filter before its menu is opened.
    QCoreApplication::processEvents();
    allSaved &=
        captureMenu(scene.toolbar->filterButton(), scene.toolbar->filterMenu(), file("editor-toolbar-filter-menu"));
    // Removes the filter again so that it does not carry over into the later states.
    model.clearFilters();

    allSaved &= scene.go(ClipboardEditorDestination::historyRecord(scene.rich));
    allSaved &= captureMenu(scene.toolbar->itemActionsButton(), scene.toolbar->itemActionsMenu(),
                            file("editor-toolbar-item-actions-rich"));

    // A snippet with a new name, left for another row.
    allSaved &= scene.go(ClipboardEditorDestination::snippetOf(scene.snippets.at(1).id(), std::nullopt));
    model.draft()->setName(QStringLiteral("Signature (new)"));
    // Selecting another row while the draft has an unsaved name raises the question whether to
    // discard it, which is the box taken next.
    model.updateSelection({scene.snippets.at(2).id()});
    allSaved &= captureBox(scene, file("editor-alert-discard"));
    // Answers the question without the box: the destination is cleared first, so that dropping the
    // draft does not go on to the other row. With the draft gone, the next go has no unsaved name
    // to ask about.
    model.setDiscardDestination(std::nullopt);
    model.dropDraft();

    allSaved &= scene.go(ClipboardEditorDestination::collection(ClipboardDataSource::snippets));
    // The removal only asks at this point. Emptying the pending set after the picture withdraws
    // it, so the snippet is still there for the box about all three.
    model.perform(ClipboardEditorAction::remove({scene.snippets.front().id()}));
    allSaved &= captureBox(scene, file("editor-alert-delete-one"));
    model.setPendingDeletion({});
    // Collects the ids of all three snippets, so the second box asks about several items where the
    // first asked about one.
    QSet<QUuid> all;
    for (const SnippetRecord &snippet : std::as_const(scene.snippets))
        all.insert(snippet.id());
    model.perform(ClipboardEditorAction::remove(all));
    allSaved &= captureBox(scene, file("editor-alert-delete-three"));
    model.setPendingDeletion({});
    // Lets the withdrawn deletion be handled while the window and the alerts still exist.
    QCoreApplication::processEvents();
    scene.window.hide();
    return allSaved;
}

} // namespace lumetra
