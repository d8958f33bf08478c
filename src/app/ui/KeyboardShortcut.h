#pragma once
// A key combination as menus and shortcut labels show it, in the Linux notation
// ("Ctrl+Alt+Shift+Super+V"), and its making from the stored key codes and modifier masks.
// Plain values and pure functions, safe on any thread.
#include <QString>
#include <optional>
#include <variant>

namespace lumetra {

struct KeyboardShortcut {
    // Keys without a character of their own.
    enum class NamedKey {
        returnKey,
        escape,
        backspace, // the key left of the equals sign's row end, deleting backwards
        forwardDelete,
        tab,
        space,
        home,
        end,
        pageUp,
        pageDown,
        leftArrow,
        rightArrow,
        upArrow,
        downArrow,
        insert, // the Help key's place on PC keyboards
        keypadEnter,
        keypadClear,
    };
    struct FunctionKey {
        int number = 1; // F1 …
        bool operator==(const FunctionKey &) const = default;
    };
    using Key = std::variant<QString, NamedKey, FunctionKey>;

    // The modifiers shown, and the others a combination may carry that are never shown.
    enum Modifier : unsigned {
        control = 1 << 0,
        option = 1 << 1, // Alt
        shift = 1 << 2,
        command = 1 << 3, // Super
        capsLock = 1 << 4,
        numericPad = 1 << 5,
        function = 1 << 6,
    };

    Key key;
    unsigned modifiers = 0;

    bool operator==(const KeyboardShortcut &) const = default;

    // The combination of a stored key code (the US-layout virtual key codes: V = 9, Return = 36 …)
    // and modifier mask (command 256, shift 512, caps lock 1024, option 2048, control 4096);
    // nothing for a key code that names no key.
    static std::optional<KeyboardShortcut> fromKeyCode(qint64 keyCode, qint64 modifierMask);

    // The modifiers in the order Ctrl, Alt, Shift, Super, each followed by "+", then the key: a
    // character in upper case, or the key's name ("Return", "Esc", "Backspace", "Space", "F5" …).
    QString displayText() const;
};

// The display text of a stored key code and modifier mask; empty for a key code that names no key.
QString shortcutDisplayText(qint64 keyCode, qint64 modifierMask);

} // namespace lumetra
