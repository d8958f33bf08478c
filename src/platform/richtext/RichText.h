#pragma once
// Reading and writing rich text: our stand-in for the desktop's attributed-string documents.
// A QTextDocument is the document; RTF is read and written by our own bounded codec, flat RTFD is
// our own container of RTF plus attachments, and HTML is read with every external resource refused.
// All input is treated as hostile: depth, sizes and output are bounded and no input crashes.
// Thread-safe: documents made here belong to the calling thread and no state is shared.
#include "platform/text/TypeIdentifiers.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <memory>

class QTextDocument;

namespace lumetra::richtext {

enum class DocumentType { rtf, rtfd, html };

// Reads `data` as a document of `type`. Throws FileError(fileReadCorruptFile) when the bytes are not
// such a document (for example RTF bytes that do not start a group with \rtf). Never loads anything
// from the network or the file system, whatever the input names.
std::unique_ptr<QTextDocument> readDocument(const QByteArray &data, DocumentType type);

// The type identifier of a format: "public.rtf", "com.apple.flat-rtfd" or "public.html".
const QString &typeIdentifier(DocumentType type);

// Writes the document as RTF, flat RTFD or HTML. Images in the document become attachments of the
// RTFD; plain RTF embeds them as pictures; HTML (UTF-8, QTextDocument::toHtml) carries each image
// inline as a data: URL, so the bytes stand alone and name nothing outside themselves. Images that
// cannot be found in the document or are no image we accept are left out of HTML. Images are taken
// from the document's resources, so give it documents made by readDocument (or clones of them) or
// whose images were added with addResource: a plain QTextDocument would look for an unknown image
// name in the file system. Note that the HTML reader accepts inline images of at most
// limits::maxDataUrlBytes, so larger images do not survive a round trip through HTML.
QByteArray writeDocument(const QTextDocument &document, DocumentType type);

// True when the document holds at least one image (an attachment).
bool hasAttachments(const QTextDocument &document);

// The characters of a document as an attributed string holds them: paragraphs end in "\n",
// attachments are U+FFFC, non-breaking spaces and line separators stay as they are.
QString documentCharacters(const QTextDocument &document);

// True when both documents hold the same characters with the same attributes: paragraph formats,
// character formats run by run, and the bytes of every image (image names do not matter).
bool sameContent(const QTextDocument &a, const QTextDocument &b);

} // namespace lumetra::richtext

Q_DECLARE_METATYPE(lumetra::richtext::DocumentType)
