// The editor window and its list column over the real editor model and a temporary store: the
// window's identity and sizes, its tasks while open (the last search's rows only, a locked draft
// refreshed by an unlock elsewhere, the close), the picker and the search field, the selection
// binding (one report per change of the person's, none for the model's own), the focus hand-back,
// right clicks, the Delete key, the overlay, drops and when rows cannot be dragged, and the list
// taking no input during a commit.
#include "app/editor/ClipboardEditorListColumn.h"
#include "app/editor/ClipboardEditorListModel.h"
#include "app/editor/ClipboardEditorListView.h"
#include "app/editor/ClipboardEditorRowDelegate.h"
#include "app/editor/ClipboardEditorWindow.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/PanelStyle.h"
#include "support/AwaitTask.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorWindowRig.h"
#include "support/ScriptedCalls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QUndoStack>

using namespace lumetra;
using Probe = ClipboardEditorModelProbe;
using Destination = ClipboardEditorDestination;
using Overlay = ClipboardEditorListColumn::Overlay;
using Phase = ClipboardEditorModel::SelectionPhase;
using Commit = ClipboardEditorModel::CommitPhase;

namespace {

// A shown editor window over a rig; the rows loaded and the first snippet opened.
struct EditorWindowFixture {
    WorkerPools &pools;
    test::EditorWindowRig rig;
    ClipboardEditorWindow window;

    explicit EditorWindowFixture(WorkerPools &workers, const QString &snippets = QString())
        : pools(workers), rig(workers), window(rig.model, {nullptr, {}})
    {
        rig.saveSnippets(snippets);
    }

    ClipboardEditorModel &model() { return rig.model; }
    ClipboardEditorListColumn *column() const { return window.listColumn(); }
    ClipboardEditorListView *list() const { return window.listColumn()->listView(); }
    ClipboardEditorListModel *rows() const { return window.listColumn()->listModel(); }

    // Shows the window, waits for the rows and for the selection task to settle.
    void open(qsizetype rowCount)
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(rows()->rowCount(), rowCount);
        settle();
    }
    void settle() { QTRY_COMPARE(rig.model.selectionPhase(), Phase::idle); }
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < rows()->rowCount(); ++row)
            names.append(rows()->item(row).name);
        return names;
    }
    QSet<QUuid> idsOf(const QStringList &names) const
    {
        QSet<QUuid> ids;
        for (const QString &name : names)
            ids.insert(rig.visibleRow(name).id);
        return ids;
    }
    QPoint pointOf(int row) const { return list()->visualRect(rows()->index(row)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, pointOf(row));
    }
    // The list shows exactly the model's selection.
    bool showsModelSelection() const { return list()->selectedIDs() == rig.model.selectedIDs(); }
};

// A drop on the list of `data` at the row `row` (the end for -1), above or below its middle.
void dropOnEditorList(ClipboardEditorListView *list, QMimeData *data, int row, bool below)
{
    QPoint at(10, list->viewport()->height() - 2);
    if (row >= 0) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        at = QPoint(rect.center().x(), below ? rect.bottom() - 2 : rect.top() + 2);
    }
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
}

} // namespace

class TestEditorWindow : public QObject {
    Q_OBJECT
    WorkerPools m_pools;

private Q_SLOTS:
    void windowShape()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        ClipboardEditorWindow &window = fixture.window;
        QCOMPARE(window.objectName(), QStringLiteral("clipboard-editor"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Clipboard Editor"));
        QCOMPARE(window.size(), QSize(960, 700));
        QCOMPARE(window.minimumSize(), QSize(820, 600));
        QVERIFY(window.undoStack());
        QCOMPARE(window.splitter()->widget(0), fixture.column());
        QCOMPARE(window.splitter()->widget(1), window.detailColumn());
        fixture.open(2);
        QCOMPARE(window.splitter()->sizes().front(), ClipboardEditorListColumn::kDefaultWidth);
        QCOMPARE(fixture.column()->minimumWidth(), 240);
        QCOMPARE(fixture.column()->maximumWidth(), 340);
        // Widening the window widens the detail column.
        window.resize(1200, 700);
        QTRY_COMPARE(window.splitter()->sizes().front(), ClipboardEditorListColumn::kDefaultWidth);
    }

    // A copy recorded while the window is open shows: the window observes the store.
    void aCopyMadeWhileOpenShows()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.rig.saveText(QStringLiteral("first copy"));
        fixture.model().selectCollection(ClipboardDataSource::history);
        fixture.open(1);
        QTRY_COMPARE(fixture.shownNames(), QStringList{QStringLiteral("first copy")});
        fixture.rig.saveText(QStringLiteral("second copy"));
        // Copies of one second are ordered by their identifiers, so the list is held to the order
        // the store gives, not to the order they were made in.
        QStringList stored;
        for (const ClipboardRecord &record : fixture.rig.temporary().historyRecords())
            stored.append(record.title);
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()), (QSet<QString>{"first copy", "second copy"}));
        QTRY_COMPARE(fixture.shownNames(), stored);
    }

    // The tasks run from the opening to the closing; minimising does not stop them. The close
    // resets the model: an untouched new snippet goes.
    void tasksRunWhileOpen()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.rig.saveText(QStringLiteral("first copy"));
        QVERIFY(!fixture.window.isRunningTasks());
        fixture.model().selectCollection(ClipboardDataSource::history);
        fixture.open(1);
        QVERIFY(fixture.window.isRunningTasks());
        QTRY_COMPARE(fixture.shownNames(), QStringList{QStringLiteral("first copy")});
        fixture.model().selectCollection(ClipboardDataSource::snippets);
        QTRY_COMPARE(fixture.shownNames(), (QStringList{"A", "B"}));

        fixture.window.setWindowState(Qt::WindowMinimized);
        QVERIFY(fixture.window.isRunningTasks());
        fixture.window.setWindowState(Qt::WindowNoState);

        fixture.model().perform(ClipboardEditorAction::newSnippet());
        fixture.settle();
        QTRY_COMPARE(fixture.rows()->rowCount(), 3);
        QVERIFY(fixture.model().draft());
        QVERIFY(fixture.window.close());
        QVERIFY(!fixture.window.isRunningTasks());
        QVERIFY(!fixture.model().draft());
    }

    // Typing restarts the reload: only the rows of the last search text are shown, whichever load
    // ends last.
    void onlyTheLastSearchIsShown()
    {
        EditorWindowFixture fixture(m_pools);
        test::ScriptedCalls<QList<ClipboardListItem>> loads;
        Probe::setLoadHistoryItems(fixture.model(),
                                   [&loads](QString query, CancellationToken) { return loads.call(query); });
        fixture.model().selectCollection(ClipboardDataSource::history);
        fixture.window.show();
        QTRY_VERIFY(loads.count() >= 1);
        for (int i = 0; i < loads.count(); ++i)
            loads.succeed(i, {});
        const int before = loads.count();
        QTest::keyClicks(fixture.column()->searchField(), QStringLiteral("ab"));
        QCOMPARE(fixture.model().query(), QStringLiteral("ab"));
        QTRY_VERIFY(loads.count() >= before + 1);
        QTRY_COMPARE(loads.label(loads.count() - 1), QStringLiteral("ab"));
        const ClipboardRecord late = fixture.rig.saveText(QStringLiteral("a late result"));
        const ClipboardRecord last = fixture.rig.saveText(QStringLiteral("ab result"));
        // The newest load ends first; an older one ends after it and is dropped.
        loads.succeed(loads.count() - 1, {ClipboardListItem::bare(last)});
        for (int i = before; i < loads.count() - 1; ++i)
            loads.succeed(i, {ClipboardListItem::bare(late)});
        // Every load has ended by now: what is shown stays.
        QTRY_COMPARE(fixture.rows()->rowCount(), 1);
        QCOMPARE(fixture.rows()->item(0).id, last.id);
    }

    // The draft of a locked secure snippet opens its content once another view unlocked it.
    void aLockedDraftRefreshesAfterAnUnlockElsewhere()
    {
        EditorWindowFixture fixture(m_pools);
        const SnippetRecord secret = fixture.rig.saveSnippet(QStringLiteral("Secret"), std::nullopt, true);
        fixture.open(1);
        QTRY_VERIFY(fixture.model().draft());
        QCOMPARE(fixture.model().draft()->contentState(), ClipboardEditorDraft::ContentState::locked);
        QVERIFY(test::await(
            fixture.rig.actions.session.authenticate(secret.id(), ClipboardDataSource::snippets, nullptr, {})));
        QTRY_COMPARE(fixture.model().draft()->contentState(), ClipboardEditorDraft::ContentState::editable);
    }

    // The picker's chosen side is filled with the accent and the other is not, in a light and a
    // dark palette (where a plain checked button is drawn darker than an unchecked one).
    void thePickerShowsTheChosenSide_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void thePickerShowsTheChosenSide()
    {
        QFETCH(bool, dark);
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.open(2);
        ClipboardEditorListColumn *column = fixture.column();
        QPalette colors = column->palette();
        if (dark) {
            const QColor window(0x24, 0x24, 0x27), button(0x3a, 0x3a, 0x40), text(0xe8, 0xe8, 0xea);
            colors.setColor(QPalette::Window, window);
            colors.setColor(QPalette::Base, window);
            colors.setColor(QPalette::Button, button);
            colors.setColor(QPalette::WindowText, text);
            colors.setColor(QPalette::ButtonText, text);
            colors.setColor(QPalette::Highlight, QColor(0x2a, 0x5d, 0xb0));
            colors.setColor(QPalette::HighlightedText, Qt::white);
        }
        column->setPalette(colors);
        // A point of the button's face clear of its label and its edge.
        const auto face = [](QAbstractButton *button) {
            return button->grab().toImage().pixelColor(6, button->height() / 2);
        };
        const auto distance = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        const QColor accent = colors.color(QPalette::Highlight);
        for (const bool history : {true, false}) {
            QAbstractButton *chosen = history ? column->historyButton() : column->snippetsButton();
            QAbstractButton *other = history ? column->snippetsButton() : column->historyButton();
            chosen->click();
            QVERIFY(chosen->isChecked());
            const QColor chosenFace = face(chosen), otherFace = face(other);
            QVERIFY2(distance(chosenFace, accent) < distance(otherFace, accent),
                     qPrintable(chosenFace.name() + QLatin1Char(' ') + otherFace.name()));
            // The accent's hue, darkened as far as its label needs.
            QVERIFY2(std::abs(chosenFace.hsvHue() - accent.hsvHue()) <= 10, qPrintable(chosenFace.name()));
            QVERIFY2(appearance::contrastRatio(colors.color(QPalette::HighlightedText), chosenFace) >= 4.5,
                     qPrintable(chosenFace.name()));
            QCOMPARE(chosen->palette().color(QPalette::ButtonText), colors.color(QPalette::HighlightedText));
            QCOMPARE(other->palette().color(QPalette::ButtonText), colors.color(QPalette::ButtonText));
        }
    }

    void pickerAndSearchFollowTheModel()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.rig.saveText(QStringLiteral("copied"));
        fixture.open(2);
        ClipboardEditorListColumn *column = fixture.column();
        QCOMPARE(column->collectionPicker()->accessibleName(), QStringLiteral("Collection"));
        QCOMPARE(column->historyButton()->text(), QStringLiteral("History"));
        QCOMPARE(column->snippetsButton()->text(), QStringLiteral("Snippets"));
        QVERIFY(column->snippetsButton()->isChecked());
        QCOMPARE(column->searchField()->placeholderText(), QStringLiteral("Search"));
        QVERIFY(column->searchField()->isClearButtonEnabled());

        column->historyButton()->click();
        QCOMPARE(fixture.model().source(), ClipboardDataSource::history);
        QVERIFY(column->historyButton()->isChecked());
        QVERIFY(!column->snippetsButton()->isChecked());
        QTRY_COMPARE(fixture.shownNames(), (QStringList{QStringLiteral("copied")}));
        // The model's own switch shows in the picker.
        fixture.model().selectCollection(ClipboardDataSource::snippets);
        QTRY_VERIFY(column->snippetsButton()->isChecked());
        // The model's search text shows in the field.
        fixture.model().setQuery(QStringLiteral("B"));
        QTRY_COMPARE(column->searchField()->text(), QStringLiteral("B"));
        QTRY_COMPARE(fixture.shownNames(), (QStringList{QStringLiteral("B")}));
    }

    // Each selection change of the person's is reported once and reaches the model; the model's
    // own selections reach the list without a report.
    void selectionBinding()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("ABCD"));
        fixture.open(4);
        QTRY_VERIFY(fixture.showsModelSelection());
        QSignalSpy reports(fixture.column(), &ClipboardEditorListColumn::selectionChangedByUser);

        fixture.click(2);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(fixture.model().selectedIDs(), fixture.idsOf({"C"}));
        fixture.settle();
        fixture.click(3, Qt::ControlModifier);
        QCOMPARE(reports.count(), 2);
        QCOMPARE(fixture.model().selectedIDs(), fixture.idsOf({"C", "D"}));
        QVERIFY(fixture.showsModelSelection());

        fixture.model().apply(Destination::selectionOf(fixture.idsOf({"A"})));
        fixture.settle();
        QTRY_VERIFY(fixture.showsModelSelection());
        QCOMPARE(fixture.list()->selectedIDs(), fixture.idsOf({"A"}));
        QCOMPARE(reports.count(), 2);
        // Reloads keep the selection.
        fixture.rig.saveSnippet(QStringLiteral("E"));
        test::await(fixture.rig.actions.library.reload({}));
        QTRY_COMPARE(fixture.rows()->rowCount(), 5);
        QCOMPARE(fixture.list()->selectedIDs(), fixture.idsOf({"A"}));
        QCOMPARE(reports.count(), 2);
        QCOMPARE(fixture.rows()->resets(), 0);
    }

    // A selection change while the draft has unsaved changes waits for the discard confirmation:
    // the list keeps showing the model's selection and does not take the focus.
    void aSelectionWaitingForDiscardKeepsTheList()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.open(2);
        fixture.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        QTRY_VERIFY(fixture.model().draft());
        fixture.model().draft()->setName(QStringLiteral("A edited"));
        QTRY_VERIFY(fixture.rows()->item(0).isDirty);
        QWidget outside(&fixture.window);
        outside.setFocusPolicy(Qt::StrongFocus);
        outside.show();
        fixture.click(1);
        QVERIFY(fixture.model().isConfirmingDiscard());
        QVERIFY(fixture.window.shouldRestoreListFocus());
        QCOMPARE(fixture.list()->selectedIDs(), fixture.idsOf({"A edited"}));
        outside.setFocus();
        // Once answered (discarded) in the window's confirmation, the selection goes through and the
        // list takes the focus back when the window is active again.
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = fixture.window.findChild<QMessageBox *>(QStringLiteral("discard-alert"))));
        auto *discard = box->findChild<QPushButton *>(QStringLiteral("destructive"));
        QVERIFY(discard);
        discard->click();
        fixture.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        fixture.settle();
        QTRY_VERIFY(fixture.window.isListFocused());
        QVERIFY(!fixture.window.shouldRestoreListFocus());
        QCOMPARE(fixture.list()->selectedIDs(), fixture.idsOf({"B"}));
    }

    void focusAfterSelection()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.open(2);
        fixture.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        QWidget outside(&fixture.window);
        outside.setFocusPolicy(Qt::StrongFocus);
        outside.show();
        // A new row: the list is focused at once, and again once the item has loaded.
        fixture.click(1);
        QVERIFY(fixture.window.isListFocused());
        fixture.settle();
        QTRY_VERIFY(!fixture.window.shouldRestoreListFocus());
        QVERIFY(fixture.window.isListFocused());
        // The same selection asks for nothing more; the list is focused all the same.
        outside.setFocus();
        fixture.click(1);
        QVERIFY(!fixture.window.shouldRestoreListFocus());
        QVERIFY(fixture.window.isListFocused());
        // A new snippet asking for its name keeps the focus where the form puts it: the flag is
        // cleared all the same, so no later change pulls the focus back to the list.
        fixture.click(0);
        QVERIFY(fixture.window.shouldRestoreListFocus());
        fixture.model().perform(ClipboardEditorAction::newSnippet());
        fixture.settle();
        QTRY_VERIFY(!fixture.window.shouldRestoreListFocus());
        QCOMPARE(fixture.model().draft()->requestedFocus(), std::optional(ClipboardEditorField::name));
        outside.setFocus();
        Probe::setSelectionPhase(fixture.model(), Phase::loading);
        Probe::setSelectionPhase(fixture.model(), Phase::idle);
        QVERIFY(!fixture.window.isListFocused());
    }

    // A snippet's badge says the action of its shortcut as its tooltip.
    void badgeToolTip()
    {
        EditorWindowFixture fixture(m_pools);
        fixture.rig.saveSnippet(QStringLiteral("Greeting"),
                                SnippetShortcut{9, SnippetShortcut::commandModifier, SnippetShortcut::Action::copy});
        fixture.open(1);
        const QRect rect = fixture.list()->visualRect(fixture.rows()->index(0));
        const std::optional<ClipboardEditorRowBadge> &badge = fixture.rows()->presentation(0).badge;
        QVERIFY(badge);
        QCOMPARE(fixture.list()->toolTipAt(ClipboardEditorRowDelegate::badgeRect(rect, *badge).center()),
                 QStringLiteral("Copy to Clipboard"));
        QCOMPARE(fixture.list()->toolTipAt(rect.topLeft() + QPoint(30, 10)), QString());
    }

    void rightClick_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("off the rows") << QStringList{"A"} << -1 << QStringList();
        QTest::newRow("one row outside a selection") << QStringList{"A", "B"} << 3 << QStringList{"row menu of D"};
        QTest::newRow("inside a selection of three")
            << QStringList{"A", "B", "C"} << 1 << QStringList{QStringLiteral("Delete 3 Items…")};
    }
    void rightClick()
    {
        QFETCH(QStringList, selected);
        QFETCH(int, clicked);
        QFETCH(QStringList, menu);
        EditorWindowFixture fixture(m_pools, QStringLiteral("ABCD"));
        fixture.column()->setRowMenuFactory([](const ClipboardEditorListItem &row, QWidget *parent) {
            auto *rowMenu = new QMenu(parent);
            rowMenu->addAction(QStringLiteral("row menu of ") + row.name);
            return rowMenu;
        });
        fixture.open(4);
        fixture.model().apply(Destination::selectionOf(fixture.idsOf(selected)));
        fixture.settle();
        QTRY_VERIFY(fixture.showsModelSelection());
        QSignalSpy reports(fixture.column(), &ClipboardEditorListColumn::selectionChangedByUser);
        QSignalSpy requests(fixture.list(), &ClipboardEditorListView::contextMenuRequested);

        const QPoint at = clicked >= 0 ? fixture.pointOf(clicked) : QPoint(5, fixture.list()->viewport()->height() - 5);
        QTest::mousePress(fixture.list()->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, fixture.list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(fixture.list()->viewport(), &event);
        QTest::mouseRelease(fixture.list()->viewport(), Qt::RightButton, {}, at);
        // The selection stays.
        QCOMPARE(reports.count(), 0);
        QCOMPARE(fixture.model().selectedIDs(), fixture.idsOf(selected));
        QCOMPARE(requests.count(), menu.isEmpty() ? 0 : 1);
        if (menu.isEmpty())
            return;
        QApplication::processEvents();
        auto *shown = fixture.column()->findChild<QMenu *>();
        QVERIFY(shown);
        QStringList texts;
        for (const QAction *action : shown->actions())
            texts.append(action->text());
        QCOMPARE(texts, menu);
        if (selected.size() == 3) {
            // The several-rows menu's delete is drawn as destructive, as the one-row menu's is; it
            // asks to delete those rows, not while a commit runs.
            QVERIFY(shown->actions().front()->property("lumetraDestructive").toBool());
            shown->actions().front()->trigger();
            QVERIFY(fixture.model().isConfirmingDelete());
            QCOMPARE(fixture.model().pendingDeletion().size(), 3);
            Probe::setCommitPhase(fixture.model(), Commit::saving);
            std::unique_ptr<QMenu> busy(fixture.column()->makeContextMenu(fixture.idsOf(selected), nullptr));
            QVERIFY(!busy->actions().front()->isEnabled());
            Probe::setCommitPhase(fixture.model(), Commit::idle);
        }
        shown->close();
    }

    void deleteKey_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("nothing selected") << QStringList();
        QTest::newRow("two rows") << QStringList{"B", "C"};
    }
    void deleteKey()
    {
        QFETCH(QStringList, selected);
        EditorWindowFixture fixture(m_pools, QStringLiteral("ABC"));
        fixture.open(3);
        Probe::setHasExplicitSelection(fixture.model(), true);
        fixture.model().apply(Destination::selectionOf(fixture.idsOf(selected)));
        fixture.settle();
        QTRY_VERIFY(fixture.showsModelSelection());
        fixture.list()->setFocus();
        QTest::keyClick(fixture.list(), Qt::Key_Delete);
        QCOMPARE(fixture.model().isConfirmingDelete(), !selected.isEmpty());
        QCOMPARE(fixture.model().pendingDeletion().size(), selected.size());
    }

    void overlayRules_data()
    {
        QTest::addColumn<bool>("hasRows");
        QTest::addColumn<bool>("isLoading");
        QTest::addColumn<bool>("snippets");
        QTest::addColumn<bool>("filterOn");
        QTest::addColumn<QString>("query");
        QTest::addColumn<Overlay>("overlay");
        QTest::newRow("rows while reloading") << true << true << true << true << "x" << Overlay::none;
        QTest::newRow("loading, empty") << false << true << false << false << "" << Overlay::loading;
        QTest::newRow("filter and search") << false << false << true << true << "x" << Overlay::noMatchingSnippets;
        QTest::newRow("filter in history") << false << false << false << true << "x" << Overlay::noResults;
        QTest::newRow("search") << false << false << false << false << "x" << Overlay::noResults;
        QTest::newRow("empty history") << false << false << false << false << "" << Overlay::none;
        QTest::newRow("empty snippets") << false << false << true << false << "" << Overlay::none;
    }
    void overlayRules()
    {
        QFETCH(bool, hasRows);
        QFETCH(bool, isLoading);
        QFETCH(bool, snippets);
        QFETCH(bool, filterOn);
        QFETCH(QString, query);
        QFETCH(Overlay, overlay);
        QCOMPARE(ClipboardEditorListColumn::overlayFor(
                     hasRows, isLoading, snippets ? ClipboardDataSource::snippets : ClipboardDataSource::history,
                     filterOn, query),
                 overlay);
    }

    void overlayShown()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.open(2);
        ClipboardEditorListColumn *column = fixture.column();
        fixture.model().setShowsOnlyProtectedSnippets(true);
        QTRY_COMPARE(column->overlay(), Overlay::noMatchingSnippets);
        QVERIFY(column->emptyState()->isVisible());
        QCOMPARE(column->emptyState()->title(), QStringLiteral("No Matching Snippets"));
        QCOMPARE(column->emptyState()->description(), QStringLiteral("Try a different search or clear the filters."));
        QCOMPARE(column->emptyState()->actionButton()->text(), QStringLiteral("Clear Filters"));
        column->emptyState()->actionButton()->click();
        QVERIFY(!fixture.model().showsOnlyProtectedSnippets());
        QTRY_COMPARE(fixture.rows()->rowCount(), 2);
        QCOMPARE(column->overlay(), Overlay::none);
        QVERIFY(!column->emptyState()->isVisible());

        fixture.model().selectCollection(ClipboardDataSource::history);
        fixture.model().setQuery(QStringLiteral("zzz"));
        QTRY_COMPARE(column->overlay(), Overlay::noResults);
        QCOMPARE(column->emptyState()->title(), QStringLiteral("No Results for “zzz”"));
        QVERIFY(!column->emptyState()->actionButton());

        Probe::setLoading(fixture.model(), true);
        QTRY_COMPARE(column->overlay(), Overlay::loading);
        QVERIFY(column->busyIndicator()->isVisible());
        QVERIFY(!column->emptyState()->isVisible());
    }

    void dropPositions_data()
    {
        QTest::addColumn<QList<int>>("moved");
        QTest::addColumn<int>("destination");
        // Empty: nothing is sent.
        QTest::addColumn<QList<int>>("offsets");
        QTest::newRow("first row to the end") << QList<int>{0} << 5 << QList<int>{0};
        QTest::newRow("last row to the top") << QList<int>{4} << 0 << QList<int>{4};
        QTest::newRow("non-contiguous set") << QList<int>{0, 2} << 4 << QList<int>{0, 2};
        QTest::newRow("onto its own place, above") << QList<int>{2} << 2 << QList<int>();
        QTest::newRow("onto its own place, below") << QList<int>{2} << 3 << QList<int>();
        QTest::newRow("a run inside itself") << QList<int>{1, 2, 3} << 3 << QList<int>();
    }
    void dropPositions()
    {
        QFETCH(QList<int>, moved);
        QFETCH(int, destination);
        QFETCH(QList<int>, offsets);
        EditorWindowFixture fixture(m_pools, QStringLiteral("ABCDE"));
        fixture.open(5);
        QList<QUuid> ids;
        for (const int row : moved)
            ids.append(fixture.rows()->item(row).id);
        const std::optional<std::set<qsizetype>> move = fixture.list()->moveFor(ids, destination);
        QCOMPARE(move.has_value(), !offsets.isEmpty());
        if (move)
            QCOMPARE(QList<qsizetype>(move->begin(), move->end()), QList<qsizetype>(offsets.begin(), offsets.end()));
        QCOMPARE(fixture.list()->moveFor({QUuid::createUuid()}, 0), std::nullopt);
    }

    // A drop of two rows stores the new order; foreign data and a drop in place send nothing.
    void dropsReorder()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("ABCDE"));
        fixture.open(5);
        QTRY_VERIFY(fixture.rows()->isDragEnabled());
        QVERIFY(fixture.list()->dragEnabled());

        QMimeData foreign;
        foreign.setText(QStringLiteral("A"));
        dropOnEditorList(fixture.list(), &foreign, 0, false);
        std::unique_ptr<QMimeData> inPlace(fixture.rows()->mimeData({fixture.rows()->index(2)}));
        dropOnEditorList(fixture.list(), inPlace.get(), 2, true);
        QCOMPARE(fixture.model().commitPhase(), Commit::idle);

        std::unique_ptr<QMimeData> two(fixture.rows()->mimeData({fixture.rows()->index(1), fixture.rows()->index(3)}));
        dropOnEditorList(fixture.list(), two.get(), -1, false);
        QTRY_COMPARE(fixture.rig.storedSnippetNames(), (QStringList{"A", "C", "E", "B", "D"}));
        QTRY_COMPARE(fixture.shownNames(), (QStringList{"A", "C", "E", "B", "D"}));
        QTRY_COMPARE(fixture.model().commitPhase(), Commit::idle);
        QCOMPARE(fixture.rows()->resets(), 0);
    }

    void noDrag_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("history") << "history";
        QTest::newRow("search text") << "query";
        QTest::newRow("filter") << "filter";
        QTest::newRow("unsaved changes") << "dirty";
    }
    void noDrag()
    {
        QFETCH(QString, state);
        EditorWindowFixture fixture(m_pools, QStringLiteral("ABC"));
        fixture.open(3);
        QTRY_VERIFY(fixture.rows()->isDragEnabled());
        if (state == QLatin1String("history")) {
            fixture.rig.saveText(QStringLiteral("copied"));
            fixture.model().selectCollection(ClipboardDataSource::history);
        } else if (state == QLatin1String("query")) {
            fixture.model().setQuery(QStringLiteral("A"));
        } else if (state == QLatin1String("filter")) {
            fixture.model().setShowsOnlySnippetsWithShortcuts(true);
        } else {
            QTRY_VERIFY(fixture.model().draft());
            fixture.model().draft()->setName(QStringLiteral("edited"));
        }
        QTRY_VERIFY(!fixture.rows()->isDragEnabled());
        QVERIFY(!fixture.list()->dragEnabled());
        if (fixture.rows()->rowCount() > 0)
            QVERIFY(!(fixture.rows()->flags(fixture.rows()->index(0)) & Qt::ItemIsDragEnabled));
    }

    // While a commit runs the list takes no input; afterwards it has its focus back.
    void noInputDuringACommit()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("AB"));
        fixture.open(2);
        fixture.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        fixture.list()->setFocus();
        QVERIFY(fixture.window.isListFocused());
        Probe::setCommitPhase(fixture.model(), Commit::saving);
        QTRY_VERIFY(!fixture.list()->isEnabled());
        const QSet<QUuid> before = fixture.model().selectedIDs();
        fixture.click(1);
        QCOMPARE(fixture.model().selectedIDs(), before);
        Probe::setCommitPhase(fixture.model(), Commit::idle);
        QTRY_VERIFY(fixture.list()->isEnabled());
        QVERIFY(fixture.window.isListFocused());
    }

    // A single selection scrolls its row into view; extending a selection does not scroll.
    void scrollsToASingleSelection()
    {
        EditorWindowFixture fixture(m_pools, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        fixture.open(26);
        QScrollBar *bar = fixture.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        fixture.model().apply(Destination::selectionOf(fixture.idsOf({"Z"})));
        fixture.settle();
        QTRY_VERIFY(bar->value() > 0);
        const QRect shown = fixture.list()->visualRect(fixture.rows()->index(25));
        QVERIFY(fixture.list()->viewport()->rect().contains(shown));
        bar->setValue(0);
        fixture.model().apply(Destination::selectionOf(fixture.idsOf({"A", "Z"})));
        fixture.settle();
        fixture.column()->sync();
        QVERIFY(fixture.showsModelSelection());
        QCOMPARE(bar->value(), 0);
    }
};

QTEST_MAIN(TestEditorWindow)
#include "tst_editorwindow.moc"
