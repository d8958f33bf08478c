/*
 * Turns a previewed item into a file to save, and reads and writes such files as whole byte
 * arrays. An export is built in memory from a data preview; disk access happens only in the
 * document's read and write, which report failures as FileError codes.
 */
#include "app/clipboard/ClipboardExport.h"

#include "platform/files/PrivateFiles.h"
#include "platform/support/Errors.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <limits>

namespace lumetra {

const QStringList &ClipboardFileDocument::readableContentTypes()
{
    static const QStringList types = {QStringLiteral("image/png"), QStringLiteral("image/tiff"),
                                      QStringLiteral("application/pdf"), QStringLiteral("text/html"),
                                      QStringLiteral("application/octet-stream")};
    return types;
}

ClipboardFileDocument ClipboardFileDocument::read(const QString &path)
{
    const QFileInfo info(path);
    // Only an existing non-file is refused here; a missing path goes on to the open below, which
    // reports its own error.
    if (info.exists() && !info.isFile())
        throw FileError(FileErrorCode::fileReadCorruptFile);
    files::RegularFileOptions options;
    options.followLinks = true;
    try {
        const FileDescriptor file = files::openRegularFile(path, nullptr, options);
        // The limit is the largest qint64, so in practice the whole file is read into memory.
        return ClipboardFileDocument(files::readUpTo(file.get(), std::numeric_limits<qint64>::max()));
    } catch (const FileError &error) {
        // Replaced by something that is not a regular file since the look above.
        if (error.code() == FileErrorCode::fileReadUnknown)
            throw FileError(FileErrorCode::fileReadCorruptFile);
        throw;
    }
}

void ClipboardFileDocument::write(const QString &path) const
{
    // The file appears complete or not at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // A folder that is gone is told apart from one that refuses the file.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            throw FileError(FileErrorCode::fileNoSuchFile, file.errorString());
        throw FileError(FileErrorCode::fileWriteNoPermission, file.errorString());
    }
    // A short write skips the commit, and QSaveFile then discards its temporary file, leaving an
    // existing file at the path as it was.
    if (file.write(data) != data.size() || !file.commit())
        throw FileError(FileErrorCode::fileWriteUnknown, file.errorString());
}

QMimeType ClipboardExport::contentTypeForExtension(const QString &extension)
{
    const QMimeDatabase database;
    // Expects the extension without its dot: "png" is looked up as "file.png", by name alone. When
    // several types match, the first is taken.
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("file.") + extension);
    if (!types.isEmpty())
        return types.first();
    return database.mimeTypeForName(QStringLiteral("application/octet-stream"));
}

std::optional<ClipboardExport> ClipboardExport::make(const ClipboardItemPreview &primaryItem)
{
    const ClipboardDataPreview *data = primaryItem.get<ClipboardDataPreview>();
    if (!data)
        return std::nullopt;
    // The raw text of the preview's content type serves as the file extension for the lookup, so
    // an unknown one falls back to generic data.
    return ClipboardExport{ClipboardFileDocument(data->data()), contentTypeForExtension(toRaw(data->contentType)),
                           data->fileItem.filename};
}

} // namespace lumetra
