// The editor window's menus and its close: the row context menu's entries for each kind of row, its
// enablement and its actions; the menu bar's busy rule for New Snippet and Save, Save's need of a
// savable draft, Ctrl+N and Ctrl+S (held down too), their silence while another window is active,
// Edit's Undo over the window's stack; the close confirmation's refusal during a commit, its dialog
// (title, keys, answers), the save path that closes once, the will-close steps, and the question a
// quit asks (joining a dialog already open, waiting for a running save). Offscreen, over a real
// editor model and a store in memory, in a small main window that hosts the pieces as the editor
// window does.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorCloseConfirmation.h"
#include "app/editor/ClipboardEditorContextMenu.h"
#include "app/editor/ClipboardEditorMenuBar.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorFixtures.h"
#include "support/EntryFixtures.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/OffGuiThread.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUndoStack>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Destination = ClipboardEditorDestination;
using Commit = ClipboardEditorModel::CommitPhase;
using Phase = ClipboardEditorModel::SelectionPhase;
using Presentation = ItemUnlockSession::Presentation;
using test::offGuiThread;

namespace {

// Exercises the editor's menus and its close question against a real editor model. A rig ties an
// in-memory history, an unlock session and the model together; a small main window adds the menu
// bar, the undo stack and the close confirmation. A typical test saves through the rig, loads,
// opens a snippet and edits its draft, then triggers an action, presses a key or closes the
// window, and watches signals, visibility and stored titles. A probe holds the model in phases
// that otherwise pass quickly. Store calls of the rig run off the GUI thread.
const SnippetShortcut menusShortcutV{9, 256, SnippetShortcut::Action::copy};

// A main window that hosts the menu bar and the close confirmation as the editor window does.
class MenusTestWindow : public QMainWindow {
public:
    // The menu bar and the confirmation get the same undo stack, so a close can clear what Edit's
    // Undo offers. Tests declare the rig before the window, which means the window is destroyed
    // first, while its model still exists.
    MenusTestWindow(Model *model)
    {
        setMenuBar(new ClipboardEditorMenuBar(model, &undoStack, this));
        confirmation = new ClipboardEditorCloseConfirmation(this, model, &undoStack);
        // A field that can take the focus, for the Edit menu's Select All and Delete to act on.
        setCentralWidget(new QLineEdit(this));
        resize(600, 400);
    }
    // The cast holds because the constructor installs exactly this type as the menu bar.
    ClipboardEditorMenuBar *menus() const { return static_cast<ClipboardEditorMenuBar *>(menuBar()); }

    QUndoStack undoStack;
    ClipboardEditorCloseConfirmation *confirmation = nullptr;
};

// The editor model over a store in memory, the unlock session presenting the editor.
class MenusRig {
    WorkerPools &m_pools;
    // Members are initialised in the order they are declared, and that order matters: the folder
    // must exist before the settings path in it is formed, and the history and the telemetry
    // before handlerItems and the model, which take both.
    QTemporaryDir m_folder;
    test::TemporaryHistory m_temporary;
    UserDefaults m_defaults;
    AppTelemetry m_telemetry;

public:
    // The callbacks given to handlerItems are bound to this rig, so it has to stay alive and in
    // place as long as they can run. The empty function passed to the history takes the place of
    // an authentication prompt, so secure entries are saved without asking.
    explicit MenusRig(WorkerPools &pools)
        : m_pools(pools), m_temporary(ClipboardStorage::inMemory, [](std::stop_token) {}),
          m_defaults(m_folder.filePath(QStringLiteral("settings.json"))),
          m_telemetry(m_defaults, std::make_shared<test::FakeTelemetryBackend>()),
          handlerItems(m_temporary.history(), std::bind_front(&MenusRig::loadSnippets, this),
                       std::bind_front(&MenusRig::unlock, this), ItemUnlockSession::loadAccessDetails(pools.data),
                       pools, m_telemetry),
          model(handler, m_temporary.history(), handlerItems.library, handlerItems.session, pools, m_telemetry)
    {
        // The session starts with both presentations of the editor running. closeWithoutChanges
        // relies on this: it expects both to be gone once the window has closed.
        session().beginPresentation(Presentation::editor);
        session().beginPresentation(Presentation::openingEditor);
    }

    // Declared before handler and model because both are initialised from it; handler is only a
    // reference to the one inside.
    test::ItemActions handlerItems;

    ItemActionHandler &handler = handlerItems.handler;
    Model model;

    ItemUnlockSession &session() { return handlerItems.session; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_temporary.history(); }
    AppTelemetry &telemetry() { return m_telemetry; }
    // Stores a snippet whose single item is the name with " text" added, so "Notes" holds "Notes
    // text". It returns once the store has the snippet; tests call load afterwards so that the
    // model lists it. An unset shortcut stores the snippet without one.
    SnippetRecord saveSnippet(const QString &name, std::optional<SnippetShortcut> shortcut = std::nullopt,
                              bool secure = false)
    {
        return offGuiThread([&] {
            return history()->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name + QStringLiteral(" text"))},
                                          std::nullopt, secure, SnippetShortcutUpdate::set(shortcut));
        });
    }
    ClipboardRecord saveText(const QString &text)
    {
        return offGuiThread([&] {
                   return history()->store()->history().saveHistoryEntry(
                       test::newEntry({ClipboardItem::fromText(text)}, false));
               })
            .record;
    }
    // Asks the store and not the model, so a test can tell a saved rename from one that exists
    // only in the draft. The snippet must exist, as its details are dereferenced directly.
    QString storedTitle(const QUuid &id) const
    {
        return offGuiThread([&] { return history()->details(id, ClipboardDataSource::snippets)->record().title; });
    }
    // Waits for the reload to end, so the next statement can rely on the model's rows.
    void load() { test::await(model.reloadItems(true, {})); }
    // Content is loaded asynchronously, so this runs the event loop until the selection is idle
    // again. Only then can a test count on the draft being there.
    void open(const Destination &destination)
    {
        model.apply(destination);
        QTRY_COMPARE(model.selectionPhase(), Phase::idle);
    }
    // A stored snippet open with its name edited.
    SnippetRecord openEditedSnippet(const QString &name = QStringLiteral("Notes"),
                                    const QString &edited = QStringLiteral("Notes renamed"))
    {
        const SnippetRecord snippet = saveSnippet(name);
        load();
        open(Destination::snippetOf(snippet.id(), std::nullopt));
        // The store keeps the old name, so the draft has unsaved changes from here on and a close
        // of the shown window has something to ask about.
        model.draft()->setName(edited);
        return snippet;
    }

private:
    QCoro::Task<QList<ClipboardListItem>> loadSnippets(CancellationToken token)
    {
        // The token is handed on to the library's loader, so a cancelled request can take effect
        // there.
        QList<ClipboardListItem> rows =
            co_await SnippetLibrary::loadSnippetItems(history(), m_pools.data)(std::move(token));
        co_return rows;
    }
    // Grants access at once and leaves the authentication request unused, so opening a secure
    // snippet in these tests waits for nobody.
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid id, ClipboardDataSource source,
                                                  std::shared_ptr<ItemAuthenticationRequest>, CancellationToken)
    {
        co_return ItemAccess(history()->store(), id, source);
    }
};

// The row of a list item as the model builds it from a stored entry.
ClipboardEditorListItem menuRow(bool snippet, bool convert, bool revert, bool secure = false)
{
    // The entry decides only whether the row is a snippet and whether it is secure. The convert
    // and revert flags are set on the row directly further down, so a test can combine them
    // without content that would lead to them.
    test::EditorEntry entry;
    entry.snippet = snippet;
    entry.secure = secure;
    ClipboardEditorListItem row;
    const ClipboardEntryDetails details = test::editorDetails(entry);
    row.id = details.record().id;
    row.name = QStringLiteral("Row");
    row.requiresAuthentication = secure;
    row.canConvertToPlainText = convert;
    row.canRevertToRichText = revert;
    row.clipboardItem = test::editorListItem(details);
    return row;
}

// The menu's entries by object name, "-" for a separator.
QStringList entryNames(const QMenu &menu)
{
    QStringList names;
    for (const QAction *action : menu.actions())
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

// Types a key into the dialog, made the active window so that its buttons' shortcuts answer.
void answerDialog(QMessageBox *dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QApplication::setActiveWindow(dialog);
    // A failed check in this helper returns from the helper, so no key is sent to a dialog that
    // did not become active.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(dialog, key, modifiers);
}

// Finds an entry by its object name, so the tests do not depend on the wording of the menu. It
// gives nullptr when no entry has that name, and callers use the result directly, so they ask only
// for entries the row is known to have.
QAction *entry(const QMenu &menu, const QString &name)
{
    for (QAction *action : menu.actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

} // namespace

// The worker pools are shared by all tests here. Each test builds its own rig and, where it needs
// one, its own window, so snippets, phases and dialogs do not carry over.
class TestEditorMenus : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // The columns convert and revert are independent of each other, so a partly converted snippet
    // shows both entries, convert before revert. With stored false the row loses its stored item,
    // as for a new snippet that was never saved.
    void rowMenuEntries_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("snippet");
        QTest::addColumn<bool>("convert");
        QTest::addColumn<bool>("revert");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QStringList>("entries");
        // One list for both the open and the locked history row: being locked must neither remove
        // nor add an entry.
        const QStringList richHistory = {"saveAsSnippet", "convertToPlainText", "-", "delete"};
        QTest::newRow("a rich history row") << true << false << true << false << false << richHistory;
        QTest::newRow("a secure, locked rich history row") << true << false << true << false << true << richHistory;
        QTest::newRow("a converted snippet")
            << true << true << false << true << false << QStringList{"duplicate", "revertToRichText", "-", "delete"};
        QTest::newRow("partly rich, partly converted")
            << true << true << true << true << false
            << QStringList{"duplicate", "convertToPlainText", "revertToRichText", "-", "delete"};
        QTest::newRow("a plain snippet") << true << true << false << false << false
                                         << QStringList{"duplicate", "-", "delete"};
        // With nothing stored there is nothing to duplicate or convert, and no separator may stand
        // above the lone delete entry.
        QTest::newRow("an unsaved new snippet") << false << true << false << false << false << QStringList{"delete"};
    }
    void rowMenuEntries()
    {
        QFETCH(bool, stored);
        QFETCH(bool, snippet);
        QFETCH(bool, convert);
        QFETCH(bool, revert);
        QFETCH(bool, secure);
        QFETCH(QStringList, entries);
        MenusRig rig(m_pools);
        ClipboardEditorListItem row = menuRow(snippet, convert, revert, secure);
        // Taking the stored item away is what turns the built row into one of an unsaved snippet.
        if (!stored)
            row.clipboardItem.reset();
        ClipboardEditorContextMenu menu(&rig.model, row);
        QCOMPARE(entryNames(menu), entries);
        // The ellipsis fits what the entry does: it asks for a confirmation and removes nothing by
        // itself, as rowMenuActions checks.
        QCOMPARE(entry(menu, QStringLiteral("delete"))->text(), QStringLiteral("Delete…"));
        // The separator is among these actions, so it too has to be without shortcut and icon, and
        // enabled.
        for (const QAction *action : menu.actions()) {
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(action->icon().isNull());
            QVERIFY(action->isEnabled());
        }
    }

    // Only a running commit disables the row menu; loading or unlocking does not. The menu bar is
    // stricter and turns its commands off for those two phases as well, see
    // commandsFollowTheBusyRule.
    void rowMenuFollowsCommits_data()
    {
        QTest::addColumn<Commit>("commit");
        QTest::addColumn<Phase>("selection");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("idle") << Commit::idle << Phase::idle << true;
        QTest::newRow("saving") << Commit::saving << Phase::idle << false;
        QTest::newRow("protecting") << Commit::protecting << Phase::idle << false;
        QTest::newRow("deleting") << Commit::deleting << Phase::idle << false;
        QTest::newRow("loading") << Commit::idle << Phase::loading << true;
        QTest::newRow("authenticating") << Commit::idle << Phase::authenticating << true;
    }
    void rowMenuFollowsCommits()
    {
        QFETCH(Commit, commit);
        QFETCH(Phase, selection);
        QFETCH(bool, enabled);
        MenusRig rig(m_pools);
        // Built before the phase changes: the shown menu follows the model.
        ClipboardEditorContextMenu menu(&rig.model, menuRow(false, true, false));
        // The probe sets the phases directly, so no save or load runs and the phases stay until
        // the test changes them.
        Probe::setCommitPhase(rig.model, commit);
        Probe::setSelectionPhase(rig.model, selection);
        for (const QAction *action : menu.actions())
            QCOMPARE(action->isEnabled(), enabled);
        // Built while it runs: the same.
        ClipboardEditorContextMenu later(&rig.model, menuRow(true, false, false));
        for (const QAction *action : later.actions())
            QCOMPARE(action->isEnabled(), enabled);
        // The selection phase is left as it was. Ending the commit alone has to enable the entries
        // of the menu again, so a disabled state does not stick.
        Probe::setCommitPhase(rig.model, Commit::idle);
        for (const QAction *action : menu.actions())
            QVERIFY(action->isEnabled());
    }

    void rowMenuActions()
    {
        MenusRig rig(m_pools);
        const SnippetRecord notes = rig.saveSnippet(QStringLiteral("Notes"));
        const SnippetRecord other = rig.saveSnippet(QStringLiteral("Other"));
        rig.load();
        // Looks the row up in the model's current list and returns a copy, which stays valid when
        // the model rebuilds that list. An unknown identifier gives an empty row.
        const auto rowOf = [&rig](const QUuid &id) {
            for (const ClipboardEditorListItem &row : rig.model.visibleItems()) {
                if (row.id == id)
                    return row;
            }
            return ClipboardEditorListItem();
        };

        // Delete asks for that row only and removes nothing.
        ClipboardEditorContextMenu deleting(&rig.model, rowOf(notes.id()));
        // The entry only fills the model's pending deletion with this one row; both snippets must
        // still be stored afterwards.
        entry(deleting, QStringLiteral("delete"))->trigger();
        QVERIFY(rig.model.isConfirmingDelete());
        QCOMPARE(rig.model.pendingDeletion().size(), 1);
        QCOMPARE(rig.model.pendingDeletion().front().id, notes.id());
        QCOMPARE(rig.model.storedSnippets().size(), 2);
        // Withdraws the deletion request, so the next part starts without a confirmation in the
        // way.
        rig.model.setPendingDeletion({});

        // Duplicate starts a new snippet named after the row's.
        ClipboardEditorContextMenu duplicating(&rig.model, rowOf(other.id()));
        entry(duplicating, QStringLiteral("duplicate"))->trigger();
        // The new draft may arrive after trigger has returned, so the check waits for it before it
        // reads the name.
        QTRY_VERIFY(rig.model.draft() && rig.model.draft()->isNewSnippet());
        QCOMPARE(rig.model.draft()->name(), QStringLiteral("Other copy"));

        // A menu whose model went does nothing.
        auto gone = std::make_unique<Model>(rig.handler, rig.history(), rig.handlerItems.library,
                                            rig.handlerItems.session, rig.model.pools(), rig.telemetry());
        // The menu is built while the second model lives and triggered after that model is
        // destroyed. There is no value to compare: getting past the trigger without a crash is the
        // check.
        ClipboardEditorContextMenu orphan(gone.get(), rowOf(notes.id()));
        gone.reset();
        entry(orphan, QStringLiteral("delete"))->trigger();
    }

    // Most states are phases, while discard and delete are questions the model holds open. Each
    // one by itself has to disable both commands, although the draft could be saved.
    void commandsFollowTheBusyRule_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("idle with a savable draft") << "idle" << true;
        QTest::newRow("a save runs") << "saving" << false;
        QTest::newRow("a protection change runs") << "protecting" << false;
        QTest::newRow("a deletion runs") << "deleting" << false;
        QTest::newRow("content loads") << "loading" << false;
        QTest::newRow("an item is unlocked") << "authenticating" << false;
        QTest::newRow("the discard confirmation") << "discard" << false;
        QTest::newRow("the delete confirmation") << "delete" << false;
    }
    void commandsFollowTheBusyRule()
    {
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        rig.openEditedSnippet();
        ClipboardEditorMenuBar *menus = window.menus();
        // Both commands start out enabled, so if they are disabled later, the state set below is
        // the cause.
        QVERIFY(menus->newSnippetAction()->isEnabled());
        QVERIFY(menus->saveAction()->isEnabled());
        if (state == QLatin1String("saving"))
            Probe::setCommitPhase(rig.model, Commit::saving);
        else if (state == QLatin1String("protecting"))
            Probe::setCommitPhase(rig.model, Commit::protecting);
        else if (state == QLatin1String("deleting"))
            Probe::setCommitPhase(rig.model, Commit::deleting);
        else if (state == QLatin1String("loading"))
            Probe::setSelectionPhase(rig.model, Phase::loading);
        else if (state == QLatin1String("authenticating"))
            Probe::setSelectionPhase(rig.model, Phase::authenticating);
        else if (state == QLatin1String("discard"))
            rig.model.setDiscardDestination(Destination::newSnippet());
        else if (state == QLatin1String("delete"))
            rig.model.setPendingDeletion(rig.model.visibleItems().mid(0, 1));
        // Compared right after the change without running the event loop, so the actions have to
        // follow the model's signals directly.
        QCOMPARE(menus->newSnippetAction()->isEnabled(), enabled);
        QCOMPARE(menus->saveAction()->isEnabled(), enabled);
        // A delete confirmation of no rows is none.
        if (state == QLatin1String("idle")) {
            Probe::setConfirmation(rig.model, Model::Confirmation::remove({}));
            QVERIFY(menus->saveAction()->isEnabled());
        }
    }

    void saveNeedsASavableDraft()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        ClipboardEditorMenuBar *menus = window.menus();
        // No draft.
        QVERIFY(menus->newSnippetAction()->isEnabled());
        // New Snippet needs no draft and is enabled already, while Save has nothing to store yet.
        QVERIFY(!menus->saveAction()->isEnabled());
        const SnippetRecord notes = rig.saveSnippet(QStringLiteral("Notes"));
        rig.load();
        rig.open(Destination::snippetOf(notes.id(), std::nullopt));
        // Untouched; then a blank name; then a name; then only its text.
        QVERIFY(!menus->saveAction()->isEnabled());
        // Two spaces are a change, but not a name, so Save stays disabled. New Snippet depends on
        // running work and open questions only and is not affected.
        rig.model.draft()->setName(QStringLiteral("  "));
        QVERIFY(!menus->saveAction()->isEnabled());
        QVERIFY(menus->newSnippetAction()->isEnabled());
        rig.model.draft()->setName(QStringLiteral("Renamed"));
        QVERIFY(menus->saveAction()->isEnabled());
        // With the stored name typed back in, the draft equals what is stored. Save has to turn
        // off again, so a mere memory of having been edited would not do.
        rig.model.draft()->setName(QStringLiteral("Notes"));
        QVERIFY(!menus->saveAction()->isEnabled());
        // Edits the document of the first text buffer through a cursor. The name equals the stored
        // one at this point, so the added text alone has to make the draft savable.
        QTextCursor cursor(rig.model.draft()->textModel()->buffers().front()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral(" more"));
        QVERIFY(menus->saveAction()->isEnabled());
        // The texts, titles and keys of the File menu.
        QCOMPARE(menus->newSnippetAction()->text(), QStringLiteral("New Snippet"));
        QCOMPARE(menus->newSnippetAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(menus->saveAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(menus->closeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    }

    void keysOfTheFileMenu()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        // A second top-level window of the same application. The editor's shortcuts must answer in
        // their own window only, not in the whole application.
        QWidget other;
        other.resize(200, 100);
        const SnippetRecord notes = rig.openEditedSnippet();
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Another window of ours active: the editor is left alone.
        other.show();
        QApplication::setActiveWindow(&other);
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // A save would show up as a change of the commit phase, and Ctrl+N over the changed draft
        // as a discard question. Neither may happen while the other window is active.
        QSignalSpy commits(&rig.model, &Model::commitPhaseChanged);
        QTest::keyClick(&other, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&other, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(commits.count(), 0);
        QVERIFY(!rig.model.isConfirmingDiscard());
        other.hide();

        // Ctrl+N with unsaved changes asks first.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(rig.model.isConfirmingDiscard());
        // Drops the question again, because Save is disabled while it is open and Ctrl+S below
        // would do nothing.
        rig.model.setDiscardDestination(std::nullopt);

        // Ctrl+S held down: one save.
        QSignalSpy phases(&rig.model, &Model::commitPhaseChanged);
        // The first press starts the save and thereby disables the action, so the two presses
        // after it find nothing to trigger.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(rig.model.commitPhase(), Commit::idle);
        // The phase alone would not show that the rename arrived, so the title is read back from
        // the store.
        QTRY_COMPARE(rig.storedTitle(notes.id()), QStringLiteral("Notes renamed"));
        // The saved draft has no changes left, so this further press must not start a second save;
        // the count below would then be higher.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(phases.count(), 2); // saving, then idle: one save
        QVERIFY(!window.menus()->saveAction()->isEnabled());
    }

    void editUndoFollowsTheWindowStack()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        QAction *undo = window.menus()->undoAction();
        QAction *redo = window.menus()->redoAction();
        QVERIFY(!undo->isEnabled());
        // A command without any effect is enough: pushing it enables Undo and its text completes
        // the menu entry. The stack takes ownership of it.
        auto *step = new QUndoCommand(QStringLiteral("Typing"));
        window.undoStack.push(step);
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("Undo Typing"));
        undo->trigger();
        // The index counts the commands that are currently done, so it is 0 after the undo and 1
        // again after the redo.
        QCOMPARE(window.undoStack.index(), 0);
        QVERIFY(redo->isEnabled());
        redo->trigger();
        QCOMPARE(window.undoStack.index(), 1);

        // Select All, Delete and Copy act on the focused widget.
        auto *field = static_cast<QLineEdit *>(window.centralWidget());
        field->setText(QStringLiteral("abc"));
        window.show();
        // The entries below act on the focused widget, so the field needs the focus in an active
        // window before they are triggered.
        field->setFocus();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.menus()->selectAllAction()->trigger();
        QCOMPARE(field->selectedText(), QStringLiteral("abc"));
        // Removes the selection that Select All has just made, which is the whole text, so the
        // field ends up empty.
        window.menus()->deleteAction()->trigger();
        QCOMPARE(field->text(), QString());
    }

    void closeWithoutChanges()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        // Gives the stack something to lose; the close has to leave it empty.
        window.undoStack.push(new QUndoCommand(QStringLiteral("Typing")));
        // A presentation that does not belong to the editor. The close must end the two that the
        // rig began and leave this one running.
        rig.session().beginPresentation(Presentation::clipboard);
        const SnippetRecord notes = rig.saveSnippet(QStringLiteral("Notes"));
        rig.load();
        rig.open(Destination::snippetOf(notes.id(), std::nullopt));
        window.show();
        QSignalSpy closed(window.confirmation, &ClipboardEditorCloseConfirmation::windowClosed);
        window.close();
        // With nothing unsaved the close is complete when close() returns, so no wait is needed
        // before these checks.
        QVERIFY(!window.isVisible());
        QVERIFY(!window.isVisible());
        QVERIFY(!window.confirmation->dialog());
        QCOMPARE(closed.count(), 1);
        // Only the presentation added by this test is left; both of the rig's have ended.
        QCOMPARE(rig.session().presentations(), QSet<Presentation>{Presentation::clipboard});
        QCOMPARE(window.undoStack.count(), 0);
        // A close of the hidden window runs nothing again.
        window.close();
        QCOMPARE(closed.count(), 1);
    }

    void closeIsRefusedDuringACommit()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        rig.openEditedSnippet();
        window.show();
        QSignalSpy closed(window.confirmation, &ClipboardEditorCloseConfirmation::windowClosed);
        // These are the phases that stand for a running commit, and each has to hold the window
        // open by itself.
        for (const Commit commit : {Commit::saving, Commit::protecting, Commit::deleting}) {
            Probe::setCommitPhase(rig.model, commit);
            window.close();
            QVERIFY(window.isVisible());
            QVERIFY(window.isVisible());
            // The draft has unsaved changes, yet no dialog may appear: the refusal during a commit
            // comes before the question.
            QVERIFY(!window.confirmation->dialog());
        }
        // A refused close must not run the steps that belong to a real one.
        QCOMPARE(closed.count(), 0);
        // No commit really runs here, so nothing but this line ends the forced phase.
        Probe::setCommitPhase(rig.model, Commit::idle);
    }

    void dialogTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // The name stands isolated in the question (U+2068 … U+2069): its direction reorders nothing.
        QTest::newRow("spaces and line breaks around") << " \n Notes renamed \n"
                                                       << "Save changes to “\u2068Notes renamed\u2069”?";
        // Trimming leaves nothing of this name, so the question falls back to Untitled, isolated
        // in the same way as a typed name.
        QTest::newRow("blank") << " \n "
                               << "Save changes to “\u2068Untitled\u2069”?";
        // A name is shown as typed, never as markup with a live link.
        QTest::newRow("markup") << "<b>x</b><a href=\"https://example.org\">y</a>"
                                << "Save changes to “\u2068<b>x</b><a href=\"https://example.org\">y</a>\u2069”?";
        // A right-to-left override would show "gnp.exe" as "exe.png": it is not shown.
        QTest::newRow("override") << "\u202Egnp.exe"
                                  << "Save changes to “\u2068gnp.exe\u2069”?";
    }
    void dialogTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        rig.openEditedSnippet(QStringLiteral("Notes"), name);
        window.show();
        // The dialog opens without blocking: close() returns while it is on screen and the window
        // is still visible, so the test can go on to inspect it.
        window.close();
        QVERIFY(window.isVisible());
        QMessageBox *dialog = window.confirmation->dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->text(), title);
        // A short title the window manager does not cut; the question is the box's text.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Unsaved Changes"));
        // This is the object name Qt gives the label that draws a message box's text. The format
        // is checked on that label because it decides whether markup is shown as typed or
        // interpreted.
        const auto *shown = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(shown);
        QCOMPARE(shown->text(), title);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->informativeText(), QStringLiteral("Your changes will be lost if you don’t save them."));
        // Modal to the editor window and placed over it (its transient parent), a dialog without
        // minimise and maximise buttons.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->parentWidget(), &window);
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // A blank name cannot be saved: Save is disabled, Cancel and Discard are not.
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("save"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancel"));
        auto *discard = dialog->findChild<QPushButton *>(QStringLiteral("discard"));
        // The test trims the name itself, so " \n " expects a disabled Save although the string is
        // not empty.
        QCOMPARE(save->isEnabled(), !name.trimmed().isEmpty());
        QVERIFY(cancel->isEnabled());
        QVERIFY(discard->isEnabled());
        // Save alone answers Return, and only while it can save; no button takes Return by focus.
        QCOMPARE(save->isDefault(), save->isEnabled());
        for (QPushButton *button : {save, cancel, discard})
            QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
        QVERIFY(!cancel->isDefault() && !discard->isDefault());
        // A second close while it is open opens no second dialog.
        window.close();
        QVERIFY(window.isVisible());
        QCOMPARE(window.findChildren<QMessageBox *>().size(), 1);
        dialog->reject();
    }

    // The column closes gives both the expected answer and whether the window goes. An empty
    // draftName means that no unsaved draft may be left, and storedName is what the store has to
    // hold in the end.
    void dialogAnswers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("draftName");
        QTest::addColumn<QString>("storedName");
        QTest::newRow("Return saves") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "Notes renamed"
                                      << "Notes renamed";
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << "Notes renamed"
                                        << "Notes";
        // The stored snippet reopens after the discard, unless the close stops that first.
        QTest::newRow("Ctrl+D discards") << int(Qt::Key_D) << int(Qt::ControlModifier) << true << ""
                                         << "Notes";
        // The mnemonics answer with Alt.
        QTest::newRow("Alt+S saves") << int(Qt::Key_S) << int(Qt::AltModifier) << true << "Notes renamed"
                                     << "Notes renamed";
        QTest::newRow("Alt+D discards") << int(Qt::Key_D) << int(Qt::AltModifier) << true << ""
                                        << "Notes";
    }
    void dialogAnswers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        QFETCH(QString, draftName);
        QFETCH(QString, storedName);
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        const SnippetRecord notes = rig.openEditedSnippet();
        window.show();
        QSignalSpy closed(window.confirmation, &ClipboardEditorCloseConfirmation::windowClosed);
        QSignalSpy answered(window.confirmation, &ClipboardEditorCloseConfirmation::answered);
        window.close();
        QVERIFY(window.isVisible());
        // The pointer turns null when the dialog is deleted, which is awaited further down; a
        // plain pointer would be left dangling.
        QPointer<QMessageBox> dialog = window.confirmation->dialog();
        QVERIFY(dialog);
        answerDialog(dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Saving runs asynchronously, so the answer may come some time after the key press.
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(answered.front().front().toBool(), closes);
        QCOMPARE(window.isVisible(), !closes);
        // The steps of a close run once when the window goes and not at all when the answer keeps
        // it open.
        QCOMPARE(closed.count(), closes ? 1 : 0);
        // The dialog is deleted some time after the answer was given, so its end is waited for and
        // not expected at once.
        QTRY_VERIFY(!dialog);
        QVERIFY(!window.confirmation->isAsking());
        // A discard can set off a new load of the stored snippet, so the draft is looked at only
        // after the selection has settled.
        QTRY_COMPARE(rig.model.selectionPhase(), Phase::idle);
        if (draftName.isEmpty()) {
            // Both outcomes count after a discard: no draft at all, or the stored snippet open
            // again without changes.
            QVERIFY(!rig.model.draft() || !rig.model.draft()->hasUnsavedChanges());
        } else {
            QVERIFY(rig.model.draft());
            QCOMPARE(rig.model.draft()->name(), draftName);
        }
        // Read from the store, so a cancel or a discard that had written the new name after all
        // would be noticed.
        QCOMPARE(rig.storedTitle(notes.id()), storedName);
        // Only one dialog was ever shown.
        QCOMPARE(window.findChildren<QMessageBox *>().size(), 0);
    }

    // With Save disabled (a blank name) Return answers nothing, wherever the focus is: the dialog,
    // the window and the draft stay. Escape then cancels and Ctrl+D discards as ever.
    void returnWithSaveDisabled_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("then Escape cancels") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("then Ctrl+D discards") << int(Qt::Key_D) << int(Qt::ControlModifier) << true;
    }
    void returnWithSaveDisabled()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        // A single space differs from the stored name, so there is something to ask about, but it
        // trims to nothing, so Save is disabled.
        rig.openEditedSnippet(QStringLiteral("Notes"), QStringLiteral(" "));
        window.show();
        QSignalSpy answered(window.confirmation, &ClipboardEditorCloseConfirmation::answered);
        window.close();
        QPointer<QMessageBox> dialog = window.confirmation->dialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("save"))->isEnabled());
        // The first Return goes to the dialog itself. The loop after it gives Discard and Cancel
        // the focus in turn, because a push button with autoDefault would be pressed by Return
        // while focused.
        answerDialog(dialog, Qt::Key_Return);
        for (const char *name : {"discard", "cancel"}) {
            auto *button = dialog->findChild<QPushButton *>(QLatin1String(name));
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
        }
        // The pointer is checked before it is used, since a dialog that had accepted Return could
        // be deleted by now.
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(answered.count(), 0);
        QVERIFY(window.isVisible());
        QCOMPARE(rig.model.draft()->name(), QStringLiteral(" "));

        answerDialog(dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(answered.count(), 1);
        // The ignored Return presses must not have left an answer behind; the one signal received
        // belongs to the later key.
        QCOMPARE(answered.front().front().toBool(), closes);
        QCOMPARE(window.isVisible(), !closes);
    }

    // Only Ctrl+D (or Alt+D, the mnemonic) discards: a message box presses a button whose shortcut
    // starts with the key typed without a modifier (pressed at once, clicked a moment later), so "d"
    // alone must press nothing, nor "s" the Save button of its mnemonic.
    void discardWantsCtrl_data()
    {
        QTest::addColumn<QString>("draftName");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("d, Save enabled") << "Notes renamed" << int(Qt::Key_D) << int(Qt::NoModifier);
        // The single space disables Save, so the dialog has no default button, and plain "d" must
        // still press nothing.
        QTest::newRow("d, Save disabled") << " " << int(Qt::Key_D) << int(Qt::NoModifier);
        QTest::newRow("Shift+D") << "Notes renamed" << int(Qt::Key_D) << int(Qt::ShiftModifier);
        QTest::newRow("s, Save enabled") << "Notes renamed" << int(Qt::Key_S) << int(Qt::NoModifier);
    }
    void discardWantsCtrl()
    {
        QFETCH(QString, draftName);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        rig.openEditedSnippet(QStringLiteral("Notes"), draftName);
        window.show();
        QSignalSpy answered(window.confirmation, &ClipboardEditorCloseConfirmation::answered);
        window.close();
        QPointer<QMessageBox> dialog = window.confirmation->dialog();
        QVERIFY(dialog);
        answerDialog(dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            QVERIFY2(!button->isDown(), qPrintable(button->objectName()));
        QVERIFY(dialog->isVisible());
        QCOMPARE(answered.count(), 0);
        // The question is still open, so the draft must be as it was, neither saved nor thrown
        // away.
        QCOMPARE(rig.model.draft()->name(), draftName);

        // The same dialog takes Ctrl+D straight afterwards, which shows that keys do reach it and
        // that the silence before came from the missing modifier.
        answerDialog(dialog, Qt::Key_D, Qt::ControlModifier);
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(answered.front().front().toBool(), true);
        QVERIFY(!window.isVisible());
    }

    void aFailedSaveKeepsTheWindow()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        // This snippet already owns the shortcut that the edited one is given two lines below,
        // which is what makes the save fail.
        rig.saveSnippet(QStringLiteral("Holder"), menusShortcutV);
        rig.openEditedSnippet();
        // The combination is made from the key code and modifiers of the very constant that Holder
        // was saved with, so the two are sure to collide.
        rig.model.draft()->setShortcut(HotKeyCombination::make(menusShortcutV.keyCode, menusShortcutV.modifiers));
        window.show();
        QSignalSpy answered(window.confirmation, &ClipboardEditorCloseConfirmation::answered);
        window.close();
        QVERIFY(window.isVisible());
        window.confirmation->dialog()->findChild<QPushButton *>(QStringLiteral("save"))->click();
        // While the save runs, a close is refused.
        window.close();
        QVERIFY(window.isVisible());
        QTRY_COMPARE(answered.count(), 1);
        // A failed save is answered with false, the same as a cancel, so whoever waits for the
        // answer does not go on.
        QCOMPARE(answered.front().front().toBool(), false);
        QVERIFY(window.isVisible());
        // The error stays on the model, and the draft keeps its new name and its unsaved state, so
        // nothing typed is lost.
        QVERIFY(rig.model.operationError());
        QCOMPARE(rig.model.draft()->name(), QStringLiteral("Notes renamed"));
        QVERIFY(rig.model.draft()->hasUnsavedChanges());
    }

    // The column kept tells whether the draft and the selection outlast the close. A plain stored
    // snippet stays open for the next time, while the content of a secure one and an untouched new
    // snippet are let go.
    void reopeningAfterAClose_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a stored plain snippet") << "plain" << true;
        QTest::newRow("a secure snippet") << "secure" << false;
        QTest::newRow("an untouched new snippet") << "new" << false;
    }
    void reopeningAfterAClose()
    {
        QFETCH(QString, kind);
        QFETCH(bool, kept);
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        // Saved for every kind, although the row for a new snippet never opens it.
        const SnippetRecord snippet =
            rig.saveSnippet(QStringLiteral("Kept"), std::nullopt, kind == QLatin1String("secure"));
        rig.load();
        if (kind == QLatin1String("new")) {
            rig.model.perform(ClipboardEditorAction::newSnippet());
            // The draft may arrive later than the call returns, so the window is shown only once
            // the new snippet is there.
            QTRY_VERIFY(rig.model.draft() && rig.model.draft()->isNewSnippet());
        } else {
            rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        }
        window.show();
        window.close();
        QVERIFY(!window.isVisible());
        // Draft and selection go together: a kept selection without its draft, or the reverse,
        // would fail one of these two checks.
        QCOMPARE(bool(rig.model.draft()), kept);
        QCOMPARE(rig.model.selectedIDs().isEmpty(), !kept);
    }

    void aQuitAsksTheSameQuestion()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        ClipboardEditorCloseConfirmation *confirmation = window.confirmation;
        // Hidden, or without changes: nothing to ask.
        rig.openEditedSnippet();
        // The window has not been shown yet, so the unsaved draft is no reason to ask and the quit
        // may go on.
        QVERIFY(test::await(confirmation->confirmQuit()));
        window.show();
        // The session manager refuses interaction: quits without asking.
        QVERIFY(test::await(confirmation->confirmQuit([] { return false; })));
        // The callback returning false rules the question out, so even a visible window with an
        // unsaved draft opens no dialog.
        QVERIFY(!confirmation->dialog());

        // Asked; a second quit and a close while the dialog is open join it; Cancel answers all.
        std::optional<bool> first;
        std::optional<bool> second;
        // The coroutine gets all it needs as parameters and captures nothing, so its frame does
        // not depend on the lambda object. What the two pointers refer to has to outlive the task.
        const auto ask = [](ClipboardEditorCloseConfirmation *confirmation,
                            std::optional<bool> *answer) -> QCoro::Task<> {
            *answer = co_await confirmation->confirmQuit();
        };
        // The task starts running when it is called and stops at the open question, which is why
        // the dialog can be expected on the next line.
        QCoro::Task<> asking = ask(confirmation, &first);
        QVERIFY(confirmation->dialog());
        // This second request stops at the same dialog instead of opening its own; the count of
        // message boxes below confirms it.
        QCoro::Task<> joining = ask(confirmation, &second);
        window.close();
        QVERIFY(window.isVisible());
        QCOMPARE(window.findChildren<QMessageBox *>().size(), 1);
        answerDialog(confirmation->dialog(), Qt::Key_Escape);
        // One Escape has to resume both waiting coroutines, so the test waits for the two values
        // and checks afterwards that each is false.
        QTRY_VERIFY(first && second);
        QVERIFY(!*first && !*second);
        QVERIFY(window.isVisible());

        // Discard lets the quit go on, and the window closes with its steps.
        QSignalSpy closed(confirmation, &ClipboardEditorCloseConfirmation::windowClosed);
        // Clears the false left by the question before. The wait below tests only that a value is
        // present, so the old one would end it at once.
        first.reset();
        QCoro::Task<> discarding = ask(confirmation, &first);
        answerDialog(confirmation->dialog(), Qt::Key_D, Qt::ControlModifier);
        QTRY_VERIFY(first);
        QVERIFY(*first);
        QVERIFY(!window.isVisible());
        // The quit itself closes the window here, without any call to close(), and the steps of a
        // close still run exactly once.
        QCOMPARE(closed.count(), 1);
    }

    void aQuitJoinsTheCloseDialog()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        const SnippetRecord notes = rig.openEditedSnippet();
        window.show();
        window.close();
        QVERIFY(window.confirmation->dialog());
        std::optional<bool> answer;
        // The answer goes to an optional, so a quit that is still waiting can be told from one
        // that was answered with false.
        const auto ask = [](ClipboardEditorCloseConfirmation *confirmation,
                            std::optional<bool> *answer) -> QCoro::Task<> {
            *answer = co_await confirmation->confirmQuit();
        };
        QCoro::Task<> asking = ask(window.confirmation, &answer);
        // The quit has found the dialog that the close opened, so there is still one message box
        // and a single Return answers both.
        QCOMPARE(window.findChildren<QMessageBox *>().size(), 1);
        answerDialog(window.confirmation->dialog(), Qt::Key_Return);
        // The quit goes on only once the save stored the change.
        QVERIFY(!answer);
        QTRY_VERIFY(answer);
        QVERIFY(*answer);
        QCOMPARE(rig.storedTitle(notes.id()), QStringLiteral("Notes renamed"));
        // The close that opened the dialog is carried out as well, not just the quit that joined
        // it.
        QVERIFY(!window.isVisible());
    }

    // Once the application ends nothing asks: an open dialog goes unanswered (a quit that waited
    // for it goes on), the window closes with its steps and the unsaved draft is not written.
    void theEndOfTheApplicationAsksNothing_data()
    {
        // A waiting quit opens the dialog itself, so a row with quitWaiting also has dialogOpen
        // set.
        QTest::addColumn<bool>("dialogOpen");
        QTest::addColumn<bool>("quitWaiting");
        QTest::newRow("no dialog") << false << false;
        QTest::newRow("the close dialog open") << true << false;
        QTest::newRow("a quit waiting for its dialog") << true << true;
    }
    void theEndOfTheApplicationAsksNothing()
    {
        QFETCH(bool, dialogOpen);
        QFETCH(bool, quitWaiting);
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        const SnippetRecord notes = rig.openEditedSnippet();
        window.show();
        QSignalSpy closed(window.confirmation, &ClipboardEditorCloseConfirmation::windowClosed);
        std::optional<bool> answer;
        const auto ask = [](ClipboardEditorCloseConfirmation *confirmation,
                            std::optional<bool> *answer) -> QCoro::Task<> {
            *answer = co_await confirmation->confirmQuit();
        };
        // Holds the task only for the row with a waiting quit and keeps it until the test ends, so
        // it can still be resumed after closeForQuit.
        std::optional<QCoro::Task<>> asking;
        if (quitWaiting)
            asking.emplace(ask(window.confirmation, &answer));
        else if (dialogOpen)
            window.close();
        QPointer<QMessageBox> dialog = window.confirmation->dialog();
        // Makes sure the row really starts in the state it names before the application's end is
        // played through.
        QCOMPARE(bool(dialog), dialogOpen);

        // The window, the steps and the state of the confirmation are settled when this returns;
        // only the dialog object may be deleted later, so that alone is waited for.
        window.confirmation->closeForQuit();
        QVERIFY(!window.isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.confirmation->dialog());
        QVERIFY(!window.confirmation->isAsking());
        QTRY_VERIFY(!dialog);
        if (quitWaiting) {
            QTRY_VERIFY(answer);
            // The waiting quit receives true although nobody pressed a button, so the end of the
            // application is not held up.
            QVERIFY(*answer);
        }
        // Later closes and quits go through without a question.
        window.show();
        // The draft was neither saved nor discarded, so an ordinary close would ask again here.
        // Going through shows that the confirmation remembers the application is ending.
        window.close();
        QVERIFY(!window.isVisible());
        QVERIFY(!window.confirmation->dialog());
        QVERIFY(test::await(window.confirmation->confirmQuit()));
        QCOMPARE(window.findChildren<QMessageBox *>().size(), 0);
        QCOMPARE(rig.storedTitle(notes.id()), QStringLiteral("Notes"));
    }

    void aQuitWaitsForARunningSave()
    {
        MenusRig rig(m_pools);
        MenusTestWindow window(&rig.model);
        const SnippetRecord notes = rig.openEditedSnippet();
        window.show();
        window.menus()->saveAction()->trigger();
        // The phase has already changed when trigger returns, so the quit below is certain to meet
        // a running save.
        QCOMPARE(rig.model.commitPhase(), Commit::saving);
        // The save stores everything: nothing is left to ask once it ended.
        QVERIFY(test::await(window.confirmation->confirmQuit()));
        // The quit may resume only when the commit is over. By then the rename is in the store, so
        // no dialog was needed.
        QCOMPARE(rig.model.commitPhase(), Commit::idle);
        QCOMPARE(rig.storedTitle(notes.id()), QStringLiteral("Notes renamed"));
        QVERIFY(!window.confirmation->dialog());
    }
};

QTEST_MAIN(TestEditorMenus)
#include "tst_editormenus.moc"
