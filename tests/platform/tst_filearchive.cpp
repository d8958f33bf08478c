// The file archive: a folder tree with non-ASCII names, links, modes, times and an extended
// attribute survives a round trip; single files and links archive as one entry; hostile archives
// are refused without touching anything outside the destination.
#include "platform/archive/FileArchive.h"
#include "platform/crypto/EncryptedStream.h"
#include "platform/support/Errors.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Gives the file name bytes that the system calls expect. Callers use constData() on the temporary
// within the same call, while it is still alive.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Looks at the entry itself and not at a link's target, so dangling links are seen too. On failure
// the mode is 0, which no existing entry has because the type bits are set; the tests compare with
// 0 to check that nothing is there.
struct stat lstatOf(const QString &path)
{
    struct stat status {};
    if (::lstat(encoded(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

QByteArray linkTarget(const QString &path)
{
    char buffer[4096];
    // The call adds no terminating zero, so the array is built from the returned length.
    const ssize_t length = ::readlink(encoded(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QByteArray() : QByteArray(buffer, qsizetype(length));
}

// A missing attribute, an empty value and one longer than 256 bytes all give an empty array, so
// callers compare with a value that is known to be short and not empty.
QByteArray xattrOf(const QString &path, const char *name)
{
    char buffer[256];
    const ssize_t length = ::lgetxattr(encoded(path).constData(), name, buffer, sizeof buffer);
    return length < 0 ? QByteArray() : QByteArray(buffer, qsizetype(length));
}

// Sets access and modification time alike. The no-follow flag makes the change apply to a link
// itself, so the time of a link can be tested. A failed check ends only this helper, but still
// marks the running test as failed.
void setTime(const QString &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, encoded(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Keeps the whole archive in memory, which suits the small trees here; throughContainer() connects
// the archive to a real stream instead.
QByteArray archiveOf(const QString &path)
{
    MemorySink sink;
    FileArchive::archiveItem(path, sink);
    return sink.bytes;
}

// Errors from the extraction pass through as exceptions, which the hostile and damaged cases
// catch.
void extract(const QByteArray &archive, const QString &destination)
{
    MemorySource source(archive);
    FileArchive::extractArchive(source, destination);
}

// Entries of a hand-made archive, for the hostile cases.
struct RawEntry {
    // The tests fill these fields by position in braces, so their order is part of how the struct
    // is used. The path is raw bytes and reaches the archive unchecked.
    QByteArray path;
    mode_t type = AE_IFREG;
    mode_t perm = 0644;
    QByteArray data;
    QByteArray symlink;
    QByteArray hardlink;
};

// Builds an archive with libarchive directly, without FileArchive, so that it can hold names and
// entry types which FileArchive would not write or has to refuse.
QByteArray rawArchive(const QList<RawEntry> &entries)
{
    archive *a = archive_write_new();
    archive_write_set_format_pax(a);
    archive_write_add_filter_none(a);
    // The buffer limits the finished archive, headers and padding included, to 1 MiB, so test
    // contents have to stay well below that.
    QByteArray out(1 << 20, '\0');
    size_t used = 0;
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const RawEntry &raw : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, raw.path.constData());
        archive_entry_set_filetype(entry, raw.type);
        archive_entry_set_perm(entry, raw.perm);
        // The size goes into the entry's header, so it has to be set before the header is written
        // and has to equal the data that follows.
        archive_entry_set_size(entry, raw.data.size());
        if (!raw.symlink.isEmpty())
            archive_entry_set_symlink(entry, raw.symlink.constData());
        if (!raw.hardlink.isEmpty())
            archive_entry_set_hardlink(entry, raw.hardlink.constData());
        // Device numbers are stored for character devices only; 1 and 3 are those of /dev/null on
        // Linux. The comma keeps both calls under the condition.
        if (raw.type == AE_IFCHR)
            archive_entry_set_rdevmajor(entry, 1), archive_entry_set_rdevminor(entry, 3);
        archive_write_header(a, entry);
        if (!raw.data.isEmpty())
            archive_write_data(a, raw.data.constData(), size_t(raw.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and brings the used count up to date, so the
    // truncation below has to come after it.
    archive_write_close(a);
    archive_write_free(a);
    out.truncate(qsizetype(used));
    return out;
}

} // namespace

class TestFileArchive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Builds a tree with one example of each property, archives and extracts it, and reads every
    // property back from the copy. The metadata is set after the contents, since writing a file or
    // adding an entry to a folder would change the time again.
    void folderRoundTrip()
    {
        QTemporaryDir temp;
        const QString root = temp.filePath(QStringLiteral("Földer ñ 日本"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub dir")));
        QVERIFY(writeFile(root + QStringLiteral("/a.txt"), "alpha"));
        QVERIFY(writeFile(root + QStringLiteral("/empty"), QByteArray()));
        // One byte more than 64 KiB, so the content does not fit into a single block of that size.
        QVERIFY(writeFile(root + QStringLiteral("/sub dir/ü.bin"), QByteArray(65537, 'z')));
        QVERIFY(writeFile(root + QStringLiteral("/run.sh"), "#!/bin/sh\n"));
        // The three modes differ from what a usual umask leaves on new files and folders, so a
        // copy that merely kept the defaults would be noticed.
        QCOMPARE(::chmod(encoded(root + QStringLiteral("/run.sh")).constData(), 0750), 0);
        QCOMPARE(::chmod(encoded(root + QStringLiteral("/a.txt")).constData(), 0640), 0);
        QCOMPARE(::chmod(encoded(root + QStringLiteral("/sub dir")).constData(), 0710), 0);
        // One link has a relative target beside it, the other an absolute target that does not
        // exist. Both have to be stored as text, without being resolved.
        QCOMPARE(::symlink("a.txt", encoded(root + QStringLiteral("/link")).constData()), 0);
        QCOMPARE(::symlink("/nowhere/at/all", encoded(root + QStringLiteral("/dangling")).constData()), 0);
        // A FIFO has no content to archive, and opening one for reading can block. It has to be
        // left out without making the whole archive fail.
        QCOMPARE(::mkfifo(encoded(root + QStringLiteral("/fifo")).constData(), 0600), 0);
        // Some file systems refuse user attributes. The result is kept and looked at only at the
        // end, so the other properties are checked there as well. The length 4 is that of "kept"
        // without its terminating zero.
        const bool xattrs =
            ::setxattr(encoded(root + QStringLiteral("/a.txt")).constData(), "user.lumetra.note", "kept", 4, 0) == 0;
        setTime(root + QStringLiteral("/a.txt"), 1600000000, 123456789);
        setTime(root + QStringLiteral("/link"), 1500000000, 0);
        setTime(root + QStringLiteral("/sub dir"), 1400000000, 0);

        const QByteArray archive = archiveOf(root);
        const QString out = temp.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        extract(archive, out);

        const QString copy = out + QStringLiteral("/Földer ñ 日本");
        // The folder itself is the one top-level entry of the archive. The System and Hidden
        // filters also list broken links, special files and dot files, so a stray entry of those
        // kinds would be seen.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                 QStringList{QStringLiteral("Földer ñ 日本")});
        QCOMPARE(readFile(copy + QStringLiteral("/a.txt")), QByteArray("alpha"));
        QCOMPARE(readFile(copy + QStringLiteral("/empty")), QByteArray());
        QCOMPARE(readFile(copy + QStringLiteral("/sub dir/ü.bin")), QByteArray(65537, 'z'));
        QCOMPARE(lstatOf(copy + QStringLiteral("/run.sh")).st_mode & 07777, mode_t(0750));
        QCOMPARE(lstatOf(copy + QStringLiteral("/a.txt")).st_mode & 07777, mode_t(0640));
        QCOMPARE(lstatOf(copy + QStringLiteral("/sub dir")).st_mode & 07777, mode_t(0710));
        QVERIFY(S_ISLNK(lstatOf(copy + QStringLiteral("/link")).st_mode));
        QCOMPARE(linkTarget(copy + QStringLiteral("/link")), QByteArray("a.txt"));
        QCOMPARE(linkTarget(copy + QStringLiteral("/dangling")), QByteArray("/nowhere/at/all"));
        QCOMPARE(lstatOf(copy + QStringLiteral("/fifo")).st_mode, mode_t(0)); // left out
        const struct stat a = lstatOf(copy + QStringLiteral("/a.txt"));
        QCOMPARE(qint64(a.st_mtim.tv_sec), qint64(1600000000));
        // The fraction of the second has to survive too, which a format that stores whole seconds
        // would lose.
        QCOMPARE(qint64(a.st_mtim.tv_nsec), qint64(123456789));
        QCOMPARE(qint64(lstatOf(copy + QStringLiteral("/link")).st_mtim.tv_sec), qint64(1500000000));
        // Extracting the file inside changes the folder's time, so this value only holds if the
        // folder's time is applied after its contents are in place.
        QCOMPARE(qint64(lstatOf(copy + QStringLiteral("/sub dir")).st_mtim.tv_sec), qint64(1400000000));
        // QSKIP reports the whole test as skipped, though each check above has already run.
        if (!xattrs)
            QSKIP("this file system refuses user extended attributes");
        QCOMPARE(xattrOf(copy + QStringLiteral("/a.txt"), "user.lumetra.note"), QByteArray("kept"));
    }

    void singleItems()
    {
        QTemporaryDir temp;
        QVERIFY(writeFile(temp.filePath(QStringLiteral("target.txt")), "target"));
        QVERIFY(writeFile(temp.filePath(QStringLiteral("Ünïcode file.txt")), "content"));
        // 0604 lets others read but not the group, a mode that no usual umask produces.
        QCOMPARE(::chmod(encoded(temp.filePath(QStringLiteral("Ünïcode file.txt"))).constData(), 0604), 0);
        QCOMPARE(::symlink(encoded(temp.filePath(QStringLiteral("target.txt"))).constData(),
                           encoded(temp.filePath(QStringLiteral("a link"))).constData()),
                 0);
        const QString out = temp.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));

        extract(archiveOf(temp.filePath(QStringLiteral("Ünïcode file.txt"))), out);
        // The second extraction goes into a folder that already holds the first item, which has to
        // stay as it is.
        extract(archiveOf(temp.filePath(QStringLiteral("a link"))), out);

        QCOMPARE(readFile(out + QStringLiteral("/Ünïcode file.txt")), QByteArray("content"));
        QCOMPARE(lstatOf(out + QStringLiteral("/Ünïcode file.txt")).st_mode & 07777, mode_t(0604));
        // The link is archived as a link: its target is not followed or copied.
        QVERIFY(S_ISLNK(lstatOf(out + QStringLiteral("/a link")).st_mode));
        QCOMPARE(linkTarget(out + QStringLiteral("/a link")), encoded(temp.filePath(QStringLiteral("target.txt"))));
        QCOMPARE(QDir(out).count(), uint(4)); // ".", "..", and the two items
    }

    // The archive streams through the encrypted container in both directions without a whole copy.
    void throughContainer()
    {
        QTemporaryDir temp;
        const QString root = temp.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/deep/er")));
        // The content, 3 MiB and 17 bytes, is larger than one container segment, so the archive
        // data crosses segment boundaries in both directions.
        const QByteArray big = crypto::randomBytes(3 * (1 << 20) + 17);
        QVERIFY(writeFile(root + QStringLiteral("/deep/er/big.bin"), big));
        const crypto::SecureBytes key(crypto::randomBytes(32));
        const QByteArray sealedPath = encoded(temp.filePath(QStringLiteral("sealed")));
        // One descriptor serves both writing and reading, so it is opened for both and has to be
        // rewound in between.
        const int fd = ::open(sealedPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        {
            crypto::EncryptedStreamWriter writer(fd, key, "history/x.file");
            FileArchive::archiveItem(root, writer);
            // The container is complete only after finish(), which therefore has to follow the
            // last byte of the archive.
            writer.finish();
        }
        // Writing left the position at the end of the file, and the reader is given just the
        // descriptor.
        QCOMPARE(::lseek(fd, 0, SEEK_SET), off_t(0));
        const QString out = temp.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        {
            crypto::EncryptedStreamReader reader(fd);
            // Key and context have to equal those of the writer, or the container is refused
            // before any entry is extracted.
            reader.open(key, "history/x.file");
            FileArchive::extractArchive(reader, out);
        }
        ::close(fd);
        QCOMPARE(readFile(out + QStringLiteral("/tree/deep/er/big.bin")), big);
    }

    void missingItemFails()
    {
        QTemporaryDir temp;
        MemorySink sink;
        try {
            FileArchive::archiveItem(temp.filePath(QStringLiteral("absent")), sink);
            QFAIL("archived a missing item");
        } catch (const FileError &error) {
            // A missing source has its own code, different from the one for a damaged archive.
            QCOMPARE(error.code(), FileErrorCode::fileReadUnknown);
        }
    }

    void hostile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("absolute path") << "absolute";
        QTest::newRow("dot-dot") << "dotdot";
        QTest::newRow("dot-dot inside") << "dotdotInside";
        QTest::newRow("link then write through it") << "throughLink";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("character device") << "device";
        QTest::newRow("hard link") << "hardlink";
    }

    // Puts one harmless entry before a hostile one and extracts both. The extraction has to fail
    // with the code for a corrupt file, leave the outside folder as it was, and keep the entry
    // that came first.
    void hostile()
    {
        QFETCH(QString, kind);
        QTemporaryDir temp;
        const QString out = temp.filePath(QStringLiteral("out"));
        const QString outside = temp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(outside));
        const QByteArray outsideBytes = encoded(outside);

        // This entry comes first, so its presence afterwards shows that extraction had begun and
        // stopped at the hostile entry.
        QList<RawEntry> entries{{"fine.txt", AE_IFREG, 0644, "fine", {}, {}}};
        if (kind == QLatin1String("absolute"))
            entries.append({outsideBytes + "/evil", AE_IFREG, 0644, "evil", {}, {}});
        else if (kind == QLatin1String("dotdot"))
            entries.append({"../outside/evil", AE_IFREG, 0644, "evil", {}, {}});
        else if (kind == QLatin1String("dotdotInside"))
            entries.append({"sub/../../outside/evil", AE_IFREG, 0644, "evil", {}, {}});
        else if (kind == QLatin1String("throughLink")) {
            // The link alone writes nothing outside. The danger lies in the next entry, whose path
            // leads through it, so the check has to consider what is on disk as well as the text
            // of the path.
            entries.append({"door", AE_IFLNK, 0777, {}, outsideBytes, {}});
            entries.append({"door/evil", AE_IFREG, 0644, "evil", {}, {}});
        } else if (kind == QLatin1String("fifo"))
            entries.append({"pipe", AE_IFIFO, 0644, {}, {}, {}});
        else if (kind == QLatin1String("device"))
            entries.append({"null", AE_IFCHR, 0666, {}, {}, {}});
        else if (kind == QLatin1String("hardlink"))
            entries.append({"evil", AE_IFREG, 0644, {}, {}, outsideBytes + "/secret"});
        // This file is both the target of the hard link case and the witness that nothing outside
        // was changed.
        QVERIFY(writeFile(outside + QStringLiteral("/secret"), "secret"));

        try {
            extract(rawArchive(entries), out);
            QFAIL("a hostile archive was extracted");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileReadCorruptFile);
        }
        // The exact list shows that no entry was added beside the secret, whatever name it might
        // have been given.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("secret")});
        QCOMPARE(readFile(outside + QStringLiteral("/secret")), QByteArray("secret"));
        QCOMPARE(readFile(out + QStringLiteral("/fine.txt")), QByteArray("fine"));
        // These names belong to only some of the rows; in the others they were not in the archive,
        // and the checks pass trivially.
        QCOMPARE(lstatOf(out + QStringLiteral("/pipe")).st_mode, mode_t(0));
        QCOMPARE(lstatOf(out + QStringLiteral("/null")).st_mode, mode_t(0));
        QCOMPARE(lstatOf(out + QStringLiteral("/evil")).st_mode, mode_t(0));
    }

    // A file entry named like an earlier link replaces the link; the link's target stays untouched.
    void fileOverLinkLeavesTargetAlone()
    {
        QTemporaryDir temp;
        const QString out = temp.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString target = temp.filePath(QStringLiteral("victim"));
        QVERIFY(writeFile(target, "original"));
        // Both entries have the same name, so a plain open for writing would follow the link and
        // overwrite the target.
        const QList<RawEntry> entries{{"name", AE_IFLNK, 0777, {}, encoded(target), {}},
                                      {"name", AE_IFREG, 0644, "replaced", {}, {}}};
        // A refusal and a successful extraction are both accepted here; the one thing checked is
        // that the target keeps its content.
        try {
            extract(rawArchive(entries), out);
        } catch (const FileError &) {
        }
        QCOMPARE(readFile(target), QByteArray("original"));
    }

    void specialBitsAndOwnersDropped()
    {
        QTemporaryDir temp;
        const QString out = temp.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // 06755 carries the set-user and set-group bits and 01777 the sticky bit. These have to go
        // while the permission bits stay whole: 0777 on the folder also shows that the umask takes
        // nothing away.
        extract(rawArchive({{"tool", AE_IFREG, 06755, "x", {}, {}}, {"shared", AE_IFDIR, 01777, {}, {}, {}}}), out);
        QCOMPARE(lstatOf(out + QStringLiteral("/tool")).st_mode & 07777, mode_t(0755));
        QCOMPARE(lstatOf(out + QStringLiteral("/shared")).st_mode & 07777, mode_t(0777));
        // The extracted file belongs to the user who runs the test, whatever owner an archive
        // states.
        QCOMPARE(lstatOf(out + QStringLiteral("/tool")).st_uid, ::getuid());
    }

    void damagedArchiveFails()
    {
        QTemporaryDir temp;
        QByteArray archive = rawArchive({{"file.txt", AE_IFREG, 0644, QByteArray(5000, 'x'), {}, {}}});
        // The entry announces 5000 bytes, which 1500 cannot hold, so the archive ends before the
        // entry does.
        archive.truncate(1500);
        try {
            extract(archive, temp.path());
            QFAIL("a cut-off archive was extracted");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileReadCorruptFile);
        }
    }
};

QTEST_GUILESS_MAIN(TestFileArchive)
#include "tst_filearchive.moc"
