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

// A document read for display, and the characters of all of it.
struct DisplayDocument {
    // The document; only its beginning when the whole is larger than the display bound.
    std::unique_ptr<QTextDocument> document;
    // The characters of the whole document, as documentCharacters gives them, also when `document`
    // holds only its beginning.
    QString characters;
    // True when `document` holds all of the content.
    bool complete = true;
};

// Reads `data` as a document of `type` for display, in bounded time and memory. RTF and flat RTFD
// build at most limits::maxDisplayCharacters characters and limits::maxDisplayPieces paragraphs,
// formatted runs and images (the beginning of a larger document) and read the rest as characters
// only. Qt's HTML parser cannot stop part way, so HTML whose parse is estimated to cost more than
// about 100 ms is refused. Throws FileError(fileReadCorruptFile) when the bytes are not such a
// document (for example RTF bytes that do not start a group with \rtf) or break a limit. Never
// loads anything from the network or the file system, whatever the input names.
DisplayDocument readDisplayDocument(const QByteArray &data, DocumentType type);

// Reads `data` as a whole document of `type`, as readDisplayDocument does; a document larger than
// the display bound is refused with FileError(fileReadCorruptFile) rather than cut.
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
