#include "core/model/ClipboardPreviewProcessing.h"

#include "platform/text/LegacyText.h"
#include "platform/text/LinkMatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextBoundaryFinder>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace {

constexpr qsizetype kTitleLength = 64;
const char *const kTranslationContext = "ClipboardCore";

QString clipboardContentText()
{
    return QCoreApplication::translate(kTranslationContext, "Clipboard Content");
}

// The bytes of a representation: inline data as it is, anything else from the caller's reading.
std::optional<QByteArray> payloadBytes(const ClipboardRepresentation &representation, ClipboardPayloadReading &payloads)
{
    if (const QByteArray *data = representation.data())
        return *data;
    return payloads.bytes(representation);
}

// The first representation of the given type among the list.
const ClipboardRepresentation *firstOfType(const QList<ClipboardRepresentation> &representations,
                                           const QString &typeIdentifier)
{
    for (const auto &representation : representations) {
        if (representation.typeIdentifier == typeIdentifier)
            return &representation;
    }
    return nullptr;
}

// Where the first `count` user-perceived characters (grapheme clusters) of a text end.
std::optional<qsizetype> endOfCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype clusters = 0; clusters < count; ++clusters) {
        position = finder.toNextBoundary();
        if (position < 0)
            return std::nullopt; // fewer characters than asked for
    }
    return position;
}

// The first `count` user-perceived characters of a text. Only the start of a long text is
// examined: a boundary depends on the characters before it and the one after it, so a boundary
// found before the end of a prefix is one of the whole text.
QString firstCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text; // never more clusters than code units
    constexpr qsizetype kPrefixLength = 4096;
    if (text.size() > kPrefixLength) {
        // Never end the prefix inside a surrogate pair: the cut-off half would read as a character.
        const QString prefix =
            text.left(text.at(kPrefixLength - 1).isHighSurrogate() ? kPrefixLength - 1 : kPrefixLength);
        if (const auto end = endOfCharacters(prefix, count); end && *end < prefix.size())
            return text.left(*end);
    }
    const auto end = endOfCharacters(text, count);
    return end ? text.left(*end) : text;
}

// Control characters in the wide sense: the categories Cc and Cf (tabs and line breaks, but also
// invisible format characters), none of which a path typed or copied as text should hold.
bool containsControlCharacter(const QString &text)
{
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

// The local path of a file URL as the candidate of a text, or none.
std::optional<QString> candidatePath(const QString &text)
{
    if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//")))
        return text;
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        const QString home = QDir::homePath();
        return text.size() == 1 ? home : home + text.mid(1);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return std::nullopt;
    const QString host = url.host();
    if (!(host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

// An existing, readable regular file or folder. Only its status is read: a FIFO or a device named
// in copied text must never be opened by a preview. A symbolic link counts as what it points to.
bool isReadableFileOrFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0'))
        return false;
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return false;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return false;
    return ::faccessat(AT_FDCWD, native.constData(), R_OK, AT_EACCESS) == 0;
}

// The name shown for a file: the last path component, ignoring a trailing slash of a folder URL.
QString lastPathComponent(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

namespace ClipboardPreviewProcessing {

ClipboardItem normalizedItem(const ClipboardItem &item)
{
    const auto isLegacy = [](const QString &type) {
        return type == kTraditionalMacPlainTextType || type == kCorePasteboardTextType;
    };
    const QList<ClipboardRepresentation> &representations = item.representations();
    if (std::none_of(representations.cbegin(), representations.cend(),
                     [&](const ClipboardRepresentation &r) { return isLegacy(r.typeIdentifier); }))
        return item;

    using Decoder = std::optional<QString> (*)(const QByteArray &);
    static const Decoder macRoman = [](const QByteArray &bytes) -> std::optional<QString> {
        return text::decodeMacOSRoman(bytes);
    };
    const std::pair<QString, Decoder> candidates[] = {
        {kPlainTextType, &text::decodeUtf8},
        {kUtf16PlainTextType, &text::decodeUtf16LittleEndian},
        {kUtf16ExternalPlainTextType, &text::decodeUtf16},
        {kTraditionalMacPlainTextType, macRoman},
        {kCorePasteboardTextType, macRoman},
    };
    std::optional<QString> text;
    for (const auto &[type, decode] : candidates) {
        const ClipboardRepresentation *representation = firstOfType(representations, type);
        if (!representation || !representation->data())
            continue;
        text = decode(*representation->data());
        if (text)
            break;
    }
    if (!text)
        return item;

    QList<ClipboardRepresentation> result{ClipboardRepresentation(kPlainTextType, text->toUtf8())};
    for (const auto &representation : representations) {
        if (!isLegacy(representation.typeIdentifier) && representation.typeIdentifier != kPlainTextType)
            result.append(representation);
    }
    return ClipboardItem(result, item.usesPlainText());
}

const QList<std::pair<ClipboardPreviewKind, QString>> &kindSearchOrder()
{
    static const QList<std::pair<ClipboardPreviewKind, QString>> order{
        {ClipboardPreviewKind::file, kFileURLType},
        {ClipboardPreviewKind::pdf, kPdfType},
        {ClipboardPreviewKind::png, kPngType},
        {ClipboardPreviewKind::tiff, kTiffType},
        {ClipboardPreviewKind::rtf, kRtfType},
        {ClipboardPreviewKind::rtfd, kFlatRtfdType},
        {ClipboardPreviewKind::html, kHtmlType},
        {ClipboardPreviewKind::url, kURLType},
        {ClipboardPreviewKind::plainText, kPlainTextType},
    };
    return order;
}

std::optional<ClipboardItemPreview> itemPreview(const QList<ClipboardRepresentation> &representations,
                                                bool usesPlainText, ClipboardPayloadReading &payloads)
{
    const ClipboardItem item(representations, usesPlainText);
    const QList<ClipboardRepresentation> effective = item.effectiveRepresentations();
    for (const auto &[kind, type] : ClipboardPreviewProcessing::kindSearchOrder()) {
        const ClipboardRepresentation *representation = firstOfType(effective, type);
        if (!representation)
            continue;
        if (const ClipboardFileReference *reference = representation->file()) {
            if (const auto resolved = payloads.fileURL(*reference)) {
                QUrl shown;
                if (reference->originalURL) {
                    shown = *reference->originalURL;
                } else {
                    shown = *resolved;
                    if (reference->filename) {
                        QString path = shown.path(QUrl::FullyDecoded);
                        path = path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + *reference->filename;
                        shown.setPath(path, QUrl::DecodedMode);
                    }
                }
                return ClipboardItemPreview::file(ClipboardFilePreview{shown, *reference});
            }
        }
        // An unreadable payload is passed over: the next kind may still show something.
        const std::optional<QByteArray> bytes = payloadBytes(*representation, payloads);
        if (!bytes)
            continue;
        if (auto preview = payloadPreview(*bytes, kind))
            return preview;
    }
    return std::nullopt;
}

std::optional<ClipboardItemPreview> payloadPreview(const QByteArray &data, ClipboardPreviewKind kind)
{
    switch (kind) {
    case ClipboardPreviewKind::plainText:
        if (const auto text = text::decodeUtf8(data))
            return textPreview(*text);
        return std::nullopt;
    case ClipboardPreviewKind::url:
        if (const auto url = urlFromBytes(data))
            return ClipboardItemPreview::url(*url);
        return std::nullopt;
    case ClipboardPreviewKind::file:
        if (const auto url = urlFromBytes(data); url && url->isLocalFile())
            return ClipboardItemPreview::file(ClipboardFilePreview{*url, std::nullopt});
        return std::nullopt;
    case ClipboardPreviewKind::rtf:
    case ClipboardPreviewKind::rtfd:
        if (auto rich = ClipboardRichTextPreview::make(data, kind))
            return ClipboardItemPreview::richText(std::move(*rich));
        return std::nullopt;
    case ClipboardPreviewKind::tiff:
    case ClipboardPreviewKind::png:
    case ClipboardPreviewKind::pdf:
    case ClipboardPreviewKind::html:
        if (auto preview = ClipboardDataPreview::make(data, kind))
            return ClipboardItemPreview::data(std::move(*preview));
        return std::nullopt;
    case ClipboardPreviewKind::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

ClipboardItemPreview textPreview(const QString &text)
{
    if (const auto url = fileURL(text))
        return ClipboardItemPreview::file(ClipboardFilePreview{*url, std::nullopt});
    if (text::LinkMatcher::isWholeLink(text)) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.isLocalFile())
            return ClipboardItemPreview::url(url);
    }
    return ClipboardItemPreview::plainText(text);
}

std::optional<QUrl> fileURL(const QString &text)
{
    // A path names at most PATH_MAX bytes; a file URL may spell each of them as three characters.
    constexpr qsizetype kLongestCandidate = 3 * PATH_MAX;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kLongestCandidate || containsControlCharacter(trimmed))
        return std::nullopt;
    const auto path = candidatePath(trimmed);
    if (!path || !isReadableFileOrFolder(*path))
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

QString title(const QString &text, qsizetype itemCount)
{
    QString result = firstCharacters(text.trimmed(), kTitleLength);
    result.replace(QLatin1Char('\n'), QLatin1Char('\t'));
    if (result.isEmpty())
        result = clipboardContentText();
    if (itemCount > 1)
        result =
            QCoreApplication::translate(kTranslationContext, "%1 items: %2").arg(QString::number(itemCount), result);
    // A carriage return and line feed are one character until the line feed becomes a tab.
    return firstCharacters(result, kTitleLength);
}

ClipboardPreview preview(const QList<ClipboardItem> &items, ClipboardPayloadReading &payloads)
{
    ClipboardPreview result;
    result.items.reserve(items.size());
    for (const auto &item : items) {
        result.items.append(itemPreview(item.representations(), item.usesPlainText(), payloads)
                                .value_or(ClipboardItemPreview::unavailable()));
    }
    QStringList texts;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipboardItemPreview &shown = result.items.at(i);
        std::optional<QString> text;
        const QList<ClipboardRepresentation> effective = items.at(i).effectiveRepresentations();
        if (const ClipboardRepresentation *plain = firstOfType(effective, kPlainTextType)) {
            if (const std::optional<QByteArray> bytes = payloadBytes(*plain, payloads))
                text = text::decodeUtf8(*bytes); // not UTF-8: no text at all
            else
                text = shown.text();
        } else {
            // A rich-text preview's text keeps no-break spaces and attachment characters as the
            // document holds them.
            text = shown.text();
        }
        if (text)
            texts.append(*text);
    }
    result.textRepresentation = texts.join(QLatin1Char('\n'));
    return result;
}

} // namespace ClipboardPreviewProcessing

QString ClipboardPreview::title() const
{
    QString text;
    const ClipboardItemPreview first = primaryItem();
    if (first.isUnavailable()) {
        text = clipboardContentText();
    } else if (const ClipboardFilePreview *file = first.get<ClipboardFilePreview>()) {
        text = QCoreApplication::translate(kTranslationContext, "File: %1").arg(lastPathComponent(file->url));
    } else if (const ClipboardDataPreview *data = first.get<ClipboardDataPreview>()) {
        text = data->pdfTitle().value_or(textRepresentation);
    } else {
        text = textRepresentation;
    }
    return ClipboardPreviewProcessing::title(text, itemCount());
}

} // namespace lumetra
