// The editor's discard and delete confirmations as message boxes over a host window, driven by the
// real editor model over a temporary store: every button by click and key, the window manager's
// close, the texts for one, three and secure rows, what the model and the store hold afterwards;
// confirmations the model clears or repeats while a box is open, and rows deleted meanwhile.
#include "app/editor/ClipboardEditorAlerts.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorSurfaceRig.h"
#include "support/OffGuiThread.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Destination = ClipboardEditorDestination;
using Alerts = ClipboardEditorAlerts;
using test::EditorSurfaceRig;

namespace {

// The message boxes on screen over `window`.
int openBoxes(const QWidget &window)
{
    // findChildren searches the whole child tree, hidden widgets included, so a box that has
    // closed but still belongs to the window is found here too. The visibility test is what limits
    // the count to boxes on screen.
    int count = 0;
    for (const QMessageBox *box : window.findChildren<QMessageBox *>())
        count += box->isVisible() ? 1 : 0;
    return count;
}

// Answers the open box: "click" either button, "escape", "return", "ctrl+d", "alt+d" (the
// destructive button's mnemonic), "d, then escape" or "close" (the window manager's close button).
void answer(Alerts &alerts, const QString &how, bool destructive)
{
    // A QVERIFY that fails in this helper records the failure but returns only from the helper, so
    // the calling test runs on to its own checks. The caller must have a box open before it calls.
    QMessageBox *box = alerts.box();
    QVERIFY(box);
    // A click goes straight to the button widget and needs neither exposure nor focus, so this
    // path also serves tests that never show the host window. It returns at once, and the box
    // pointer is not used after the click.
    if (how == QLatin1String("click")) {
        QTest::mouseClick(destructive ? alerts.destructiveButton() : alerts.cancelButton(), Qt::LeftButton);
        return;
    }
    QVERIFY(QTest::qWaitForWindowExposed(box));
    if (how == QLatin1String("escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else if (how == QLatin1String("return")) {
        QTest::keyClick(box, Qt::Key_Return);
    } else if (how == QLatin1String("ctrl+d") || how == QLatin1String("alt+d")) {
        // Qt matches shortcuts only in the active window, so the box has to be active before the
        // key is sent. Without the wait, the key could arrive too early and the row would fail for
        // a reason unrelated to the alerts.
        box->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(box));
        QTest::keyClick(box, Qt::Key_D, how == QLatin1String("alt+d") ? Qt::AltModifier : Qt::ControlModifier);
    } else if (how == QLatin1String("d, then escape")) {
        // A message box presses a button whose shortcut starts with the typed key (pressed at
        // once, clicked a moment later): a plain "d" must press nothing.
        box->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(box));
        QTest::keyClick(box, Qt::Key_D);
        // Visibility alone would pass too early here, because a box whose button is merely pressed
        // is still open. The button must therefore also be up. Escape then ends the row with the
        // cancelling answer.
        QVERIFY(!alerts.destructiveButton()->isDown());
        QVERIFY(box->isVisible());
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        // QWidget::close sends the same close event as the title bar button, and a message box
        // answers it with its escape button. Any string not matched above also ends up here.
        box->close();
    }
}

// Counts the commits that deleted rows.
struct DeletionCount {
    // Goes up when a commit enters the deleting phase, so it tells that a deletion started and not
    // that it finished. Tests wait for the idle phase as well before they read the store. The
    // lambda holds this object's address, so use the counter in place and do not copy it.
    int count = 0;
    DeletionCount(Model &model)
    {
        QObject::connect(&model, &Model::commitPhaseChanged, &model, [this, &model] {
            if (model.commitPhase() == Model::CommitPhase::deleting)
                ++count;
        });
    }
};

} // namespace

// The worker pools are shared by the whole run, while each test builds its own rig and with it its
// own model. The alerts are declared after the rig, so they are destroyed before the model and
// window they were given. A slot ending in _data supplies the rows for the slot of the same name.
class TestEditorAlerts : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

    // Snippets A and B, A open with an edited name, B asked for: the discard confirmation waits.
    void askToLeaveEditedDraft(EditorSurfaceRig &rig, const SnippetRecord &a, const SnippetRecord &b)
    {
        rig.load();
        rig.apply(Destination::snippetOf(a.id(), std::nullopt));
        // The edit has to come before the selection change, since the unsaved name is what there
        // is to discard. The request for B is then held back: A stays selected with its edited
        // name until the box is answered.
        rig.model.draft()->setName(QStringLiteral("A edited"));
        rig.model.updateSelection({b.id()});
        QVERIFY(rig.model.isConfirmingDiscard());
    }

private Q_SLOTS:
    void discard_data()
    {
        // answer() reads "destructive" only for clicks, where it picks the button; in the key rows
        // the key alone decides. "discarded" is the expected outcome.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("discarded");

        QTest::newRow("Keep Editing clicked") << "click" << false << false;
        QTest::newRow("Escape") << "escape" << false << false;
        // Return presses the default button, which is Keep Editing, so confirming by reflex loses
        // nothing.
        QTest::newRow("Return") << "return" << false << false;
        QTest::newRow("closed by the window manager") << "close" << false << false;
        QTest::newRow("Discard Changes clicked") << "click" << true << true;
        QTest::newRow("Ctrl+D") << "ctrl+d" << true << true;
        QTest::newRow("Alt+D") << "alt+d" << true << true;
        QTest::newRow("D without Ctrl") << "d, then escape" << false << false;
    }

    void discard()
    {
        QFETCH(QString, how);
        QFETCH(bool, destructive);
        QFETCH(bool, discarded);

        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        const SnippetRecord b = rig.saveSnippet(QStringLiteral("B"));
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // Built before the model asks, so the box under test is one that opens in response to the
        // model's change.
        Alerts alerts(&model, &rig.window);
        askToLeaveEditedDraft(rig, a, b);

        // No event loop runs between the request and this check, so the box must open within the
        // model's own notification.
        QCOMPARE(alerts.openKind(), std::optional(Alerts::Kind::discard));
        QMessageBox *box = alerts.box();
        QCOMPARE(box->parentWidget(), &rig.window);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // windowType() leaves out the hint flags and compares the kind of window alone; a sheet,
        // for instance, would fail here. The title bar buttons are hints, so the next line tests
        // them separately.
        QCOMPARE(box->windowType(), Qt::Dialog);
        QVERIFY(!(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(box->text(), QStringLiteral("Discard changes?"));
        QCOMPARE(box->informativeText(), QStringLiteral("Your changes haven’t been saved."));
        QCOMPARE(alerts.cancelButton()->text(), QStringLiteral("Keep Editing"));
        QCOMPARE(alerts.destructiveButton()->text(), QStringLiteral("&Discard Changes"));
        QCOMPARE(box->defaultButton(), alerts.cancelButton());
        QCOMPARE(box->escapeButton(), alerts.cancelButton());

        // Connected only once the box is open, so the list holds draft changes caused by the
        // answer and none from the setup.
        QStringList drafts;
        connect(&model, &Model::draftChanged, this,
                [&] { drafts.append(model.draft() ? model.draft()->name() : QStringLiteral("(none)")); });
        answer(alerts, how, destructive);
        QTRY_VERIFY(!alerts.box());
        // Settling comes before the checks so that a draft change arriving after the box has gone
        // is in the list too.
        rig.settle();
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);
        QCOMPARE(openBoxes(rig.window), 0);
        if (discarded) {
            // The draft went first, so the destination opened from the store.
            QVERIFY(drafts.size() >= 2);
            // For a discard the list runs from "(none)" to "B", so it has at least two entries;
            // further changes between them are allowed. A first entry of "A edited" would mean the
            // old draft was still there when the model moved on.
            QCOMPARE(drafts.front(), QStringLiteral("(none)"));
            QCOMPARE(drafts.back(), QStringLiteral("B"));
            QCOMPARE(model.selectedIDs(), QSet<QUuid>{b.id()});
        } else {
            // Keeping the draft must not announce any draft change at all, which is stricter than
            // ending up with the same name.
            QVERIFY(drafts.isEmpty());
            QCOMPARE(model.draft()->name(), QStringLiteral("A edited"));
            QCOMPARE(model.selectedIDs(), QSet<QUuid>{a.id()});
        }
        // Nothing was saved either way.
        QStringList stored;
        for (const SnippetRecord &snippet : rig.snippets())
            stored.append(snippet.title());
        // The unsaved name "A edited" must not appear here even when the draft was kept. The
        // comparison also fixes the order, A before B.
        QCOMPARE(stored, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    }

    void deleteTexts_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");

        const QString generic = QStringLiteral("The selected items will be deleted. Original files will be kept.");
        // The characters U+2068 and U+2069 isolate the name's text direction, so a right-to-left
        // name cannot reorder the sentence around it. The expected texts must contain them,
        // although they are invisible on screen.
        QTest::newRow("one row") << "Notes"
                                 << "Delete item?"
                                 << "“\u2068Notes\u2069” will be deleted. Original files will be kept.";
        QTest::newRow("three rows") << "Notes Plans Lists"
                                    << "Delete 3 items?" << generic;
        // The secure title is known only once the row exists, so the test fills in %1 from the
        // pending deletion.
        QTest::newRow("a secure history row") << "secure"
                                              << "Delete item?"
                                              << "“\u2068%1\u2069” will be deleted. Original files will be kept.";
        // A name is shown as typed, never as markup with a live link.
        QTest::newRow("a name with markup")
            << "markup"
            << "Delete item?"
            << "“\u2068<b>x</b><a href=\"https://example.org\">y</a>\u2069” will be deleted. "
               "Original files will be kept.";
    }

    void deleteTexts()
    {
        QFETCH(QString, rows);
        QFETCH(QString, title);
        QFETCH(QString, message);

        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        QSet<QUuid> ids;
        if (rows == QLatin1String("secure")) {
            ids.insert(rig.saveText(QStringLiteral("the hidden words"), true).id);
            rig.load();
            // The secure row is a history entry, so the history collection is opened before its
            // removal is asked for.
            rig.apply(Destination::collection(ClipboardDataSource::history));
        } else if (rows == QLatin1String("markup")) {
            ids.insert(rig.saveSnippet(QStringLiteral("<b>x</b><a href=\"https://example.org\">y</a>")).id());
            rig.load();
        } else {
            // Each word becomes one snippet: "Notes Plans Lists" gives three ids and so "Delete 3
            // items?". Names in these rows therefore cannot contain a space.
            for (const QString &name : rows.split(QLatin1Char(' ')))
                ids.insert(rig.saveSnippet(name).id());
            rig.load();
        }
        Alerts alerts(&model, &rig.window);
        model.perform(ClipboardEditorAction::remove(ids));
        QCOMPARE(alerts.openKind(), std::optional(Alerts::Kind::remove));
        QMessageBox *box = alerts.box();
        QCOMPARE(box->text(), title);
        if (rows == QLatin1String("secure")) {
            // Named by its secure title only.
            const QString name = model.pendingDeletion().front().name;
            // The expected message is built from the model's own name for the row, so on its own
            // it would match whatever name the model gave, even the hidden words. The prefix check
            // and the search for "hidden" below rule that out.
            QVERIFY2(name.startsWith(QStringLiteral("Secure Item: ")), qPrintable(name));
            message = message.arg(name);
        }
        QCOMPARE(box->informativeText(), message);
        QVERIFY(!box->informativeText().contains(QStringLiteral("hidden")));
        // What the box shows, character for character.
        for (const auto &[name, text] :
             {std::pair{"qt_msgbox_label", title}, std::pair{"qt_msgbox_informativelabel", message}}) {
            // box->text() returns only what was set, so the labels inside the box are checked as
            // well. They are found by the object names Qt gives them. Plain text format matters
            // because Qt's automatic format would render "<b>x</b>" as a bold x.
            const auto *label = box->findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(label, name);
            QCOMPARE(label->text(), text);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(alerts.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(alerts.destructiveButton()->text(), QStringLiteral("&Delete"));
        // Modal to the editor window and over it, without minimise and maximise buttons.
        QCOMPARE(box->parentWidget(), &rig.window);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->windowType(), Qt::Dialog);
        QVERIFY(!(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(box->defaultButton(), alerts.cancelButton());
        QCOMPARE(box->escapeButton(), alerts.cancelButton());
        // Qt gives a button with an ampersand in its text a matching shortcut, and a message box
        // also presses such a button on the bare letter. The shortcut must therefore be empty,
        // while the Alt+D row of deleteAnswers shows that the key combination still works.
        QVERIFY(alerts.destructiveButton()->shortcut().isEmpty());
    }

    void deleteAnswers_data()
    {
        // Here "destructive" is both the button to click and the expected outcome. There is no
        // Ctrl+D row, unlike in the discard test.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("destructive");

        QTest::newRow("Cancel clicked") << "click" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Return") << "return" << false;
        QTest::newRow("closed by the window manager") << "close" << false;
        QTest::newRow("Delete clicked") << "click" << true;
        QTest::newRow("Alt+D") << "alt+d" << true;
        QTest::newRow("D without Alt") << "d, then escape" << false;
    }

    void deleteAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, destructive);

        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        const SnippetRecord b = rig.saveSnippet(QStringLiteral("B"));
        // C is never selected, so it must survive every answer and shows that a deletion takes
        // just the rows asked for.
        rig.saveSnippet(QStringLiteral("C"));
        rig.load();
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        Alerts alerts(&model, &rig.window);
        DeletionCount deletions(model);
        model.updateSelection({a.id(), b.id()});
        model.perform(ClipboardEditorAction::remove(model.selectedIDs()));
        QVERIFY(alerts.box());

        answer(alerts, how, destructive);
        // The box closes at once; a deletion has not even started.
        QVERIFY(!alerts.box());
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);
        QCOMPARE(model.commitPhase(), Model::CommitPhase::idle);
        QStringList expected{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        if (destructive) {
            // The order of these waits matters. The phase is still idle right after the answer, so
            // waiting for idle first would succeed before the deletion began. The count shows the
            // start, and the return to idle then shows the end.
            QTRY_COMPARE(deletions.count, 1);
            QTRY_COMPARE(model.commitPhase(), Model::CommitPhase::idle);
            expected = QStringList{QStringLiteral("C")};
        } else {
            // A deletion starts later than the answer, so one pass of the event loop gives a
            // wrongly queued one the chance to show before zero is checked.
            QCoreApplication::processEvents();
            QCOMPARE(deletions.count, 0);
        }
        QStringList stored;
        for (const SnippetRecord &snippet : rig.snippets())
            stored.append(snippet.title());
        QCOMPARE(stored, expected);
        QVERIFY(!model.operationError());
    }

    void followsTheModel()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        const SnippetRecord b = rig.saveSnippet(QStringLiteral("B"));
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        Alerts alerts(&model, &rig.window);
        DeletionCount deletions(model);
        askToLeaveEditedDraft(rig, a, b);
        // The rows are copied here because the helper above is what loads them into the model, and
        // rig.row() must find them before it is dereferenced.
        const QList<ClipboardEditorListItem> rowA{*rig.row(a.id())};
        const QList<ClipboardEditorListItem> both{*rig.row(a.id()), *rig.row(b.id())};

        // Cleared by the model: the box closes unanswered; the draft stays as it was.
        Probe::setConfirmation(model, Model::Confirmation::none());
        // Closing the box from the model's side must not count as an answer: taken as Discard
        // Changes, it would have removed the edited draft checked next.
        QVERIFY(!alerts.box());
        QCOMPARE(model.draft()->name(), QStringLiteral("A edited"));
        QCOMPARE(openBoxes(rig.window), 0);

        // Asked twice in a row: one box, showing the newest rows.
        model.setPendingDeletion(rowA);
        QMessageBox *box = alerts.box();
        model.setPendingDeletion(both);
        // The same pointer means the open box was updated in place, its text going from one row to
        // "Delete 2 items?", and not closed and replaced.
        QCOMPARE(alerts.box(), box);
        QCOMPARE(box->text(), QStringLiteral("Delete 2 items?"));
        QCOMPARE(openBoxes(rig.window), 1);
        // Another confirmation in its place: the delete box goes unanswered, the discard box comes.
        model.setDiscardDestination(Destination::selectionOf({b.id()}));
        QCOMPARE(alerts.openKind(), std::optional(Alerts::Kind::discard));
        // A count of one shows that the delete box really left the screen and is not still open
        // beneath the discard box.
        QCOMPARE(openBoxes(rig.window), 1);
        QCOMPARE(deletions.count, 0);

        // Delete answered, then asked and answered again before the first deletion started: the
        // rows are deleted once.
        model.setDiscardDestination(std::nullopt);
        model.setPendingDeletion(both);
        answer(alerts, QStringLiteral("click"), true);
        // No event loop runs between the first click and this request, so the first deletion is
        // still waiting to start while both rows exist and can be asked for again.
        model.setPendingDeletion(both);
        answer(alerts, QStringLiteral("click"), true);
        QTRY_COMPARE(deletions.count, 1);
        QTRY_COMPARE(model.commitPhase(), Model::CommitPhase::idle);
        // The first deletion is over by now. Another pass of the event loop lets a second one
        // start if it was queued, and only then is the count of one final.
        QCoreApplication::processEvents();
        QCOMPARE(deletions.count, 1);
        QVERIFY(rig.snippets().isEmpty());
    }

    void rowsDeletedMeanwhile()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        rig.saveSnippet(QStringLiteral("B"));
        rig.load();
        Alerts alerts(&model, &rig.window);
        DeletionCount deletions(model);
        model.perform(ClipboardEditorAction::remove({a.id()}));
        QVERIFY(alerts.box());
        // Another window deletes the row while the box is open.
        test::offGuiThread([&] { rig.history()->deleteSnippets({a.id()}); });
        // Reloading lets the model learn that the row is gone. The open question must survive
        // that, so the box is expected to stay until the user answers.
        rig.load();
        QVERIFY(alerts.box());

        answer(alerts, QStringLiteral("click"), true);
        // The confirmed deletion still runs although its only row has already left the store. It
        // must end idle and without an error, and it must leave B alone.
        QTRY_COMPARE(deletions.count, 1);
        QTRY_COMPARE(model.commitPhase(), Model::CommitPhase::idle);
        QVERIFY(!model.operationError());
        QCOMPARE(rig.snippets().size(), 1);
        QCOMPARE(rig.snippets().front().title(), QStringLiteral("B"));
    }
};

// Message boxes are widgets and need a QApplication, which this macro creates before it runs the
// test slots. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TestEditorAlerts)
#include "tst_editoralerts.moc"
