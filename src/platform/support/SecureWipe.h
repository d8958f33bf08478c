#pragma once
// Wiping buffers that held key material or decrypted content, so that the bytes do not outlive
// their use. Thread-safe.
#include <QByteArray>

namespace lumetra {

// Overwrites a buffer's bytes in place with zeros, in a way the compiler may not leave out. A buffer
// shared with other copies is left alone: it belongs to a copy that wipes itself.
void wipe(QByteArray &bytes);

} // namespace lumetra
