#include "platform/support/ByteStream.h"

#include "platform/support/SecureWipe.h"

#include <QByteArray>

namespace lumetra {

void copyStream(ByteSource &source, ByteSink &sink, qsizetype chunk)
{
    QByteArray buffer(chunk, Qt::Uninitialized);
    // The buffer may hold decrypted content: it is wiped however the copy ends.
    struct Wipe {
        QByteArray &bytes;
        ~Wipe() { wipe(bytes); }
    } wipeBuffer{buffer};
    for (;;) {
        const qsizetype count = source.read(buffer.data(), buffer.size());
        if (count == 0)
            return;
        sink.write(buffer.constData(), count);
    }
}

} // namespace lumetra
