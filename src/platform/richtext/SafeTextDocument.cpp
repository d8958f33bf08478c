/*
 * Vets image bytes by their signature and header size, and uses that check both for a document
 * that answers resource requests from inline data: URLs alone and for fetching an image's encoded
 * bytes. A data: URL is decoded under size caps before its bytes face the check. Rejected input
 * gives an empty value, not an exception.
 */
#include "platform/richtext/SafeTextDocument.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace lumetra::richtext {

namespace {

// Decodes "data:[<media type>][;base64],<data>" when it names an image and stays under the cap.
QByteArray decodeImageDataUrl(const QUrl &url)
{
    const QByteArray encoded = url.toEncoded();
    // Encoding makes data longer (base64 needs four characters for three bytes), so this first cap
    // is doubled. It stops oversized URLs before the decoding copies; the exact cap is applied to
    // the decoded bytes below.
    if (encoded.size() > limits::maxDataUrlBytes * 2)
        return {};
    const qsizetype comma = encoded.indexOf(',');
    // "data:" fills positions 0 to 4. In "data:image/png;base64,AAAA" the comma is at 21, so the
    // header is the 16 characters "image/png;base64".
    if (comma < 5)
        return {};
    const QByteArray header = encoded.mid(5, comma - 5).toLower();
    if (!header.startsWith("image/"))
        return {};
    // Percent escapes are undone first, because base64 characters such as '+' may arrive as %2B.
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    QByteArray bytes;
    if (header.endsWith(";base64")) {
        // Strict decoding refuses the whole payload at a bad character instead of skipping it.
        auto result = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return {};
        bytes = *result;
    } else {
        bytes = payload;
    }
    if (bytes.size() > limits::maxDataUrlBytes)
        return {};
    return bytes;
}

} // namespace

SafeTextDocument::SafeTextDocument(QObject *parent) : QTextDocument(parent)
{
    // A document-level provider takes precedence over any application-wide default provider, so
    // that nothing installed elsewhere can fetch on behalf of this document.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

QVariant SafeTextDocument::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource && name.scheme().compare(u"data", Qt::CaseInsensitive) == 0) {
        QByteArray bytes = decodeImageDataUrl(name);
        // The media type in the URL is only a claim; the bytes themselves must show an accepted
        // image.
        if (!bytes.isEmpty() && !acceptedImageExtension(bytes).isEmpty())
            return bytes;
    }
    return {};
}

QString acceptedImageExtension(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > limits::maxImageBytes)
        return {};
    // The TIFF signatures are given an explicit length of 4 because they contain a zero byte,
    // where a plain literal would end.
    QString extension;
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        extension = QStringLiteral("png");
    else if (bytes.startsWith("\xff\xd8\xff"))
        extension = QStringLiteral("jpg");
    else if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        extension = QStringLiteral("gif");
    else if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        extension = QStringLiteral("tiff");
    else if (bytes.startsWith("BM"))
        extension = QStringLiteral("bmp");
    else
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // An unreadable header gives an invalid size and is refused here. A side of 16384 passes,
    // 16385 does not.
    if (!size.isValid() || size.isEmpty() || size.width() > limits::maxImageSide ||
        size.height() > limits::maxImageSide)
        return {};
    return extension;
}

QByteArray imageResourceBytes(const QTextDocument &document, const QString &name)
{
    // A name that is not cached goes on to loadResource, so a data: URL works as a name too.
    const QVariant value = document.resource(QTextDocument::ImageResource, QUrl(name));
    QByteArray bytes;
    if (value.typeId() == QMetaType::QByteArray) {
        bytes = value.toByteArray();
        if (!acceptedImageExtension(bytes).isEmpty())
            return bytes;
        return {};
    }
    QImage image;
    if (value.typeId() == QMetaType::QImage)
        image = value.value<QImage>();
    else if (value.typeId() == QMetaType::QPixmap)
        image = value.value<QPixmap>().toImage();
    // Values of other types, or none, leave the image null and end here.
    if (image.isNull() || image.width() > limits::maxImageSide || image.height() > limits::maxImageSide)
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace lumetra::richtext
