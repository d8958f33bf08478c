#pragma once
// The file "Save to File…" writes: the bytes (a ClipboardFileDocument), the content type the save
// dialog offers, and the file name it proposes. Plain values; reading and writing a document are
// blocking file work for a worker thread.
#include "core/model/ClipboardPreview.h"

#include <QByteArray>
#include <QMimeType>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumetra {

class ClipboardFileDocument {
public:
    explicit ClipboardFileDocument(QByteArray data = {}) : data(std::move(data)) {}

    // The content types a document reads and writes, in this order: PNG, TIFF, PDF, HTML and
    // generic data.
    static const QStringList &readableContentTypes();
    static const QStringList &writableContentTypes() { return readableContentTypes(); }

    // The contents of a regular file (a link is followed); anything else (a folder, say) fails with
    // FileError(fileReadCorruptFile), an unreadable file with the file error of reading it.
    static ClipboardFileDocument read(const QString &path);
    // Writes the bytes to `path`, replacing a file there; throws the file error that stopped it.
    void write(const QString &path) const;

    QByteArray data;

    bool operator==(const ClipboardFileDocument &) const = default;
};

struct ClipboardExport {
    ClipboardFileDocument document;
    QMimeType contentType;
    QString filename;

    // The export of an entry's first item preview when it holds the bytes of an image, a PDF or an
    // HTML page; nothing for every other preview.
    static std::optional<ClipboardExport> make(const ClipboardItemPreview &primaryItem);
    // The content type for a file-name extension ("png"); generic data (application/octet-stream)
    // when none is known.
    static QMimeType contentTypeForExtension(const QString &extension);

    bool operator==(const ClipboardExport &other) const
    {
        return document == other.document && contentType == other.contentType && filename == other.filename;
    }
};

} // namespace lumetra
