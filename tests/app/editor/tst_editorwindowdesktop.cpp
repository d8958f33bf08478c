// test-labels: desktop x11
// The editor window on the test desktop, over the application model with a real disk store, the
// real system clipboard and history: it opens at its default size and the window manager keeps it
// from getting smaller than its minimum; two of five snippets dragged with the pointer (XTest,
// through xdotool) to the end of the list are stored in their new order; a copy made in another
// program meanwhile shows in the history list.
#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/editor/ClipboardEditorListColumn.h"
#include "app/editor/ClipboardEditorListModel.h"
#include "app/editor/ClipboardEditorListView.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorWindow.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardHistory.h"
#include "support/AppModelHarness.h"
#include "support/AwaitTask.h"
#include "support/ClipboardOwner.h"
#include "support/OffGuiThread.h"
#include "support/X11HelperWindow.h"

#include <QAbstractButton>
#include <QProcess>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Upper bound in milliseconds for each wait. The QTRY macros poll and go on as soon as the
// condition holds, so the full 20 seconds are spent only on a failure.
constexpr int editorDesktopTimeout = 20000;

// Builds one xdotool command as plain text, for example "mousemove 120 300" for QPoint(120, 300).
// The drag joins such pieces and later splits them at single spaces, so a piece must not begin or
// end with a space or contain two in a row.
QString editorPointerAt(const QPoint &at)
{
    return QStringLiteral("mousemove %1 %2").arg(at.x()).arg(at.y());
}

} // namespace

// The slots run in the order they are declared and share one window and one store. The drag needs
// the list on the snippets in the order A to E, and the last test leaves the list on the history,
// so the order of the slots matters.
class TestEditorWindowDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<AppModelHarness> m_harness;
    // Declared after the harness and so destroyed before it: the window works on the editor model
    // that the harness owns.
    std::unique_ptr<ClipboardEditorWindow> m_window;
    // Titles that were in the store before the test added its five. They are the start of each
    // expected order and the offset of the test's own rows in the list.
    QStringList m_welcomeSnippets;

    AppModel &model() { return *m_harness->model; }
    ClipboardEditorModel &editor() { return *model().editor(); }
    ClipboardEditorListModel *rows() const { return m_window->listColumn()->listModel(); }
    // Reads the titles from the store itself, away from the GUI thread, so a test can tell what
    // was saved from what the list merely shows. The calling thread gets the records back before
    // the loop begins.
    QStringList storedSnippets()
    {
        const std::shared_ptr<ClipboardHistory> history = model().history();
        QStringList titles;
        for (const SnippetRecord &snippet : offGuiThread([&] { return history->snippetRecords(QString()); }))
            titles.append(snippet.title());
        return titles;
    }
    // The names in row order as the list model holds them, the counterpart of storedSnippets() for
    // what the user sees.
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < rows()->rowCount(); ++row)
            names.append(rows()->item(row).name);
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_harness = std::make_unique<AppModelHarness>(true, ClipboardStorage::disk, AppModelHarness::Desktop::x11);
        model().launch(true, false);
        // The library must have delivered its first snapshot before the test writes to the store,
        // so that the five new snippets arrive as a change to a loaded library.
        QTRY_VERIFY_WITH_TIMEOUT(model().snippetLibrary()->snapshot().has_value(), editorDesktopTimeout);
        const std::shared_ptr<ClipboardHistory> history = model().history();
        // All five are saved one after another in a single job, which gives them the order A to E
        // that the drag test starts from.
        offGuiThread([&] {
            for (const QString name : {"A", "B", "C", "D", "E"})
                history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name + QStringLiteral(" text"))},
                                     std::nullopt, false, SnippetShortcutUpdate::set(std::nullopt));
        });
        m_window = std::make_unique<ClipboardEditorWindow>(
            editor(), ClipboardEditorWindowServices{model().sourceAppIcons(), m_harness->root.token()});
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The snippets the store was given at its first opening come first.
        m_welcomeSnippets = storedSnippets().mid(0, storedSnippets().size() - 5);
        // With 2 titles there at first, the store now returns 7, mid(0, 2) keeps the first 2, and
        // the expected list is those 2 followed by A to E. The comparison therefore also fails if
        // the new snippets are not the last five.
        const QStringList stored = m_welcomeSnippets + QStringList{"A", "B", "C", "D", "E"};
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(), stored, editorDesktopTimeout);
    }

    void cleanupTestCase()
    {
        // The window goes first because it uses the model, then the model's stop is awaited, and
        // only then is the harness released. The harness can be null here when initTestCase ended
        // early.
        m_window.reset();
        if (m_harness)
            test::await(model().stop());
        m_harness.reset();
    }

    void opensAtItsSizeAndRefusesASmallerOne()
    {
        QCOMPARE(m_window->size(), QSize(960, 700));
        const QString id = QString::number(m_window->winId());
        // The request comes from another process, so QWidget::resize() and its own clamping to the
        // minimum size play no part. 500 by 400 is below the minimum in both directions, and the
        // window has to end at 820 by 600.
        QCOMPARE(runTool(QStringLiteral("xdotool"),
                         {QStringLiteral("windowsize"), id, QStringLiteral("500"), QStringLiteral("400")}),
                 QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(820, 600), editorDesktopTimeout);
        // The next test computes pointer positions from this same window, so the default size is
        // put back and waited for.
        m_window->resize(960, 700);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(960, 700), editorDesktopTimeout);
    }

    void draggingTwoSnippetsStoresTheNewOrder()
    {
        QTRY_VERIFY_WITH_TIMEOUT(editor().selectionPhase() == ClipboardEditorModel::SelectionPhase::idle,
                                 editorDesktopTimeout);
        // With 2 titles in front, A is row 2, B is row 3 and D is row 5: b is 2 + 1 and d is b +
        // 2.
        const int b = int(m_welcomeSnippets.size()) + 1;
        const int d = b + 2;
        // The two rows are selected through the model, not with clicks, so the pointer script only
        // has to do the drag.
        editor().apply(ClipboardEditorDestination::selectionOf({rows()->item(b).id, rows()->item(d).id}));
        QTRY_VERIFY_WITH_TIMEOUT(rows()->isDragEnabled() && m_window->listColumn()->listView()->dragEnabled(),
                                 editorDesktopTimeout);
        m_window->listColumn()->sync();
        ClipboardEditorListView *list = m_window->listColumn()->listView();
        // The view must have taken over both selected rows before the pointer presses; with only
        // one selected, the drag would carry one snippet.
        QTRY_COMPARE(list->selectedIDs().size(), 2);
        QWidget *viewport = list->viewport();
        // xdotool moves the pointer in screen coordinates, while visualRect() is relative to the
        // viewport, so both ends of the drag are converted.
        const QPoint from = viewport->mapToGlobal(list->visualRect(rows()->index(b)).center());
        const QRect last = list->visualRect(rows()->index(rows()->rowCount() - 1));
        // 12 pixels under the last row's bottom edge is past every row, so the drop means "after
        // the last one" and not "onto it" or "before it".
        const QPoint to = viewport->mapToGlobal(QPoint(last.center().x(), last.bottom() + 12));
        // The pointer presses on a selected row and moves in steps, so that the drag starts and the
        // drop lands below the last row; the pauses give the drag's own event loop room.
        const QString script = editorPointerAt(from) + QStringLiteral(" mousedown 1 sleep 0.2 ") +
                               editorPointerAt(from + QPoint(0, 20)) + QStringLiteral(" sleep 0.2 ") +
                               editorPointerAt((from + to) / 2) + QStringLiteral(" sleep 0.2 ") + editorPointerAt(to) +
                               QStringLiteral(" sleep 0.3 ") + editorPointerAt(to + QPoint(0, 2)) +
                               QStringLiteral(" sleep 0.3 mouseup 1");
        // The process is started without waiting for it. Press, moves and drop are handled by this
        // program's own event loop, which the QTRY waits below keep running; blocking here until
        // xdotool ended would leave the drag unhandled.
        QProcess pointer;
        pointer.start(QStringLiteral("xdotool"), script.split(QLatin1Char(' ')));
        // The dragged rows leave A, C, E behind and are put after them in their old relative
        // order, B before D.
        const QStringList moved = m_welcomeSnippets + QStringList{"A", "C", "E", "B", "D"};
        QTRY_COMPARE_WITH_TIMEOUT(storedSnippets(), moved, editorDesktopTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(), moved, editorDesktopTimeout);
        // The new order can show up before xdotool has exited, and the exit code means something
        // only once the process has finished.
        QTRY_COMPARE_WITH_TIMEOUT(pointer.state(), QProcess::NotRunning, editorDesktopTimeout);
        QCOMPARE(pointer.exitCode(), 0);
    }

    void aCopyMadeMeanwhileShows()
    {
        // The earlier tests leave the list on the snippets, so it is switched to the history
        // before the copy is made.
        m_window->listColumn()->historyButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(editor().source(), ClipboardDataSource::history, editorDesktopTimeout);
        // On X11 a copied text is served by the program that owns the selection, so this process
        // has to stay alive until the row has appeared and is stopped only afterwards.
        std::unique_ptr<QProcess> owner = startXclip(QByteArray(), "copied while the editor was open");
        QTRY_VERIFY_WITH_TIMEOUT(shownNames().contains(QStringLiteral("copied while the editor was open")),
                                 editorDesktopTimeout);
        stopProcess(owner);
    }
};

QTEST_MAIN(TestEditorWindowDesktop)
#include "tst_editorwindowdesktop.moc"
