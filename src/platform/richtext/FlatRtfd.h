#pragma once
// Flat RTFD: our own single-buffer container of an RTF text and the attachment files it names,
// kept under the type identifier "com.apple.flat-rtfd". Version 1 layout, all integers unsigned
// big-endian:
//
//   8 bytes   magic "LUMRTFD" followed by a zero byte
//   u16       version, 1
//   u16       flags, 0 (readers of version 1 reject anything else)
//   u32       length R of the RTF, then R bytes of RTF
//   u32       number N of attachment files (at most 4096), then N times:
//               u16 length L of the file name (1 to 255), L bytes of UTF-8 file name
//               u32 length D of the file, D bytes of file content
//   nothing after the last file
//
// File names are plain names (no '/', '\', control characters, "." or ".."), unique within the
// container. Reading checks every length against the bytes left and the limits of SafeTextDocument.h
// before it copies anything. Thread: any.
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

#include <QByteArray>
#include <vector>

namespace lumetra::richtext::flatrtfd {

inline constexpr quint16 currentVersion = 1;

struct Contents {
    QByteArray rtf;
    AttachmentFiles attachments;
};

// Throws FileError(fileReadCorruptFile) when `data` is not a well-formed version-1 container.
Contents read(const QByteArray &data);

QByteArray write(const QByteArray &rtf, const std::vector<AttachmentFile> &attachments);

} // namespace lumetra::richtext::flatrtfd
