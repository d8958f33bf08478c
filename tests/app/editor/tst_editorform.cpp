// The editor's detail column and form over the real editor model and a store: the column's choice
// of state, the form's sections and buttons per kind of draft, its busy states, focus requests, Lock,
// one undo order across buffers and conversions on the window's stack, edits refused while a save
// runs, and long texts (a huge word, a megabyte of lines) kept exactly through typing, undo, paste and
// save.
#include "app/access/ClipboardTextEditorModel.h"
#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/SecureItemLockedView.h"
#include "app/clipboard/ClipboardActionListView.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/editor/ClipboardEditorDetailColumn.h"
#include "app/editor/ClipboardEditorForm.h"
#include "app/editor/ClipboardEditorPreview.h"
#include "app/snippets/SnippetShortcutEditor.h"
#include "app/ui/LazyTextLayout.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/ShortcutRecorder.h"
#include "app/ui/SoftParagraphMirror.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorFormRig.h"
#include "support/OffGuiThread.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QUndoStack>
#include <QVBoxLayout>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Destination = ClipboardEditorDestination;
using Phase = ClipboardEditorModel::SelectionPhase;
using Commit = ClipboardEditorModel::CommitPhase;
using EditorFormState = ClipboardEditorDetailColumn::State;
using Content = ClipboardEditorForm::Content;
using test::EditorFormRig;

namespace {

// The column in a window of the editor's size, shown and active.
struct EditorFormWindow {
    // The column works on the rig's model and undo stack without owning them, so the rig has to
    // outlive this window. The tests declare the rig first, which makes it the last to be
    // destroyed.
    explicit EditorFormWindow(EditorFormRig &rig)
    {
        window.resize(960, 700);
        auto *layout = new QVBoxLayout(&window);
        column = new ClipboardEditorDetailColumn(rig.model, &rig.undoStack, &window);
        layout->addWidget(column);
        window.show();
        // Keyboard focus needs an active window. Tests that check focusWidget() also wait for the
        // activation, because it may come later than this call.
        QApplication::setActiveWindow(&window);
    }
    ClipboardEditorForm *form() const { return column->form(); }
    // This is the buffer's document, which holds the exact text. The view may show another
    // document, a mirror with long paragraphs cut in pieces, so text checks go through here and
    // layout checks through view().
    QTextDocument *document(int editor) const { return form()->editors().at(editor)->buffer()->document(); }
    ClipboardPreviewTextView *view(int editor) const { return form()->editors().at(editor)->textView(); }
    QString text(int editor) const { return document(editor)->toPlainText(); }
    // Asks the document the view shows and not the buffer's, as the two can differ. qobject_cast
    // gives null for any other layout, Qt's own included.
    bool laidOutLazily(int editor) const
    {
        return qobject_cast<LazyTextLayout *>(view(editor)->document()->documentLayout()) != nullptr;
    }
    bool isRich(int editor) const { return form()->editors().at(editor)->buffer()->isRichText(); }
    // Sends real key events to the view, unlike an insertion through a text cursor. A read-only
    // view can therefore refuse them, which editsDuringSave() relies on.
    void typeAtEnd(int editor, const QString &text) const
    {
        ClipboardPreviewTextView *target = view(editor);
        target->moveCursor(QTextCursor::End);
        QTest::keyClicks(target, text);
    }

    QWidget window;
    // Owned by the window as its child, so it is deleted together with it; the pointer needs no
    // cleanup here.
    ClipboardEditorDetailColumn *column = nullptr;
};

// Given to the model by the probe and expected back unchanged in the column or the form, so the
// same constant serves as input and as expectation.
const QString shownError = QStringLiteral("Items couldn’t be loaded. Try again.");

// Makes the next use of the store fail by overwriting its file, which needs a rig with a store on
// disk. A failing QVERIFY returns from this function alone, so the caller has to look at
// currentTestFailed() before it goes on.
void breakEditorStore(EditorFormRig &rig)
{
    // The database is closed before its file is truncated and filled with 4096 bytes that are no
    // database.
    test::offGuiThread([&] { rig.history()->store()->database().close(); });
    QFile file(rig.history()->configuration().url.toLocalFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray(4096, 'x')) == 4096);
}

// A free function, so its coroutine does not depend on the captures of a lambda that may be gone
// when it resumes. The lambda in columnButtons() counts the call and just passes this task on.
QCoro::Task<QList<ClipboardListItem>> noEditorHistoryRows()
{
    co_return QList<ClipboardListItem>();
}

} // namespace

// Every test makes its own rig over the shared worker pools, so models, stores and undo stacks are
// not carried from one test to the next. The probe puts the model into phases directly where a
// real operation would pass through them too quickly to be checked.
class TestEditorForm : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // ---- the detail column

    void columnStates_data()
    {
        // The scenario texts are more than labels: columnStates() searches them for "draft",
        // "loading", "error" and the like to decide what to set. Rewording one changes the setup
        // of its row.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<EditorFormState>("expected");
        QTest::newRow("nothing") << "nothing" << EditorFormState::empty;
        QTest::newRow("nothing, history shown") << "history" << EditorFormState::empty;
        QTest::newRow("the list loads") << "list loading" << EditorFormState::opening;
        QTest::newRow("a selection loads") << "selection loading" << EditorFormState::opening;
        // Authentication alone does not count as opening: without a draft the column stays empty,
        // while a selection that loads shows the opening text. With an error it becomes
        // unavailable.
        QTest::newRow("authenticating without draft") << "authenticating" << EditorFormState::empty;
        QTest::newRow("authenticating with an error") << "authenticating error" << EditorFormState::unavailable;
        QTest::newRow("a failed load") << "error" << EditorFormState::unavailable;
        // Several selected rows take precedence over the draft, which stays in the model and is
        // shown again once the selection shrinks.
        QTest::newRow("two selected with a draft") << "two selected" << EditorFormState::severalSelected;
        QTest::newRow("a draft") << "draft" << EditorFormState::form;
        QTest::newRow("a draft while a selection loads") << "draft loading" << EditorFormState::form;
        // With a draft open, an error does not replace the form. It is shown inside it, so the
        // user's edits stay in view.
        QTest::newRow("a draft with an error") << "draft error" << EditorFormState::form;
    }
    void columnStates()
    {
        QFETCH(QString, scenario);
        QFETCH(EditorFormState, expected);
        EditorFormRig rig(m_pools);
        EditorFormWindow shown(rig);
        QCOMPARE(shown.column->state(), EditorFormState::empty);

        // The two-row scenario gets a draft as well, or it would not show that the selection wins
        // over an open draft.
        if (scenario.contains(QLatin1String("draft")) || scenario == QLatin1String("two selected"))
            Probe::setDraft(rig.model, ClipboardEditorDraft::emptySnippet({}));
        if (scenario == QLatin1String("history"))
            Probe::setSource(rig.model, ClipboardDataSource::history);
        if (scenario == QLatin1String("list loading"))
            Probe::setLoading(rig.model, true);
        // "list loading" also contains the word "loading" but means the list's own flag, set
        // above, and not the selection's phase.
        if (scenario.contains(QLatin1String("loading")) && scenario != QLatin1String("list loading"))
            Probe::setSelectionPhase(rig.model, Phase::loading);
        if (scenario.startsWith(QLatin1String("authenticating")))
            Probe::setSelectionPhase(rig.model, Phase::authenticating);
        if (scenario.contains(QLatin1String("error")))
            Probe::setOperationError(rig.model, shownError);
        if (scenario == QLatin1String("two selected"))
            Probe::setSelectedIDs(rig.model, {QUuid::createUuid(), QUuid::createUuid()});

        // Checked without returning to the event loop, so the column has to follow the model's
        // signals directly.
        QCOMPARE(shown.column->state(), expected);
        // The state can also be worked out from the model alone. The shown state has to agree with
        // it, or the column has missed a change.
        QCOMPARE(ClipboardEditorDetailColumn::stateFor(rig.model), expected);
        switch (expected) {
        case EditorFormState::severalSelected:
            QCOMPARE(shown.column->severalSelectedView()->title(), QStringLiteral("2 Items Selected"));
            QCOMPARE(shown.column->severalSelectedView()->description(),
                     QStringLiteral("Select one item to edit its content."));
            break;
        case EditorFormState::unavailable:
            QCOMPARE(shown.column->unavailableView()->title(), QStringLiteral("Content Unavailable"));
            QCOMPARE(shown.column->unavailableView()->description(), shownError);
            break;
        case EditorFormState::opening:
            QCOMPARE(shown.column->openingText(), QStringLiteral("Opening content…"));
            break;
        case EditorFormState::form:
            // While another selection loads, the old draft's form stays visible but is disabled as
            // a whole. This differs from a commit, where busyStates() expects the form itself to
            // stay enabled.
            QCOMPARE(shown.form()->isEnabled(), scenario != QLatin1String("draft loading"));
            QCOMPARE(shown.form()->errorText(), scenario == QLatin1String("draft error") ? shownError : QString());
            break;
        case EditorFormState::empty:
            QCOMPARE(shown.column->emptyView()->title(), QStringLiteral("Your words, ready to reuse"));
            QVERIFY(shown.column->newSnippetButton()->isVisible());
            break;
        }

        // The form comes back when the selection shrinks to one row.
        if (scenario == QLatin1String("two selected")) {
            // The remaining row is the draft's own, so nothing has to be loaded and the form
            // returns at once.
            Probe::setSelectedIDs(rig.model, {rig.model.draft()->id()});
            QCOMPARE(shown.column->state(), EditorFormState::form);
        }
    }

    // The states' buttons: Delete Selected…, drawn destructive, asks to delete the selected rows and waits while a
    // commit runs; New starts a snippet; Try Again reloads the library and the list.
    void columnButtons()
    {
        EditorFormRig rig(m_pools);
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        const SnippetRecord b = rig.saveSnippet(QStringLiteral("B"));
        // The snippets are saved before the list is loaded; otherwise the model would have no rows
        // to match the selection with.
        rig.load();
        EditorFormWindow shown(rig);
        rig.model.updateSelection({a.id(), b.id()});
        QTRY_COMPARE(shown.column->state(), EditorFormState::severalSelected);
        // Drawn as destructive, in a red that reads on the button.
        const QPalette buttonColors = shown.column->deleteSelectedButton()->palette();
        // Hue runs in a circle from 0 to 359 with red at both ends, so two ranges are accepted:
        // 355 and 5 both pass, 60 does not.
        const QColor red = buttonColors.color(QPalette::ButtonText);
        QVERIFY2(red.hsvHue() <= 10 || red.hsvHue() >= 350, qPrintable(red.name()));
        QVERIFY(appearance::contrastRatio(buttonColors.color(QPalette::ButtonText),
                                          buttonColors.color(QPalette::Button)) >= 4.5);

        // No commit is running; the probe sets the phase alone. The button must be off while
        // deleting and while saving, and must come back with idle, or the click below would do
        // nothing.
        Probe::setCommitPhase(rig.model, Commit::deleting);
        QVERIFY(!shown.column->deleteSelectedButton()->isEnabled());
        Probe::setCommitPhase(rig.model, Commit::saving);
        QVERIFY(!shown.column->deleteSelectedButton()->isEnabled());
        Probe::setCommitPhase(rig.model, Commit::idle);
        QVERIFY(shown.column->deleteSelectedButton()->isEnabled());
        QTest::mouseClick(shown.column->deleteSelectedButton(), Qt::LeftButton);
        // The click asks and does not delete: both rows wait in pendingDeletion() until the
        // question is answered.
        QVERIFY(rig.model.isConfirmingDelete());
        QCOMPARE(rig.model.pendingDeletion().size(), 2);

        // The pending question is withdrawn before the selection is cleared, so the steps that
        // follow start without an open confirmation.
        rig.model.setPendingDeletion({});
        rig.model.updateSelection({});
        QTRY_COMPARE(shown.column->state(), EditorFormState::empty);
        QVERIFY(shown.column->newSnippetButton()->shortcut().isEmpty());
        QTest::mouseClick(shown.column->newSnippetButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.model.draft() && rig.model.draft()->isNewSnippet());
        QCOMPARE(shown.column->state(), EditorFormState::form);

        // The unavailable state is reached with no draft and no selection, so both are cleared
        // before the error is set; with a draft the form would show the error itself.
        Probe::setDraft(rig.model, nullptr);
        Probe::setSelectedIDs(rig.model, {});
        Probe::setOperationError(rig.model, shownError);
        QCOMPARE(shown.column->state(), EditorFormState::unavailable);
        // The library has been loaded before, so the check below counts from here. The history
        // loader is replaced by one that counts its calls and returns no rows.
        const int loads = rig.libraryLoads;
        int historyLoads = 0;
        Probe::setLoadHistoryItems(rig.model, [&historyLoads](QString, CancellationToken) {
            ++historyLoads;
            return noEditorHistoryRows();
        });
        QTest::mouseClick(shown.column->tryAgainButton(), Qt::LeftButton);
        // The library first, then the list, which ends at once.
        QTRY_COMPARE(historyLoads, 1);
        // The list's loader has run by now and the library comes before it, so this count is
        // already final and needs no wait. Exactly one more load is expected.
        QCOMPARE(rig.libraryLoads, loads + 1);
    }

    // ---- the form

    void formSections_data()
    {
        // The first three digits are checked as visible and the last two as enabled, since Discard
        // and Save are always there but not always usable. "11011" reads: Convert and Revert
        // shown, Lock hidden, Discard and Save enabled.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("named");
        QTest::addColumn<Content>("content");
        QTest::addColumn<QString>("buttons"); // convert, revert, lock, discard, save: 1 shown/enabled
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("history text") << "history" << false << Content::editor << "00000" << QStringList();
        QTest::newRow("stored snippet") << "snippet" << true << Content::editor << "00000" << QStringList();
        // An untouched new snippet can be discarded but not saved. For a stored item both are off
        // until something changes.
        QTest::newRow("new empty snippet") << "new" << true << Content::editor << "00010" << QStringList();
        QTest::newRow("history image") << "image" << false << Content::preview << "00000" << QStringList();
        QTest::newRow("locked secure snippet") << "locked" << true << Content::locked << "00000" << QStringList();
        QTest::newRow("unlocked secure history item")
            << "unlocked" << false << Content::editor << "00100" << QStringList();
        // Opened unlocked and then locked through the session. It must end with the same form as
        // an item that was locked from the start, with the Lock button gone.
        QTest::newRow("locked again while open") << "relocked" << false << Content::locked << "00000" << QStringList();
        QTest::newRow("rich snippet of two items")
            << "rich" << true << Content::editors << "10000" << QStringList{"Item 1", "Item 2"};
        // With one buffer rich and the other converted, both directions have something to do, so
        // Convert and Revert are shown side by side. The conversion is also an unsaved change,
        // which enables Discard and Save.
        QTest::newRow("one item converted")
            << "mixed" << true << Content::editors << "11011" << QStringList{"Item 1", "Item 2"};
    }
    void formSections()
    {
        QFETCH(QString, kind);
        QFETCH(bool, named);
        QFETCH(Content, content);
        QFETCH(QString, buttons);
        QFETCH(QStringList, captions);
        EditorFormRig rig(m_pools);
        EditorFormWindow shown(rig);
        if (kind == QLatin1String("history") || kind == QLatin1String("unlocked") ||
            kind == QLatin1String("relocked") || kind == QLatin1String("image")) {
            // The secure history rows are "unlocked" and "relocked"; both need access first, and
            // the second gives it up again after opening.
            const bool secure = kind != QLatin1String("history") && kind != QLatin1String("image");
            const ClipboardItem item =
                kind == QLatin1String("image")
                    ? ClipboardItem({ClipboardRepresentation(QStringLiteral("public.png"), test::pngBytes())}, false)
                    : EditorFormRig::textItem(QStringLiteral("History words"));
            const ClipboardRecord record = rig.saveEntry({item}, secure);
            // Unlocked before the item is opened, so that opening finds the access already given
            // and can show the content.
            if (secure)
                rig.unlock(record.id, ClipboardDataSource::history);
            rig.load();
            rig.open(Destination::historyRecord(record));
            // Nothing is opened again after this lock, so the form that is already showing has to
            // replace its editor.
            if (kind == QLatin1String("relocked"))
                rig.session().lock(record.id);
        } else if (kind == QLatin1String("new")) {
            rig.load();
            rig.open(Destination::newSnippet());
        } else {
            QList<ClipboardItem> items{EditorFormRig::textItem(QStringLiteral("Snippet words"))};
            if (kind == QLatin1String("rich") || kind == QLatin1String("mixed"))
                items = {EditorFormRig::boldItem(QStringLiteral("One")),
                         EditorFormRig::boldItem(QStringLiteral("Two"))};
            const SnippetRecord snippet =
                rig.saveSnippet(QStringLiteral("Snippet"), items, kind == QLatin1String("locked"));
            rig.load();
            rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
            // Converts the last buffer alone, past the form's own button, which converts the whole
            // text. This leaves the mixed state the row is about.
            if (kind == QLatin1String("mixed"))
                rig.model.draft()->textModel()->buffers().back()->convertToPlainText();
        }
        QVERIFY(rig.model.draft());
        QCOMPARE(shown.column->state(), EditorFormState::form);
        ClipboardEditorForm *form = shown.form();

        // The name and the shortcut belong to snippets, so the two sections are shown and hidden
        // together. A history item has neither.
        QCOMPARE(form->nameSection()->isVisible(), named);
        QCOMPARE(form->shortcutEditor()->isVisible(), named);
        QCOMPARE(form->content(), content);
        QCOMPARE(form->convertButton()->isVisible(), buttons[0] == QLatin1Char('1'));
        QCOMPARE(form->revertButton()->isVisible(), buttons[1] == QLatin1Char('1'));
        QCOMPARE(form->lockButton()->isVisible(), buttons[2] == QLatin1Char('1'));
        QCOMPARE(form->discardButton()->isEnabled(), buttons[3] == QLatin1Char('1'));
        QCOMPARE(form->saveButton()->isEnabled(), buttons[4] == QLatin1Char('1'));
        QCOMPARE(form->editorCaptions(), captions);
        if (content == Content::editors) {
            QVERIFY(form->editorsScrollArea()->isVisible());
            // Several editors share a scroll area, so each needs a minimum height; without it they
            // could be squeezed to a few lines instead of making the area scroll.
            for (ClipboardTextPreview *editor : form->editors())
                QVERIFY(editor->minimumHeight() >= 160);
        }
        if (content == Content::locked)
            QVERIFY(form->lockedView()->isVisible());
        if (content == Content::preview)
            QCOMPARE(form->preview()->captionText(),
                     QStringLiteral("The copied content is preserved. You can change its security setting here."));
        // The footer's texts.
        QCOMPARE(form->secureCheckBox()->text(), QStringLiteral("Secure Item"));
        QCOMPARE(form->secureCheckBox()->toolTip(),
                 QStringLiteral("Require your login password or fingerprint to view, edit, or use its content."));
        QCOMPARE(form->saveButton()->toolTip(), QStringLiteral("Save changes (Ctrl+S)"));
        QVERIFY(form->saveButton()->isDefault());
        // The tooltip names Ctrl+S, yet the button has no shortcut of its own. Anyone adding one
        // here should know that this test expects the key to be handled elsewhere.
        QVERIFY(form->saveButton()->shortcut().isEmpty());
        QVERIFY(form->discardButton()->shortcut().isEmpty());
    }

    // Editing the name or the Secure Item switch enables Save and Discard at once; the switch makes
    // the editor conceal its copies before any save, and saving it runs as a protection change,
    // with the name section and footer disabled until it ends.
    // An empty content editor reads as a field: it has an edge apart from the window around it.
    void theContentEditorHasAnEdge()
    {
        EditorFormRig rig(m_pools);
        rig.load();
        EditorFormWindow shown(rig);
        QTRY_COMPARE(shown.column->state(), EditorFormState::empty);
        QTest::mouseClick(shown.column->newSnippetButton(), Qt::LeftButton);
        // The draft and the form's editors are both awaited, because view(0) below would be out of
        // range without an editor.
        QTRY_VERIFY(rig.model.draft() && !shown.form()->editors().isEmpty());
        ClipboardPreviewTextView *view = shown.view(0);
        QTRY_VERIFY(view->isVisible());
        QVERIFY(shown.text(0).isEmpty());
        QVERIFY(view->frameWidth() > 0);
        const QImage image = view->grab().toImage();
        // The leftmost pixel at half height lies on the frame and away from its corners. The
        // height is the image's and not the widget's, as a grabbed image may have more pixels than
        // the widget has logical units.
        const QColor edge = image.pixelColor(0, image.height() / 2);
        // The edge is compared with the colour around the field and not with the field's own
        // background, since it has to set the editor apart from the window.
        const QColor window = shown.form()->palette().color(QPalette::Window);
        QVERIFY2(appearance::contrastRatio(edge, window) >= 1.5,
                 qPrintable(edge.name() + QLatin1Char(' ') + window.name()));
    }

    void editsEnableSaveAndConceal()
    {
        EditorFormRig rig(m_pools);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Plain"));
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        // The window is made after the draft was opened, so the form has to fill itself from a
        // model that already has one and cannot wait for a change signal.
        EditorFormWindow shown(rig);
        ClipboardEditorForm *form = shown.form();
        QVERIFY(!form->saveButton()->isEnabled());
        QVERIFY(!form->discardButton()->isEnabled());
        QVERIFY(!shown.view(0)->concealsClipboardWrites());

        // The name shows from its start; End goes to its end.
        QCOMPARE(form->nameField()->cursorPosition(), 0);
        // The caret stands at 0, so without End the name would become "!Plain" instead of
        // "Plain!".
        QTest::keyClick(form->nameField(), Qt::Key_End);
        QTest::keyClicks(form->nameField(), QStringLiteral("!"));
        QCOMPARE(rig.model.draft()->name(), QStringLiteral("Plain!"));
        QVERIFY(form->saveButton()->isEnabled());
        QVERIFY(form->discardButton()->isEnabled());
        // QLineEdit::setText() emits textChanged but not textEdited, which is for the user's
        // typing. The draft is therefore set as well, and both hold the stored name again.
        form->nameField()->setText(QStringLiteral("Plain"));
        rig.model.draft()->setName(QStringLiteral("Plain"));
        QVERIFY(!form->saveButton()->isEnabled());

        QTest::mouseClick(form->secureCheckBox(), Qt::LeftButton);
        QVERIFY(rig.model.draft()->requiresAuthentication());
        QVERIFY(form->saveButton()->isEnabled());
        QVERIFY(form->discardButton()->isEnabled());
        // Checked before anything is saved: from the moment the box is ticked, text copied out of
        // the editor has to be treated as secure.
        QVERIFY(shown.view(0)->concealsClipboardWrites());

        // Holding the library loads keeps the commit from finishing, so its phase and the disabled
        // parts of the form can be checked at leisure. Without the hold the phase could pass
        // unseen.
        rig.holdLibraryLoads();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // A save that changes the secure flag goes through the protecting phase and not through
        // saving, so code that waits for one of the two would miss the other.
        QTRY_COMPARE(rig.model.commitPhase(), Commit::protecting);
        QVERIFY(!form->nameSection()->isEnabled());
        QVERIFY(!form->footer()->isEnabled());
        rig.releaseLibraryLoads();
        QTRY_COMPARE(rig.model.commitPhase(), Commit::idle);
        QVERIFY(rig.stored(snippet.id(), ClipboardDataSource::snippets)->isSecure());
        QVERIFY(form->footer()->isEnabled());
    }

    void busyStates_data()
    {
        QTest::addColumn<Commit>("commit");
        QTest::addColumn<Phase>("selection");
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle") << Commit::idle << Phase::idle << false;
        QTest::newRow("saving") << Commit::saving << Phase::idle << true;
        QTest::newRow("protecting") << Commit::protecting << Phase::idle << true;
        QTest::newRow("deleting") << Commit::deleting << Phase::idle << true;
        // Authentication belongs to the selection's phase and not to the commit's, so a form that
        // looked at the commit alone would stay editable in this row.
        QTest::newRow("authenticating") << Commit::idle << Phase::authenticating << true;
    }
    void busyStates()
    {
        QFETCH(Commit, commit);
        QFETCH(Phase, selection);
        QFETCH(bool, busy);
        EditorFormRig rig(m_pools);
        // The item is bold, because Convert is shown for rich text and the test needs the button
        // visible to tell disabled from hidden.
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Rich"), {EditorFormRig::boldItem("Words")});
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        ClipboardEditorForm *form = shown.form();
        Probe::setCommitPhase(rig.model, commit);
        Probe::setSelectionPhase(rig.model, selection);

        QCOMPARE(form->nameSection()->isEnabled(), !busy);
        QCOMPARE(form->footer()->isEnabled(), !busy);
        QCOMPARE(form->convertButton()->isEnabled(), !busy);
        QVERIFY(form->convertButton()->isVisible());
        // The content stays enabled: read-only, still selectable.
        QVERIFY(form->isEnabled());
        QVERIFY(shown.view(0)->isEnabled());
        // Read-only and not disabled: a disabled view takes no mouse input, so its text could not
        // be selected or copied while a save runs.
        QCOMPARE(shown.view(0)->isReadOnly(), busy);
        QVERIFY(shown.view(0)->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        // The probe set these phases without an operation that would end them, so the test puts
        // them back before the form and the model are destroyed.
        Probe::setCommitPhase(rig.model, Commit::idle);
        Probe::setSelectionPhase(rig.model, Phase::idle);
    }

    // A locked placeholder reports an authentication while the model authenticates or changes the
    // protection; another item's placeholder starts afresh.
    void lockedPlaceholder()
    {
        EditorFormRig rig(m_pools);
        const SnippetRecord first = rig.saveSnippet(QStringLiteral("First"), true);
        const SnippetRecord second = rig.saveSnippet(QStringLiteral("Second"), true);
        rig.load();
        rig.open(Destination::snippetOf(first.id(), std::nullopt));
        EditorFormWindow shown(rig);
        ClipboardEditorForm *form = shown.form();
        QCOMPARE(form->content(), Content::locked);
        SecureItemLockedView *placeholder = form->lockedView();
        QVERIFY(!placeholder->state().isAuthenticating());
        // The placeholder counts two things as authenticating: a commit that changes the
        // protection and a selection that authenticates. Each is set alone here, with idle in
        // between.
        Probe::setCommitPhase(rig.model, Commit::protecting);
        QVERIFY(placeholder->state().isAuthenticating());
        Probe::setCommitPhase(rig.model, Commit::idle);
        Probe::setSelectionPhase(rig.model, Phase::authenticating);
        QVERIFY(placeholder->state().isAuthenticating());
        Probe::setSelectionPhase(rig.model, Phase::idle);
        QVERIFY(!placeholder->state().isAuthenticating());
        rig.model.draft()->setName(QStringLiteral("Renamed"));
        // An edit of the same draft must not rebuild the placeholder, or an unlock under way in it
        // would be lost with the old widget.
        QCOMPARE(form->lockedView(), placeholder);

        // Another item gets a placeholder of its own. The old one is deleted first, so the new one
        // may well be made at the same address: its end is what shows the replacement.
        const QPointer<SecureItemLockedView> firstPlaceholder(placeholder);
        rig.open(Destination::snippetOf(second.id(), std::nullopt));
        QCOMPARE(form->content(), Content::locked);
        QVERIFY(firstPlaceholder.isNull());
        QVERIFY(form->lockedView());

        // Unlocking from the placeholder opens the content in the form.
        SecureItemLockedView *unlocking = form->lockedView();
        // Uses the placeholder's own button, so the whole path is covered: authentication,
        // reopening the item and the change from placeholder to editor.
        unlocking->clickPrimaryButton();
        QTRY_COMPARE(form->content(), Content::editor);
        QTRY_COMPARE(rig.model.selectionPhase(), Phase::idle);
        // The placeholder's unlock has ended with the reopening.
        QTRY_COMPARE(unlocking->state().phase(), SecureItemLockedState::Phase::idle);
        // The error text is optional, and an empty optional means the unlock ended without a
        // message.
        QVERIFY(!unlocking->errorText());
        QCOMPARE(shown.text(0), QStringLiteral("Second text"));
        QVERIFY(form->lockButton()->isVisible());
    }

    void focusRequests_data()
    {
        QTest::addColumn<ClipboardEditorField>("field");
        QTest::newRow("name") << ClipboardEditorField::name;
        QTest::newRow("content") << ClipboardEditorField::content;
        QTest::newRow("shortcut") << ClipboardEditorField::shortcut;
    }
    void focusRequests()
    {
        QFETCH(ClipboardEditorField, field);
        EditorFormRig rig(m_pools);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Focus"));
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        // focusWidget() is null as long as no window of the application is active, so the focus
        // checks would fail for a reason that has nothing to do with the form.
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ClipboardEditorForm *form = shown.form();
        // The first two branches are cast so that the conditional has one common type, QWidget
        // pointer. The shortcut's focus goes to the recorder inside the editor and not to the
        // editor itself.
        QWidget *expected = field == ClipboardEditorField::name      ? static_cast<QWidget *>(form->nameField())
                            : field == ClipboardEditorField::content ? static_cast<QWidget *>(shown.view(0))
                                                                     : form->shortcutEditor()->recorder();
        rig.model.draft()->requestFocus(field);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        // Another request moves it again.
        const ClipboardEditorField other =
            field == ClipboardEditorField::name ? ClipboardEditorField::content : ClipboardEditorField::name;
        // The other field is always a different one: content after name, and name after content or
        // shortcut. The request therefore has to move the focus, and the check is that it has left
        // the first widget.
        rig.model.draft()->requestFocus(other);
        QTRY_VERIFY(QApplication::focusWidget() != expected);
    }

    // A new snippet's placeholder name is selected when the field takes the focus, so the name typed
    // replaces it; a stored name too long for the field shows from its start.
    void nameFieldSelection()
    {
        EditorFormRig rig(m_pools);
        // 200 letters and 17 more make 217 characters: too wide for the field, but below the limit
        // of 256, so the stored name is not cut.
        const QString longName = QString(200, QLatin1Char('w')) + QStringLiteral(" moved to the end");
        const SnippetRecord snippet = rig.saveSnippet(longName);
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QLineEdit *field = shown.form()->nameField();
        QCOMPARE(field->text(), longName);
        // A line edit normally leaves its caret at the end of a text set from code, which would
        // scroll a long name to its last words. The form has to move it back to the start.
        QCOMPARE(field->cursorPosition(), 0);
        QVERIFY(!field->hasSelectedText());

        rig.model.perform(ClipboardEditorAction::newSnippet());
        QTRY_VERIFY(rig.model.draft() && rig.model.draft()->isNewSnippet());
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->selectedText(), QStringLiteral("Untitled"));
        // The keys replace "Untitled" because it is selected. Without the selection the name would
        // have the old word and the new one run together.
        QTest::keyClicks(field, QStringLiteral("Greeting"));
        QCOMPARE(field->text(), QStringLiteral("Greeting"));
        QCOMPARE(rig.model.draft()->name(), QStringLiteral("Greeting"));
    }

    // The name is one line of at most 256 characters without control characters: the field stops
    // there (and says so in its tooltip), and pasted line breaks and control characters are not kept.
    void nameFieldKeepsOneBoundedLine_data()
    {
        // Two kinds of cleaning are told apart. Line breaks and tabs separate words, so each
        // becomes a space; other control characters disappear without a trace, and "a", "b", "c",
        // "d" close up to "abcd".
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("line breaks and tabs") << "Salut\nami\tx"
                                              << "Salut ami x";
        QTest::newRow("control characters") << "a\u0007b\u001Bc\u009Bd"
                                            << "abcd";
        // Far more than the limit, so the paste is cut to its first 256 characters and not
        // refused.
        QTest::newRow("100,000 characters") << QString(100000, QLatin1Char('n')) << QString(256, QLatin1Char('n'));
    }
    void nameFieldKeepsOneBoundedLine()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        EditorFormRig rig(m_pools);
        rig.load();
        rig.model.perform(ClipboardEditorAction::newSnippet());
        QTRY_VERIFY(rig.model.draft() && rig.model.draft()->isNewSnippet());
        EditorFormWindow shown(rig);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QLineEdit *field = shown.form()->nameField();
        QCOMPARE(field->maxLength(), 256);
        QVERIFY2(field->toolTip().contains(QStringLiteral("256")), qPrintable(field->toolTip()));
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QApplication::clipboard()->setText(pasted);
        // The placeholder name is replaced as a whole; otherwise the pasted text would be added to
        // it and the limit would cut at another place.
        field->selectAll();
        field->paste();
        QCOMPARE(field->text(), kept);
        // The field and the draft are both checked, because a draft that received the raw text
        // would save a name the user never saw.
        QCOMPARE(rig.model.draft()->name(), kept);
        // A name set from elsewhere keeps to the same rule.
        rig.model.draft()->setName(pasted);
        QCOMPARE(rig.model.draft()->name(), kept);
        QCOMPARE(field->text(), kept);
    }

    // The keyboard leaves the content: Tab types a tab into it, Ctrl+Tab goes on to the Secure Item
    // box, Discard and Save, and Ctrl+Shift+Tab comes back.
    void keyboardLeavesTheContent()
    {
        EditorFormRig rig(m_pools);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Keys"));
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ClipboardEditorForm *form = shown.form();
        QTRY_COMPARE(form->content(), Content::editor);
        ClipboardPreviewTextView *content = shown.view(0);
        // The focus is set on the view itself, as a stored snippet opens without the caret
        // necessarily being in its content.
        content->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), content);
        const QString before = shown.text(0);
        QTest::keyClick(content, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), content);
        QVERIFY2(shown.text(0).contains(QLatin1Char('\t')), qPrintable(shown.text(0)));
        QVERIFY(shown.text(0) != before);

        // Ctrl+Tab leaves the text; Tab goes on from there.
        QTest::keyClick(content, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(QApplication::focusWidget() != content);
        // Collects the widgets in the order the focus reaches them, starting with the one Ctrl+Tab
        // went to. The order check below uses the positions in this list.
        QList<QWidget *> reached{QApplication::focusWidget()};
        // Stops at the Save button, or after 12 steps if it is never reached. The focus chain is a
        // circle, so without the bound a missing button would keep the loop going for ever.
        for (int step = 0; step < 12 && !reached.contains(form->saveButton()); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        const QList<QWidget *> wanted{form->secureCheckBox(), form->discardButton(), form->saveButton()};
        for (QWidget *widget : wanted)
            QVERIFY2(reached.contains(widget), qPrintable(widget->metaObject()->className()));
        QVERIFY(reached.indexOf(form->secureCheckBox()) < reached.indexOf(form->saveButton()));
        // Back: Shift+Tab into the text from the widget after it, Ctrl+Shift+Tab out of it again.
        content->setFocus(Qt::TabFocusReason);
        QTest::keyClick(content, Qt::Key_Tab, Qt::ControlModifier);
        // Leaving the text a second time has to end at the same widget as the first time, which
        // makes it a known starting point for the way back.
        QCOMPARE(QApplication::focusWidget(), reached.front());
        QWidget *after = QApplication::focusWidget();
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), content);
        QTest::keyClick(content, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != content);
        // Neither the text nor the widget after it has the focus now, so Ctrl+Shift+Tab went
        // backwards and did not merely leave.
        QVERIFY(QApplication::focusWidget() != after);
    }

    // Lock locks every unlocked item, not only the open one.
    void lockLocksEveryItem()
    {
        EditorFormRig rig(m_pools);
        const ClipboardRecord first = rig.saveEntry({EditorFormRig::textItem(QStringLiteral("First"))}, true);
        const ClipboardRecord second = rig.saveEntry({EditorFormRig::textItem(QStringLiteral("Second"))}, true);
        // Both items are unlocked but just the first is opened. The second is there to show that
        // Lock reaches beyond the item in the form.
        rig.unlock(first.id, ClipboardDataSource::history);
        rig.unlock(second.id, ClipboardDataSource::history);
        rig.load();
        rig.open(Destination::historyRecord(first));
        EditorFormWindow shown(rig);
        ClipboardEditorForm *form = shown.form();
        QCOMPARE(form->content(), Content::editor);
        QVERIFY(shown.view(0)->concealsClipboardWrites());
        QVERIFY(form->lockButton()->isVisible());

        QTest::mouseClick(form->lockButton(), Qt::LeftButton);
        // Checked right after the click with no waiting: the access has to be gone when the
        // handler returns, not at some later turn of the event loop.
        QVERIFY(!rig.session().isUnlocked(first.id, ClipboardDataSource::history));
        QVERIFY(!rig.session().isUnlocked(second.id, ClipboardDataSource::history));
        QCOMPARE(form->content(), Content::locked);
        QVERIFY(!form->lockButton()->isVisible());
        // Locked content has no text to convert, so the conversion button must be hidden together
        // with Lock.
        QVERIFY(!form->convertButton()->isVisible());
    }

    // ---- undo on the window's stack

    // Typing, a conversion of two buffers and more typing are undone in reverse order, the
    // conversion as one step; redone in order. Revert brings back the rich runs; a save after
    // Convert stores plain text. Another draft and the window's close empty the stack.
    void undoAcrossBuffers()
    {
        EditorFormRig rig(m_pools);
        // Two rich items give two buffers with one undo stack between them, and the second snippet
        // is there to be opened at the end.
        const SnippetRecord snippet =
            rig.saveSnippet(QStringLiteral("Rich"), {EditorFormRig::boldItem("One"), EditorFormRig::boldItem("Two")});
        const SnippetRecord other = rig.saveSnippet(QStringLiteral("Other"));
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        ClipboardEditorForm *form = shown.form();
        QCOMPARE(form->content(), Content::editors);
        // Rich text is laid out by Qt's own layout, plain text lazily.
        QVERIFY(!shown.laidOutLazily(0) && !shown.laidOutLazily(1));
        const int caretWidth = shown.view(0)->cursorWidth();
        QVERIFY(caretWidth > 0);

        shown.typeAtEnd(0, QStringLiteral("x"));
        QCOMPARE(shown.text(0), QStringLiteral("Onex"));
        // One click converts both buffers. The stack now holds the typed x and the conversion; the
        // y typed below makes a third step.
        QTest::mouseClick(form->convertButton(), Qt::LeftButton);
        QVERIFY(!shown.isRich(0) && !shown.isRich(1));
        QVERIFY(shown.laidOutLazily(0) && shown.laidOutLazily(1));
        // The caret keeps its width (a property of the layout) in either layout.
        QCOMPARE(shown.view(0)->cursorWidth(), caretWidth);
        QVERIFY(form->revertButton()->isVisible());
        QVERIFY(!form->convertButton()->isVisible());
        shown.typeAtEnd(1, QStringLiteral("y"));
        QCOMPARE(shown.text(1), QStringLiteral("Twoy"));

        // The first undo takes back the y alone. Buffer 1 must stay plain, or typing and
        // conversion would have merged into one step.
        QTest::keyClick(shown.view(1), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown.text(1), QStringLiteral("Two"));
        QVERIFY(!shown.isRich(1));
        // The second undo is the conversion, and both buffers turn rich again together although
        // the key went to one view. The x typed earlier is still there, as it belongs to the step
        // before.
        QTest::keyClick(shown.view(1), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(shown.isRich(0) && shown.isRich(1));
        QVERIFY(!shown.laidOutLazily(0) && !shown.laidOutLazily(1));
        QCOMPARE(shown.view(0)->cursorWidth(), caretWidth);
        QCOMPARE(shown.text(0), QStringLiteral("Onex"));
        QTest::keyClick(shown.view(0), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown.text(0), QStringLiteral("One"));
        QVERIFY(!rig.undoStack.canUndo());

        const Qt::KeyboardModifiers redo = Qt::ControlModifier | Qt::ShiftModifier;
        // Sent from the second view, but the step it brings back is the x in the first one. Undo
        // and redo follow the window's order and not the buffer that has the focus.
        QTest::keyClick(shown.view(1), Qt::Key_Z, redo);
        QCOMPARE(shown.text(0), QStringLiteral("Onex"));
        QTest::keyClick(shown.view(1), Qt::Key_Z, redo);
        QVERIFY(!shown.isRich(0) && !shown.isRich(1));
        QTest::keyClick(shown.view(0), Qt::Key_Z, redo);
        QCOMPARE(shown.text(1), QStringLiteral("Twoy"));

        // Revert brings back the bold runs; converting again and saving stores plain text.
        QTest::mouseClick(form->revertButton(), Qt::LeftButton);
        QVERIFY(shown.isRich(0));
        // Looks at the first run of the first block: being rich again is not enough, the bold
        // formatting itself has to be back.
        QCOMPARE(QTextCursor(shown.document(0)->begin()).block().begin().fragment().charFormat().fontWeight(),
                 int(QFont::Bold));
        QTest::mouseClick(form->convertButton(), Qt::LeftButton);
        QVERIFY(rig.undoStack.canUndo());
        // A save changes the phase twice, to saving and back to idle. Counting the changes is
        // surer than waiting for idle, which is also the phase before the save has begun.
        QSignalSpy phases(&rig.model, &Model::commitPhaseChanged);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(phases.count(), 2);
        QCOMPARE(rig.model.commitPhase(), Commit::idle);
        QVERIFY(!rig.model.operationError());
        QCOMPARE(form->content(), Content::editors);
        QVERIFY(!shown.isRich(0) && !shown.isRich(1));
        QCOMPARE(shown.text(0), QStringLiteral("Onex"));
        // A successful save empties the stack although the form and its buffers stay open, so Undo
        // does not go back behind what has been stored.
        QCOMPARE(rig.undoStack.count(), 0);

        // Another draft, then the window's close.
        shown.typeAtEnd(0, QStringLiteral("z"));
        QVERIFY(rig.undoStack.canUndo());
        // The typed z is discarded first, so that opening the other snippet is not held up by
        // unsaved changes.
        rig.model.perform(ClipboardEditorAction::discard());
        QTRY_COMPARE(rig.model.selectionPhase(), Phase::idle);
        rig.open(Destination::snippetOf(other.id(), std::nullopt));
        QCOMPARE(rig.undoStack.count(), 0);
        shown.typeAtEnd(0, QStringLiteral("z"));
        QVERIFY(rig.undoStack.canUndo());
        // Closing is tested on a stack that has just been filled, since the change of draft had
        // already emptied it.
        shown.window.close();
        QCOMPARE(rig.undoStack.count(), 0);
    }

    // A conversion sent without the window's stack (a menu's) empties it: Undo never reaches the
    // text from before.
    void conversionWithoutStack()
    {
        EditorFormRig rig(m_pools);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Rich"), {EditorFormRig::boldItem("One")});
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        shown.typeAtEnd(0, QStringLiteral("x"));
        QVERIFY(rig.undoStack.canUndo());

        // Sent straight to the model, so the conversion has no undo step of its own. Steps
        // recorded for the rich text would no longer fit the document, which is why the stack has
        // to be emptied.
        rig.model.perform(ClipboardEditorAction::convertText(true));
        QVERIFY(!shown.isRich(0));
        QTRY_COMPARE(rig.undoStack.count(), 0);
        // The key must do nothing at all: the text stays plain, and the x stays too.
        QTest::keyClick(shown.view(0), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!shown.isRich(0));
        QCOMPARE(shown.text(0), QStringLiteral("Onex"));

        // The window's own conversions stay undoable.
        QTest::mouseClick(shown.form()->revertButton(), Qt::LeftButton);
        QVERIFY(shown.isRich(0));
        // Revert clicked in the form puts exactly one step on the stack that was emptied before,
        // so the form's own conversions are recorded again.
        QCOMPARE(rig.undoStack.count(), 1);
    }

    // ---- edits while a save runs

    void editsDuringSave_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("saved") << false;
        QTest::newRow("failed") << true;
    }
    void editsDuringSave()
    {
        QFETCH(bool, fails);
        // The failing row needs a store on disk, because breakEditorStore() spoils the store's
        // file. The other row can stay in memory.
        EditorFormRig rig(m_pools, fails ? ClipboardStorage::disk : ClipboardStorage::inMemory);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Held"));
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        ClipboardEditorForm *form = shown.form();
        shown.typeAtEnd(0, QStringLiteral(" more"));
        QCOMPARE(shown.text(0), QStringLiteral("Held text more"));

        // Keeps the save in its saving phase while the keys below are tried.
        rig.holdLibraryLoads();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(rig.model.commitPhase(), Commit::saving);
        QVERIFY(shown.view(0)->isEnabled());
        QVERIFY(shown.view(0)->isReadOnly());
        // Typing, Backspace and Undo are tried in turn, as each could change the text by a
        // different way. An accepted edit would leave the editor showing something other than what
        // is being saved.
        shown.typeAtEnd(0, QStringLiteral("zz"));
        QTest::keyClick(shown.view(0), Qt::Key_Backspace);
        QTest::keyClick(shown.view(0), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown.text(0), QStringLiteral("Held text more"));

        if (fails) {
            breakEditorStore(rig);
            // A failed check in the helper ends the helper alone. Going on without a broken store
            // would make the save succeed and the later checks fail misleadingly.
            if (QTest::currentTestFailed())
                return;
        }
        rig.releaseLibraryLoads();
        QTRY_COMPARE(rig.model.commitPhase(), Commit::idle);
        QTRY_COMPARE(rig.model.selectionPhase(), Phase::idle);
        QCOMPARE(form->content(), Content::editor);
        QCOMPARE(shown.text(0), QStringLiteral("Held text more"));
        QVERIFY(!shown.view(0)->isReadOnly());
        if (fails) {
            // After a failure the message is shown, the text is still there and still counts as
            // unsaved, and the editor takes keys again, so the user can try once more without
            // losing anything.
            QVERIFY(!form->errorText().isEmpty());
            QVERIFY(rig.model.draft()->hasUnsavedChanges());
            shown.typeAtEnd(0, QStringLiteral("!"));
            QCOMPARE(shown.text(0), QStringLiteral("Held text more!"));
        } else {
            QCOMPARE(form->errorText(), QString());
            // After a success the draft's originals are the saved values, so nothing is left to
            // save, and the store holds the text without the refused keys.
            QVERIFY(!rig.model.draft()->hasUnsavedChanges());
            QCOMPARE(rig.stored(snippet.id(), ClipboardDataSource::snippets)->preview.textRepresentation,
                     QStringLiteral("Held text more"));
        }
    }

    // ---- long texts
    void longTextsStayExact_data()
    {
        // wrapsAnywhere says which wrap mode the editor has to choose for the text. What decides
        // is the longest run without a break and not the size: a megabyte of short lines wraps at
        // words, a single huge word wraps anywhere.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrapsAnywhere");
        QString lines;
        // Each line has 66 characters with its line break, so the loop ends after 15,152 lines
        // with 1,000,032 characters.
        while (lines.size() < 1000000)
            lines += QStringLiteral("The quick brown fox jumps over the lazy dog, line of a long text.\n");
        // Not only one letter: a word of every letter and a character outside the BMP.
        QString mixed;
        // A round adds 38 UTF-16 units, 36 letters and digits and two for the emoji, so the text
        // ends at 180,006 units.
        while (mixed.size() < 180000)
            mixed += QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789\U0001F600");
        QTest::newRow("180k word") << QString(180000, QLatin1Char('x')) << true;
        QTest::newRow("180k word, mixed characters") << mixed << true;
        QTest::newRow("1 Mi word") << QString(1 << 20, QLatin1Char('x')) << true;
        // Pieces of the shown text cut between the halves of a pair, were they cut by length.
        QString pairs = QStringLiteral("a");
        // The leading letter puts each pair at an odd index: the first takes 1 and 2, the next 3
        // and 4. A cut at any even offset inside the text would separate two halves. The loop ends
        // at 1,048,577 units.
        while (pairs.size() < (1 << 20))
            pairs += QStringLiteral("\U0001F600");
        QTest::newRow("1 Mi word of surrogate pairs after a letter") << pairs << true;
        QTest::newRow("1 MB of lines") << lines << false;
        // The run is exactly as long as the longest one that still wraps at words, which fixes the
        // border: this length must keep word wrapping. The short tail adds a break after it.
        QTest::newRow("a word one character short of wrapping anywhere")
            << QString(ClipboardPreviewTextView::kLongestWordWrappedRun, QLatin1Char('x')) + QStringLiteral(" tail")
            << false;
    }
    void longTextsStayExact()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrapsAnywhere);
        const QTextOption::WrapMode wrap =
            wrapsAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
        EditorFormRig rig(m_pools, ClipboardStorage::inMemory);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Long"), {ClipboardItem::fromText(text)});
        // Saved beforehand as the target of the paste at the end, so that the same text goes
        // through opening as well as pasting.
        const SnippetRecord empty = rig.saveSnippet(QStringLiteral("Empty"), {ClipboardItem::fromText(QString())});
        rig.load();
        rig.open(Destination::snippetOf(snippet.id(), std::nullopt));
        EditorFormWindow shown(rig);
        QCOMPARE(shown.text(0), text);
        QCOMPARE(shown.view(0)->wordWrapMode(), wrap);
        // The mode is checked on the view and on the document it shows. They are separate
        // settings, and the layout goes by the document's option.
        QCOMPARE(shown.view(0)->document()->defaultTextOption().wrapMode(), wrap);
        QVERIFY(shown.laidOutLazily(0));
        // A paragraph longer than a piece is shown cut in pieces, none longer than one.
        QCOMPARE(shown.view(0)->mirror() != nullptr, text.size() > SoftParagraphMirror::kPieceLength &&
                                                         SoftParagraphMirror::holdsLongParagraph(*shown.document(0)));
        // Walks the shown document and not the buffer's. A block's length includes its separator,
        // hence the 1 taken off.
        for (QTextBlock block = shown.view(0)->document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() - 1 <= SoftParagraphMirror::kPieceLength);
        QVERIFY(shown.view(0)->cursorWidth() > 0);

        // A key typed in the middle (between two halves of a surrogate pair it would not be) and undone.
        const int middle = int(text.size() / 2) - (text.at(text.size() / 2).isLowSurrogate() ? 1 : 0);
        shown.view(0)->setFocus();
        // The position counts in the exact text, as the expected string below is built with the
        // same number. Where a mirror cuts paragraphs, the view has to translate it.
        shown.view(0)->placeCaret(middle);
        QTest::keyClick(shown.view(0), Qt::Key_Z, Qt::NoModifier);
        QString edited = text;
        edited.insert(middle, QLatin1Char('z'));
        QCOMPARE(shown.text(0), edited);
        QTest::keyClick(shown.view(0), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown.text(0), text);
        // Typed once more after the undo, so that the text saved below differs from the stored
        // one; with nothing changed there would be nothing to save.
        QTest::keyClick(shown.view(0), Qt::Key_Z, Qt::NoModifier);
        QCOMPARE(shown.text(0), edited);

        QTest::mouseClick(shown.form()->saveButton(), Qt::LeftButton);
        // Both conditions are needed: the phase can be idle before the save has started, and at
        // that time the draft still has unsaved changes.
        QTRY_VERIFY(rig.model.commitPhase() == Commit::idle && !rig.model.draft()->hasUnsavedChanges());
        QCOMPARE(shown.form()->errorText(), QString());
        const std::optional<ClipboardEntryDetails> saved = rig.stored(snippet.id(), ClipboardDataSource::snippets);
        QVERIFY(saved && saved->items.size() == 1);
        const QByteArray *bytes = saved->items.front().representations().front().data();
        QVERIFY(bytes);
        // Compares the stored bytes and not the shown text, so a piece boundary written as a line
        // break or a broken surrogate pair would be found.
        QCOMPARE(*bytes, edited.toUtf8());

        // The whole text pasted into an empty snippet: wrapped as the opened one, kept exactly.
        rig.open(Destination::snippetOf(empty.id(), std::nullopt));
        QTRY_COMPARE(shown.text(0), QString());
        // The empty snippet starts with word wrapping again, also after a text that wrapped
        // anywhere, so the mode is chosen per text and does not stay with the view.
        QCOMPARE(shown.view(0)->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        auto *pasted = new QMimeData;
        pasted->setText(text);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(pasted);
        shown.view(0)->setFocus();
        shown.view(0)->paste();
        QCOMPARE(shown.text(0), text);
        // The text came in through a paste and not through opening, so the editor has to choose
        // the wrap mode again while it is being edited.
        QCOMPARE(shown.view(0)->wordWrapMode(), wrap);
        QCOMPARE(shown.view(0)->document()->defaultTextOption().wrapMode(), wrap);
        // The caret at its end; what lies between laid out only when shown.
        QCoreApplication::processEvents();
        const QTextDocument *pastedInto = shown.view(0)->document();
        // The caret is reported in positions of the exact text, without counting the cuts of a
        // mirror, so it equals the size of the pasted text.
        QCOMPARE(shown.view(0)->selectionStart(), text.size());
        for (QTextBlock block = pastedInto->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() - 1 <= SoftParagraphMirror::kPieceLength);
        // With more than 1000 blocks the middle one lies far from the caret and outside the view,
        // so it must not be laid out yet. The megabyte of lines has 15,153 blocks, for instance.
        // Shorter documents skip the check, as their middle may well be near what is shown.
        if (pastedInto->blockCount() > 1000)
            QVERIFY(!LazyTextLayout::isLaidOut(pastedInto->findBlockByNumber(pastedInto->blockCount() / 2)));
    }
};

QTEST_MAIN(TestEditorForm)
#include "tst_editorform.moc"
