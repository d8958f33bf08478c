#pragma once
// Byte streams that the encrypted container, the archive and the resource files are chained
// through. A stream belongs to one thread at a time; failures are exceptions (FileError and friends).
#include <QtGlobal>

namespace lumetra {

// Receives bytes in order. `write` takes all of them or throws.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const char *data, qsizetype size) = 0;
};

// Gives bytes in order. `read` fills up to `capacity` bytes and returns their count, 0 only at the
// end; a damaged or unreadable stream throws instead of giving bytes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qsizetype read(char *data, qsizetype capacity) = 0;
};

// Copies everything `source` yields into `sink`, in steps of `chunk` bytes.
void copyStream(ByteSource &source, ByteSink &sink, qsizetype chunk = 1 << 16);

} // namespace lumetra
