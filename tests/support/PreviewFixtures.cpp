/*
 * Makes small image and PDF files in memory, alters their bytes on request and assembles previews
 * from items. Both encoders write through a QBuffer into the byte array they return. The PNG with
 * a false size starts as a real one-pixel image whose header is then patched.
 */
#include "support/PreviewFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

namespace lumetra::test {

namespace {

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // The mask is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(QByteArray &bytes, int at, quint32 value)
{
    // The highest byte goes first: 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

} // namespace

QByteArray imageBytes(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x7a, 0x8c));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0xb1, 0x34));
    painter.drawEllipse(
        QRect(QPoint(0, 0), size).adjusted(size.width() / 5, size.height() / 5, -size.width() / 5, -size.height() / 5));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pngClaiming(QSize claimed)
{
    QByteArray bytes = imageBytes(QSize(1, 1));
    // Signature (8), IHDR length (4) and type (4), then width and height; the chunk's CRC covers
    // its type and its 13 bytes of data.
    putBigEndian(bytes, 16, quint32(claimed.width()));
    putBigEndian(bytes, 20, quint32(claimed.height()));
    // This comes after both writes because the sum must include the new width and height; the 17
    // bytes from 12 end just before the stored sum at 29.
    putBigEndian(bytes, 29, crc32(bytes.mid(12, 17)));
    return bytes;
}

QByteArray pdfBytes(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer already starts on a first page, so a count of 0 still gives one blank page.
        if (page > 0)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 18));
        painter.drawText(QPoint(60, 80), QStringLiteral("Quarterly figures, page %1").arg(page + 1));
        painter.fillRect(QRect(60, 120, 400, 12), QColor(0x2a, 0x7a, 0x8c));
        for (int line = 0; line < 20; ++line)
            painter.drawLine(60, 160 + line * 24, 500 - line * 7, 160 + line * 24);
    }
    // Ending the painter completes the PDF, so it must happen before the bytes are returned.
    painter.end();
    return bytes;
}

QByteArray damaged(QByteArray bytes)
{
    for (int i = 0; i < 16 && i < bytes.size(); ++i)
        bytes[i] = char(0xee);
    // Every seventh byte of the middle third changes: in 90 bytes, those at 30, 37, 44, 51 and 58.
    for (qsizetype i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 7)
        bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

ClipboardPreview previewOf(const QList<ClipboardItemPreview> &items)
{
    ClipboardPreview preview;
    preview.items = items;
    QStringList texts;
    // An item without text adds no blank line: "a", none, "b" gives two lines.
    for (const ClipboardItemPreview &item : items) {
        if (const std::optional<QString> text = item.text())
            texts.append(*text);
    }
    preview.textRepresentation = texts.join(QLatin1Char('\n'));
    return preview;
}

} // namespace lumetra::test
