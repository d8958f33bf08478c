// The encrypted container: round trips across segment boundaries, and every kind of damage or
// misuse ends in fileReadCorruptFile without releasing a byte of an unverified segment.
#include "platform/crypto/EncryptedStream.h"
#include "platform/support/Errors.h"

#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::crypto;

namespace {

constexpr qsizetype MiB = 1 << 20;
// The damage cases count their offsets from this value, so a change in the header layout has to be
// carried over here and to the fixed offsets in damage().
constexpr qsizetype headerSize = 121;
// A full segment on disk is a 4-byte length field, 1 MiB of data and a 32-byte tag, 1048612 bytes
// together. A shorter last segment has a smaller record, so this size only steps over full ones.
constexpr qsizetype recordSize = 4 + MiB + 32;

// Closes the descriptor when the scope ends, also when an exception leaves it, which open() below
// needs because the reader throws on damaged input.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        // A failed mkstemp gives -1, which is not a descriptor to close.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

SecureBytes keyOf(char fill)
{
    return SecureBytes(QByteArray(32, fill));
}

// The low byte of i * 131 repeats after 256 bytes; adding i / 977 shifts it slowly, so that
// segments differ from each other. Byte 0 is 0, while byte 1048576 gets 1048576 / 977 = 1073,
// which is 49 in its low byte. Swapped or lost segments therefore show up in the plaintext.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

// Writes plain in pieces of step bytes into a temporary file whose name is removed at once, then
// returns the file's raw bytes. The step has to be positive, or the loop does not advance. With
// finish set to false the writer is destroyed without finish(), which gives the unfinished
// container for damage(). A short read back returns an empty array.
QByteArray seal(const QByteArray &plain, const SecureBytes &key, const QByteArray &context, qsizetype step,
                bool finish = true)
{
    char name[] = "/tmp/lumetra-container-XXXXXX";
    Fd fd(::mkstemp(name));
    ::unlink(name);
    {
        EncryptedStreamWriter writer(fd.get(), key, context);
        // The last piece is cut to what is left: 65537 bytes in steps of 7919 are eight full
        // writes and one of 2185. An empty payload makes no write at all, so finish() alone has to
        // produce its segment.
        for (qsizetype at = 0; at < plain.size(); at += step)
            writer.write(plain.constData() + at, std::min(step, plain.size() - at));
        if (finish)
            writer.finish();
    }
    // The size is taken after the inner block has destroyed the writer, so whatever the writer
    // does at its end is included.
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (::pread(fd.get(), bytes.data(), size_t(size), 0) != size)
        return {};
    return bytes;
}

// Reads a container in 64 KiB steps. `released` receives every byte the reader gave, also when it
// throws in the end.
QByteArray open(const QByteArray &sealed, const SecureBytes &key, const QByteArray &context,
                QByteArray *released = nullptr)
{
    char name[] = "/tmp/lumetra-container-XXXXXX";
    Fd fd(::mkstemp(name));
    ::unlink(name);
    // An empty container passes this check, since writing zero bytes returns 0, and so the empty
    // file case reaches the reader.
    if (::write(fd.get(), sealed.constData(), size_t(sealed.size())) != sealed.size())
        return {};
    ::lseek(fd.get(), 0, SEEK_SET);
    // Construction and open() stand outside the try block below, so a failure in either leaves
    // released as the caller passed it, which is empty in damage().
    EncryptedStreamReader reader(fd.get());
    reader.open(key, context);
    QByteArray out;
    // The chunk is a sixteenth of a segment, so one full segment takes several reads to hand over.
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        qsizetype count = 0;
        try {
            count = reader.read(chunk.data(), chunk.size());
        } catch (...) {
            // The bytes have to be stored before the rethrow, because out is lost when the
            // exception leaves this function.
            if (released)
                *released = out;
            throw;
        }
        // A count of zero is the regular end of the payload; damage is told apart from it by an
        // exception.
        if (count == 0)
            break;
        out.append(chunk.constData(), count);
    }
    if (released)
        *released = out;
    return out;
}

// Each value is one row of damage_data() and one branch of the switch in damage(); a new kind
// needs both, or it is either not run or read back undamaged.
enum class Damage {
    wrongKey,
    otherContext,
    otherProfile,
    otherMagic,
    otherVersion,
    saltBit,
    headerTagBit,
    firstSegmentBit,
    lastSegmentBit,
    segmentTagBit,
    firstMarkedFinal,
    lengthShortened,
    reordered,
    missingMiddle,
    missingLast,
    cutInHeader,
    cutAfterHeader,
    cutInSegment,
    lastByteCut,
    trailingBytes,
    spliced,
    unfinished,
    emptyFile,
};

} // namespace

// The test columns carry Damage inside a QVariant, which needs this declaration. It specializes a
// Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Damage)

class TestEncryptedStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("step");
        // The sizes lie on and next to the two boundaries involved: the 64 KiB chunk that open()
        // reads and the 1 MiB segment.
        const qsizetype sizes[] = {0, 1, 65536, 65537, MiB - 1, MiB, MiB + 1, 3 * MiB + 12345};
        for (qsizetype size : sizes) {
            QTest::addRow("%lld one write", qlonglong(size)) << size << std::max<qsizetype>(size, 1);
            // 7919 does not divide 1 MiB, so writes straddle the boundary: after 132 of them 3268
            // bytes are missing from the first segment, and the next write puts its other 4651
            // into the second.
            QTest::addRow("%lld odd writes", qlonglong(size)) << size << qsizetype(7919);
        }
    }

    void roundTrip()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, step);
        const QByteArray plain = pattern(size);
        const QByteArray sealed = seal(plain, keyOf('k'), "history/a.blob", step);
        // Full segments and a shorter last one; an empty payload still has its (empty) final segment.
        const qsizetype segments = std::max<qsizetype>(1, (size + MiB - 1) / MiB);
        // Each segment adds 36 bytes, 4 for the length and 32 for the tag. An empty payload gives
        // 121 + 36 = 157 bytes, and MiB + 1 bytes give two segments and 121 + 1048577 + 72 =
        // 1048770. Exactly 1 MiB stays one segment, with no empty one after it.
        QCOMPARE(sealed.size(), headerSize + size + segments * 36);
        // Below 64 bytes the search means nothing: a single byte can occur in the ciphertext by
        // chance, and an empty array is found in anything.
        QVERIFY(size < 64 || !sealed.contains(plain.left(64)));
        QCOMPARE(open(sealed, keyOf('k'), "history/a.blob"), plain);
    }

    void saltMakesEveryFileDifferent()
    {
        const QByteArray plain = pattern(1000);
        const QByteArray a = seal(plain, keyOf('k'), "c", 1000);
        const QByteArray b = seal(plain, keyOf('k'), "c", 1000);
        // Key, context, plaintext and write size are the same, so the difference has to come from
        // what the writer draws anew for each file.
        QVERIFY(a != b);
        QCOMPARE(open(a, keyOf('k'), "c"), open(b, keyOf('k'), "c"));
    }

    void reportsProfile()
    {
        const QByteArray sealed = seal("x", keyOf('k'), "c", 1);
        char name[] = "/tmp/lumetra-container-XXXXXX";
        Fd fd(::mkstemp(name));
        ::unlink(name);
        QCOMPARE(::write(fd.get(), sealed.constData(), size_t(sealed.size())), sealed.size());
        ::lseek(fd.get(), 0, SEEK_SET);
        EncryptedStreamReader reader(fd.get());
        // The profile is read before open(), so it is available without a key.
        QCOMPARE(reader.profile(), QStringLiteral("hkdf_sha256_aesctr_hmac__symmetric__none"));
    }

    void damage_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::newRow("wrong key") << Damage::wrongKey;
        QTest::newRow("other name or scope") << Damage::otherContext;
        QTest::newRow("other profile") << Damage::otherProfile;
        QTest::newRow("other magic") << Damage::otherMagic;
        QTest::newRow("other version") << Damage::otherVersion;
        QTest::newRow("salt bit") << Damage::saltBit;
        QTest::newRow("header tag bit") << Damage::headerTagBit;
        QTest::newRow("first segment bit") << Damage::firstSegmentBit;
        QTest::newRow("last segment bit") << Damage::lastSegmentBit;
        QTest::newRow("segment tag bit") << Damage::segmentTagBit;
        QTest::newRow("first segment marked final") << Damage::firstMarkedFinal;
        QTest::newRow("last segment shortened") << Damage::lengthShortened;
        QTest::newRow("segments reordered") << Damage::reordered;
        QTest::newRow("middle segment missing") << Damage::missingMiddle;
        QTest::newRow("last segment missing") << Damage::missingLast;
        QTest::newRow("cut in header") << Damage::cutInHeader;
        QTest::newRow("cut after header") << Damage::cutAfterHeader;
        QTest::newRow("cut in segment") << Damage::cutInSegment;
        QTest::newRow("last byte cut") << Damage::lastByteCut;
        QTest::newRow("trailing bytes") << Damage::trailingBytes;
        QTest::newRow("segment from another file") << Damage::spliced;
        QTest::newRow("writer never finished") << Damage::unfinished;
        QTest::newRow("empty file") << Damage::emptyFile;
    }

    void damage()
    {
        QFETCH(Damage, damage);
        // Three segments: 1 MiB, 1 MiB and a final one of 0.5 MiB.
        const QByteArray plain = pattern(2 * MiB + MiB / 2);
        const QByteArray context = "history/x.blob";
        // The write size of 349525 bytes gives 1048575 after three writes, one short of a segment,
        // so the fourth write crosses the boundary.
        QByteArray sealed = seal(plain, keyOf('k'), context, MiB / 3);
        SecureBytes key = keyOf('k');
        QByteArray readContext = context;
        const auto flip = [&sealed](qsizetype at) { sealed[at] = char(sealed[at] ^ 0x04); };
        // These are the starts of the three records: 121, 1048733 and 2097345. They hold only
        // while the first two segments are full.
        const qsizetype first = headerSize, second = headerSize + recordSize, third = headerSize + 2 * recordSize;
        switch (damage) {
        case Damage::wrongKey:
            key = keyOf('K');
            break;
        case Damage::otherContext:
            readContext = "snippets/x.blob";
            break;
        case Damage::otherProfile:
            // The profile name has 40 characters, so index 39 is its last one, and the flipped bit
            // turns its 'e' into 'a'.
            flip(11 + 39);
            break;
        case Damage::otherMagic:
            flip(0);
            break;
        case Damage::otherVersion:
            flip(9);
            break;
        case Damage::saltBit:
            flip(60);
            break;
        case Damage::headerTagBit:
            flip(headerSize - 1);
            break;
        case Damage::firstSegmentBit:
            flip(first + 4 + 1000);
            break;
        case Damage::lastSegmentBit:
            flip(third + 4 + 10);
            break;
        case Damage::segmentTagBit:
            flip(second + 4 + MiB + 31);
            break;
        case Damage::firstMarkedFinal:
            // The top bit of a record's first byte marks the final segment. Setting it here claims
            // that the file ends after the first of three.
            sealed[first] = char(sealed[first] | 0x80);
            break;
        case Damage::lengthShortened: {
            // Claim one byte less and drop the byte: the tag covers the length, so this fails.
            sealed[third + 3] = char(sealed[third + 3] - 1);
            sealed.remove(third + 4 + MiB / 2 - 1, 1);
            break;
        }
        case Damage::reordered: {
            // Both copies are taken before either replacement, and the records have equal size, so
            // the second offset still holds after the first replacement.
            const QByteArray a = sealed.mid(first, recordSize), b = sealed.mid(second, recordSize);
            sealed.replace(first, recordSize, b);
            sealed.replace(second, recordSize, a);
            break;
        }
        case Damage::missingMiddle:
            sealed.remove(second, recordSize);
            break;
        case Damage::missingLast:
            // The file now ends exactly between two records, and both remaining segments are
            // intact. Only the absence of a final one tells that something is missing.
            sealed.truncate(third);
            break;
        case Damage::cutInHeader:
            sealed.truncate(50);
            break;
        case Damage::cutAfterHeader:
            sealed.truncate(headerSize);
            break;
        case Damage::cutInSegment:
            sealed.truncate(second + 5000);
            break;
        case Damage::lastByteCut:
            sealed.chop(1);
            break;
        case Damage::trailingBytes:
            sealed.append("more");
            break;
        case Damage::spliced: {
            // The other file has the same key, context and plaintext, and its record goes to the
            // same position, so just the per-file part of the protection can reject it.
            const QByteArray other = seal(plain, keyOf('k'), context, MiB);
            sealed.replace(second, recordSize, other.mid(second, recordSize));
            break;
        }
        case Damage::unfinished:
            sealed = seal(plain, keyOf('k'), context, MiB, false);
            break;
        case Damage::emptyFile:
            sealed.clear();
            break;
        }

        QByteArray released;
        try {
            open(sealed, key, readContext, &released);
            QFAIL("damaged container was read");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileReadCorruptFile);
        }
        // Whatever was given before the failure is a true prefix from verified segments only.
        QCOMPARE(released, plain.left(released.size()));
        // The final segment is half a MiB, so releasing any part of it, or a part of a full one,
        // leaves a remainder here. Header damage gives 0, which passes.
        QCOMPARE(released.size() % MiB, 0);
    }
};

QTEST_GUILESS_MAIN(TestEncryptedStream)
#include "tst_encryptedstream.moc"
