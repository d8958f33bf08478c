// The panel's key map as one table: both ways a key arrives (the search field's hook, the ready
// screen's key press) × blocked or not × a locked preview or not × history or snippets, for the
// keys that matter; then Escape's layering over the storage states and the modifier rule.
#include "app/clipboard/ClipboardModel.h"
#include "app/panel/PanelKeyMap.h"

#include <QtTest>

using namespace lumetra;

// Makes the enums known to Qt's meta-type system, which carries the values of a test row from
// addColumn() to QFETCH.
Q_DECLARE_METATYPE(PanelKeyPath)
Q_DECLARE_METATYPE(PanelKeyAction)

namespace {

using Action = PanelKeyAction;
using Path = PanelKeyPath;

// The four yes-or-no circumstances under which a key is tried. An Expectation turns one
// combination of them into the decision that should come out, so a key's whole behaviour is
// written as one function.
struct Conditions {
    Path path;
    bool blocked;
    bool locked;
    bool snippets;
};

using Expectation = std::function<PanelKeyDecision(const Conditions &)>;

// The members are in the order taken, toBinding, action, text. The text is filled only for a key
// that is appended to the query.
PanelKeyDecision take(Action action, const QString &text = {})
{
    return {true, false, action, text};
}

// A default-constructed decision stands for a key that passes on, so the defaults of
// PanelKeyDecision are part of what the table checks.
PanelKeyDecision pass()
{
    return {};
}

// The key is left untaken but marked for a shortcut binding, which is what tells it apart from
// pass().
PanelKeyDecision binding()
{
    return {false, true, Action::none, {}};
}

// Taken with `action` unless blocked (then it passes on).
Expectation whenFree(Action action)
{
    return [action](const Conditions &c) { return c.blocked ? pass() : take(action); };
}

// Typed text: the field types it itself; elsewhere it starts a search, unless blocked.
Expectation typing(const QString &text)
{
    return [text](const Conditions &c) {
        return c.blocked || c.path == Path::searchField ? pass() : take(Action::appendToQuery, text);
    };
}

// For keys whose decision ignores all four conditions. A binding expected this way is expected on
// a blocked panel too.
Expectation always(PanelKeyDecision decision)
{
    return [decision](const Conditions &) { return decision; };
}

// One key press with its expected behaviour; the name becomes the first part of the row labels.
struct Case {
    const char *name;
    PanelKey key;
    Expectation expected;
};

} // namespace

// The tests call the free functions of the key map directly, with a PanelKeyState filled in by
// hand, so no panel, window or event is involved. Each test has a _data() function that lists the
// rows, and QTEST compares a result with the column of the given name. Members of the state that a
// test does not set keep their defaults, so a new member with another default can change results
// here.
class PanelKeyMapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyMap_data();
    void keyMap();
    void focusedFieldAndComposition_data();
    void focusedFieldAndComposition();
    void returnWhileAnUnlockEnds_data();
    void returnWhileAnUnlockEnds();
    void escapeLayers_data();
    void escapeLayers();
    void typeableText_data();
    void typeableText();
    void commandOnly_data();
    void commandOnly();
};

// Each case is expanded over both paths and the three flags, which gives 16 rows per key.
// Expectations are worked out while the table is built, so a row holds plain values and the test
// itself has no logic of its own to get wrong.
void PanelKeyMapTest::keyMap_data()
{
    QTest::addColumn<PanelKeyPath>("path");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("snippets");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("toBinding");
    QTest::addColumn<PanelKeyAction>("action");
    QTest::addColumn<QString>("appended");

    // Blocked comes first: a blocked panel with a locked preview passes Return on and does not
    // press Unlock. returnWhileAnUnlockEnds() covers the one state in which a blocked panel keeps
    // it.
    const auto returnKey = [](const Conditions &c) {
        if (c.blocked)
            return pass();
        return take(c.locked ? Action::pressUnlock : Action::copySelection);
    };
    // In the snippets Escape goes one step back to the history; from the history it hides the
    // panel. Leaving from the snippets thus takes two presses.
    const auto escapeKey = [](const Conditions &c) {
        if (c.blocked)
            return pass();
        return take(c.snippets ? Action::showHistory : Action::hide);
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Each key is given as code, modifiers and the text it delivers. With Ctrl the text is often a
    // control character, such as "\n" for Ctrl+J, so these rows also show that such text is never
    // taken for typing.
    const QList<Case> cases = {
        {"Return", {Qt::Key_Return, none, QStringLiteral("\r")}, returnKey},
        {"keypad Enter", {Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r")}, returnKey},
        {"Ctrl+Return is Type Text's", {Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r")}, always(binding())},
        {"Shift+Return", {Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r")}, always(pass())},
        {"Escape", {Qt::Key_Escape, none, QStringLiteral("\x1b")}, escapeKey},
        {"Up", {Qt::Key_Up, none, {}}, whenFree(Action::moveUp)},
        {"Down", {Qt::Key_Down, none, {}}, whenFree(Action::moveDown)},
        {"Shift+Down outside the field", {Qt::Key_Down, Qt::ShiftModifier, {}}, always(pass())},
        {"Meta+N", {Qt::Key_N, Qt::MetaModifier, QStringLiteral("n")}, whenFree(Action::moveDown)},
        {"Meta+J", {Qt::Key_J, Qt::MetaModifier, QStringLiteral("j")}, whenFree(Action::moveDown)},
        {"Meta+P", {Qt::Key_P, Qt::MetaModifier, QStringLiteral("p")}, whenFree(Action::moveUp)},
        {"Meta+K", {Qt::Key_K, Qt::MetaModifier, QStringLiteral("k")}, whenFree(Action::moveUp)},
        {"Meta with another letter", {Qt::Key_B, Qt::MetaModifier, QStringLiteral("b")}, always(pass())},
        {"Ctrl+J", {Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n")}, whenFree(Action::moveDown)},
        {"Ctrl+K (the field's delete-to-end)",
         {Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b")},
         whenFree(Action::moveUp)},
        {"Ctrl+P", {Qt::Key_P, Qt::ControlModifier, QStringLiteral("\x10")}, whenFree(Action::moveUp)},
        {"Ctrl+N stays New Snippet", {Qt::Key_N, Qt::ControlModifier, QStringLiteral("\x0e")}, always(binding())},
        {"Shift+Delete is Delete's, not the field's cut",
         {Qt::Key_Delete, Qt::ShiftModifier, QStringLiteral("\x7f")},
         always(binding())},
        {"Shift+F10 opens the context menu",
         {Qt::Key_F10, Qt::ShiftModifier, QString()},
         whenFree(Action::openContextMenu)},
        {"the Menu key is left to the context-menu event", {Qt::Key_Menu, none, QString()}, always(pass())},
        {"Ctrl+Backspace stays the field's delete-word",
         {Qt::Key_Backspace, Qt::ControlModifier, QStringLiteral("\b")},
         always(pass())},
        {"Ctrl+3 copies the third visible row",
         {Qt::Key_3, Qt::ControlModifier, QStringLiteral("3")},
         always(binding())},
        {"Ctrl+Shift+C",
         {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x03")},
         always(binding())},
        {"Ctrl+A stays the field's", {Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01")}, always(pass())},
        {"Ctrl+V stays the field's", {Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16")}, always(pass())},
        {"letter", {Qt::Key_A, none, QStringLiteral("a")}, typing(QStringLiteral("a"))},
        {"Shift with a letter", {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A")}, typing(QStringLiteral("A"))},
        {"keypad digit", {Qt::Key_7, Qt::KeypadModifier, QStringLiteral("7")}, typing(QStringLiteral("7"))},
        {"AltGr character", {0x20AC, Qt::GroupSwitchModifier, QStringLiteral("€")}, typing(QStringLiteral("€"))},
        {"Alt with a letter", {Qt::Key_A, Qt::AltModifier, QStringLiteral("a")}, always(pass())},
        {"Ctrl+Meta+N", {Qt::Key_N, Qt::ControlModifier | Qt::MetaModifier, QStringLiteral("n")}, always(pass())},
        {"Tab", {Qt::Key_Tab, none, QStringLiteral("\t")}, always(pass())},
        {"Delete", {Qt::Key_Delete, none, QStringLiteral("\x7f")}, always(pass())},
        {"function key without text", {Qt::Key_F5, none, {}}, always(pass())},
        {"a key without code or text", {Qt::Key_unknown, none, {}}, always(pass())},
        {"a modifier's own press", {Qt::Key_Control, Qt::ControlModifier, {}}, always(pass())},
    };

    for (const Case &c : cases) {
        for (const Path path : {Path::searchField, Path::readyScreen}) {
            for (const bool blocked : {false, true}) {
                for (const bool locked : {false, true}) {
                    for (const bool snippets : {false, true}) {
                        // The braces follow the member order of Conditions; three of the members
                        // are bool, so swapping them would compile and give wrong expectations.
                        const PanelKeyDecision expected = c.expected({path, blocked, locked, snippets});
                        // An unblocked Return in the search field with a locked preview in the
                        // history is labelled "Return/field/locked/history" and expects
                        // pressUnlock. The flags are part of the label so that a failing row can
                        // be found and run by its name.
                        QTest::addRow("%s/%s%s%s%s", c.name, path == Path::searchField ? "field" : "elsewhere",
                                      blocked ? "/blocked" : "", locked ? "/locked" : "",
                                      snippets ? "/snippets" : "/history")
                            << path << blocked << locked << snippets << c.key.key << int(c.key.modifiers.toInt())
                            << c.key.text << expected.taken << expected.toBinding << expected.action << expected.text;
                    }
                }
            }
        }
    }
}

// Rebuilds the state and the key from the row and checks all four members of the decision, so an
// action reported with the wrong taken flag fails as well.
void PanelKeyMapTest::keyMap()
{
    QFETCH(PanelKeyPath, path);
    QFETCH(bool, blocked);
    QFETCH(bool, locked);
    QFETCH(bool, snippets);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);

    PanelKeyState state;
    state.blocked = blocked;
    state.lockedPreview = locked;
    state.snippetsMode = snippets;
    // The field is the focus while it edits; elsewhere it is not.
    state.searchFocused = path == Path::searchField;
    // The application's own list of shortcuts, not a copy for the test. Rows that expect a
    // binding, such as Ctrl+N, depend on what this list holds.
    state.boundShortcuts = panelBoundShortcuts();

    // The modifiers travel through the table as an int and become flags again here.
    const PanelKeyDecision decision =
        decidePanelKey(path, {key, Qt::KeyboardModifiers::fromInt(modifiers), text}, state);
    QTEST(decision.taken, "taken");
    QTEST(decision.toBinding, "toBinding");
    QTEST(decision.action, "action");
    QTEST(decision.text, "appended");
}

// Covers the two states keyMap() leaves out: a ready-screen key while the field holds the focus,
// and a composition in progress. There is no toBinding column because no row here may reach a
// binding.
void PanelKeyMapTest::focusedFieldAndComposition_data()
{
    QTest::addColumn<PanelKeyPath>("path");
    QTest::addColumn<bool>("searchFocused");
    QTest::addColumn<bool>("composing");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<PanelKeyAction>("action");

    // The ready screen leaves Return and typing to a field that holds the focus.
    QTest::newRow("Return elsewhere, field focused") << Path::readyScreen << true << false << int(Qt::Key_Return) << 0
                                                     << QStringLiteral("\r") << false << Action::none;
    QTest::newRow("letter elsewhere, field focused")
        << Path::readyScreen << true << false << int(Qt::Key_X) << 0 << QStringLiteral("x") << false << Action::none;
    // During a composition every key is the input method's: nothing decided, no binding.
    QTest::newRow("Return while composing") << Path::searchField << true << true << int(Qt::Key_Return) << 0
                                            << QStringLiteral("\r") << false << Action::none;
    QTest::newRow("Escape while composing") << Path::searchField << true << true << int(Qt::Key_Escape) << 0
                                            << QStringLiteral("\x1b") << false << Action::none;
    // Down has no text, so this row shows that a composition holds back navigation keys as well as
    // typed ones; otherwise the selection would move while the input method uses the arrows.
    QTest::newRow("Down while composing")
        << Path::searchField << true << true << int(Qt::Key_Down) << 0 << QString() << false << Action::none;
}

void PanelKeyMapTest::focusedFieldAndComposition()
{
    QFETCH(PanelKeyPath, path);
    QFETCH(bool, searchFocused);
    QFETCH(bool, composing);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);

    PanelKeyState state;
    state.searchFocused = searchFocused;
    state.composing = composing;
    state.boundShortcuts = panelBoundShortcuts();
    const PanelKeyDecision decision =
        decidePanelKey(path, {key, Qt::KeyboardModifiers::fromInt(modifiers), text}, state);
    QTEST(decision.taken, "taken");
    QTEST(decision.action, "action");
    QVERIFY(!decision.toBinding);

    // Ctrl+N during a composition does not reach its binding either.
    if (composing)
        QCOMPARE(decidePanelKey(path, {Qt::Key_N, Qt::ControlModifier, QStringLiteral("\x0e")}, state),
                 PanelKeyDecision());
}

// In keyMap() a blocked panel passes Return on. These rows add unlockFinishing to the blocked
// state and expect copyAfterUnlock instead, so that a Return pressed a moment too early is not
// lost.
void PanelKeyMapTest::returnWhileAnUnlockEnds_data()
{
    using Path = PanelKeyPath;
    using Action = PanelKeyAction;
    QTest::addColumn<PanelKeyPath>("path");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<PanelKeyAction>("action");
    // The panel is blocked while the unlock ends, the placeholder still shown: only plain Return is
    // kept for the copy after it; everything else stays as blocked keys are.
    QTest::newRow("Return in the field") << Path::searchField << int(Qt::Key_Return) << 0 << true
                                         << Action::copyAfterUnlock;
    QTest::newRow("Return elsewhere") << Path::readyScreen << int(Qt::Key_Return) << 0 << true
                                      << Action::copyAfterUnlock;
    // Keypad Enter carries KeypadModifier and still counts as plain Return, whereas Shift in the
    // next row does not.
    QTest::newRow("Enter on the keypad") << Path::searchField << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true
                                         << Action::copyAfterUnlock;
    QTest::newRow("Shift+Return") << Path::searchField << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false
                                  << Action::none;
    QTest::newRow("Down") << Path::readyScreen << int(Qt::Key_Down) << 0 << false << Action::none;
    QTest::newRow("Escape") << Path::searchField << int(Qt::Key_Escape) << 0 << false << Action::none;
}

void PanelKeyMapTest::returnWhileAnUnlockEnds()
{
    QFETCH(PanelKeyPath, path);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    // Blocked, locked and finishing are set together, as they are at the end of an unlock; the
    // rows vary only the path and the key.
    PanelKeyState state;
    state.blocked = true;
    state.lockedPreview = true;
    state.unlockFinishing = true;
    state.searchFocused = path == PanelKeyPath::searchField;
    state.boundShortcuts = panelBoundShortcuts();
    const PanelKeyDecision decision =
        decidePanelKey(path, {key, Qt::KeyboardModifiers::fromInt(modifiers), QString()}, state);
    QTEST(decision.taken, "taken");
    QTEST(decision.action, "action");
    // Ctrl+Return keeps going to its binding.
    QCOMPARE(decidePanelKey(path, {Qt::Key_Return, Qt::ControlModifier, QString()}, state).toBinding, true);
}

// The nested enums are stored as int, since only PanelKeyPath and PanelKeyAction are declared as
// meta-types above; the test casts them back. The values in a row follow the order of the columns,
// and four of them are bool, so a swapped pair would go unnoticed by the compiler.
void PanelKeyMapTest::escapeLayers_data()
{
    using Kind = ClipboardModel::StorageLifecycle::Kind;
    using Recovery = ClipboardModel::Recovery;
    QTest::addColumn<int>("storage");
    QTest::addColumn<int>("recovery");
    QTest::addColumn<bool>("revealBeingPrepared");
    QTest::addColumn<bool>("revealing");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("snippets");
    QTest::addColumn<PanelKeyAction>("expected");

    const int ready = int(Kind::ready), idle = int(Recovery::idle);
    QTest::newRow("history hides") << ready << idle << false << false << false << false << Action::hide;
    QTest::newRow("snippets go back") << ready << idle << false << false << false << true << Action::showHistory;
    // The snippets flag is set as well, to show that being blocked wins over going back to the
    // history.
    QTest::newRow("a presentation is up") << ready << idle << false << false << true << true << Action::none;
    // Ending the Reveal wins over both the block and the snippets.
    QTest::newRow("Reveal being prepared") << ready << idle << true << true << true << true << Action::endReveal;
    // With the preparation under way but revealing still false there is nothing to end, so the
    // action is none. The key is taken all the same: the loop in the test expects taken to be true
    // because revealBeingPrepared is.
    QTest::newRow("Reveal preparing, not yet revealing")
        << ready << idle << true << false << true << false << Action::none;
    // Escape can hide the panel even while the storage is not ready, so a person is not held in
    // the opening or the unavailable screen.
    QTest::newRow("opening") << int(Kind::preparing) << idle << false << false << false << false << Action::hide;
    QTest::newRow("unavailable") << int(Kind::unavailable) << idle << false << false << false << false << Action::hide;
    // From here on a recovery step is running and the panel is blocked, so Escape does nothing to
    // the panel.
    QTest::newRow("unavailable, confirming")
        << int(Kind::unavailable) << int(Recovery::confirming) << false << false << true << false << Action::none;
    QTest::newRow("unavailable, choosing a folder") << int(Kind::unavailable) << int(Recovery::choosingDirectory)
                                                    << false << false << true << false << Action::none;
    QTest::newRow("unavailable, resetting")
        << int(Kind::unavailable) << int(Recovery::resetting) << false << false << true << false << Action::none;
}

// Checks the action by itself first, then that decidePanelKey() passes the same action on through
// both paths.
void PanelKeyMapTest::escapeLayers()
{
    QFETCH(int, storage);
    QFETCH(int, recovery);
    QFETCH(bool, revealBeingPrepared);
    QFETCH(bool, revealing);
    QFETCH(bool, blocked);
    QFETCH(bool, snippets);
    QFETCH(PanelKeyAction, expected);

    PanelKeyState state;
    state.storage = ClipboardModel::StorageLifecycle::Kind(storage);
    state.recovery = ClipboardModel::Recovery(recovery);
    state.revealBeingPrepared = revealBeingPrepared;
    state.revealing = revealing;
    state.blocked = blocked;
    state.snippetsMode = snippets;
    QCOMPARE(panelEscapeAction(state), expected);
    // The two key paths belong to the ready screen, so for other storage states
    // panelEscapeAction() is all there is to check.
    if (state.storage != ClipboardModel::StorageLifecycle::Kind::ready)
        return;
    // On the ready screen both paths take Escape while a Reveal is being prepared, even though
    // the panel is blocked; otherwise a blocked panel lets it pass.
    for (const Path path : {Path::searchField, Path::readyScreen}) {
        const PanelKeyDecision decision = decidePanelKey(path, {Qt::Key_Escape, {}, QStringLiteral("\x1b")}, state);
        QCOMPARE(decision.action, expected);
        // Taken and action are separate answers. With a presentation up the key is blocked and not
        // taken; with a Reveal being prepared it is taken even when the action is none, so it goes
        // no further.
        QCOMPARE(decision.taken, revealBeingPrepared || !blocked);
    }
}

// Decides which key text may start a search. Text is judged as whole characters, not as single
// UTF-16 units.
void PanelKeyMapTest::typeableText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typeable");

    QTest::newRow("letter") << QStringLiteral("a") << true;
    // Two UTF-16 units that form one character. A check made unit by unit would reject it, as the
    // lone surrogate in the last row is rejected.
    QTest::newRow("emoji (a surrogate pair)") << QStringLiteral("😀") << true;
    QTest::newRow("space") << QStringLiteral(" ") << true;
    // Keys such as the arrows deliver no text and must not start a search.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("control") << QStringLiteral("\x01") << false;
    // The "a" alone would be typeable; one character that is not makes the whole text unusable.
    QTest::newRow("format (zero-width joiner)") << QStringLiteral("a\u200d") << false;
    QTest::newRow("private use") << QString(QChar(0xE000)) << false;
    // U+0378 has no character assigned in Unicode.
    QTest::newRow("unassigned") << QString(QChar(0x0378)) << false;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false;
}

void PanelKeyMapTest::typeableText()
{
    QFETCH(QString, text);
    QTEST(isTypeableText(text), "typeable");
}

// Keypad and AltGr flags do not count against Ctrl, while Shift and Meta do. Ctrl together with
// Keypad is thus still a plain Ctrl command, and Ctrl+Shift is not.
void PanelKeyMapTest::commandOnly_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("commandOnly");

    QTest::newRow("Ctrl") << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl with keypad") << int(Qt::ControlModifier | Qt::KeypadModifier) << true;
    QTest::newRow("Ctrl with AltGr") << int(Qt::ControlModifier | Qt::GroupSwitchModifier) << true;
    QTest::newRow("Ctrl+Shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Meta") << int(Qt::ControlModifier | Qt::MetaModifier) << false;
    QTest::newRow("Meta") << int(Qt::MetaModifier) << false;
    // The absence of other modifiers is not enough: Ctrl itself has to be held.
    QTest::newRow("none") << 0 << false;
}

void PanelKeyMapTest::commandOnly()
{
    QFETCH(int, modifiers);
    QTEST(isCommandOnly(Qt::KeyboardModifiers::fromInt(modifiers)), "commandOnly");
}

// Runs with a QCoreApplication, so the test needs no display; code that needs widgets or a GUI
// application cannot be added here without changing this macro.
QTEST_GUILESS_MAIN(PanelKeyMapTest)
#include "tst_panelkeymap.moc"
