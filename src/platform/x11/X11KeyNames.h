#pragma once
// The stored key codes (the virtual key codes of a US keyboard, V = 9) and the XKB names of the same
// key positions, so that a stored key reaches the same physical key in every layout. The one table
// of the X11 layer: the global hot keys, the keycode typing map and the key injector all read it.
// Constant data, safe on any thread.
#include <QByteArray>
#include <QHash>
#include <optional>

namespace lumetra::x11keys {

// Every key code that names a key, with its XKB key name ("AB04" for 9).
const QHash<qint64, QByteArray> &keyNames();
// The XKB key name of a key code; none for a key code that names no key.
std::optional<QByteArray> keyName(qint64 keyCode);

// Key codes the typing layer uses by name.
constexpr qint64 returnKeyCode = 36;
constexpr qint64 tabKeyCode = 48;
constexpr qint64 escapeKeyCode = 53;

} // namespace lumetra::x11keys
