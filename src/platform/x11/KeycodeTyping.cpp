/*
 * Types text as key codes by turning the keyboard layout around: the constructor simulates keys
 * under each modifier state and records which character comes out, and keystrokes looks the text
 * up in that table. currentLayout supplies the keymap and the active layout from the X server, and
 * events expands one keystroke into the presses and releases to send. Failures are thrown before
 * any list is returned, so a caller that converts the whole text first never types half of it.
 */
#include "platform/x11/KeycodeTyping.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyNames.h"
#include "platform/x11/X11Xkb.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace lumetra {

namespace {
// The key codes tried for every modifier state, in this order: the main block of letter, digit,
// punctuation and space keys, then the extra keys of Japanese keyboards. Keypad keys, Escape, Delete
// and the modifier keys are never tried.
QList<qint64> triedKeyCodes()
{
    // The order matters: when two keys give the same character in the same state, the earlier code
    // is kept.
    QList<qint64> codes;
    for (qint64 code = 0; code <= 50; ++code)
        codes << code;
    codes << 93 << 94 << 95;
    return codes;
}

// The two booleans select the keys held down in the simulation; flags is what the resulting
// keystroke carries for events().
struct ModifierState {
    bool shift;
    bool level3;
    std::uint64_t flags;
};
// Tried in this order: the first producer of a character wins.
constexpr ModifierState modifierStates[] = {
    {false, false, 0},
    {true, false, KeycodeTyping::shiftFlag},
    {false, true, KeycodeTyping::optionFlag},
    {true, true, KeycodeTyping::shiftFlag | KeycodeTyping::optionFlag},
};

bool hasControlOrFormat(const QString &character)
{
    for (const char32_t codePoint : character.toUcs4()) {
        if (xkb::isControl(codePoint) || xkb::isFormat(codePoint))
            return true;
    }
    return false;
}
} // namespace

KeycodeTypingFailure::KeycodeTypingFailure(Case kind) : m_case(kind), m_what(englishSentence(kind)) {}

// QT_TRANSLATE_NOOP only marks the literal for extraction and returns it unchanged. description()
// translates that same literal at run time, so the context name must be the same in both places.
const char *KeycodeTypingFailure::englishSentence(Case kind)
{
    switch (kind) {
    case Case::unavailableLayout:
        return QT_TRANSLATE_NOOP("Localizable", "The current keyboard layout isn’t available for keycode typing. "
                                                "Nothing was typed.");
    case Case::unsupportedText:
        return QT_TRANSLATE_NOOP("Localizable", "Some characters can’t be typed in keycode mode with the current "
                                                "keyboard layout. Nothing was typed.");
    }
    return "";
}

QString KeycodeTypingFailure::description() const
{
    return QCoreApplication::translate("Localizable", englishSentence(m_case));
}

KeycodeTyping::KeycodeTyping(xkb_keymap *keymap, std::uint32_t layout)
{
    const xkb::ModifierKeys modifierKeys = xkb::modifierKeys(keymap, layout);
    const QList<qint64> codes = triedKeyCodes();
    for (const ModifierState &modifiers : modifierStates) {
        // A layout without the needed modifier key cannot reach this state, so its characters are
        // left out of the table.
        if ((modifiers.shift && modifierKeys.shift == XKB_KEYCODE_INVALID) ||
            (modifiers.level3 && modifierKeys.level3 == XKB_KEYCODE_INVALID))
            continue;
        // The modifier keys pressed as a person would, so that their actions set the levels.
        const xkb::State state = xkb::lockedState(keymap, 0, layout);
        if (!state)
            continue;
        // Each round has a state of its own, so keys held in an earlier round do not leak into
        // this one.
        if (modifiers.shift)
            xkb_state_update_key(state.get(), modifierKeys.shift, XKB_KEY_DOWN);
        if (modifiers.level3)
            xkb_state_update_key(state.get(), modifierKeys.level3, XKB_KEY_DOWN);
        for (const qint64 code : codes) {
            const std::optional<QByteArray> name = x11keys::keyName(code);
            const xkb_keycode_t key = name ? xkb_keymap_key_by_name(keymap, name->constData()) : XKB_KEYCODE_INVALID;
            if (key == XKB_KEYCODE_INVALID)
                continue;
            const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state.get(), key);
            // A dead key produces nothing until another key follows, so it cannot stand for a
            // character by itself.
            if (keysym == XKB_KEY_NoSymbol || xkb::isDeadKeysym(keysym))
                continue;
            const char32_t codePoint = xkb_state_key_get_utf32(state.get(), key);
            // Zero means that the key yields no character in this state.
            if (codePoint == 0)
                continue;
            const QString character = QString::fromUcs4(&codePoint, 1);
            // Keeping the first entry favours the fewest modifiers: a space that comes with and
            // without shift stays a plain press.
            if (hasControlOrFormat(character) || m_keys.contains(character))
                continue;
            m_keys.insert(character, Keystroke{std::uint16_t(code), modifiers.flags});
        }
    }
    // Line breaks and the tab are their keys, whatever the layout gives there.
    const Keystroke returnKey{std::uint16_t(x11keys::returnKeyCode), 0};
    // insert() replaces whatever the loop stored for these characters. "\r\n" needs its own entry
    // because grapheme splitting delivers the pair as one unit.
    m_keys.insert(QStringLiteral("\n"), returnKey);
    m_keys.insert(QStringLiteral("\r"), returnKey);
    m_keys.insert(QStringLiteral("\r\n"), returnKey);
    m_keys.insert(QStringLiteral("\t"), Keystroke{std::uint16_t(x11keys::tabKeyCode), 0});
}

KeycodeTyping KeycodeTyping::currentLayout(X11Connection &connection)
{
    if (!connection.isValid() || !xkb::setUpExtension(connection.get()))
        throw Failure(Failure::Case::unavailableLayout);
    const xkb::Context context = xkb::newContext();
    const xkb::Keymap keymap = xkb::readKeymap(context.get(), connection.get());
    const xkb::State state = xkb::readState(keymap.get(), connection.get());
    if (!keymap || !state)
        throw Failure(Failure::Case::unavailableLayout);
    // The effective layout is the one in use at this moment. The table is a snapshot, so a later
    // layout switch calls for a new object.
    return KeycodeTyping(keymap.get(), xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE));
}

QList<KeycodeTyping::Keystroke> KeycodeTyping::keystrokes(const QString &text) const
{
    QList<Keystroke> result;
    // Lookup goes by grapheme, so a base letter with a separate combining mark is sought as one
    // unit and throws when the table lacks it, instead of being typed as its bare letter.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = graphemes.toNextBoundary();
        // toNextBoundary() returns -1 when there is no further boundary; taking the rest of the
        // text then keeps the loop moving forward.
        if (end <= start)
            end = text.size();
        const auto found = m_keys.constFind(text.mid(start, end - start));
        if (found == m_keys.constEnd())
            throw Failure(Failure::Case::unsupportedText);
        result.append(*found);
        start = end;
    }
    return result;
}

QList<KeycodeTyping::KeyEvent> KeycodeTyping::events(Keystroke keystroke)
{
    QList<KeyEvent> presses;
    QList<KeyEvent> releases;
    std::uint64_t held = 0;
    // Each flagsChanged event carries the flags as they stand after it, and prepending releases
    // the modifiers in reverse. Shift with option gives six events: shift down (shift), option
    // down (both), key down and key up (both), option up (shift), shift up (0).
    for (const auto &[flag, keyCode] : {std::pair{shiftFlag, shiftKeyCode}, std::pair{optionFlag, optionKeyCode}}) {
        if (!(keystroke.modifiers & flag))
            continue;
        presses.append(KeyEvent{KeyEvent::Kind::flagsChanged, keyCode, held | flag});
        releases.prepend(KeyEvent{KeyEvent::Kind::flagsChanged, keyCode, held});
        held |= flag;
    }
    // Other bits are masked out, since no modifier press was generated for them.
    const std::uint64_t flags = keystroke.modifiers & (shiftFlag | optionFlag);
    QList<KeyEvent> result = presses;
    result.append(KeyEvent{KeyEvent::Kind::keyDown, keystroke.keyCode, flags});
    result.append(KeyEvent{KeyEvent::Kind::keyUp, keystroke.keyCode, flags});
    result.append(releases);
    return result;
}

} // namespace lumetra
