/*
 * Packs one file, link or folder into an uncompressed tar stream, and unpacks such a stream into
 * an existing folder. archiveItem() looks at the item, then lets a single-entry or a folder
 * routine feed entries to one Encoder, which pushes the bytes to the sink through writeCallback.
 * extractArchive() runs extractHere() on a short-lived thread, which pulls bytes from the source
 * through readCallback and writes entries to disk one by one. Both directions share StreamClient,
 * which carries an exception of the sink or source past libarchive to fail(), where it is thrown
 * again.
 */
#include "platform/archive/FileArchive.h"

#include "platform/files/PrivateFiles.h"
#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/SecureWipe.h"

#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumetra {

namespace {

// 65,536 bytes: the tar output block, the most read from a file at once, and the size of the
// extraction buffer.
constexpr size_t chunkSize = 1 << 16;

// libarchive converts names through the calling thread's locale; under a UTF-8 locale non-ASCII
// names pass unchanged whatever the process locale is.
class Utf8Locale {
public:
    // The locale object is made once and kept for the life of the process. uselocale() changes the
    // calling thread only, so each thread that handles names needs an instance of its own. If the
    // locale cannot be made, the thread keeps the one it had and the destructor has nothing to
    // restore.
    Utf8Locale()
    {
        static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            m_previous = uselocale(utf8);
    }
    ~Utf8Locale()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    Utf8Locale(const Utf8Locale &) = delete;
    Utf8Locale &operator=(const Utf8Locale &) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};

// archive_write_free() closes an archive that is still open, which can call writeCallback once
// more; the StreamClient must therefore outlive the handle.
struct ArchiveWriteFree {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct ArchiveReadFree {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct EntryFree {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};
using WriteArchive = std::unique_ptr<archive, ArchiveWriteFree>;
using ReadArchive = std::unique_ptr<archive, ArchiveReadFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// libarchive returns null when it has recorded no error, which becomes an empty string here.
QString archiveMessage(archive *a)
{
    const char *message = archive_error_string(a);
    return message ? QString::fromLocal8Bit(message) : QString();
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Exceptions must not cross libarchive's C frames: callbacks park them here and the caller rethrows
// them once libarchive has returned its failure.
struct StreamClient {
    // Encoder sets only the sink, extractHere() only the source and the buffer.
    ByteSink *sink = nullptr;
    ByteSource *source = nullptr;
    QByteArray buffer;
    std::exception_ptr error;

    // The buffer has held archive content, so it is wiped before its memory is released.
    ~StreamClient() { wipe(buffer); }
};

// Reports the full length as written, so the sink has to take all the bytes or throw; there is no
// path for a partial write.
la_ssize_t writeCallback(archive *, void *client, const void *buffer, size_t length)
{
    auto *stream = static_cast<StreamClient *>(client);
    try {
        stream->sink->write(static_cast<const char *>(buffer), qsizetype(length));
        return la_ssize_t(length);
    } catch (...) {
        stream->error = std::current_exception();
        return -1;
    }
}

// Lends libarchive the stream's own buffer, which has to stay unchanged until the next call. A
// count of 0 means end of input to libarchive, so the source may return it only at its end.
la_ssize_t readCallback(archive *, void *client, const void **buffer)
{
    auto *stream = static_cast<StreamClient *>(client);
    try {
        const qsizetype count = stream->source->read(stream->buffer.data(), stream->buffer.size());
        *buffer = stream->buffer.constData();
        return la_ssize_t(count);
    } catch (...) {
        stream->error = std::current_exception();
        return -1;
    }
}

// Throws the parked exception of a stream callback, else a FileError with libarchive's message.
[[noreturn]] void fail(archive *a, const StreamClient &stream, FileErrorCode code)
{
    // The parked exception comes first because it is the cause; libarchive only knows that a
    // callback failed.
    if (stream.error)
        std::rethrow_exception(stream.error);
    throw FileError(code, archiveMessage(a));
}

// ---- writing ----

// Nothing of the owner, access lists, other times or hard-link identity goes into an archive.
void stripForArchive(archive_entry *entry)
{
    // Has to run before the header is written. Permissions, modification time and extended
    // attributes are left in place.
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    archive_entry_set_uname(entry, nullptr);
    archive_entry_set_gname(entry, nullptr);
    archive_entry_unset_atime(entry);
    archive_entry_unset_ctime(entry);
    archive_entry_unset_birthtime(entry);
    archive_entry_acl_clear(entry);
    archive_entry_set_nlink(entry, 1);
    archive_entry_set_dev(entry, 0);
    archive_entry_set_ino64(entry, 0);
}

// Turns entries into the tar stream: write() once for each entry, then close(). libarchive keeps
// the address of m_stream, so an Encoder must not be moved once built.
class Encoder {
public:
    Encoder(ByteSink &sink, const FileArchive::CancellationCheck &check) : m_check(check)
    {
        m_stream.sink = &sink;
        m_archive.reset(archive_write_new());
        // Format and block sizes have to be set before the open. A last block size of 1 turns off
        // padding: a 10-byte file with a plain header takes 512 + 512 bytes and 1,024 for the end
        // marker, 2,048 in all, instead of being filled up to 65,536.
        if (!m_archive || archive_write_set_format_pax_restricted(m_archive.get()) != ARCHIVE_OK ||
            archive_write_add_filter_none(m_archive.get()) != ARCHIVE_OK ||
            archive_write_set_bytes_per_block(m_archive.get(), int(chunkSize)) != ARCHIVE_OK ||
            archive_write_set_bytes_in_last_block(m_archive.get(), 1) != ARCHIVE_OK ||
            archive_write_open(m_archive.get(), &m_stream, nullptr, writeCallback, nullptr) != ARCHIVE_OK)
            fail(m_archive.get(), m_stream, FileErrorCode::fileWriteUnknown);
    }

    // Writes one entry; a regular file's bytes come from `sourcePath`, opened without following a
    // link and copied up to the size it has once opened.
    void write(archive_entry *entry, const std::string &sourcePath)
    {
        stripForArchive(entry);
        const bool regular = archive_entry_filetype(entry) == AE_IFREG;
        FileDescriptor file;
        off_t remaining = 0;
        if (regular) {
            struct stat status {};
            try {
                file = files::openRegularFile(QByteArray::fromStdString(sourcePath), &status);
            } catch (const FileError &error) {
                // Gone or replaced by something else since the walk saw a regular file.
                throw FileError(FileErrorCode::fileReadUnknown, error.description());
            }
            // The tar header states the size before the data, so the size is fixed here from the
            // opened file, replacing what the walk saw. Bytes appended later are left out.
            remaining = status.st_size;
            archive_entry_set_size(entry, remaining);
        } else {
            // Folders and links have no body; a size other than 0 would make a reader expect one.
            archive_entry_set_size(entry, 0);
        }
        // libarchive's codes fall with severity, from OK through WARN to FAILED and FATAL, so this
        // test, used throughout, lets warnings pass and stops on real failures.
        if (archive_write_header(m_archive.get(), entry) < ARCHIVE_WARN)
            fail(m_archive.get(), m_stream, FileErrorCode::fileWriteUnknown);
        if (!regular)
            return;
        QByteArray buffer(qsizetype(chunkSize), Qt::Uninitialized);
        // A file of 150,000 bytes is copied in reads of 65,536, 65,536 and 18,928 bytes; an empty
        // file skips the loop.
        while (remaining > 0) {
            // The check can stop the copy only by throwing, since no result is looked at. It runs
            // before each read, so not for folders, links or empty files.
            if (m_check)
                m_check();
            const ssize_t count = retryOnInterrupt(
                [&] { return ::read(file.get(), buffer.data(), size_t(std::min<off_t>(remaining, chunkSize))); });
            if (count < 0)
                throw FileError(FileErrorCode::fileReadUnknown, systemMessage(errno));
            // The header has already promised more bytes, so the entry cannot be completed
            // correctly.
            if (count == 0)
                throw FileError(FileErrorCode::fileReadUnknown, QStringLiteral("file shrank while archived"));
            if (archive_write_data(m_archive.get(), buffer.constData(), size_t(count)) != count)
                fail(m_archive.get(), m_stream, FileErrorCode::fileWriteUnknown);
            remaining -= count;
        }
    }

    // Writes the end marker and flushes the last block. It has to be called explicitly, because an
    // error met while the handle is being freed would go unreported.
    void close()
    {
        if (archive_write_close(m_archive.get()) != ARCHIVE_OK)
            fail(m_archive.get(), m_stream, FileErrorCode::fileWriteUnknown);
    }

private:
    // Declared before m_archive so that it is destroyed after it: freeing the archive may still
    // use the stream.
    StreamClient m_stream;
    WriteArchive m_archive;
    // Only a reference: the caller's check has to live as long as the Encoder.
    const FileArchive::CancellationCheck &m_check;
};

// Links are described as links and never followed, and access lists are not read. The parameter
// adds further libarchive behaviour flags; 0 adds none.
ReadArchive diskReader(int behaviour)
{
    ReadArchive disk(archive_read_disk_new());
    if (!disk || archive_read_disk_set_symlink_physical(disk.get()) != ARCHIVE_OK ||
        archive_read_disk_set_behavior(disk.get(), ARCHIVE_READDISK_NO_ACL | behaviour) != ARCHIVE_OK)
        throw FileError(FileErrorCode::fileReadUnknown, QStringLiteral("no disk reader"));
    return disk;
}

// One regular file or link: the item's own fields and extended attributes, no file flags.
void archiveSingleEntry(Encoder &encoder, const std::string &path, const std::string &name)
{
    ReadArchive disk = diskReader(ARCHIVE_READDISK_NO_FFLAGS);
    Entry entry(archive_entry_new());
    // Both paths name the file on disk while libarchive looks it up; the name for the archive
    // replaces the second one only after that.
    archive_entry_copy_sourcepath(entry.get(), path.c_str());
    archive_entry_copy_pathname(entry.get(), path.c_str());
    if (archive_read_disk_entry_from_file(disk.get(), entry.get(), -1, nullptr) < ARCHIVE_WARN)
        throw FileError(FileErrorCode::fileReadUnknown, archiveMessage(disk.get()));
    const auto type = archive_entry_filetype(entry.get());
    // A pipe, socket or device asked for by itself is an error, whereas archiveFolder() passes
    // over one silently.
    if (type != AE_IFREG && type != AE_IFLNK)
        throw FileError(FileErrorCode::fileReadUnknown, QStringLiteral("not a file or link"));
    archive_entry_copy_pathname(entry.get(), name.c_str());
    archive_entry_set_fflags(entry.get(), 0, 0);
    encoder.write(entry.get(), path);
}

// A folder and its subtree, every path beginning with the folder's name.
void archiveFolder(Encoder &encoder, const std::string &path, const std::string &name)
{
    ReadArchive disk = diskReader(0);
    if (archive_read_disk_open(disk.get(), path.c_str()) != ARCHIVE_OK)
        throw FileError(FileErrorCode::fileReadUnknown, archiveMessage(disk.get()));
    Entry entry(archive_entry_new());
    for (;;) {
        // One entry serves the whole walk, so it is emptied first to keep fields of the last item
        // from showing up in the next.
        archive_entry_clear(entry.get());
        const int status = archive_read_next_header2(disk.get(), entry.get());
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            throw FileError(FileErrorCode::fileReadUnknown, archiveMessage(disk.get()));
        // Copied, because the entry's own path is overwritten below while these strings are still
        // needed.
        const std::string entryPath = archive_entry_pathname(entry.get());
        const std::string source =
            archive_entry_sourcepath(entry.get()) ? archive_entry_sourcepath(entry.get()) : entryPath;
        // This also keeps the substr() below in range, as a path shorter than the folder's does
        // not match.
        if (entryPath.compare(0, path.size(), path) != 0)
            throw FileError(FileErrorCode::fileReadUnknown, QStringLiteral("walk left the folder"));
        const auto type = archive_entry_filetype(entry.get());
        // The walk enters a folder only when told to, and this has to happen before the next
        // header is read; without it the folder would be archived empty.
        if (type == AE_IFDIR)
            archive_read_disk_descend(disk.get());
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            continue;
        // For the folder "/home/u/Docs", "/home/u/Docs/a/b.txt" becomes "Docs/a/b.txt", and the
        // folder itself becomes "Docs".
        archive_entry_copy_pathname(entry.get(), (name + entryPath.substr(path.size())).c_str());
        encoder.write(entry.get(), source);
    }
    archive_read_close(disk.get());
}

// ---- extracting ----

void checkExtractable(archive_entry *entry)
{
    // Has to pass before archive_write_header(), which already creates the item on disk. Only
    // files, folders and links get through. The path can be null when libarchive cannot convert
    // the name.
    const char *path = archive_entry_pathname(entry);
    if (!path || !*path)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("entry without a path"));
    // Tested apart from the type, since a hard link can carry the type of a regular file.
    if (archive_entry_hardlink(entry))
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("hard link refused"));
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("entry type refused"));
    // Permission bits only: no setuid, setgid or sticky bit, and owners are never restored.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
}

// A refusal of libarchive's own checks (a "..", an absolute path, a path through a link) carries
// no system error; a real write failure does.
[[noreturn]] void failWrite(archive *out)
{
    // A full disk or quota gets its own code, and any other positive errno is a write failure.
    // Zero or a negative number, such as libarchive's own -1, blames the archive.
    const int error = archive_errno(out);
    const FileErrorCode code = error == ENOSPC || error == EDQUOT ? FileErrorCode::fileWriteOutOfSpace
                               : error > 0                        ? FileErrorCode::fileWriteUnknown
                                                                  : FileErrorCode::fileReadCorruptFile;
    throw FileError(code, archiveMessage(out));
}

// Runs on a thread of its own whose working folder is private to it (unshare), so that libarchive
// can be given paths relative to the destination and check them with its secure flags.
void extractHere(ByteSource &source, const std::string &destination)
{
    // Comes before fchdir() and umask(): threads of a Linux process share both settings, so
    // without it the whole process would change folder and mask.
    if (::unshare(CLONE_FS) != 0)
        throw FileError(FileErrorCode::fileWriteUnknown, systemMessage(errno));
    // The destination has to exist already and be a folder; it is not created here.
    const FileDescriptor folder(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid() || ::fchdir(folder.get()) != 0)
        throw FileError(FileErrorCode::fileWriteUnknown, systemMessage(errno));
    // Decrypted content never exists with wider permissions than the owner's, not even briefly.
    ::umask(077);
    const Utf8Locale locale;

    // Declared before the reader so that it is still there when the reader is freed.
    StreamClient stream;
    stream.source = &source;
    stream.buffer = QByteArray(qsizetype(chunkSize), Qt::Uninitialized);
    ReadArchive in(archive_read_new());
    // Only tar is enabled and no decompression filter, so a compressed archive is not recognised.
    if (!in || archive_read_support_format_tar(in.get()) != ARCHIVE_OK ||
        archive_read_open(in.get(), &stream, nullptr, readCallback, nullptr) != ARCHIVE_OK)
        fail(in.get(), stream, FileErrorCode::fileReadCorruptFile);

    WriteArchive out(archive_write_disk_new());
    // Permissions are restored exactly, without regard to the umask, so the narrow mask holds only
    // until an item gets its own mode. The secure flags refuse absolute paths, which is why the
    // thread enters the destination instead of putting it before each name. Owners and access
    // lists are not asked for.
    const int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_XATTR | ARCHIVE_EXTRACT_FFLAGS |
                      ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                      ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
    if (!out || archive_write_disk_set_options(out.get(), flags) != ARCHIVE_OK)
        throw FileError(FileErrorCode::fileWriteUnknown, QStringLiteral("no extractor"));

    for (;;) {
        // Belongs to the reader and is valid only until the next header, so it is not freed here.
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            fail(in.get(), stream, FileErrorCode::fileReadCorruptFile);
        checkExtractable(entry);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            failWrite(out.get());
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0) {
            for (;;) {
                // The block points into the reader's memory and lasts until the next read. The
                // offset is passed on with it, so gaps in a sparse file keep their place.
                const void *block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int read = archive_read_data_block(in.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN)
                    fail(in.get(), stream, FileErrorCode::fileReadCorruptFile);
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                    failWrite(out.get());
            }
        }
        // Finishes the item now, so that an error in setting its mode or times is reported for
        // this entry and not at the next one.
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            failWrite(out.get());
    }
    // Closing applies the folders' own permissions and times, kept back until their content exists.
    if (archive_write_close(out.get()) < ARCHIVE_WARN)
        failWrite(out.get());
    archive_read_close(in.get());
}

} // namespace

// The sink receives the archive in pieces as it is made, so after an exception it may hold the
// beginning of one.
void FileArchive::archiveItem(const QString &path, ByteSink &sink, const CancellationCheck &check)
{
    const Utf8Locale locale;
    std::string item = QFile::encodeName(path).toStdString();
    // "/home/u/Docs/" becomes "/home/u/Docs". With the slash left on, the name would be empty, and
    // lstat() would follow a link to a folder. A bare "/" is kept and then refused for having no
    // name.
    while (item.size() > 1 && item.back() == '/')
        item.pop_back();
    const size_t slash = item.rfind('/');
    const std::string name = slash == std::string::npos ? item : item.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw FileError(FileErrorCode::fileReadUnknown, QStringLiteral("no item name"));
    struct stat status {};
    // Done before the Encoder exists, so a missing item fails without a byte reaching the sink. A
    // link to a folder is seen as a link and becomes a single entry.
    if (::lstat(item.c_str(), &status) != 0)
        throw FileError(FileErrorCode::fileReadUnknown, systemMessage(errno));

    Encoder encoder(sink, check);
    if (S_ISDIR(status.st_mode))
        archiveFolder(encoder, item, name);
    else
        archiveSingleEntry(encoder, item, name);
    encoder.close();
}

// Blocks until the worker is done, so the source is used on another thread but never by both at
// once. Entries written before a failure stay in the destination.
void FileArchive::extractArchive(ByteSource &source, const QString &destination)
{
    const std::string folder = QFile::encodeName(destination).toStdString();
    std::exception_ptr error;
    std::thread worker([&] {
        // An exception leaving a thread's function would end the process, so it is carried over
        // and thrown again on the calling thread. The join makes reading the variable there free
        // of a race.
        try {
            extractHere(source, folder);
        } catch (...) {
            error = std::current_exception();
        }
    });
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace lumetra
