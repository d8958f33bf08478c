#pragma once
// The keycode typing map: every character the current keyboard layout types with one key, with the
// key (a stored key code, reaching the X keycode through the shared key-name table) and the
// modifiers that produce it, built from the xkbcommon keymap afresh for every keycode-typing request,
// and the conversion of a text into keystrokes, one per user-perceived character. Characters that
// need a dead-key sequence, and characters no key gives, cannot be typed this way.
//
// A plain value; made and used on one thread (the GUI thread). Reading the current layout costs a
// few round trips to the X server.
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <exception>
#include <string>

struct xkb_keymap;

namespace lumetra {

class X11Connection;

class KeycodeTypingFailure : public std::exception {
public:
    enum class Case { unavailableLayout, unsupportedText };

    explicit KeycodeTypingFailure(Case kind);

    Case kind() const noexcept { return m_case; }
    // The user-facing sentence in the current language (English when untranslated).
    QString description() const;
    static const char *englishSentence(Case kind);
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const KeycodeTypingFailure &other) const noexcept { return m_case == other.m_case; }

private:
    Case m_case;
    std::string m_what;
};

class KeycodeTyping {
public:
    using Failure = KeycodeTypingFailure;

    // The modifier flags a keystroke holds: Shift, and Option, which is the layout's third-level
    // shift (AltGr).
    static constexpr std::uint64_t shiftFlag = 0x20000;
    static constexpr std::uint64_t optionFlag = 0x80000;

    struct Keystroke {
        std::uint16_t keyCode = 0;
        std::uint64_t modifiers = 0;
        bool operator==(const Keystroke &) const = default;
    };

    // The key codes of the modifier keys a keystroke presses: Shift, and Option (AltGr).
    static constexpr std::uint16_t shiftKeyCode = 56;
    static constexpr std::uint16_t optionKeyCode = 58;

    // One key event of a keystroke: a press or release of a modifier key (a change of the held
    // modifiers) or of the key, with the modifier flags it carries.
    struct KeyEvent {
        enum class Kind { flagsChanged, keyDown, keyUp };
        Kind kind = Kind::keyDown;
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
        bool operator==(const KeyEvent &) const = default;
    };
    // The events that type a keystroke, in order: Shift's press, Option's press, the key down and
    // up, Option's release, Shift's release (the modifiers only when the keystroke holds them).
    static QList<KeyEvent> events(Keystroke keystroke);

    // The map of `keymap` in layout (group) `layout`, without locked modifiers.
    KeycodeTyping(xkb_keymap *keymap, std::uint32_t layout);
    // The map of the X server's keymap in its current group; throws `unavailableLayout` when the
    // server has no keyboard extension or its keymap cannot be read.
    static KeycodeTyping currentLayout(X11Connection &connection);

    // Character (one grapheme cluster) → keystroke.
    const QHash<QString, Keystroke> &keys() const { return m_keys; }

    // One keystroke per user-perceived character, in text order; throws `unsupportedText` when any
    // character has no keystroke (then nothing is returned). An empty text gives an empty list.
    QList<Keystroke> keystrokes(const QString &text) const;

private:
    QHash<QString, Keystroke> m_keys;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::KeycodeTyping::Keystroke)
Q_DECLARE_METATYPE(lumetra::KeycodeTyping::KeyEvent)
