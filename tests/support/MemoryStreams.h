#pragma once
// Byte streams over memory, for tests of the container, the archive and the resource files.
#include "platform/support/ByteStream.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace lumetra::test {

class MemorySink : public ByteSink {
public:
    void write(const char *data, qsizetype size) override { bytes.append(data, size); }
    QByteArray bytes;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(QByteArray data) : bytes(std::move(data)) {}
    qsizetype read(char *data, qsizetype capacity) override
    {
        const qsizetype count = std::min(capacity, bytes.size() - position);
        std::memcpy(data, bytes.constData() + position, size_t(count));
        position += count;
        return count;
    }
    QByteArray bytes;
    qsizetype position = 0;
};

} // namespace lumetra::test
