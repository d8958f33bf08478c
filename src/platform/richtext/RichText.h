#pragma once
// Reading and writing rich text: our stand-in for the desktop's attributed-string documents.
// A QTextDocument is the document; RTF is read and written by our own bounded codec, flat RTFD is
// our own container of RTF plus attachments, and HTML is read with every external resource refused.
// All input is treated as hostile: depth, sizes and output are bounded and no input crashes.
// Thread-safe: documents made here belong to the calling thread and no state is shared.
#include <QByteArray>
#include <QString>
#include <memory>

class QTextDocument;

namespace lumetra::richtext {

enum class DocumentType { rtf, rtfd, html };

// The type identifiers of the three formats on the clipboard and in stored items.
inline const QString kRtfType = QStringLiteral("public.rtf");
inline const QString kFlatRtfdType = QStringLiteral("com.apple.flat-rtfd");
inline const QString kHtmlType = QStringLiteral("public.html");

// Reads `data` as a document of `type`. Throws FileError(fileReadCorruptFile) when the bytes are not
// such a document (for example RTF bytes that do not start a group with \rtf). Never loads anything
// from the network or the file system, whatever the input names.
std::unique_ptr<QTextDocument> readDocument(const QByteArray &data, DocumentType type);

// Writes the document as RTF or flat RTFD (images in the document become attachments of the RTFD;
// plain RTF embeds them as pictures). Images are taken from the document's resources, so give it
// documents made by readDocument or whose images were added with addResource: a plain
// QTextDocument would look for an unknown image name in the file system.
// Throws FileError(fileWriteUnknown) for `html`, which is never written.
QByteArray writeDocument(const QTextDocument &document, DocumentType type);

// True when the document holds at least one image (an attachment).
bool hasAttachments(const QTextDocument &document);

} // namespace lumetra::richtext
