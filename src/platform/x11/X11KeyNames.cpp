/*
 * Maps stored key codes to XKB key names through one constant hash that both functions share; a
 * lookup goes from the code to the name of a physical position, whatever symbol the layout puts
 * there.
 */
#include "platform/x11/X11KeyNames.h"

namespace lumetra::x11keys {

// The table is built on the first call, which C++ makes safe across threads, and is const from
// then on, so the returned reference stays good for the program's life. Codes are not in keyboard
// order: 4 is AC06 and 5 is AC05, likewise 22 is AE06 and 23 is AE05.
const QHash<qint64, QByteArray> &keyNames()
{
    // 93 to 95 are the extra keys of Japanese keyboards: Yen, the backslash/underscore key beside
    // the right Shift, and the keypad comma.
    static const QHash<qint64, QByteArray> table = {
        {0, "AC01"},   {1, "AC02"},   {2, "AC03"},   {3, "AC04"},   {4, "AC06"},   {5, "AC05"},   {6, "AB01"},
        {7, "AB02"},   {8, "AB03"},   {9, "AB04"},   {10, "LSGT"},  {11, "AB05"},  {12, "AD01"},  {13, "AD02"},
        {14, "AD03"},  {15, "AD04"},  {16, "AD06"},  {17, "AD05"},  {18, "AE01"},  {19, "AE02"},  {20, "AE03"},
        {21, "AE04"},  {22, "AE06"},  {23, "AE05"},  {24, "AE12"},  {25, "AE09"},  {26, "AE07"},  {27, "AE11"},
        {28, "AE08"},  {29, "AE10"},  {30, "AD12"},  {31, "AD09"},  {32, "AD07"},  {33, "AD11"},  {34, "AD08"},
        {35, "AD10"},  {36, "RTRN"},  {37, "AC09"},  {38, "AC07"},  {39, "AC11"},  {40, "AC08"},  {41, "AC10"},
        {42, "BKSL"},  {43, "AB08"},  {44, "AB10"},  {45, "AB06"},  {46, "AB07"},  {47, "AB09"},  {48, "TAB"},
        {49, "SPCE"},  {50, "TLDE"},  {51, "BKSP"},  {53, "ESC"},   {64, "FK17"},  {65, "KPDL"},  {67, "KPMU"},
        {69, "KPAD"},  {71, "NMLK"},  {75, "KPDV"},  {76, "KPEN"},  {78, "KPSU"},  {79, "FK18"},  {80, "FK19"},
        {81, "KPEQ"},  {82, "KP0"},   {83, "KP1"},   {84, "KP2"},   {85, "KP3"},   {86, "KP4"},   {87, "KP5"},
        {88, "KP6"},   {89, "KP7"},   {90, "FK20"},  {91, "KP8"},   {92, "KP9"},   {93, "AE13"},  {94, "AB11"},
        {95, "JPCM"},  {96, "FK05"},  {97, "FK06"},  {98, "FK07"},  {99, "FK03"},  {100, "FK08"}, {101, "FK09"},
        {103, "FK11"}, {105, "FK13"}, {106, "FK16"}, {107, "FK14"}, {109, "FK10"}, {111, "FK12"}, {113, "FK15"},
        {114, "INS"},  {115, "HOME"}, {116, "PGUP"}, {117, "DELE"}, {118, "FK04"}, {119, "END"},  {120, "FK02"},
        {121, "PGDN"}, {122, "FK01"}, {123, "LEFT"}, {124, "RGHT"}, {125, "DOWN"}, {126, "UP"},
    };
    return table;
}

std::optional<QByteArray> keyName(qint64 keyCode)
{
    // The name is copied out of the table: 9 gives "AB04", while 52, which has no entry, gives an
    // empty optional rather than an empty name.
    const auto it = keyNames().constFind(keyCode);
    return it == keyNames().constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
}

} // namespace lumetra::x11keys
