#include "platform/text/LegacyText.h"

#include <QStringDecoder>

#include <array>

namespace lumetra::text {

namespace {

std::optional<QString> decodeStrictly(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

// Qt's UTF-16 decoder passes a dangling byte and unpaired surrogates through; text with either is
// damaged, so it counts as not decoding.
std::optional<QString> decodeUtf16Strictly(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::optional<QString> result = decodeStrictly(encoding, bytes);
    if (!result)
        return std::nullopt;
    const QString &text = *result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return std::nullopt;
    }
    return result;
}

// Characters of the bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kMacRomanUpperHalf{
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

} // namespace

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    return decodeStrictly(QStringConverter::Utf8, bytes);
}

std::optional<QString> decodeUtf16LittleEndian(const QByteArray &bytes)
{
    return decodeUtf16Strictly(QStringConverter::Utf16LE, bytes);
}

std::optional<QString> decodeUtf16(const QByteArray &bytes)
{
    // Qt's own detection falls back to the host's byte order; unmarked UTF-16 from another program
    // is big-endian by the standard's rule, whatever machine reads it.
    const bool littleEndian = bytes.size() >= 2 && static_cast<unsigned char>(bytes.at(0)) == 0xFF &&
                              static_cast<unsigned char>(bytes.at(1)) == 0xFE;
    return decodeUtf16Strictly(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, bytes);
}

QString decodeMacOSRoman(const QByteArray &bytes)
{
    QString result;
    result.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        result.append(value < 0x80 ? QChar(value) : QChar(kMacRomanUpperHalf[value - 0x80]));
    }
    return result;
}

} // namespace lumetra::text
