#pragma once
// The document type every reader here returns: a QTextDocument that never fetches a resource.
// Images live in its resource cache (added by the readers); anything else it names is refused, so
// neither rendering nor writing can reach the network or the file system. Thread: owner's thread.
#include <QByteArray>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace lumetra::richtext {

// Limits shared by the readers and writers. Every input here comes from other applications.
namespace limits {
inline constexpr qsizetype maxInputBytes = 256 * 1024 * 1024;      // any document as a whole
inline constexpr qsizetype maxTextLength = 16 * 1024 * 1024;       // characters in one document
inline constexpr qsizetype maxImageBytes = 64 * 1024 * 1024;       // one attachment
inline constexpr qsizetype maxTotalImageBytes = 128 * 1024 * 1024; // all attachments together
inline constexpr qsizetype maxDataUrlBytes = 2 * 1024 * 1024;      // an inline data: image in HTML
inline constexpr int maxImageSide = 16384;                         // pixels, width or height
inline constexpr int maxAttachments = 4096;
// A document built for display holds at most this much: on this machine a paragraph costs the RTF
// reader about 2 us and a formatted run about 1 us, so the bound keeps a build near 50 ms and
// 20 MB (bench/bench_richtext.cpp measures it). Larger content is read on as characters only.
inline constexpr qsizetype maxDisplayCharacters = 1024 * 1024;
inline constexpr int maxDisplayPieces = 20000; // paragraphs, formatted runs and images
} // namespace limits

class SafeTextDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit SafeTextDocument(QObject *parent = nullptr);

protected:
    // Only small inline data: images are answered; every other URL, of any scheme, gives nothing.
    QVariant loadResource(int type, const QUrl &name) override;
};

// The file-name extension ("png", "jpg", "gif", "tiff", "bmp") of image bytes judged by their
// header, or an empty string when the bytes are no image we accept (unknown type, unreadable
// header, or larger than the limits). Only the header is read; the pixels are not decoded.
QString acceptedImageExtension(const QByteArray &bytes);

// The encoded bytes of an image resource of `document` (QByteArray kept as is, QImage or QPixmap
// encoded as PNG), or an empty array when the document holds no usable image under `name`.
QByteArray imageResourceBytes(const QTextDocument &document, const QString &name);

} // namespace lumetra::richtext
