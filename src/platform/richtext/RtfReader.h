#pragma once
// Our RTF reader: turns RTF bytes into a SafeTextDocument (text, paragraphs, bold, italic,
// underline, strike-through, font family and size, colours, Unicode and code-page text, images).
// Input is hostile: group depth, binary and hex runs, images and text are bounded, and malformed
// input either degrades to what could be read or fails with FileError(fileReadCorruptFile).
// Thread: any; a reader is used once, on one thread.
#include <QByteArray>
#include <QHash>
#include <QString>

namespace lumetra::richtext {

class SafeTextDocument;

// Attachment files of a flat RTFD, by file name, that the RTF refers to by name.
using AttachmentFiles = QHash<QString, QByteArray>;

namespace rtf {
inline constexpr int maxGroupDepth = 512;
}

// What a read built. A document larger than the display bound (limits::maxDisplayCharacters,
// limits::maxDisplayPieces) holds only its beginning; the characters after it are in `remainder`,
// as documentCharacters would give them.
struct RtfReadResult {
    bool complete = true;
    QString remainder;
};

// Reads `rtf` into the empty `document`, building it up to the display bound and reading the rest
// as characters. `attachments` resolves the attachment references of an RTFD; without it such
// references are dropped. Throws FileError(fileReadCorruptFile) when the bytes do not start an RTF
// group or break a limit.
RtfReadResult readRtf(const QByteArray &rtf, SafeTextDocument &document, const AttachmentFiles *attachments = nullptr);

} // namespace lumetra::richtext
