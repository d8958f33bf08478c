// The editor window's toolbar over the real editor model and a temporary store: which items are
// present and enabled for each collection, draft and phase; the entries of the item-actions menu
// for plain, rich, converted and mixed texts and for snippets, and what they do; the filter menu
// with its icon, accessible value and clear entry; Delete and New Snippet.
#include "app/editor/ClipboardEditorToolbar.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/AppCommand.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorSurfaceRig.h"
#include "support/RichTextFixtures.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Destination = ClipboardEditorDestination;
using test::EditorSurfaceRig;

namespace {

// Given to the "Keyed" row in filters(), which makes it the one snippet there that the shortcut
// filter lets through.
const SnippetShortcut toolbarShortcut{9, 256, SnippetShortcut::Action::copy};

// The toolbar as it stands once the model's changes have reached it.
ClipboardEditorToolbar &current(ClipboardEditorToolbar &toolbar)
{
    // Queued slot calls arrive as MetaCall events, so this delivers the toolbar's pending updates
    // now instead of waiting for an event loop turn. Without it a check right after a model change
    // could read the toolbar's previous state. Events posted to other objects are left alone, and
    // the toolbar is returned so that a check can be chained onto the call.
    QCoreApplication::sendPostedEvents(&toolbar, QEvent::MetaCall);
    return toolbar;
}

// The entries of the item-actions menu as it is about to show.
QStringList menuEntries(ClipboardEditorToolbar &toolbar)
{
    // Emitting the signal by hand runs the slots connected to it without opening a popup, so the
    // test needs no visible menu and nothing blocks on it.
    Q_EMIT toolbar.itemActionsMenu()->aboutToShow();
    QStringList texts;
    // actions() also returns separators and hidden entries. A separator would add an empty text,
    // so an exact comparison by the caller notices it too.
    for (const QAction *action : toolbar.itemActionsMenu()->actions())
        texts.append(action->text());
    return texts;
}

// Looks an entry up by its exact text and returns the first match, or null if the menu has none.
// Callers check for null before they trigger it.
QAction *itemActionEntry(ClipboardEditorToolbar &toolbar, const QString &text)
{
    Q_EMIT toolbar.itemActionsMenu()->aboutToShow();
    for (QAction *action : toolbar.itemActionsMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The symbol name and the icon are checked separately, because a name could be recorded for a
// button whose image is missing.
bool showsSymbol(const QToolButton *button, const QString &symbol)
{
    return ClipboardEditorToolbar::symbolOf(button) == symbol && !button->icon().isNull();
}

} // namespace

// Each test function, and each data row of one, builds its own EditorSurfaceRig, so no stored
// records or selection carry over. Only the worker pools are shared. As a member they outlive the
// rigs, which are locals of the test functions.
class TestEditorToolbar : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    void items_data()
    {
        // The scenario text picks the branch in items(); the flags are what the toolbar must then
        // show. Present and enabled are independent: a new snippet has no item-actions entry, yet
        // its button still reports enabled. The New Snippet button has no column because it must
        // be enabled in every row.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("filterPresent");
        QTest::addColumn<bool>("filterEnabled");
        QTest::addColumn<bool>("actionsPresent");
        QTest::addColumn<bool>("actionsEnabled");
        QTest::addColumn<bool>("deleteEnabled");

        QTest::newRow("snippets, nothing selected") << "nothing" << true << true << false << true << false;
        QTest::newRow("a snippet open") << "snippet" << true << true << true << true << true;
        QTest::newRow("a history item open") << "history" << false << true << true << true << true;
        QTest::newRow("a new snippet") << "new" << true << true << false << true << true;
        QTest::newRow("a locked secure history item") << "locked" << false << true << false << true << true;
        // A running save disables the filters and the item actions but removes neither, and Delete
        // stays available.
        QTest::newRow("while a save runs") << "saving" << true << false << true << false << true;
        QTest::newRow("while a selection loads") << "loading" << true << false << true << false << true;
        // Unlike the loading row, the item actions are absent here rather than disabled, because
        // the draft is still locked while the prompt is open.
        QTest::newRow("while a secure item is authenticated")
            << "authenticating" << true << false << false << true << true;
        // The search hides the row without deselecting it. Delete must be disabled all the same,
        // so it depends on what is visible and not just on a selection being there.
        QTest::newRow("the selected row hidden by the search") << "hidden" << true << true << true << true << false;
    }

    void items()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, filterPresent);
        QFETCH(bool, filterEnabled);
        QFETCH(bool, actionsPresent);
        QFETCH(bool, actionsEnabled);
        QFETCH(bool, deleteEnabled);

        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Notes"));
        const SnippetRecord secure = rig.saveSnippet(QStringLiteral("Secret"), true);
        const ClipboardRecord text = rig.saveText(QStringLiteral("plain words"));
        const ClipboardRecord locked = rig.saveText(QStringLiteral("hidden words"), true);
        rig.load();
        // Built before the scenario is applied, so the expected state has to reach the toolbar
        // through the model's change notifications and not through its constructor.
        ClipboardEditorToolbar toolbar(&model);
        // Declared outside the branch that uses it, since the rig keeps a pointer to it until the
        // end of the test.
        test::CoroutineGate gate;

        if (scenario == QLatin1String("nothing")) {
            rig.apply(Destination::selectionOf({}));
        } else if (scenario == QLatin1String("history")) {
            rig.apply(Destination::historyRecord(text));
        } else if (scenario == QLatin1String("new")) {
            rig.apply(Destination::newSnippet());
        } else if (scenario == QLatin1String("locked")) {
            rig.apply(Destination::historyRecord(locked));
            QVERIFY(model.isDraftLocked());
        } else if (scenario == QLatin1String("authenticating")) {
            rig.apply(Destination::snippetOf(secure.id(), std::nullopt));
            QVERIFY(model.isDraftLocked());
            // The gate has to be in place before unlock is performed. It holds the prompt open, so
            // the authenticating phase lasts while the toolbar is checked. Waiting for one prompt
            // makes sure that the request has really got that far.
            rig.gate = &gate;
            model.perform(ClipboardEditorAction::unlock());
            QTRY_COMPARE(rig.prompts, 1);
            QCOMPARE(model.selectionPhase(), Model::SelectionPhase::authenticating);
        } else {
            // The remaining scenarios start from the same open snippet; "snippet" matches none of
            // the inner conditions and stays as it is. Saving and loading are phases set through
            // the probe with no operation behind them, so they cannot end before the checks.
            rig.apply(Destination::snippetOf(snippet.id(), std::nullopt));
            if (scenario == QLatin1String("saving"))
                Probe::setCommitPhase(model, Model::CommitPhase::saving);
            else if (scenario == QLatin1String("loading"))
                Probe::setSelectionPhase(model, Model::SelectionPhase::loading);
            else if (scenario == QLatin1String("hidden"))
                model.setQuery(QStringLiteral("nothing like it"));
        }

        current(toolbar);
        QCOMPARE(toolbar.filterItem()->isVisible(), filterPresent);
        QCOMPARE(toolbar.filterButton()->isEnabled(), filterEnabled);
        QCOMPARE(toolbar.itemActionsItem()->isVisible(), actionsPresent);
        QCOMPARE(toolbar.itemActionsButton()->isEnabled(), actionsEnabled);
        QCOMPARE(toolbar.deleteButton()->isEnabled(), deleteEnabled);
        QVERIFY(toolbar.newSnippetButton()->isEnabled());
        if (scenario == QLatin1String("hidden"))
            QVERIFY(!model.selectedIDs().isEmpty());

        // A phase set through the probe has no task that would end it, so it is put back by hand
        // before settling. The selection phase is reset for "loading" alone: in "authenticating"
        // it belongs to the real unlock, which can finish only once the gate is opened.
        Probe::setCommitPhase(model, Model::CommitPhase::idle);
        if (scenario == QLatin1String("loading"))
            Probe::setSelectionPhase(model, Model::SelectionPhase::idle);
        gate.open();
        rig.settle();
    }

    // Keeps one toolbar through a chain of model changes, from locked to unlocked to locked again,
    // then to the history and back to the snippets. This shows that items return as well as
    // disappear.
    void itemsFollowTheModel()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord secure = rig.saveSnippet(QStringLiteral("Secret"), true);
        rig.saveText(QStringLiteral("words"));
        rig.load();
        rig.apply(Destination::snippetOf(secure.id(), std::nullopt));
        ClipboardEditorToolbar toolbar(&model);
        // Read without current(), because the toolbar was built after the locked snippet was
        // opened and must be right from its constructor on.
        QVERIFY(!toolbar.itemActionsItem()->isVisible());

        // Unlocked, the secure snippet offers its actions.
        model.perform(ClipboardEditorAction::unlock());
        rig.settle();
        QVERIFY(!model.isDraftLocked());
        QVERIFY(current(toolbar).itemActionsItem()->isVisible());
        QCOMPARE(menuEntries(toolbar), QStringList{QStringLiteral("Duplicate")});
        // Locked again by the session, it does not.
        rig.session().lock();
        // There is no settling after the lock: the model is expected to know of it when lock()
        // returns, which leaves only the toolbar's queued update to deliver.
        QVERIFY(!current(toolbar).itemActionsItem()->isVisible());

        // The filters come and go with the snippet collection.
        rig.apply(Destination::collection(ClipboardDataSource::history));
        QVERIFY(!current(toolbar).filterItem()->isVisible());
        rig.apply(Destination::collection(ClipboardDataSource::snippets));
        QVERIFY(current(toolbar).filterItem()->isVisible());
    }

    void itemActionEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("expected");

        const QString save = QStringLiteral("Save as Snippet");
        const QString toPlain = QStringLiteral("Convert to Plain Text");
        const QString toRich = QStringLiteral("Revert to Rich Text");
        QTest::newRow("a plain history item") << "plain" << QStringList{save};
        QTest::newRow("a rich history item") << "rich" << QStringList{save, toPlain};
        QTest::newRow("a rich history item after its conversion") << "converted" << QStringList{save, toRich};
        // One text is still rich and the other already converted, so both directions are offered
        // at once.
        QTest::newRow("texts partly rich, partly converted") << "mixed" << QStringList{save, toPlain, toRich};
        QTest::newRow("a snippet") << "snippet" << QStringList{QStringLiteral("Duplicate")};
    }

    void itemActionEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, expected);

        EditorSurfaceRig rig(m_pools);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Notes"));
        // Stays empty in the "snippet" row, which opens the snippet and never reads it.
        ClipboardRecord record;
        if (entry == QLatin1String("plain"))
            record = rig.saveText(QStringLiteral("plain words"));
        else if (entry == QLatin1String("rich") || entry == QLatin1String("converted"))
            record = rig.saveRichText(QStringLiteral("Bold words"));
        else if (entry == QLatin1String("mixed"))
            record = rig.saveItems({test::richTextItem(QStringLiteral("Still rich")),
                                    test::richTextItem(QStringLiteral("Made plain"), true)},
                                   false, ClipboardPreviewKind::rtf);
        rig.load();
        if (entry == QLatin1String("snippet"))
            rig.apply(Destination::snippetOf(snippet.id(), std::nullopt));
        else
            rig.apply(Destination::historyRecord(record));
        ClipboardEditorToolbar toolbar(&rig.model);
        QVERIFY(current(toolbar).itemActionsItem()->isVisible());

        if (entry == QLatin1String("converted")) {
            // The "converted" row starts from the same record as "rich" and reaches its state
            // through the menu itself. The buffer is checked straight after the trigger, so the
            // conversion must happen within that call.
            QAction *convert = itemActionEntry(toolbar, QStringLiteral("Convert to Plain Text"));
            QVERIFY(convert);
            convert->trigger();
            // Converted in the draft only.
            QVERIFY(!rig.model.draft()->textModel()->buffers().front()->isRichText());
        }
        // menuEntries() emits aboutToShow again, so the list reflects a conversion made just
        // before. The whole list is compared: an extra, missing or reordered entry fails.
        QCOMPARE(menuEntries(toolbar), expected);
    }

    void itemActionsGoToTheModel_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("newName");

        // The stored title of the history entry.
        QTest::newRow("Save as Snippet") << "Save as Snippet"
                                         << "Entry";
        // The copy is named after its source: "Notes" becomes "Notes copy".
        QTest::newRow("Duplicate") << "Duplicate"
                                   << "Notes copy";
    }

    void itemActionsGoToTheModel()
    {
        QFETCH(QString, entry);
        QFETCH(QString, newName);

        EditorSurfaceRig rig(m_pools);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Notes"));
        const ClipboardRecord text = rig.saveText(QStringLiteral("plain words"));
        rig.load();
        if (entry == QLatin1String("Duplicate"))
            rig.apply(Destination::snippetOf(snippet.id(), std::nullopt));
        else
            rig.apply(Destination::historyRecord(text));
        ClipboardEditorToolbar toolbar(&rig.model);

        QAction *action = itemActionEntry(current(toolbar), entry);
        QVERIFY(action);
        action->trigger();
        // The new draft may arrive later than the trigger returns, so this polls, and it tests the
        // pointer first because there may be no draft in between.
        QTRY_VERIFY(rig.model.draft() && rig.model.draft()->isNewSnippet());
        rig.settle();
        // For "Save as Snippet" the editor started in the history, so this also proves that it
        // switched collections.
        QCOMPARE(rig.model.source(), ClipboardDataSource::snippets);
        QCOMPARE(rig.model.draft()->name(), newName);
        // A new snippet has no item actions.
        QVERIFY(!current(toolbar).itemActionsItem()->isVisible());
    }

    void filters_data()
    {
        QTest::addColumn<bool>("withShortcut");
        QTest::addColumn<bool>("onlyProtected");
        QTest::addColumn<QStringList>("visibleRows");

        QTest::newRow("no filter") << false << false << QStringList{"Keyed", "Secret", "Plain"};
        QTest::newRow("has shortcut") << true << false << QStringList{"Keyed"};
        QTest::newRow("protected") << false << true << QStringList{"Secret"};
        // The filters combine as an intersection. "Keyed" is not protected and "Secret" has no
        // shortcut, so nothing passes both; a union would have listed the two.
        QTest::newRow("both") << true << true << QStringList{};
    }

    void filters()
    {
        QFETCH(bool, withShortcut);
        QFETCH(bool, onlyProtected);
        QFETCH(QStringList, visibleRows);

        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        rig.saveSnippet(QStringLiteral("Keyed"), false, toolbarShortcut);
        rig.saveSnippet(QStringLiteral("Secret"), true);
        rig.saveSnippet(QStringLiteral("Plain"));
        rig.load();
        ClipboardEditorToolbar toolbar(&model);

        // The toggles write the model's flags.
        if (withShortcut)
            toolbar.hasShortcutToggle()->trigger();
        if (onlyProtected)
            toolbar.protectedToggle()->trigger();
        // The model is checked before the toolbar's queued updates are delivered: a trigger must
        // change the flags and the visible rows at once, while the button and the toggles may
        // follow later.
        QCOMPARE(model.showsOnlySnippetsWithShortcuts(), withShortcut);
        QCOMPARE(model.showsOnlyProtectedSnippets(), onlyProtected);
        QStringList names;
        for (const ClipboardEditorListItem &row : model.visibleItems())
            names.append(row.name);
        QCOMPARE(names, visibleRows);

        const bool filtered = withShortcut || onlyProtected;
        current(toolbar);
        QCOMPARE(toolbar.hasShortcutToggle()->isChecked(), withShortcut);
        QCOMPARE(toolbar.protectedToggle()->isChecked(), onlyProtected);
        QCOMPARE(toolbar.clearFiltersAction()->isVisible(), filtered);
        // The active state is told twice, in words for assistive technology and by the filled
        // symbol. The tooltip and the object name stay the same in every row.
        QCOMPARE(toolbar.filterButton()->accessibleDescription(),
                 filtered ? QStringLiteral("Filters active") : QStringLiteral("All snippets"));
        QVERIFY(showsSymbol(toolbar.filterButton(), filtered ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                                             : QStringLiteral("line.3.horizontal.decrease.circle")));
        QCOMPARE(toolbar.filterButton()->toolTip(), QStringLiteral("Filter Snippets"));
        QCOMPARE(toolbar.filterButton()->objectName(), QStringLiteral("snippet-filters"));

        // Clear Filters turns both off; the toggles follow the model.
        if (filtered) {
            toolbar.clearFiltersAction()->trigger();
            QVERIFY(!model.showsOnlySnippetsWithShortcuts() && !model.showsOnlyProtectedSnippets());
            current(toolbar);
            QVERIFY(!toolbar.hasShortcutToggle()->isChecked() && !toolbar.protectedToggle()->isChecked());
            QVERIFY(!toolbar.clearFiltersAction()->isVisible());
            QVERIFY(showsSymbol(toolbar.filterButton(), QStringLiteral("line.3.horizontal.decrease.circle")));
        }
    }

    void deleteAsksForTheSelectedRows()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        const SnippetRecord b = rig.saveSnippet(QStringLiteral("B"));
        rig.saveSnippet(QStringLiteral("C"));
        rig.load();
        ClipboardEditorToolbar toolbar(&model);
        // "C" is left unselected, so the pending deletion can be seen to hold the selected rows
        // and no others.
        model.updateSelection({a.id(), b.id()});
        rig.settle();
        QVERIFY(current(toolbar).deleteButton()->isEnabled());
        QCOMPARE(toolbar.deleteButton()->toolTip(), QStringLiteral("Delete the selected items"));
        QTest::mouseClick(toolbar.deleteButton(), Qt::LeftButton);
        QVERIFY(model.isConfirmingDelete());
        QStringList names;
        for (const ClipboardEditorListItem &row : model.pendingDeletion())
            names.append(row.name);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // All three snippets are still stored, since the click only opens the confirmation.
        QCOMPARE(rig.snippets().size(), 3);
    }

    void newSnippet()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Notes"));
        rig.load();
        rig.apply(Destination::snippetOf(snippet.id(), std::nullopt));
        ClipboardEditorToolbar toolbar(&model);
        AppCommandButton *button = toolbar.newSnippetButton();
        QCOMPARE(button->objectName(), QStringLiteral("new-snippet"));
        QCOMPARE(button->text(), QStringLiteral("New"));
        QCOMPARE(button->accessibleName(), QStringLiteral("New Snippet"));
        QCOMPARE(button->toolTip(), QStringLiteral("Create a snippet (Ctrl+N)"));
        // Ctrl+N is the menu command's.
        QVERIFY(button->shortcut().isEmpty());
        QVERIFY(!button->registersShortcut());

        // Pressed during a save, it changes nothing.
        Probe::setCommitPhase(model, Model::CommitPhase::saving);
        // Kept to compare by address: the ignored click must leave the very same draft object in
        // place, not an equal new one, and must raise no question.
        ClipboardEditorDraft *draft = model.draft();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(model.draft(), draft);
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);

        Probe::setCommitPhase(model, Model::CommitPhase::idle);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(model.draft() && model.draft()->isNewSnippet());
        // The unsaved draft's own id becomes the whole selection, replacing that of "Notes".
        QCOMPARE(model.selectedIDs(), QSet<QUuid>{model.draft()->id()});
    }

    void fixedInPlace()
    {
        EditorSurfaceRig rig(m_pools);
        // Allocated on the heap because addToolBar() makes the window its parent, and the window
        // then deletes it.
        ClipboardEditorToolbar *toolbar = new ClipboardEditorToolbar(&rig.model);
        rig.window.addToolBar(toolbar);
        QVERIFY(!toolbar->isMovable());
        QVERIFY(!toolbar->isFloatable());
        // A main window's context menu offers the toggle actions of its toolbars. With this one
        // invisible, the toolbar cannot be switched off there.
        QVERIFY(!toolbar->toggleViewAction()->isVisible());
        const QStringList names{QStringLiteral("snippet-filters"), QStringLiteral("item-actions"),
                                QStringLiteral("delete-item"), QStringLiteral("new-snippet")};
        // The lookup is by object name, and the name is passed as the message so that a failure
        // tells which widget is missing.
        for (const QString &name : names)
            QVERIFY2(toolbar->findChild<QWidget *>(name), qPrintable(name));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it for
// the program to link.
QTEST_MAIN(TestEditorToolbar)
#include "tst_editortoolbar.moc"
