/*
 * Turns an absolute path into a byte record and back. Creating examines the item with lstat and
 * appends its identity and path after a fixed header. Resolving checks that header, reads the
 * fields in the same order, then examines the path again and compares identities. Both directions
 * share one field order, so a change to it needs a new version number.
 */
#include "platform/files/Bookmark.h"

#include "platform/support/Errors.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lumetra {

namespace {

// Layout (numbers big-endian): magic[8] version:u8 device:u64 inode:u64 mtimeSeconds:i64
// mtimeNanoseconds:u32 pathLength:u32 path (the file system's bytes, not re-encoded).
constexpr char magic[8] = {'L', 'M', 'T', 'R', 'B', 'K', 'M', 'K'};
constexpr quint8 version = 1;
// 41 bytes before the path: a bookmark of "/home/a" (7 bytes) is 48 bytes long.
constexpr qsizetype fixedSize = 8 + 1 + 8 + 8 + 8 + 4 + 4;

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 seconds = 0;
    quint32 nanoseconds = 0;

    bool operator==(const Identity &) const = default;
};

std::optional<Identity> identityOf(const QByteArray &path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return std::nullopt;
    return Identity{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_mtim.tv_sec),
                    quint32(status.st_mtim.tv_nsec)};
}

template <typename T> void put(QByteArray &out, T value)
{
    const T big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), sizeof big);
}

template <typename T> T take(const char *&in)
{
    T value;
    // The fields sit at unaligned offsets (the device starts at byte 9), so the value is copied
    // out instead of read through a cast pointer.
    std::memcpy(&value, in, sizeof value);
    in += sizeof value;
    return qFromBigEndian(value);
}

} // namespace

QByteArray Bookmark::create(const QString &absolutePath)
{
    if (!absolutePath.startsWith(QLatin1Char('/')))
        throw FileError(FileErrorCode::fileReadInvalidFileName, QStringLiteral("bookmark of a relative path"));
    const QByteArray path = QFile::encodeName(absolutePath);
    const std::optional<Identity> identity = identityOf(path);
    if (!identity)
        throw FileError(FileErrorCode::fileReadNoSuchFile, QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray out(magic, sizeof magic);
    out.append(char(version));
    put(out, identity->device);
    put(out, identity->inode);
    put(out, identity->seconds);
    put(out, identity->nanoseconds);
    put(out, quint32(path.size()));
    out.append(path);
    return out;
}

std::optional<Bookmark::Resolution> Bookmark::resolve(const QByteArray &bookmark)
{
    if (bookmark.size() < fixedSize || std::memcmp(bookmark.constData(), magic, sizeof magic) != 0 ||
        quint8(bookmark[8]) != version)
        return std::nullopt;
    const char *in = bookmark.constData() + 9;
    Identity recorded;
    recorded.device = take<quint64>(in);
    recorded.inode = take<quint64>(in);
    recorded.seconds = take<qint64>(in);
    recorded.nanoseconds = take<quint32>(in);
    const quint32 length = take<quint32>(in);
    // The stored length must account for exactly the bytes after the header, so a truncated or
    // extended record is refused. Testing for zero first keeps `*in` on a real path byte.
    if (qsizetype(length) != bookmark.size() - fixedSize || length == 0 || *in != '/')
        return std::nullopt;
    const QByteArray path(in, qsizetype(length));
    // lstat would stop at an embedded NUL and examine a shorter path than the one returned.
    if (path.contains('\0'))
        return std::nullopt;
    const std::optional<Identity> current = identityOf(path);
    if (!current)
        return std::nullopt;
    return Resolution{QFile::decodeName(path), !(*current == recorded)};
}

} // namespace lumetra
