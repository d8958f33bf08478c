/*
 * Fills a ClipboardMetadata in one go, at construction, through static functions that keep no
 * state between calls. A loaded preview passes through kindLabel, summaryFor and textCountsFor,
 * while a bare record reaches only kindLabel and leaves textCounts empty. summaryFor deals with
 * zero or several items first, then picks its wording by the type of content the single item
 * holds.
 */
#include "app/detail/ClipboardMetadata.h"

#include "app/detail/DetailStrings.h"
#include "app/ui/InterfaceStrings.h"

#include <QBuffer>
#include <QImageReader>
#include <QTextBoundaryFinder>

namespace lumetra {

// An empty preview has no primary item to ask, so unknown stands in for its kind; kindLabel
// settles any count but 1 before it looks at the kind.
ClipboardMetadata::ClipboardMetadata(const ClipboardPreview &preview)
    : kind(kindLabel(preview.items.isEmpty() ? ClipboardPreviewKind::unknown : preview.primaryItem().kind(),
                     preview.itemCount())),
      summary(summaryFor(preview)), itemCount(preview.itemCount()), textCounts(textCountsFor(preview))
{}

ClipboardMetadata::ClipboardMetadata(const ClipboardRecord &record, qint64 count)
    : kind(kindLabel(record.previewKind, count)),
      summary(count >= 2 ? detail::countText("%lld items", count) : QString()), itemCount(count)
{}

QString ClipboardMetadata::kindLabel(ClipboardPreviewKind kind, qint64 count)
{
    if (count != 1)
        return strings::text("Multiple Items");
    switch (kind) {
    case ClipboardPreviewKind::plainText:
        return strings::text("Text");
    case ClipboardPreviewKind::url:
        return strings::text("Link");
    case ClipboardPreviewKind::file:
        return strings::text("File");
    case ClipboardPreviewKind::rtf:
    case ClipboardPreviewKind::rtfd:
        return strings::text("Rich Text");
    case ClipboardPreviewKind::tiff:
    case ClipboardPreviewKind::png:
        return strings::text("Image");
    case ClipboardPreviewKind::pdf:
        return QStringLiteral("PDF"); // the same in every language
    case ClipboardPreviewKind::html:
        return QStringLiteral("HTML");
    case ClipboardPreviewKind::unknown:
        break;
    }
    return strings::text("Clipboard Data");
}

QString ClipboardMetadata::summaryFor(const ClipboardPreview &preview)
{
    // Past this check there is exactly one item, which constFirst() relies on; an empty list must
    // not get that far.
    if (preview.itemCount() != 1)
        return detail::countText("%lld items", preview.itemCount());
    const ClipboardItemPreview &item = preview.items.constFirst();
    if (item.get<ClipboardItemPreview::PlainText>() || item.get<ClipboardRichTextPreview>())
        return detail::countText("%lld characters", characterCount(preview.textRepresentation));
    // A mailto link has no host, so its summary is "MAILTO"; an address with neither host nor
    // scheme, such as a relative path, gets the plain label.
    if (const auto *link = item.get<ClipboardItemPreview::Url>()) {
        // The host as written (percent escapes kept), else the scheme in capitals.
        const QString host = link->url.host(QUrl::FullyEncoded);
        if (!host.isEmpty())
            return host;
        if (!link->url.scheme().isEmpty())
            return link->url.scheme().toUpper();
        return strings::text("Link");
    }
    if (const auto *file = item.get<ClipboardFilePreview>())
        return file->url.fileName();
    if (const auto *data = item.get<ClipboardDataPreview>()) {
        const QString size = byteSizeText(data->data().size());
        if (data->contentType == ClipboardPreviewKind::tiff || data->contentType == ClipboardPreviewKind::png) {
            // A header that yields no size only drops the pixel part: the summary falls through to
            // the byte size alone.
            if (const std::optional<QSize> pixels = pixelSize(data->data())) {
                return QString::number(pixels->width()) + QStringLiteral(" \u00d7 ") +
                       QString::number(pixels->height()) + QStringLiteral(" \u00b7 ") + size;
            }
        }
        return size;
    }
    return strings::text("No Preview");
}

std::optional<ClipboardMetadata::TextCounts> ClipboardMetadata::textCountsFor(const ClipboardPreview &preview)
{
    // Without this check an empty list would pass the loop below untouched and come out with
    // counts instead of none.
    if (preview.items.isEmpty())
        return std::nullopt;
    for (const ClipboardItemPreview &item : preview.items) {
        if (!item.isTextual())
            return std::nullopt;
    }
    return TextCounts{characterCount(preview.textRepresentation), wordCount(preview.textRepresentation)};
}

std::optional<QSize> ClipboardMetadata::pixelSize(const QByteArray &image)
{
    QByteArray bytes = image; // shares the data; the buffer only reads it
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // size() reads the header only; the pixels are never decoded here.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

QString ClipboardMetadata::byteSizeText(qint64 bytes)
{
    if (bytes == 0)
        return strings::text("Zero bytes");
    return fileSizeText(bytes);
}

qint64 ClipboardMetadata::characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    // The finder starts at position 0, each step lands on the end of one cluster, and -1 follows
    // the last. The letter e with a combining accent after it takes one step, so it counts as 1.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

qint64 ClipboardMetadata::wordCount(const QString &text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const char32_t codePoint : text.toUcs4()) {
        const bool separator = QChar::isSpace(codePoint) || QChar::isPunct(codePoint);
        // A word is counted where it starts. In "a-b c" the hyphen and the space each end a run,
        // so the result is 3; several separators in a row add nothing. A symbol such as "+" is not
        // punctuation and counts when it stands alone.
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

} // namespace lumetra
