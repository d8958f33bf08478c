#include "platform/support/SecureWipe.h"

#include <cstring>

namespace lumetra {

void wipe(QByteArray &bytes)
{
    // Only wipe storage we own alone; a shared buffer belongs to another copy that wipes itself.
    if (bytes.isEmpty() || !bytes.isDetached())
        return;
    ::explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
}

} // namespace lumetra
