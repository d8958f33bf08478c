#pragma once
// Decoding of the text encodings that older applications still put on the clipboard: UTF-8 and
// UTF-16 through Qt's decoders, and Mac OS Roman through a table of our own (Qt has no codec for
// it). Pure functions, safe from any thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace lumetra::text {

// Strict UTF-8: none for malformed bytes. A leading byte-order mark is dropped.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// UTF-16 little-endian: none for an odd number of bytes or an unpaired surrogate. A leading
// little-endian byte-order mark is dropped.
std::optional<QString> decodeUtf16LittleEndian(const QByteArray &bytes);
// UTF-16 whose byte order is given by a leading byte-order mark (which is dropped); without one the
// bytes are read big-endian, the order Unicode prescribes for unmarked UTF-16. None for an odd
// number of bytes or an unpaired surrogate.
std::optional<QString> decodeUtf16(const QByteArray &bytes);
// Mac OS Roman: every byte has a character (0xDB is the euro sign, 0xF0 the private-use character
// that stands for the maker's logo), so this never fails.
QString decodeMacOSRoman(const QByteArray &bytes);

} // namespace lumetra::text
