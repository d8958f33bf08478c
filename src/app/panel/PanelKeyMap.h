#pragma once
// Every key the clipboard panel answers, as one pure decision: given the key, where it arrived
// (the search field's key hook or the ready screen's key press) and the panel's state, what the panel
// does with it. The callers carry the decision out; the decision itself changes nothing.
//
// The modifiers follow the in-app rule of this desktop: Ctrl is the command key, Meta (Super) the
// control key, Alt the option key. The keypad and group-switch (AltGr) modifiers are ignored, so
// a character typed with AltGr counts as typing, and keypad Enter acts as Return. The navigation
// keys answer to Meta+N/J and Meta+P/K, and also to Ctrl+J and Ctrl+P/K, which no command uses
// (desktops often take Meta for themselves); Ctrl+N stays New Snippet. Shift+F10 opens the context
// menu; the Menu key reaches the panel as Qt's keyboard context-menu event instead.
//
// Pure functions and values, any thread.
#include "app/clipboard/ClipboardStorageLifecycle.h"

#include <QKeyCombination>
#include <QList>
#include <QString>

namespace lumetra {

// Where a key press reached the panel.
enum class PanelKeyPath {
    // The search field's key hook, while the field edits.
    searchField,
    // The ready screen's key press, when no text field took the key.
    readyScreen,
};

// The state of the panel a decision reads.
struct PanelKeyState {
    ClipboardStorageLifecycle::Kind storage = ClipboardStorageLifecycle::Kind::ready;
    StorageRecovery recovery = StorageRecovery::idle;
    // The coordinator performs "reveal": a Reveal is being prepared.
    bool revealBeingPrepared = false;
    // ClipboardModel::isRevealing.
    bool revealing = false;
    // ClipboardModel::isBlocked.
    bool blocked = false;
    // The active search is the snippet search.
    bool snippetsMode = false;
    // The active search's isFocused.
    bool searchFocused = false;
    // The detail pane shows the locked placeholder of a secure item.
    bool lockedPreview = false;
    // An unlock of the selected item is finishing: its prompt took the password (keys reach the
    // panel again) and the coordinator still authenticates or performs "unlock".
    bool unlockFinishing = false;
    // The search field's input method composes text (a non-empty preedit).
    bool composing = false;
    // The combinations the panel's shortcut bindings carry.
    QList<QKeyCombination> boundShortcuts;
};

// One key press as Qt reports it.
struct PanelKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    // The text the press produces; may be empty.
    QString text;
};

// What the panel does.
enum class PanelKeyAction {
    none,
    // Ends the Reveal being prepared: the coordinator reset, the presentation dismissed, the panel
    // shown again.
    endReveal,
    // The model's copy action on the selection.
    copySelection,
    // Presses the locked placeholder's unlock button.
    pressUnlock,
    // The model's copy action on the selection once the unlock under way has ended, if the item is
    // unlocked then.
    copyAfterUnlock,
    moveUp,
    moveDown,
    // Appends the decision's text to the active search's query.
    appendToQuery,
    // Back to the history from the snippet list.
    showHistory,
    // Hides the panel and clears the query.
    hide,
    // Opens the context menu where the focus is: the detail pane's, else the selected row's.
    openContextMenu,
};

struct PanelKeyDecision {
    // The panel takes the key: the field does not edit with it, the view layer stops it.
    bool taken = false;
    // The key is one of the shortcut bindings' combinations: the field lets the shortcut run
    // rather than editing with it.
    bool toBinding = false;
    PanelKeyAction action = PanelKeyAction::none;
    // What appendToQuery appends.
    QString text;

    bool operator==(const PanelKeyDecision &) const = default;
};

// The modifiers that count (Ctrl, Meta, Shift, Alt); keypad and group switch are left out.
Qt::KeyboardModifiers panelKeyModifiers(Qt::KeyboardModifiers modifiers);
// The rule of the modifier observer: Ctrl alone (the command key alone) is held.
bool isCommandOnly(Qt::KeyboardModifiers modifiers);
// Whether typed text may go into the query: not empty, and no control, format, private-use,
// unassigned or surrogate code point.
bool isTypeableText(const QString &text);
// What Escape does in this state (possibly nothing).
PanelKeyAction panelEscapeAction(const PanelKeyState &state);
// The decision for a key press.
PanelKeyDecision decidePanelKey(PanelKeyPath path, const PanelKey &key, const PanelKeyState &state);

// The combinations of the panel's shortcut bindings and the application commands its window
// carries: the item actions' shortcuts, the editor, New Snippet, the collection switch, the
// settings and quit, and Ctrl+1 to Ctrl+9.
QList<QKeyCombination> panelBoundShortcuts();

} // namespace lumetra
