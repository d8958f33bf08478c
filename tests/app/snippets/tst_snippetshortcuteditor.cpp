// The snippet shortcut row bound to editor drafts, over a fake grabber and a scripted snippet
// library: what the recorder refuses (taken by another snippet or an application shortcut, the
// registry's own checks under the row's block policy) and accepts (the snippet's own combination),
// the action picker with its disabled states and tooltips, the clear control, and the focus that
// follows the draft's requests.
#include "app/access/SnippetLibrary.h"
#include "app/editor/ClipboardEditorDraft.h"
#include "app/editor/SnippetShortcutDraftBinding.h"
#include "app/snippets/SnippetShortcutEditor.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/ShortcutRecorder.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "support/EditorFixtures.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/ScriptedSnippetLoads.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lumetra;
using Fake = test::FakeHotKeyGrabber;
using Draft = ClipboardEditorDraft;
using Action = SnippetShortcut::Action;

namespace {

// Keys of the fake keyboard: X keycode and key code.
struct Key {
    int qtKey;
    // Travels in the key event as its native scan code; the fake grabber's table, filled in Rig,
    // maps it to keyCode.
    quint32 keycode;
    // The code that combinations store and compare, so expected values are built from this and not
    // from qtKey.
    qint64 keyCode;
};
const Key shortcutEditorKeyK{Qt::Key_K, 45, 40};
const Key shortcutEditorKeyL{Qt::Key_L, 46, 37};
const Key keyV{Qt::Key_V, 55, 9};

// Bit masks: tests join them with | to form a chord, and pressChord takes them apart again with &.
constexpr qint64 shortcutEditorCommand = HotKeyCombination::command, shortcutEditorShift = HotKeyCombination::shift,
                 shortcutEditorOption = HotKeyCombination::option, shortcutEditorControl = HotKeyCombination::control;

// Delivers one key press that describes the chord twice, as Qt modifiers and as the native
// modifier bits of the fake keyboard. Both must agree, since a real key event carries the two
// together. A modifiers value of 0 gives a bare key.
void pressChord(QWidget *target, const Key &key, qint64 modifiers)
{
    Qt::KeyboardModifiers qt;
    qt.setFlag(Qt::MetaModifier, modifiers & shortcutEditorCommand);
    qt.setFlag(Qt::ShiftModifier, modifiers & shortcutEditorShift);
    qt.setFlag(Qt::AltModifier, modifiers & shortcutEditorOption);
    qt.setFlag(Qt::ControlModifier, modifiers & shortcutEditorControl);
    const quint32 native = ((modifiers & shortcutEditorCommand) ? Fake::superBit : 0) |
                           ((modifiers & shortcutEditorShift) ? Fake::shiftBit : 0) |
                           ((modifiers & shortcutEditorOption) ? Fake::altBit : 0) |
                           ((modifiers & shortcutEditorControl) ? Fake::controlBit : 0);
    // The keycode goes in the scan code position and the virtual key stays 0. No key release
    // follows.
    QKeyEvent event(QEvent::KeyPress, key.qtKey, qt, key.keycode, 0, native);
    // sendEvent delivers directly instead of queueing, so the target has handled the press by the
    // time this returns and callers can check the outcome at once.
    QApplication::sendEvent(target, &event);
}

// Turns an optional combination into a string so that QCOMPARE can compare it and print both sides
// on failure. Key code 40 gives "40/" followed by the modifier mask; an empty optional gives
// "none", so a missing combination compares like any other value.
QString text(const std::optional<HotKeyCombination> &combination)
{
    return combination ? QStringLiteral("%1/%2").arg(combination->keyCode).arg(combination->modifiers)
                       : QStringLiteral("none");
}

// A stored snippet titled "Stored" holding Ctrl+Alt+K.
const SnippetShortcut storedShortcut{shortcutEditorKeyK.keyCode, shortcutEditorControl | shortcutEditorOption,
                                     Action::copy};

// The details of a stored snippet.
ClipboardEntryDetails snippetDetails(const QString &title, const SnippetShortcut &shortcut, bool image = false)
{
    // The entry is marked as a snippet in each case; the image flag only changes its kind of
    // content. snippetRecord relies on that mark.
    test::EditorEntry entry;
    entry.title = title;
    entry.image = image;
    entry.snippet = true;
    entry.shortcut = shortcut;
    return test::editorDetails(entry);
}

// Takes the record out of the details without checking that there is one, so pass only details of
// a snippet, such as those from snippetDetails.
SnippetRecord snippetRecord(const ClipboardEntryDetails &details)
{
    return *details.snippetRecord();
}

// The row bound to drafts in a window whose own conflict policy only warns: the row must block
// all the same.
struct Rig {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    // Owned by hotKeys, which takes it over in the next member. This plain pointer stays so that
    // tests can script the grabber, and it must be declared before hotKeys because that
    // initializer reads it.
    Fake *grabber = new Fake;
    GlobalHotKeyRegistry hotKeys{defaults, std::unique_ptr<HotKeyGrabber>(grabber)};
    test::ScriptedSnippetLoads loads;
    SnippetLibrary library{nullptr, loads.loader()};
    // Built from the addresses of library and hotKeys, so it has to stay declared after both.
    SnippetShortcuts shortcuts{&library, nullptr, &hotKeys};
    ClipboardEntryDetails stored = snippetDetails(QStringLiteral("Stored"), storedShortcut);
    // Parent of nameField and row, which it deletes. Members are destroyed in reverse order, so
    // declaring the window after hotKeys and shortcuts makes the row go before the objects it was
    // given.
    QWidget window;
    QLineEdit *nameField = new QLineEdit(&window);
    SnippetShortcutEditor *row = new SnippetShortcutEditor(hotKeys, shortcuts, &window);
    SnippetShortcutDraftBinding *binding = new SnippetShortcutDraftBinding(row);

    Rig()
    {
        // Teaches the fake grabber the three keys; K, for example, becomes 45 to 40. A new test
        // key has to be added here too.
        for (const Key &key : {shortcutEditorKeyK, shortcutEditorKeyL, keyV})
            grabber->keys.insert(key.keycode, key.keyCode);
        // Deliberately laxer than the row's own policy: if the row merely inherited from its
        // window, the recorder would report warn and the layout test would fail.
        ShortcutConflictPolicy::set(
            &window, {ShortcutConflictBehavior::warn, ShortcutConflictBehavior::warn, ShortcutConflictBehavior::warn});
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(nameField);
        layout->addWidget(row);
        // The number of loads so far is the index that the load started by reload below will get,
        // so it must be read before the call.
        const int index = loads.count();
        // The library comes in as a parameter and not as a capture: parameters are copied into the
        // coroutine frame, while captures would die with this temporary lambda as soon as the
        // coroutine suspends. The catch keeps a failed load from leaving the coroutine as an
        // exception.
        [](SnippetLibrary *library) -> QCoro::Task<> {
            try {
                co_await library->reload({});
            } catch (...) {
            }
        }(&library);
        // Answers the pending load with the single stored snippet. This is how the library learns
        // that "Stored" holds Ctrl+Alt+K, on which the refusals in recording depend.
        loads.succeed(index, QList<SnippetRecord>{snippetRecord(stored)});
    }

    // An editing draft of an existing entry. The title and text are fixed whatever the details
    // say. The caller keeps ownership; the binding is handed only the raw pointer.
    std::unique_ptr<Draft> storedDraft(const ClipboardEntryDetails &details)
    {
        return std::make_unique<Draft>(QStringLiteral("Stored"), Draft::Origin::existing(details),
                                       test::plainTextModel({QStringLiteral("stored text")}), false, std::nullopt);
    }
    std::unique_ptr<Draft> storedDraft() { return storedDraft(stored); }

    void show()
    {
        // Gives the focus a known place outside the recorder, because focusing the recorder starts
        // a recording.
        nameField->setFocus();
        window.show();
        window.activateWindow();
        // hasFocus is true only inside the active window, so focus checks made before activation
        // would fail.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    // Records the chord: focus into the recorder, then the keys.
    void record(const Key &key, qint64 modifiers)
    {
        // Focus alone starts recording, as the next check confirms; there is no separate start
        // call.
        row->recorder()->setFocus(Qt::TabFocusReason);
        QVERIFY(row->recorder()->isRecording());
        pressChord(row->recorder(), key, modifiers);
    }
    bool typeTextEnabled() const
    {
        // The enabled state of a single entry is not offered by QComboBox itself, so it is read
        // from the item flags of its model. Index 1 is "Type Text", an order the layout test pins.
        auto *model = qobject_cast<QStandardItemModel *>(row->actionPicker()->model());
        return model->item(1)->flags().testFlag(Qt::ItemIsEnabled);
    }
};

} // namespace

// Each test function builds its own Rig, so settings, library and window state never carry over
// from one test or data row to the next.
class TestSnippetShortcutEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout()
    {
        Rig rig;
        QCOMPARE(rig.row->findChild<QLabel *>()->text(), QStringLiteral("Shortcut"));
        QCOMPARE(rig.row->recorder()->accessibleName(), QStringLiteral("Snippet keyboard shortcut"));
        QCOMPARE(rig.row->recorder()->toolTip(),
                 QStringLiteral("Works in any app while Lumetra is running. Save to apply changes."));
        QCOMPARE(rig.row->actionPicker()->accessibleName(), QStringLiteral("Shortcut action"));
        QCOMPARE(rig.row->actionPicker()->itemText(0), QStringLiteral("Copy to Clipboard"));
        QCOMPARE(rig.row->actionPicker()->itemText(1), QStringLiteral("Type Text"));
        // All three behaviors read block at the recorder although Rig sets all three to warn on
        // the window, so the row's policy wins over the outer one.
        QCOMPARE(ShortcutConflictPolicy::of(rig.row->recorder()),
                 (ShortcutConflictPolicy{ShortcutConflictBehavior::block, ShortcutConflictBehavior::block,
                                         ShortcutConflictBehavior::block}));
    }

    // What recording a chord does to the draft: a refusal shows its sentence in an alert and
    // keeps the draft's combination; an acceptance writes it and gives up the focus.
    void recording_data()
    {
        // Which draft the row edits: "new" has no combination, "duplicate" is a new snippet made
        // from the stored one, and "stored" is the stored snippet itself.
        QTest::addColumn<QString>("draft");
        // What is prepared before the draft is shown: "moved" gives Ctrl+Alt+L to the clipboard
        // toggle, "taken" makes the grabber treat the pressed chord as held elsewhere, and empty
        // changes nothing.
        QTest::addColumn<QString>("setting");
        // Index of the pressed key: 0 is K, 1 is L and 2 is V.
        QTest::addColumn<int>("key");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<QString>("refusal"); // empty: accepted; "*": the registry's own alert

        const qint64 ctrlAlt = shortcutEditorControl | shortcutEditorOption;
        const QString stored = QStringLiteral("This shortcut is assigned to “Stored”. Choose another combination.");
        QTest::newRow("a new snippet takes a stored snippet's combination") << "new"
                                                                            << "" << 0 << ctrlAlt << stored;
        // The copy counts as a new snippet, so the source's combination is refused just as it is
        // for an unrelated one.
        QTest::newRow("a duplicate takes its source's combination") << "duplicate"
                                                                    << "" << 0 << ctrlAlt << stored;
        // The same chord as in the two rows above, but here its holder is the snippet being
        // edited, so it is no conflict.
        QTest::newRow("a stored snippet records its own combination again") << "stored"
                                                                            << "" << 0 << ctrlAlt << QString();
        QTest::newRow("a free combination") << "new"
                                            << "" << 1 << ctrlAlt << QString();
        QTest::newRow("the clipboard shortcut's current combination")
            << "new"
            << "moved" << 1 << ctrlAlt
            << QStringLiteral("This shortcut is assigned to “Show or hide clipboard”. Choose another combination.");
        // With the toggle moved to Ctrl+Alt+L, its former combination is free again: the check
        // follows current settings, not defaults.
        QTest::newRow("the clipboard shortcut's default after it moved")
            << "new"
            << "moved" << 2 << (shortcutEditorCommand | shortcutEditorShift) << QString();
        // Nothing in this row turns typing on, yet its combination stays reserved.
        QTest::newRow("the clipboard typing shortcut while typing is off")
            << "new"
            << "" << 2 << (shortcutEditorControl | shortcutEditorCommand)
            << QStringLiteral("This shortcut is assigned to “Type current clipboard”. Choose another combination.");
        // With "*" only the presence of the alert and the unchanged draft are checked, not the
        // wording.
        QTest::newRow("a combination without modifiers") << "stored"
                                                         << "" << 1 << qint64(0) << "*";
        QTest::newRow("a combination another program holds") << "stored"
                                                             << "taken" << 1 << ctrlAlt << "*";
    }
    void recording()
    {
        QFETCH(QString, draft);
        QFETCH(QString, setting);
        QFETCH(int, key);
        QFETCH(qint64, modifiers);
        QFETCH(QString, refusal);
        const Key &pressed = key == 0 ? shortcutEditorKeyK : key == 1 ? shortcutEditorKeyL : keyV;
        const HotKeyCombination candidate = HotKeyCombination::make(pressed.keyCode, modifiers);

        Rig rig;
        // Both settings must be in place before the chord is pressed, since they decide whether it
        // is accepted.
        if (setting == QLatin1String("moved"))
            rig.hotKeys.setCombination(
                GlobalShortcutNames::toggleClipboard(),
                HotKeyCombination{shortcutEditorKeyL.keyCode, shortcutEditorControl | shortcutEditorOption});
        if (setting == QLatin1String("taken"))
            rig.grabber->taken.insert(candidate);
        std::unique_ptr<Draft> edited;
        if (draft == QLatin1String("new"))
            edited = Draft::emptySnippet({});
        else if (draft == QLatin1String("duplicate"))
            edited = std::make_unique<Draft>(QStringLiteral("Stored copy"), Draft::Origin::newSnippet(rig.stored),
                                             nullptr, false, std::nullopt);
        else
            edited = rig.storedDraft();
        rig.binding->setDraft(edited.get());
        // Kept for the refusal branch: "none" for a new draft, Ctrl+Alt+K for the stored one.
        const std::optional<HotKeyCombination> before = edited->shortcut();
        QCOMPARE(text(rig.row->combination()), text(before));
        rig.show();
        rig.record(pressed, modifiers);

        QMessageBox *alert = rig.row->recorder()->alert();
        if (refusal.isEmpty()) {
            QVERIFY(!alert);
            QCOMPARE(text(edited->shortcut()), text(candidate));
            // Recording has ended even though the focus stays, which is what lets the Tab below
            // move the focus instead of being recorded. The picker must be enabled as well, since
            // Tab skips disabled widgets.
            QVERIFY(!rig.row->recorder()->isRecording());
            QVERIFY(rig.row->actionPicker()->isEnabled());
            // The recorder keeps the focus: Tab goes on to the action picker beside it.
            QVERIFY(rig.row->recorder()->hasFocus());
            QTest::keyClick(rig.row->recorder(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), rig.row->actionPicker());
        } else {
            // The alert is still open after the key press has returned, so it must not be run as a
            // blocking dialog; otherwise this line would not be reached until someone closed it.
            QVERIFY(alert);
            QCOMPARE(alert->windowModality(), Qt::WindowModal);
            QCOMPARE(alert->buttons().size(), 1);
            if (refusal != QLatin1String("*"))
                QCOMPARE(alert->text(), refusal);
            // Dismissed first, so the checks below also prove that closing the alert does not
            // write the refused combination.
            alert->buttons().first()->click();
            QCOMPARE(text(edited->shortcut()), text(before));
            QCOMPARE(text(rig.row->combination()), text(before));
        }
    }

    // The picker: disabled without a combination but showing the action; enabled with it once a
    // combination is recorded; a choice writes the action only; clearing keeps the action.
    void actionPicker()
    {
        Rig rig;
        const std::unique_ptr<Draft> draft = Draft::emptySnippet({});
        // An action can be set while there is no combination; the draft keeps it for when one is
        // recorded.
        draft->setShortcutAction(Action::typeText);
        rig.binding->setDraft(draft.get());
        rig.show();
        QComboBox *picker = rig.row->actionPicker();
        QVERIFY(!picker->isEnabled());
        QCOMPARE(picker->currentText(), QStringLiteral("Type Text"));
        QCOMPARE(picker->toolTip(), QStringLiteral("Types into the focused field. Needs an X11 session."));

        rig.record(shortcutEditorKeyL, shortcutEditorControl | shortcutEditorOption);
        QVERIFY(picker->isEnabled());
        QCOMPARE(picker->currentText(), QStringLiteral("Type Text"));
        QCOMPARE(draft->shortcutAction(), Action::typeText);

        // Emits the signal a user's choice would send, without changing the picker's current
        // index. The checks therefore look at the draft and the tooltip.
        picker->activated(0);
        QCOMPARE(draft->shortcutAction(), Action::copy);
        QCOMPARE(picker->toolTip(), QStringLiteral("Copies the snippet to the system clipboard."));
        QCOMPARE(text(draft->shortcut()),
                 text(HotKeyCombination{shortcutEditorKeyL.keyCode, shortcutEditorControl | shortcutEditorOption}));

        // Removes the combination alone. The action remains copy, the value chosen above and not
        // the typeText the draft began with, and the picker is disabled again.
        rig.row->recorder()->clearButton()->click();
        QVERIFY(!draft->shortcut());
        QCOMPARE(draft->shortcutAction(), Action::copy);
        QVERIFY(!picker->isEnabled());

        // The draft's own changes reach the row.
        draft->setShortcut(HotKeyCombination{shortcutEditorKeyK.keyCode, shortcutEditorCommand});
        // No second setDraft call is made: the row has to follow changes of the draft it is
        // already bound to.
        draft->setShortcutAction(Action::typeText);
        QCOMPARE(text(rig.row->combination()),
                 text(HotKeyCombination{shortcutEditorKeyK.keyCode, shortcutEditorCommand}));
        QCOMPARE(picker->currentText(), QStringLiteral("Type Text"));
        QVERIFY(picker->isEnabled());
    }

    // Content that cannot be typed: "Type Text" listed but not choosable; a stored typing action
    // still shows.
    void typeTextForContentThatCannotBeTyped_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("text") << false;
        QTest::newRow("an image") << true;
    }
    void typeTextForContentThatCannotBeTyped()
    {
        QFETCH(bool, image);
        Rig rig;
        // Uses Ctrl+Alt+L, which differs from the combination of the one snippet in the library.
        const ClipboardEntryDetails details = snippetDetails(
            QStringLiteral("Picture"),
            SnippetShortcut{shortcutEditorKeyL.keyCode, shortcutEditorControl | shortcutEditorOption, Action::typeText},
            image);
        // An image draft has no text model, hence the null pointer.
        const std::unique_ptr<Draft> draft = std::make_unique<Draft>(
            QStringLiteral("Picture"), Draft::Origin::existing(details),
            image ? nullptr : test::plainTextModel({QStringLiteral("Some text")}), false, std::nullopt);
        QCOMPARE(draft->canTypeContent(), !image);
        rig.binding->setDraft(draft.get());
        // Only the list entry depends on the content. The picker itself stays enabled because the
        // draft has a combination, so the action can still be changed to copy.
        QCOMPARE(rig.typeTextEnabled(), !image);
        QCOMPARE(rig.row->actionPicker()->currentText(), QStringLiteral("Type Text"));
        QVERIFY(rig.row->actionPicker()->isEnabled());
    }

    // The recorder has the focus exactly when the shown draft asks for the shortcut field: on
    // first show, on each request, and for another draft whatever its request count.
    void focus()
    {
        Rig rig;
        const std::unique_ptr<Draft> first = rig.storedDraft();
        // Requested before the draft is bound and before the window is visible; the request has to
        // survive until the window is shown.
        first->requestFocus(ClipboardEditorField::shortcut);
        rig.binding->setDraft(first.get());
        QVERIFY(!rig.row->recorder()->hasFocus());
        rig.show();
        // show() put the focus on the name field first, so the draft's pending request has taken
        // it over from there.
        QVERIFY(rig.row->recorder()->hasFocus());
        QVERIFY(rig.row->recorder()->isRecording());

        // Another draft with the same request count asking for its name.
        const std::unique_ptr<Draft> second = Draft::emptySnippet({});
        // Makes sure the case is the intended one: with equal counts, a binding that compared
        // counts alone would see nothing new and leave the focus in the recorder.
        QCOMPARE(second->focusRequest(), first->focusRequest());
        QCOMPARE(second->requestedFocus(), std::optional(ClipboardEditorField::name));
        rig.binding->setDraft(second.get());
        QVERIFY(!rig.row->recorder()->hasFocus());
        QVERIFY(!rig.row->recorder()->isRecording());

        // The draft is already bound, so this request must take effect at once, without another
        // setDraft.
        second->requestFocus(ClipboardEditorField::shortcut);
        QVERIFY(rig.row->recorder()->hasFocus());
        // The same draft again moves nothing.
        rig.nameField->setFocus();
        // The shortcut request was already served, so binding the same draft again must not replay
        // it and pull the focus out of the name field.
        rig.binding->setDraft(second.get());
        QVERIFY(rig.nameField->hasFocus());
        // A draft of the same item, opened anew, moves nothing either.
        const std::unique_ptr<Draft> reopened = rig.storedDraft();
        // Coming back from a draft of another item does apply the request again: first still asks
        // for the shortcut field.
        rig.binding->setDraft(first.get());
        QVERIFY(rig.row->recorder()->hasFocus());
        rig.nameField->setFocus();
        // A separate object, but built from the same stored details as first, so it counts as the
        // same item and the focus stays where the user left it.
        rig.binding->setDraft(reopened.get());
        QVERIFY(rig.nameField->hasFocus());
    }
};

// Creates the QApplication the widgets need and runs the slots. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestSnippetShortcutEditor)
#include "tst_snippetshortcuteditor.moc"
