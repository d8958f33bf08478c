/*
 * Maps a key press and a snapshot of the panel's state to a decision, without touching either. The
 * checks in decidePanelKey run from the most urgent to the most general and the first match wins,
 * so their order is part of the behaviour. Presses from the search field and from the ready screen
 * share the early checks and end in the same rule, keyPress; the field path first settles plain
 * Return and Escape, then marks the search as focused so that text stays with the field.
 */
#include "app/panel/PanelKeyMap.h"

#include "app/items/ClipboardItemAction.h"
#include "app/ui/AppCommand.h"

#include <QChar>

namespace lumetra {

namespace {

using Kind = ClipboardStorageLifecycle::Kind;
using Recovery = StorageRecovery;

constexpr Qt::KeyboardModifiers kCounted = Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier;

// With the action none, the key is still used up: it does nothing and goes no further.
PanelKeyDecision taken(PanelKeyAction action, QString text = {})
{
    return {true, false, action, std::move(text)};
}

PanelKeyDecision passed()
{
    return {};
}

// Keypad Enter is Return.
int normalizedKey(int key)
{
    return key == Qt::Key_Enter ? int(Qt::Key_Return) : key;
}

enum class Direction { none, up, down };

// The navigation letters, by key or by the character the press produces (the control characters of
// Ctrl+N, Ctrl+J, Ctrl+P and Ctrl+K included).
Direction navigationDirection(const PanelKey &key)
{
    // The key code decides first; the text counts only when the code is none of the four letters.
    // Ctrl with a letter produces the letter's place in the alphabet, so N, the 14th, arrives as
    // 0x0E.
    switch (key.key) {
    case Qt::Key_N:
    case Qt::Key_J:
        return Direction::down;
    case Qt::Key_P:
    case Qt::Key_K:
        return Direction::up;
    default:
        break;
    }
    if (key.text.isEmpty())
        return Direction::none;
    switch (key.text.front().toLower().unicode()) {
    case u'n':
    case u'j':
    case 0x0E:
    case 0x0A:
        return Direction::down;
    case u'p':
    case u'k':
    case 0x10:
    case 0x0B:
        return Direction::up;
    default:
        return Direction::none;
    }
}

PanelKeyDecision move(Direction direction)
{
    switch (direction) {
    case Direction::up:
        return taken(PanelKeyAction::moveUp);
    case Direction::down:
        return taken(PanelKeyAction::moveDown);
    case Direction::none:
        break;
    }
    return passed();
}

PanelKeyDecision typedText(const QString &text, const PanelKeyState &state)
{
    // A focused field inserts the character itself; taking it here as well would bypass the
    // field's own editing.
    if (state.searchFocused || !isTypeableText(text))
        return passed();
    return taken(PanelKeyAction::appendToQuery, text);
}

PanelKeyDecision escape(const PanelKeyState &state)
{
    return taken(panelEscapeAction(state));
}

// The ready screen's rule; the field's hook ends here for everything but plain Return and Escape.
PanelKeyDecision keyPress(int key, Qt::KeyboardModifiers modifiers, const PanelKey &press, const PanelKeyState &state)
{
    if (modifiers == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Escape:
            return escape(state);
        case Qt::Key_Up:
            return taken(PanelKeyAction::moveUp);
        case Qt::Key_Down:
            return taken(PanelKeyAction::moveDown);
        case Qt::Key_Return:
            // Reached only from the ready screen, since the field path answers plain Return before
            // it calls this function.
            if (state.searchFocused)
                return passed();
            return taken(state.lockedPreview ? PanelKeyAction::pressUnlock : PanelKeyAction::copySelection);
        default:
            return typedText(press.text, state);
        }
    }
    if (modifiers == Qt::MetaModifier)
        return move(navigationDirection(press));
    // Ctrl+N falls through to the final passed(), while Meta+N has already moved down above.
    if (modifiers == Qt::ControlModifier && key != Qt::Key_N)
        return move(navigationDirection(press));
    // Capitals and shifted symbols are typing too; Shift+Return yields a control character, which
    // isTypeableText refuses, so it is passed on.
    if (modifiers == Qt::ShiftModifier)
        return typedText(press.text, state);
    return passed();
}

} // namespace

Qt::KeyboardModifiers panelKeyModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers & kCounted;
}

bool isCommandOnly(Qt::KeyboardModifiers modifiers)
{
    // An exact comparison after masking: Ctrl with the keypad flag still counts, Ctrl+Shift does
    // not.
    return panelKeyModifiers(modifiers) == Qt::ControlModifier;
}

bool isTypeableText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        // Characters beyond the basic plane take two units and must be judged as one: U+1F600
        // arrives as D83D DE00, and either half alone would be refused as a surrogate. The extra
        // increment skips the second half.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // A surrogate left alone keeps its own category (Cs).
        switch (QChar::category(codePoint)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Other_Surrogate:
            return false;
        default:
            break;
        }
    }
    return true;
}

PanelKeyAction panelEscapeAction(const PanelKeyState &state)
{
    switch (state.storage) {
    case Kind::unavailable:
        // While a recovery is under way Escape does nothing, so it cannot hide the panel in the
        // middle of it.
        return state.recovery == Recovery::idle ? PanelKeyAction::hide : PanelKeyAction::none;
    case Kind::preparing:
        return PanelKeyAction::hide;
    case Kind::ready:
        break;
    }
    // Comes before the blocked check, which would otherwise swallow the Escape that ends a Reveal.
    if (state.revealBeingPrepared)
        return state.revealing ? PanelKeyAction::endReveal : PanelKeyAction::none;
    if (state.blocked)
        return PanelKeyAction::none;
    // Leaving the snippet list takes one Escape; hiding takes another, pressed once snippetsMode
    // is off.
    if (state.snippetsMode)
        return PanelKeyAction::showHistory;
    return PanelKeyAction::hide;
}

PanelKeyDecision decidePanelKey(PanelKeyPath path, const PanelKey &press, const PanelKeyState &state)
{
    // During composition every key, Return and Escape included, belongs to the input method, so
    // this precedes all other checks.
    if (path == PanelKeyPath::searchField && state.composing)
        return passed();
    const int key = normalizedKey(press.key);
    const Qt::KeyboardModifiers modifiers = panelKeyModifiers(press.modifiers);
    // Tested on the key alone, so Escape ends the Reveal with modifiers held too, and ahead of the
    // bindings and the blocked check.
    if (key == Qt::Key_Escape && state.revealBeingPrepared)
        return taken(state.revealing ? PanelKeyAction::endReveal : PanelKeyAction::none);
    // The key is not taken, so the shortcut itself can run. A combination listed here wins over
    // navigation: if Ctrl+J were bound, it would no longer move the selection.
    if (state.boundShortcuts.contains(QKeyCombination(modifiers, Qt::Key(key))))
        return {false, true, PanelKeyAction::none, {}};
    // Return pressed as soon as the password prompt has gone: the copy waits for the unlock's end.
    if (state.unlockFinishing && key == Qt::Key_Return && modifiers == Qt::NoModifier)
        return taken(PanelKeyAction::copyAfterUnlock);
    // The Reveal's Escape, the bound shortcuts and the copy after an unlock are decided above and
    // therefore still answer while the panel is blocked.
    if (state.blocked)
        return passed();
    if (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)
        return taken(PanelKeyAction::openContextMenu);
    if (path == PanelKeyPath::readyScreen)
        return keyPress(key, modifiers, press, state);

    // The field edits: a key with neither a key code nor text is no key of ours (nor is a modifier's
    // own press).
    if ((key == 0 || key == Qt::Key_unknown) && press.text.isEmpty())
        return passed();
    if (modifiers == Qt::NoModifier) {
        // Must be settled before keyPress, which passes plain Return on when the search is
        // focused; here Return acts on the selection although the field is being edited.
        if (key == Qt::Key_Return)
            return taken(state.lockedPreview ? PanelKeyAction::pressUnlock : PanelKeyAction::copySelection);
        if (key == Qt::Key_Escape)
            return escape(state);
    }
    // The field types its own text.
    PanelKeyState editing = state;
    // Set on a copy whatever the state says, so typedText passes characters on and none is also
    // appended to the query.
    editing.searchFocused = true;
    return keyPress(key, modifiers, press, editing);
}

QList<QKeyCombination> panelBoundShortcuts()
{
    QList<QKeyCombination> combinations;
    const auto add = [&combinations](const QKeySequence &sequence) {
        // An action without a shortcut has an empty sequence and no first element to read. Only
        // the first combination of a sequence is kept.
        if (!sequence.isEmpty() && !combinations.contains(sequence[0]))
            combinations.append(sequence[0]);
    };
    for (const AppCommand command : {AppCommand::openClipboardEditor, AppCommand::newSnippet,
                                     AppCommand::switchClipboardCollection, AppCommand::settings, AppCommand::quit})
        add(keySequence(command));
    for (const ClipboardItemAction action : allClipboardItemActions())
        add(keySequence(action));
    for (int digit = 1; digit <= 9; ++digit)
        combinations.append(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_0 + digit)));
    return combinations;
}

} // namespace lumetra
