/*
 * Turns a stored key code and modifier mask into a label in two steps. The code is looked up in a
 * constant table that yields a character, a named key or a function key, and the mask's bits are
 * translated into the struct's own modifier flags. The label is then built from those flags and
 * the key, with the words passed through the application's translations. A code missing from the
 * table ends the path early, with no shortcut and an empty label.
 */
#include "app/ui/KeyboardShortcut.h"

#include <QCoreApplication>
#include <unordered_map>

namespace lumetra {

namespace {
using NamedKey = KeyboardShortcut::NamedKey;
using FunctionKey = KeyboardShortcut::FunctionKey;

// The stored key codes: the virtual key codes of the US keyboard layout. Every key is constructed
// in place: GCC 12 warns falsely (-Wmaybe-uninitialized) about the temporary variant QHash makes.
const std::unordered_map<qint64, KeyboardShortcut::Key> &keyCodes()
{
    // Built once, on the first call, and only read afterwards; the language makes this
    // initialisation safe when several threads arrive together.
    static const std::unordered_map<qint64, KeyboardShortcut::Key> table = [] {
        std::unordered_map<qint64, KeyboardShortcut::Key> t;
        const auto chars = [&](std::initializer_list<std::pair<qint64, const char *>> list) {
            // Latin-1 maps each byte to the code point of the same value, so "\xa7" becomes the
            // section sign. try_emplace keeps the first entry if a code is ever listed twice.
            for (const auto &[code, text] : list)
                t.try_emplace(code, std::in_place_type<QString>, QString::fromLatin1(text));
        };
        chars({{0, "A"},   {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},  {7, "X"},
               {8, "C"},   {9, "V"},  {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"},
               {17, "T"},  {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="},
               {25, "9"},  {26, "7"}, {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"},
               {33, "["},  {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"},
               {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"}, {46, "M"}, {47, "."}, {50, "`"}, {10, "\xa7"}});
        // The numeric keypad shows its characters.
        chars({{65, "."},
               {67, "*"},
               {69, "+"},
               {75, "/"},
               {78, "-"},
               {81, "="},
               {82, "0"},
               {83, "1"},
               {84, "2"},
               {85, "3"},
               {86, "4"},
               {87, "5"},
               {88, "6"},
               {89, "7"},
               {91, "8"},
               {92, "9"}});
        const std::pair<qint64, NamedKey> named[] = {
            {36, NamedKey::returnKey},      {48, NamedKey::tab},
            {49, NamedKey::space},          {51, NamedKey::backspace},
            {53, NamedKey::escape},         {71, NamedKey::keypadClear},
            {76, NamedKey::keypadEnter},    {114, NamedKey::insert},
            {115, NamedKey::home},          {116, NamedKey::pageUp},
            {117, NamedKey::forwardDelete}, {119, NamedKey::end},
            {121, NamedKey::pageDown},      {123, NamedKey::leftArrow},
            {124, NamedKey::rightArrow},    {125, NamedKey::downArrow},
            {126, NamedKey::upArrow},
        };
        for (const auto &[code, key] : named)
            t.try_emplace(code, std::in_place_type<NamedKey>, key);
        // The codes do not follow the key numbers (F1 is 122, F5 is 96), so each pair is listed
        // rather than computed.
        const std::pair<qint64, int> functionKeys[] = {
            {122, 1},  {120, 2},  {99, 3},   {118, 4},  {96, 5},   {97, 6},   {98, 7},  {100, 8}, {101, 9}, {109, 10},
            {103, 11}, {111, 12}, {105, 13}, {107, 14}, {113, 15}, {106, 16}, {64, 17}, {79, 18}, {80, 19}, {90, 20},
        };
        for (const auto &[code, number] : functionKeys)
            t.try_emplace(code, std::in_place_type<FunctionKey>, FunctionKey{number});
        return t;
    }();
    return table;
}

// Looks the text up under the fixed context "KeyboardShortcut", which translation files must use
// too; without a translation the English text comes back.
QString tr(const char *text)
{
    return QCoreApplication::translate("KeyboardShortcut", text);
}

QString namedKeyText(NamedKey key)
{
    switch (key) {
    case NamedKey::returnKey:
        return tr("Return");
    case NamedKey::escape:
        return tr("Esc");
    case NamedKey::backspace:
        return tr("Backspace");
    case NamedKey::forwardDelete:
        return tr("Delete");
    case NamedKey::tab:
        return tr("Tab");
    case NamedKey::space:
        return tr("Space");
    case NamedKey::home:
        return tr("Home");
    case NamedKey::end:
        return tr("End");
    case NamedKey::pageUp:
        return tr("PgUp");
    case NamedKey::pageDown:
        return tr("PgDown");
    case NamedKey::leftArrow:
        return tr("Left");
    case NamedKey::rightArrow:
        return tr("Right");
    case NamedKey::upArrow:
        return tr("Up");
    case NamedKey::downArrow:
        return tr("Down");
    case NamedKey::insert:
        return tr("Insert");
    case NamedKey::keypadEnter:
        return tr("Enter");
    case NamedKey::keypadClear:
        return tr("Clear");
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new key lacks its name.
    return {};
}

QString keyText(const KeyboardShortcut::Key &key)
{
    if (const auto *named = std::get_if<NamedKey>(&key))
        return namedKeyText(*named);
    if (const auto *function = std::get_if<FunctionKey>(&key))
        return QStringLiteral("F%1").arg(function->number);
    // The other two alternatives have returned by now, so this std::get cannot throw for a key
    // that holds a value.
    const QString &character = std::get<QString>(key);
    // The delete character and the space are keys with names, however they were given.
    if (character == QStringLiteral("\x7f"))
        return namedKeyText(NamedKey::backspace);
    if (character == QStringLiteral(" "))
        return namedKeyText(NamedKey::space);
    return character.toUpper();
}
} // namespace

std::optional<KeyboardShortcut> KeyboardShortcut::fromKeyCode(qint64 keyCode, qint64 modifierMask)
{
    // One result object returned on every path: GCC 12 warns falsely (-Wmaybe-uninitialized) about
    // moving a variant holding a QString when it is not constructed in place.
    std::optional<KeyboardShortcut> shortcut;
    const auto it = keyCodes().find(keyCode);
    if (it == keyCodes().end())
        return shortcut;
    shortcut.emplace(KeyboardShortcut{it->second, 0});
    // The stored mask bits differ from the Modifier flags, so they are translated one by one: 768
    // is 512 + 256 and sets shift and command. Bits not listed here are dropped.
    const std::pair<qint64, Modifier> masks[] = {
        {4096, control}, {2048, option}, {512, shift}, {256, command}, {1024, capsLock},
    };
    for (const auto &[mask, modifier] : masks) {
        if (modifierMask & mask)
            shortcut->modifiers |= modifier;
    }
    // Codes 65 to 92 also include F17 to F20 (64 lies just below, 79, 80 and 90 inside), hence the
    // test for function keys. The flag tells apart keys that read the same: 83 and 18 both show
    // "1", but only 83 carries numericPad, so the two shortcuts compare unequal.
    if ((keyCode >= 65 && keyCode <= 92 && !std::holds_alternative<FunctionKey>(it->second)) ||
        it->second == Key(NamedKey::keypadEnter))
        shortcut->modifiers |= numericPad;
    return shortcut;
}

QString KeyboardShortcut::displayText() const
{
    QString text;
    // This array fixes the order of the label, whatever the order of the bits. Caps lock and the
    // keypad flag are left out, so they affect comparison but not the text. Code 9 with mask 768
    // gives "Shift+Super+V".
    const std::pair<Modifier, const char *> shown[] = {
        {control, "Ctrl"}, {option, "Alt"}, {shift, "Shift"}, {command, "Super"}};
    for (const auto &[modifier, name] : shown) {
        if (modifiers & modifier)
            text += tr(name) + QLatin1Char('+');
    }
    return text + keyText(key);
}

QString shortcutDisplayText(qint64 keyCode, qint64 modifierMask)
{
    const auto shortcut = KeyboardShortcut::fromKeyCode(keyCode, modifierMask);
    // An unknown code yields an empty string even when modifiers are set: 52 with mask 256 gives
    // no text, not a bare "Super+".
    return shortcut ? shortcut->displayText() : QString();
}

} // namespace lumetra
