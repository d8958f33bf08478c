// The shortcut recorder over a fake grabber, with key events as the X platform delivers them
// (keycode and modifier state): recording by key position with the grabs let go meanwhile, Escape,
// Backspace, Delete and the clear control, the two bindings, the conflict checks under each
// policy and the validation callback, and the policy read from the views around the recorder.
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/ShortcutRecorder.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/ShownText.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lumetra;
using Behavior = ShortcutConflictBehavior;
using Fake = test::FakeHotKeyGrabber;

namespace {
// Keys of the fake keyboard: X keycodes of the usual evdev keymap and their key codes.
struct Key {
    // Sent as the event's key(). The chord itself comes from the keycode, so the two may disagree,
    // as where Qt::Key_Y is pressed at the position of X.
    int qtKey;
    // Sent as the event's native scan code. init() enters it in the fake grabber's keymap together
    // with keyCode; a keycode left out there has no key code.
    quint32 keycode;
    qint64 keyCode;
};
// Key code 0 is a real key here, so a missing key code has to be told by something other than a
// comparison with 0.
const Key keyA{Qt::Key_A, 38, 0};
const Key keyX{Qt::Key_X, 53, 7};
const Key keyV{Qt::Key_V, 55, 9};
const Key keyQ{Qt::Key_Q, 24, 12};
const Key keyK{Qt::Key_K, 45, 40};
const Key keyL{Qt::Key_L, 46, 37};
const Key keyF5{Qt::Key_F5, 71, 96};
const Key keyMenu{Qt::Key_Menu, 135, -1}; // a key without a key code

// The masks are qint64 because the data rows stream them into qint64 columns, and Qt Test accepts
// just the exact column type.
constexpr qint64 command = HotKeyCombination::command, shift = HotKeyCombination::shift,
                 option = HotKeyCombination::option, control = HotKeyCombination::control;

// Super travels as MetaModifier and Ctrl as ControlModifier, so the mask command | shift becomes
// Meta and Shift.
Qt::KeyboardModifiers qtModifiers(qint64 modifiers)
{
    Qt::KeyboardModifiers result;
    result.setFlag(Qt::MetaModifier, modifiers & command);
    result.setFlag(Qt::ShiftModifier, modifiers & shift);
    result.setFlag(Qt::AltModifier, modifiers & option);
    result.setFlag(Qt::ControlModifier, modifiers & control);
    return result;
}

// Gives the same held keys as qtModifiers() in the form of the native state. An event carries
// both, so the two functions must stay in step: a modifier added to one belongs in the other as
// well.
quint32 nativeModifiers(qint64 modifiers)
{
    return ((modifiers & command) ? Fake::superBit : 0) | ((modifiers & shift) ? Fake::shiftBit : 0) |
           ((modifiers & option) ? Fake::altBit : 0) | ((modifiers & control) ? Fake::controlBit : 0);
}

// Gives comparisons a readable form: key code 96 without modifiers reads "96/0", an empty optional
// "none". Comparing these strings makes a failed check print both chords.
QString text(std::optional<HotKeyCombination> combination)
{
    return combination ? QStringLiteral("%1/%2").arg(combination->keyCode).arg(combination->modifiers)
                       : QStringLiteral("none");
}

// A press as the application gets it: first offered to the shortcuts, then to the focused widget.
// Answers whether a shortcut of the application took it.
bool recorderPress(QWidget *target, int qtKey, Qt::KeyboardModifiers modifiers, quint32 keycode, quint32 state)
{
    // If a shortcut takes the key here, the key press is not sent at all and the recorder would
    // miss the chord. A widget that accepts the override event keeps the key for itself, which
    // makes this false.
    if (qt_sendShortcutOverrideEvent(target, 0, qtKey, modifiers))
        return true;
    // The keycode goes in as native scan code and the state as native modifiers, with 0 as the
    // virtual key between them. sendEvent() delivers before it returns, so the tests can check the
    // recorder right after a press.
    QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, keycode, 0, state);
    QApplication::sendEvent(target, &event);
    return false;
}

// Derives both modifier forms from one mask, so they cannot contradict each other. Presses of a
// modifier key itself use the longer overload, because there the state must be that from before
// the press.
bool recorderPress(QWidget *target, const Key &key, qint64 modifiers)
{
    return recorderPress(target, key.qtKey, qtModifiers(modifiers), key.keycode, nativeModifiers(modifiers));
}

void release(QWidget *target, int qtKey, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyRelease, qtKey, modifiers, 0, 0, 0);
    QApplication::sendEvent(target, &event);
}

// Compares the whole text, so a mnemonic ampersand in the button's text would count as a
// difference. The result is null when no button matches, and the caller has to check it.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}
} // namespace

// Each test gets a fresh registry over a fake grabber from init(), builds its window with
// makeRecorder(), starts with beginRecording() or a click, and sends keys. Outcomes are read from
// the recorder, from the registry and its settings, from m_changes and from the chords that
// m_grabber holds.
class TestShortcutRecorder : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so the settings file in it would carry a stored shortcut
    // from one test to the next if cleanup() did not remove it.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // Not owned: the grabber belongs to m_registry, so this pointer is good from init() until the
    // registry is reset in cleanup().
    Fake *m_grabber = nullptr;
    std::unique_ptr<GlobalHotKeyRegistry> m_registry;
    // Owns the field, the recorder and the action as their parent. The recorder is built on
    // *m_registry, so the window has to go before the registry does.
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_otherField = nullptr;
    QAction *m_quitAction = nullptr; // Ctrl+Q, as the application's menu has it
    // Counts how often the window's own Ctrl+Q fired. cleanup() expects 0 after every test, so a
    // chord that slips past the recorder to the action fails the test it happened in.
    int m_quitTriggered = 0;
    QStringList m_changes; // what the change callback got, as text()

    // Stands for the named binding throughout. The expected texts rely on its default combination
    // being shown as Shift+Super+V.
    const HotKeyName &toggle() const { return GlobalShortcutNames::toggleClipboard(); }

    // A recorder in an active window beside another field, with its change callback counted.
    template <typename Binding> ShortcutRecorder *makeRecorder(const Binding &binding)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_otherField = new QLineEdit(m_window.get());
        layout->addWidget(m_otherField);
        auto *recorder = new ShortcutRecorder(*m_registry, binding, m_window.get());
        layout->addWidget(recorder);
        connect(recorder, &ShortcutRecorder::changedByUser, this,
                [this](std::optional<HotKeyCombination> value) { m_changes << text(value); });
        m_quitAction = new QAction(m_window.get());
        m_quitAction->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q));
        // The shortcut becomes live by adding the action to the window: with the default context
        // it then applies while this window is active, in competition with the recorder.
        m_window->addAction(m_quitAction);
        connect(m_quitAction, &QAction::triggered, this, [this] { ++m_quitTriggered; });
        // Puts the focus beside the recorder before the window shows, so that the recorder is idle
        // at first and a later setFocus() on it brings a real focus event.
        m_otherField->setFocus();
        m_window->show();
        m_window->activateWindow();
        // QVERIFY cannot be used in a function that returns a value, hence qFatal. Without an
        // active window no widget has the focus, and the recording checks would mean nothing.
        if (!QTest::qWaitForWindowActive(m_window.get()))
            qFatal("the test window did not become active");
        return recorder;
    }

    // Focus into the recorder: it records, and the registry holds nothing meanwhile.
    void beginRecording(ShortcutRecorder *recorder)
    {
        // The reason matters: focus by Tab starts a recording, while ActiveWindowFocusReason does
        // not, as recordsIntoValue() checks.
        recorder->setFocus(Qt::TabFocusReason);
        QVERIFY(recorder->isRecording());
        QVERIFY(recorder->hasFocus());
        // Checks the registry's flag and then the grabs themselves. A grab still held would take
        // its chord away from the recorder, so the current shortcut could not be pressed again.
        QVERIFY(m_registry->isSuspended());
        QVERIFY(m_grabber->grabs.isEmpty());
    }

private Q_SLOTS:
    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        auto grabber = std::make_unique<Fake>();
        // Taken before the move below, which leaves the unique_ptr empty.
        m_grabber = grabber.get();
        // keyMenu is left out on purpose, and so are the keycodes of the modifiers, Space and
        // Escape that tests send directly: the fake has no key code for them.
        for (const Key &key : {keyA, keyX, keyV, keyQ, keyK, keyL, keyF5})
            m_grabber->keys.insert(key.keycode, key.keyCode);
        m_registry = std::make_unique<GlobalHotKeyRegistry>(*m_defaults, std::move(grabber));
        m_changes.clear();
        m_quitTriggered = 0;
    }
    void cleanup()
    {
        // Takes things down in the reverse order of their building, since each is built on a
        // reference to the next: recorder on registry, registry on settings.
        m_window.reset();
        m_registry.reset();
        m_defaults.reset();
        // Follows the reset of the store, so no write by it can come after the removal.
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
        // Placed here so that it holds for every test and data row, including those that press
        // Ctrl+Q.
        QCOMPARE(m_quitTriggered, 0);
    }

    // Recording a name's shortcut: the held modifiers shown, the chord recorded by key position
    // into the registry, the change callback, the focus given up, the grabs back with the new chord.
    void recordsIntoNamedShortcut()
    {
        // Kept in a local though nothing reads from it: with these events asked for, the registry
        // holds the name's default chord, as the next check shows.
        auto stream = m_registry->events(toggle());
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{*toggle().defaultCombination});
        ShortcutRecorder *recorder = makeRecorder(toggle());
        QCOMPARE(recorder->text(), QStringLiteral("Shift+Super+V"));
        QVERIFY(recorder->clearButton()->isVisible());
        QVERIFY(!recorder->isRecording());

        beginRecording(recorder);
        QCOMPARE(recorder->text(), QStringLiteral("Press Shortcut"));
        // A modifier's own press arrives with the state from before it, here none at all. The
        // recorder has to add the pressed key itself to show "Super+…".
        recorderPress(recorder, Qt::Key_Super_L, Qt::NoModifier, 133, 0);
        QCOMPARE(recorder->text(), QStringLiteral("Super+…"));
        recorderPress(recorder, Qt::Key_Shift, Qt::MetaModifier, 50, Fake::superBit);
        QCOMPARE(recorder->text(), QStringLiteral("Shift+Super+…"));
        // The reverse holds on release: the event still lists Shift as held, and the recorder has
        // to take it away to get back to "Super+…".
        release(recorder, Qt::Key_Shift, Qt::MetaModifier | Qt::ShiftModifier);
        QCOMPARE(recorder->text(), QStringLiteral("Super+…"));
        // A key without a key code is no candidate: the recording goes on.
        recorderPress(recorder, keyMenu, command);
        QVERIFY(recorder->isRecording());

        // The Qt key says Y (another layout); the key position is that of X.
        recorderPress(recorder, Qt::Key_Y, qtModifiers(command | shift), keyX.keycode,
                      nativeModifiers(command | shift));
        // Built from keycode 53, which the fake maps to key code 7. That is why the text further
        // down ends in X although the event said Y.
        const HotKeyCombination recorded = HotKeyCombination::make(keyX.keyCode, command | shift);
        QCOMPARE(text(m_registry->combination(toggle())), text(recorded));
        QCOMPARE(m_changes, QStringList{text(recorded)});
        QVERIFY(!recorder->isRecording());
        // The focus stays, so that Tab goes on to the control beside the recorder.
        QVERIFY(recorder->hasFocus());
        QVERIFY(!recorder->alert());
        QCOMPARE(recorder->text(), QStringLiteral("Shift+Super+X"));
        QVERIFY(!m_registry->isSuspended());
        // The set has exactly one entry, so the default chord held at the start must have been let
        // go when the new one took its place.
        QCOMPARE(m_grabber->grabs, QSet<HotKeyCombination>{recorded});

        // A change made elsewhere shows at once.
        m_registry->reset(toggle());
        QCOMPARE(recorder->text(), QStringLiteral("Shift+Super+V"));
        // Still the one entry from the recording: a reset through the registry is not a change by
        // the user, so the callback stays quiet.
        QCOMPARE(m_changes.size(), 1);
    }

    // With an optional in place of a name the recorder holds the chord itself, read with
    // combination() and set with setCombination(). It starts empty here.
    void recordsIntoValue()
    {
        ShortcutRecorder *recorder = makeRecorder(std::optional<HotKeyCombination>());
        QCOMPARE(recorder->text(), QStringLiteral("Record Shortcut"));
        // isHidden() asks for the button's own state, whereas isVisible() would also be false
        // because of a hidden parent.
        QVERIFY(recorder->clearButton()->isHidden());

        // A click records as well; the registry's storage is not touched.
        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        recorderPress(recorder, keyK, control | option);
        QCOMPARE(text(recorder->combination()), text(HotKeyCombination::make(keyK.keyCode, control | option)));
        QCOMPARE(recorder->text(), QStringLiteral("Ctrl+Alt+K"));
        QVERIFY(recorder->clearButton()->isVisible());
        QCOMPARE(m_changes.size(), 1);
        QVERIFY(!m_defaults->contains(GlobalHotKeyRegistry::settingsKey(toggle().name)));

        // Set from outside: shown, no change callback. Space on the focused field records again.
        recorder->setCombination(HotKeyCombination::make(keyF5.keyCode, 0));
        QCOMPARE(recorder->text(), QStringLiteral("F5"));
        QCOMPARE(m_changes.size(), 1);
        // The recorder kept the focus after recording, and setFocus() on a widget that has it
        // sends no event. The detour over the other field makes the next call count.
        m_otherField->setFocus();
        recorder->setFocus(Qt::ActiveWindowFocusReason);
        QVERIFY(!recorder->isRecording()); // focus coming back with the window does not record
        // Space comes while the recorder is idle, so it starts a recording and is not itself taken
        // as the chord.
        recorderPress(recorder, Qt::Key_Space, Qt::NoModifier, 65, 0);
        QVERIFY(recorder->isRecording());
        // Leaving the field ends the recording.
        m_otherField->setFocus();
        QVERIFY(!recorder->isRecording());
        QVERIFY(!m_registry->isSuspended());
        // An abandoned recording leaves the earlier value as it was.
        QCOMPARE(recorder->text(), QStringLiteral("F5"));
    }

    // Five actions for each of the two bindings make ten rows. Escape alone leaves the chord in
    // place; the other four clear it.
    void cancelAndClear_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("bindsName");
        QTest::addColumn<bool>("cleared");
        for (const bool bindsName : {true, false}) {
            const char *binding = bindsName ? "name" : "value";
            QTest::addRow("%s: Escape cancels", binding) << "escape" << bindsName << false;
            QTest::addRow("%s: Backspace clears", binding) << "backspace" << bindsName << true;
            QTest::addRow("%s: Delete clears", binding) << "delete" << bindsName << true;
            QTest::addRow("%s: the clear control while recording", binding)
                << "clearWhileRecording" << bindsName << true;
            QTest::addRow("%s: the clear control", binding) << "clear" << bindsName << true;
        }
    }
    void cancelAndClear()
    {
        QFETCH(QString, action);
        QFETCH(bool, bindsName);
        QFETCH(bool, cleared);
        auto stream = m_registry->events(toggle());
        const HotKeyCombination before = *toggle().defaultCombination;
        // Both bindings start from the same chord, one through the name's default and one as a
        // plain value, so the expectations below can be shared.
        ShortcutRecorder *recorder = bindsName ? makeRecorder(toggle()) : makeRecorder(std::optional(before));

        // The "clear" rows use the button on an idle recorder; the other rows act in the middle of
        // a recording.
        if (action != QLatin1String("clear"))
            beginRecording(recorder);
        if (action == QLatin1String("escape"))
            recorderPress(recorder, Qt::Key_Escape, Qt::NoModifier, 9, 0);
        else if (action == QLatin1String("backspace"))
            recorderPress(recorder, Qt::Key_Backspace, Qt::NoModifier, 22, 0);
        else if (action == QLatin1String("delete"))
            recorderPress(recorder, Qt::Key_Delete, Qt::NoModifier, 119, 0);
        else
            QTest::mouseClick(recorder->clearButton(), Qt::LeftButton);

        QVERIFY(!recorder->isRecording());
        QVERIFY(!m_registry->isSuspended());
        QCOMPARE(text(recorder->combination()), cleared ? QStringLiteral("none") : text(before));
        // Escape reports nothing at all, while clearing reports one change, to no combination.
        QCOMPARE(m_changes, cleared ? QStringList{QStringLiteral("none")} : QStringList{});
        QCOMPARE(recorder->text(), cleared ? QStringLiteral("Record Shortcut") : QStringLiteral("Shift+Super+V"));
        QCOMPARE(recorder->clearButton()->isVisible(), !cleared);
        // Just a name has settings and a grab to look at. A stored false means cleared, and an
        // absent value means that the default applies, which is why Escape must leave nothing
        // stored.
        if (bindsName) {
            // Cleared is stored as such, and nothing is held for the name any more.
            QCOMPARE(m_defaults->value(GlobalHotKeyRegistry::settingsKey(toggle().name)),
                     cleared ? QVariant(false) : QVariant());
            QCOMPARE(m_grabber->grabs, cleared ? QSet<HotKeyCombination>() : QSet<HotKeyCombination>{before});
        }
    }

    // Each chord runs the registry's checks under the policy, then the validation callback.
    void checks_data()
    {
        QTest::addColumn<int>("key"); // index into the keys below
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<ShortcutConflictPolicy>("policy");
        QTest::addColumn<QString>("grabber");   // "taken", "unavailable" or "" (free)
        QTest::addColumn<QString>("refusal");   // the validation callback's answer, or ""
        QTest::addColumn<QString>("answer");    // to a warning: "use", "cancel", or "" (none expected)
        QTest::addColumn<QString>("alertText"); // the refusal shown, or "" when accepted
        // True also where the callback refuses the chord; false where an earlier check refused it
        // or the user cancelled the warning.
        QTest::addColumn<bool>("validated");    // whether the validation callback was asked

        // A default-constructed policy blocks all three kinds of conflict, as the rows using it
        // show.
        const ShortcutConflictPolicy block;
        // All three parameters have the same type, so swapped arguments would compile. The order
        // is that of the policy's fields.
        const auto with = [](Behavior menuItem, Behavior system, Behavior disallowed) {
            return ShortcutConflictPolicy{menuItem, system, disallowed};
        };
        const auto allowAll = with(Behavior::allow, Behavior::allow, Behavior::allow);
        const auto warnAll = with(Behavior::warn, Behavior::warn, Behavior::warn);
        // 0 A, 1 F5, 2 Q, 3 L, 4 K
        QTest::newRow("free chord") << 4 << (control | option) << block << ""
                                    << ""
                                    << ""
                                    << "" << true;
        QTest::newRow("no modifier") << 0 << qint64(0) << block << ""
                                     << ""
                                     << ""
                                     << "“A” can’t be used as a shortcut. Add Ctrl, Alt or Super to it." << false;
        // Shift does not count as a modifier for a letter: Shift+A is refused just like A, and the
        // text asks for Ctrl, Alt or Super.
        QTest::newRow("Shift alone") << 0 << shift << block << ""
                                     << ""
                                     << ""
                                     << "“Shift+A” can’t be used as a shortcut. Add Ctrl, Alt or Super to it." << false;
        QTest::newRow("no modifier, allowed") << 0 << qint64(0) << allowAll << ""
                                              << ""
                                              << ""
                                              << "" << true;
        // A function key passes without a modifier even when disallowed chords are blocked.
        QTest::newRow("function key alone") << 1 << qint64(0) << block << ""
                                            << ""
                                            << ""
                                            << "" << true;
        // The title in the message cannot come from m_quitAction, which has no text: the checks
        // know the menu items from elsewhere.
        QTest::newRow("menu item") << 2 << control << block << ""
                                   << ""
                                   << ""
                                   << "“Ctrl+Q” is already used by the menu item “Quit Lumetra”." << false;
        QTest::newRow("menu item with Shift")
            << 3 << (control | shift) << block << ""
            << ""
            << ""
            << "“Ctrl+Shift+L” is already used by the menu item “Clipboard Editor…”." << false;
        // The modifiers must match exactly: Ctrl+Alt+Q does not collide with Ctrl+Q.
        QTest::newRow("not a menu item: other modifiers") << 2 << (control | option) << block << ""
                                                          << ""
                                                          << ""
                                                          << "" << true;
        QTest::newRow("not a menu item: Super is not Ctrl") << 2 << command << block << ""
                                                            << ""
                                                            << ""
                                                            << "" << true;
        QTest::newRow("menu item, warned and used") << 2 << control << warnAll << ""
                                                    << ""
                                                    << "use"
                                                    << "" << true;
        QTest::newRow("menu item, warned and cancelled") << 2 << control << warnAll << ""
                                                         << ""
                                                         << "cancel"
                                                         << "" << false;
        QTest::newRow("menu item, allowed") << 2 << control << allowAll << ""
                                            << ""
                                            << ""
                                            << "" << true;
        // Each setting rules its own kind alone: the blocks for the other two do not touch a menu
        // item conflict that is allowed.
        QTest::newRow("menu item allowed, other kinds blocked")
            << 2 << control << with(Behavior::allow, Behavior::block, Behavior::block) << ""
            << ""
            << ""
            << "" << true;
        QTest::newRow("held by another program")
            << 4 << (control | option) << block << "taken"
            << ""
            << ""
            << "“Ctrl+Alt+K” is already used by another program or the system." << false;
        QTest::newRow("held by another program, warned and used") << 4 << (control | option) << warnAll << "taken"
                                                                  << ""
                                                                  << "use"
                                                                  << "" << true;
        QTest::newRow("held by another program, allowed") << 4 << (control | option) << allowAll << "taken"
                                                          << ""
                                                          << ""
                                                          << "" << true;
        QTest::newRow("missing from the keymap")
            << 4 << (control | option) << block << "unavailable"
            << ""
            << ""
            << "“Ctrl+Alt+K” can’t be used as a shortcut: the keyboard has no such key or modifier." << false;
        // With just the third setting on allow the chord passes, so a key missing from the keymap
        // counts as disallowed and not as a system conflict.
        QTest::newRow("missing from the keymap, allowed")
            << 4 << (control | option) << with(Behavior::block, Behavior::block, Behavior::allow) << "unavailable"
            << ""
            << ""
            << "" << true;
        QTest::newRow("refused by the validation callback") << 4 << (control | option) << block << ""
                                                            << "Taken by “Show or hide clipboard”."
                                                            << ""
                                                            << "Taken by “Show or hide clipboard”." << true;
        // The refusal names a snippet: shown as written, never as markup with a live link.
        const QString namingMarkup = QStringLiteral("Taken by “%1”.").arg(test::markupName());
        QTest::newRow("refused, naming a snippet with markup")
            << 4 << (control | option) << block << "" << namingMarkup << "" << namingMarkup << true;
        // Ctrl+Q collides with a menu item and is marked as taken too. The policy lets both pass,
        // yet the callback has the last word.
        QTest::newRow("allowed conflicts, refused by the validation callback") << 2 << control << allowAll << "taken"
                                                                               << "Refused."
                                                                               << ""
                                                                               << "Refused." << true;
    }
    // Sets up one row's conflict, presses the chord, answers the warning if one is expected, and
    // then follows one of three ends: accepted, cancelled or refused with an alert.
    void checks()
    {
        QFETCH(int, key);
        QFETCH(qint64, modifiers);
        QFETCH(ShortcutConflictPolicy, policy);
        QFETCH(QString, grabber);
        QFETCH(QString, refusal);
        QFETCH(QString, answer);
        QFETCH(QString, alertText);
        QFETCH(bool, validated);
        // The rows refer to these by index, so the order is fixed: key 2 with control is Ctrl+Q,
        // made from key code 12.
        const Key keys[] = {keyA, keyF5, keyQ, keyL, keyK};
        const HotKeyCombination candidate = HotKeyCombination::make(keys[key].keyCode, modifiers);
        // Marks this one chord in the fake before anything is pressed; the other chords stay free.
        if (grabber == QLatin1String("taken"))
            m_grabber->taken.insert(candidate);
        else if (grabber == QLatin1String("unavailable"))
            m_grabber->unavailable.insert(candidate);

        // No row uses V, so the old and the new chord always differ, and a refused chord cannot
        // pass for an accepted one.
        const HotKeyCombination before = HotKeyCombination::make(keyV.keyCode, command | shift);
        ShortcutRecorder *recorder = makeRecorder(std::optional(before));
        // Set on the window and after the recorder was built, so the recorder has to look the
        // policy up around itself later than in its constructor.
        ShortcutConflictPolicy::set(m_window.get(), policy);
        QList<QPair<qint64, qint64>> asked;
        // No value lets the chord pass; a text refuses it and is what the alert shows. Every call
        // is noted, so the test can tell how often and with what it was asked.
        recorder->setValidator([&](qint64 keyCode, qint64 mask) -> std::optional<QString> {
            asked.append({keyCode, mask});
            return refusal.isEmpty() ? std::nullopt : std::optional(refusal);
        });

        beginRecording(recorder);
        QVERIFY(!recorderPress(recorder, keys[key], modifiers)); // no shortcut of the application fires
        QVERIFY(!recorder->isRecording());
        if (!answer.isEmpty()) {
            // The QPointer turns null once the box is deleted, which the wait below relies on.
            const QPointer<QMessageBox> warning = recorder->alert();
            QVERIFY(warning);
            QVERIFY(warning->isVisible());
            QCOMPARE(warning->informativeText(), QStringLiteral("Use it anyway?"));
            // Until the question is answered the old chord stays in force.
            QCOMPARE(text(recorder->combination()), text(before));
            QAbstractButton *button = answer == QLatin1String("use")
                                          ? buttonTitled(warning, QStringLiteral("Use Anyway"))
                                          : static_cast<QAbstractButton *>(warning->button(QMessageBox::Cancel));
            QVERIFY(button);
            button->click();
            // The box need not be gone as soon as the click returns, so this runs the event loop
            // until it is.
            QTRY_VERIFY(!warning);
        }

        QCOMPARE(asked.isEmpty(), !validated);
        // Exactly one call, with the key code and mask of the pressed chord.
        if (validated)
            QCOMPARE(asked, (QList<QPair<qint64, qint64>>{{candidate.keyCode, candidate.modifiers}}));
        // A cancelled warning has no alert text either, so the answer has to be looked at as well.
        const bool accepted = alertText.isEmpty() && answer != QLatin1String("cancel");
        if (accepted) {
            QCOMPARE(text(recorder->combination()), text(candidate));
            QCOMPARE(m_changes, QStringList{text(candidate)});
            QVERIFY(!recorder->isRecording());
            // Without a warning between, the focus never left the recorder.
            if (answer.isEmpty())
                QVERIFY(recorder->hasFocus());
            QVERIFY(!recorder->alert() || !recorder->alert()->isVisible());
            return;
        }
        // Refused: the previous combination stays, nothing is reported.
        QCOMPARE(text(recorder->combination()), text(before));
        QVERIFY(m_changes.isEmpty());
        // Cancelling is the user's own decision, so no second box follows to explain it.
        if (answer == QLatin1String("cancel")) {
            QVERIFY(!recorder->alert() || !recorder->alert()->isVisible());
            return;
        }
        const QPointer<QMessageBox> alert = recorder->alert();
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->text(), alertText);
        // An empty result means the text is shown literally; otherwise it says what is wrong and
        // becomes the failure message.
        const QString wrong = test::literallyShown(alert, alertText);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The alert hangs on the window and not on the recorder, and being window-modal it holds
        // up just that window.
        QCOMPARE(alert->parentWidget(), m_window.get());
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(alert->buttons().size(), 1);
        alert->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!alert);
        QVERIFY(!recorder->alert());
        QCOMPARE(text(recorder->combination()), text(before));
        QVERIFY(!recorder->isRecording());
        // A refusal ends the recording like any other outcome, so the registry must have its grabs
        // back.
        QVERIFY(!m_registry->isSuspended());
    }

    // A recorder reads the policy of the nearest view around it that set one.
    void policyFromSurroundingViews()
    {
        QWidget outer;
        auto *inner = new QWidget(&outer);
        auto *leaf = new QWidget(inner);
        // With nothing set on the way up, the default policy applies.
        QCOMPARE(ShortcutConflictPolicy::of(leaf), ShortcutConflictPolicy{});
        const ShortcutConflictPolicy allowMenu{Behavior::allow, Behavior::block, Behavior::block};
        const ShortcutConflictPolicy warnSystem{Behavior::block, Behavior::warn, Behavior::block};
        ShortcutConflictPolicy::set(&outer, allowMenu);
        // The view between has no policy of its own, so the search goes on to the outer one.
        QCOMPARE(ShortcutConflictPolicy::of(leaf), allowMenu);
        ShortcutConflictPolicy::set(inner, warnSystem);
        // The nearest policy replaces the outer one as a whole: menu items are back to block
        // although the outer view allows them.
        QCOMPARE(ShortcutConflictPolicy::of(leaf), warnSystem);
        // The search goes upwards, so what is set on an inner view does not affect those around
        // it.
        QCOMPARE(ShortcutConflictPolicy::of(&outer), allowMenu);
    }
};

QTEST_MAIN(TestShortcutRecorder)
#include "tst_shortcutrecorder.moc"
