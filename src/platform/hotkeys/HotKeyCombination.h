#pragma once
// The values of the global hot-key registry: a key combination in its stored encoding, a named
// shortcut with its optional default, and one key event of a combination. Plain values, safe on
// any thread.
#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lumetra {

// A key code (the US-layout virtual key codes: A = 0, V = 9, Return = 36 …, each naming a key
// position, not a character) and a modifier mask of the Carbon encoding.
struct HotKeyCombination {
    enum Modifier : qint64 {
        command = 256, // Super
        shift = 512,
        option = 2048,  // Alt
        control = 4096, // Ctrl
        function = 131072,
    };
    static constexpr qint64 modifierBits = command | shift | option | control | function;

    qint64 keyCode = 0;
    qint64 modifiers = 0;

    // The combination of a stored key code and modifier mask; only the five modifier bits above are
    // kept, any other bit (caps lock, for one) is dropped.
    static HotKeyCombination make(qint64 keyCode, qint64 modifierMask)
    {
        return HotKeyCombination{keyCode, modifierMask & modifierBits};
    }

    // Whether the key code is one of the function keys F1 … F20.
    static constexpr bool isFunctionKey(qint64 keyCode)
    {
        constexpr qint64 functionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                           103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
        for (const qint64 functionKey : functionKeys) {
            if (keyCode == functionKey)
                return true;
        }
        return false;
    }

    // Whether the combination may be a global shortcut, as the shortcut recorder takes one and as a
    // stored one is checked before it is held: a key code of the table (0 … 127) with Ctrl, Alt or
    // Super, or a function key with any modifiers or none. A key alone or with Shift alone would
    // take that key from every application. (A key code of the range that the keyboard lacks is
    // refused by the grabber as unavailable.)
    constexpr bool isAllowedGlobalShortcut() const
    {
        if (keyCode < 0 || keyCode > 127)
            return false;
        return (modifiers & (command | option | control)) != 0 || isFunctionKey(keyCode);
    }

    bool operator==(const HotKeyCombination &) const = default;
};

inline size_t qHash(const HotKeyCombination &combination, size_t seed = 0) noexcept
{
    return qHashMulti(seed, combination.keyCode, combination.modifiers);
}

// A named shortcut: its name identifies it (two names are the same when the strings are equal);
// the default applies until the user records another combination, and again after a reset.
struct HotKeyName {
    QString name;
    std::optional<HotKeyCombination> defaultCombination;
};

// A press or release of a held combination. `timestamp` is the X server time of the key event, so
// that a window opened in answer can be activated with it.
struct HotKeyEvent {
    enum class Kind { keyDown, keyUp };
    Kind kind = Kind::keyDown;
    HotKeyCombination combination;
    quint32 timestamp = 0;

    bool operator==(const HotKeyEvent &) const = default;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::HotKeyCombination)
Q_DECLARE_METATYPE(lumetra::HotKeyEvent)
