#include "platform/richtext/RichText.h"

#include "platform/richtext/FlatRtfd.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/richtext/SafeTextDocument.h"
#include "platform/support/Errors.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>

#include <algorithm>
#include <vector>

namespace lumetra::richtext {

namespace {

// HTML is larger than the text it holds; this caps the parser's work on one clipboard item.
constexpr qsizetype maxHtmlBytes = 32 * 1024 * 1024;
// Qt's HTML parser takes time that grows with the square of the element nesting, so deeply
// nested input would stall the reader for minutes. Real pages stay far below this.
constexpr int maxHtmlNesting = 1000;

// An upper estimate of the element nesting: start tags open, end tags close, and elements that
// never hold others or that the parser closes by itself are not counted.
int htmlNestingEstimate(const QString &html)
{
    static const QStringList flat{
        QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("hr"),     QStringLiteral("meta"),
        QStringLiteral("link"), QStringLiteral("input"), QStringLiteral("area"),   QStringLiteral("base"),
        QStringLiteral("col"),  QStringLiteral("wbr"),   QStringLiteral("source"), QStringLiteral("p"),
        QStringLiteral("li"),   QStringLiteral("td"),    QStringLiteral("th"),     QStringLiteral("tr"),
        QStringLiteral("dt"),   QStringLiteral("dd"),    QStringLiteral("option")};
    int depth = 0;
    int deepest = 0;
    const qsizetype size = html.size();
    for (qsizetype i = 0; i + 1 < size; ++i) {
        if (html[i] != u'<')
            continue;
        if (html[i + 1] == u'/') {
            depth = std::max(0, depth - 1);
            continue;
        }
        if (!html[i + 1].isLetter())
            continue;
        qsizetype end = i + 1;
        while (end < size && end - i < 16 && html[end].isLetterOrNumber())
            ++end;
        if (flat.contains(html.mid(i + 1, end - i - 1).toLower()))
            continue;
        deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

struct ImagePosition {
    int position;
    QTextImageFormat format;
};

std::vector<ImagePosition> imagePositions(const QTextDocument &document)
{
    std::vector<ImagePosition> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            for (int i = 0; i < fragment.length(); ++i)
                images.push_back({fragment.position() + i, fragment.charFormat().toImageFormat()});
        }
    }
    return images;
}

// After the HTML parse every image either holds its bytes under a name of our own or is gone:
// images that named anything but a small inline image were refused and leave no attachment mark.
void settleHtmlImages(SafeTextDocument &document)
{
    const std::vector<ImagePosition> images = imagePositions(document);
    std::vector<std::pair<ImagePosition, QString>> kept;
    int count = 0;
    qsizetype total = 0;
    for (const ImagePosition &image : images) {
        const QByteArray bytes = imageResourceBytes(document, image.format.name());
        const QString extension = acceptedImageExtension(bytes);
        QString name;
        if (!extension.isEmpty() && count < limits::maxAttachments &&
            total + bytes.size() <= limits::maxTotalImageBytes) {
            ++count;
            total += bytes.size();
            name = QStringLiteral("attachment-%1.%2").arg(count).arg(extension);
            document.addResource(QTextDocument::ImageResource, QUrl(name), bytes);
        }
        kept.emplace_back(image, name);
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        cursor.setPosition(it->first.position);
        cursor.setPosition(it->first.position + 1, QTextCursor::KeepAnchor);
        if (it->second.isEmpty()) {
            cursor.removeSelectedText();
        } else {
            QTextImageFormat format = it->first.format;
            format.setName(it->second);
            cursor.setCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

std::unique_ptr<QTextDocument> readHtml(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maxHtmlBytes)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("HTML empty or too large"));
    QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
    const QString html = decoder.isValid() ? decoder.decode(data) : QString::fromUtf8(data);
    if (htmlNestingEstimate(html) > maxHtmlNesting)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("HTML nested too deeply"));
    auto document = std::make_unique<SafeTextDocument>();
    document->setHtml(html);
    if (document->characterCount() > limits::maxTextLength)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("text too long"));
    settleHtmlImages(*document);
    return document;
}

QString imageMimeType(const QString &extension)
{
    if (extension == QLatin1String("jpg"))
        return QStringLiteral("image/jpeg");
    return QStringLiteral("image/") + extension;
}

// HTML that stands alone: every image of a copy of the document is renamed to a data: URL of its
// own bytes before the copy is written, and images without usable bytes are dropped, so the
// output never names a file, a host or one of our resource names.
QByteArray writeHtml(const QTextDocument &document)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    const std::vector<ImagePosition> images = imagePositions(*copy);
    QTextCursor cursor(copy.get());
    cursor.beginEditBlock();
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        const QByteArray bytes = imageResourceBytes(document, it->format.name());
        const QString extension = acceptedImageExtension(bytes);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        if (extension.isEmpty()) {
            cursor.removeSelectedText();
            continue;
        }
        QTextImageFormat format = it->format;
        format.setName(QStringLiteral("data:") + imageMimeType(extension) + QStringLiteral(";base64,") +
                       QString::fromLatin1(bytes.toBase64()));
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
    return copy->toHtml().toUtf8();
}

// One stretch of a paragraph with one character format; images carry their bytes, so that two
// documents compare by what the images show rather than by the names they are kept under.
struct Run {
    int length = 0;
    QTextCharFormat format;
    QByteArray image;
};

std::vector<Run> runs(const QTextDocument &document, const QTextBlock &block)
{
    std::vector<Run> result;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const QByteArray bytes = imageResourceBytes(document, format.toImageFormat().name());
            format.clearProperty(QTextFormat::ImageName);
            // Each image is a run of its own: neighbours with equal formats may show other pictures.
            for (int i = 0; i < fragment.length(); ++i)
                result.push_back({1, format, bytes});
            continue;
        }
        if (!result.empty() && result.back().image.isNull() && result.back().format == format &&
            !result.back().format.isImageFormat())
            result.back().length += fragment.length();
        else
            result.push_back({fragment.length(), format, {}});
    }
    return result;
}

} // namespace

std::unique_ptr<QTextDocument> readDocument(const QByteArray &data, DocumentType type)
{
    switch (type) {
    case DocumentType::rtf: {
        auto document = std::make_unique<SafeTextDocument>();
        readRtf(data, *document);
        return document;
    }
    case DocumentType::rtfd: {
        const flatrtfd::Contents contents = flatrtfd::read(data);
        auto document = std::make_unique<SafeTextDocument>();
        readRtf(contents.rtf, *document, &contents.attachments);
        return document;
    }
    case DocumentType::html:
        return readHtml(data);
    }
    throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("unknown document type"));
}

QByteArray writeDocument(const QTextDocument &document, DocumentType type)
{
    switch (type) {
    case DocumentType::rtf:
        return writeRtf(document);
    case DocumentType::rtfd: {
        std::vector<AttachmentFile> attachments;
        const QByteArray rtf = writeRtf(document, &attachments);
        return flatrtfd::write(rtf, attachments);
    }
    case DocumentType::html:
        return writeHtml(document);
    }
    throw FileError(FileErrorCode::fileWriteUnknown, QStringLiteral("unknown document type"));
}

const QString &typeIdentifier(DocumentType type)
{
    switch (type) {
    case DocumentType::rtfd:
        return kFlatRtfdType;
    case DocumentType::html:
        return kHtmlType;
    case DocumentType::rtf:
        break;
    }
    return kRtfType;
}

QString documentCharacters(const QTextDocument &document)
{
    return document.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

bool sameContent(const QTextDocument &a, const QTextDocument &b)
{
    if (a.blockCount() != b.blockCount() || documentCharacters(a) != documentCharacters(b))
        return false;
    for (QTextBlock left = a.begin(), right = b.begin(); left.isValid() && right.isValid();
         left = left.next(), right = right.next()) {
        if (left.blockFormat() != right.blockFormat() || left.charFormat() != right.charFormat())
            return false;
        const std::vector<Run> leftRuns = runs(a, left);
        const std::vector<Run> rightRuns = runs(b, right);
        if (leftRuns.size() != rightRuns.size())
            return false;
        for (size_t i = 0; i < leftRuns.size(); ++i) {
            if (leftRuns[i].length != rightRuns[i].length || leftRuns[i].format != rightRuns[i].format ||
                leftRuns[i].image != rightRuns[i].image)
                return false;
        }
    }
    return true;
}

bool hasAttachments(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return true;
        }
    }
    return false;
}

} // namespace lumetra::richtext
