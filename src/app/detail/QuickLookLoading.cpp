/*
 * Turns a path into content ready to show, without touching a widget. loadContent() gathers the
 * card facts first, judges the type, then lets one branch read the folder, PDF, image, HTML or
 * text within a limit; where that branch fails, the facts are still there for a card. A PDF stays
 * open in a PdfSource, which renders single pages later. The stop token is looked at between steps
 * and for each folder entry.
 */
#include "app/detail/QuickLookLoading.h"

#include "app/ui/InterfaceStrings.h"
#include "core/model/ClipboardPreview.h"
#include "platform/files/PrivateFiles.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QCollator>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QStringDecoder>
#include <algorithm>

namespace lumetra::quicklook {

namespace {

// Content first; a type judged by content that says no more than "bytes" or "text" gives way to a
// more particular type judged by the name (a JSON file reads as plain text by content).
QMimeType mimeTypeOf(const QString &path)
{
    const QMimeDatabase database;
    const QMimeType byContent = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    const bool vague = !byContent.isValid() || byContent.isDefault() || byContent.name() == QLatin1String("text/plain");
    if (!vague)
        return byContent;
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (byName.isValid() && !byName.isDefault())
        return byName;
    // The name told nothing more, so the vague answer stands: text with an unknown suffix still
    // counts as text.
    return byContent;
}

bool isImageType(const QMimeType &type)
{
    // Vector images are left out: their documents may name other files.
    if (type.name().startsWith(QLatin1String("image/svg")))
        return false;
    // Fetched once and kept; inherits() also lets in types derived from a supported one.
    static const QList<QByteArray> supported = QImageReader::supportedMimeTypes();
    for (const QByteArray &name : supported) {
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

CardFacts cardFacts(const QFileInfo &info, const QMimeType &type)
{
    CardFacts facts;
    facts.name = info.fileName();
    facts.isFolder = info.isDir();
    if (!facts.isFolder)
        facts.sizeText = fileSizeText(info.size());
    if (type.isValid()) {
        facts.kindText = type.comment();
        facts.iconName = type.iconName();
        facts.genericIconName = type.genericIconName();
    }
    return facts;
}

QByteArray readHead(const QString &path, qint64 limit)
{
    // A FileError is not handled here but in loadContent(), which falls back to the card.
    const FileDescriptor fd = files::openRegularFile(path);
    return files::readUpTo(fd.get(), limit);
}

QString decodeText(const QByteArray &bytes, bool cut)
{
    // Stateless decoding turns an incomplete sequence at the end into a replacement character at
    // once, instead of holding its bytes back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // A cut in the middle of a character leaves a replacement character at the end.
    if (cut && text.endsWith(QChar::ReplacementCharacter))
        text.chop(1);
    return text;
}

// Lines longer than this are shown in pieces: laying out one paragraph of a million characters
// would hold the GUI thread for seconds, and the view wraps long lines anyway.
constexpr qsizetype kLongestShownLine = 4096;

// Counts the characters since the last line break: a line of 10,000 Latin letters comes out as
// pieces of 4096, 4096 and 1808.
QString breakLongLines(const QString &text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / kLongestShownLine);
    qsizetype lineLength = 0;
    for (const QChar character : text) {
        if (character == QLatin1Char('\n')) {
            // Real line breaks are tested first, so a line of exactly 4096 characters gets no
            // second break, which would show as an empty line.
            lineLength = 0;
        } else if (lineLength == kLongestShownLine && !character.isLowSurrogate()) {
            shown.append(QLatin1Char('\n'));
            lineLength = 0;
        }
        shown.append(character);
        if (character != QLatin1Char('\n'))
            ++lineLength;
    }
    return shown;
}

QList<FolderEntry> folderEntries(const QString &path, bool *cut, const std::stop_token &stop)
{
    QList<FolderEntry> entries;
    QDirIterator iterator(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    *cut = false;
    while (iterator.hasNext()) {
        checkCancellation(stop);
        iterator.next();
        // Tested with one more entry at hand, so a folder of exactly folderNameLimit names is not
        // reported as cut. Sorting comes later: the names kept are the first the iterator gives,
        // not the first in order.
        if (entries.size() == folderNameLimit) {
            *cut = true;
            break;
        }
        const QFileInfo info = iterator.fileInfo();
        entries.append({info.fileName(), info.isDir() && !info.isSymLink()});
    }
    QCollator collator;
    // Numeric mode puts "file2" before "file10".
    collator.setNumericMode(true);
    std::sort(entries.begin(), entries.end(),
              [&collator](const FolderEntry &a, const FolderEntry &b) { return collator.compare(a.name, b.name) < 0; });
    return entries;
}

std::shared_ptr<PdfSource> openPdf(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    auto document = std::make_unique<QPdfDocument>();
    if (document->load(path) != QPdfDocument::Error::None || document->pageCount() <= 0)
        return nullptr;
    return std::make_shared<PdfSource>(std::move(document));
}

} // namespace

PdfSource::PdfSource(std::unique_ptr<QPdfDocument> document) : m_document(std::move(document))
{
    const int pages = std::min(m_document->pageCount(), pdfPageLimit);
    // Gathered once, so that render() can use the sizes before it takes the lock. Pages past
    // pdfPageLimit get no size, and render() returns a null image for them.
    m_pageSizes.reserve(pages);
    for (int page = 0; page < pages; ++page) {
        QSizeF size = m_document->pagePointSize(page);
        // render() divides by the page width, so an empty size must not be stored.
        if (!size.isValid() || size.isEmpty())
            size = QSizeF(612, 792);
        m_pageSizes.append(size);
    }
    // The document is used by one worker after another: it belongs to no thread.
    m_document->moveToThread(nullptr);
}

PdfSource::~PdfSource() = default;

QImage PdfSource::render(int page, int width) const
{
    if (page < 0 || page >= m_pageSizes.size() || width <= 0)
        return {};
    const QSizeF points = m_pageSizes[page];
    // A page of 612 × 792 points at width 306 gets the height 306 · 792 / 612 = 396. A very wide
    // page could round to 0, hence the least height of 1.
    const QSize size(width, std::max(1, int(std::lround(width * points.height() / points.width()))));
    QImage rendered;
    {
        // Only the document call needs the lock; painting onto white works on local images.
        std::lock_guard lock(m_mutex);
        rendered = m_document->render(page, size);
    }
    if (rendered.isNull())
        return {};
    // Pages without a background of their own are drawn on white, as paper.
    QImage page_(rendered.size(), QImage::Format_RGB32);
    page_.fill(Qt::white);
    QPainter painter(&page_);
    painter.drawImage(0, 0, rendered);
    painter.end();
    return page_;
}

QImage decodeImage(const QString &path, QSize deviceSize, QSize *originalSize, ImageRefusal *refusal)
{
    const auto refuse = [refusal](ImageRefusal reason) {
        if (refusal)
            *refusal = reason;
        return QImage();
    };
    if (refusal)
        *refusal = ImageRefusal::none;
    // Declared before the file and the reader, so it is destroyed after them. The QFile only
    // borrows the handle (DontCloseHandle).
    FileDescriptor fd;
    QFile file;
    try {
        fd = files::openRegularFile(path);
    } catch (const FileError &) {
        return refuse(ImageRefusal::unreadable);
    }
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return refuse(ImageRefusal::unreadable);
    QImageReader reader(&file);
    reader.setAllocationLimit(imageAllocationLimitMiB);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return refuse(ImageRefusal::unreadable);
    // Set before the limit is tested, so the caller learns the dimensions even of an image refused
    // as too large.
    if (originalSize)
        *originalSize = size;
    // Refused from the header, before the reader allocates anything.
    if (qint64(size.width()) * size.height() * 4 > qint64(imageAllocationLimitMiB) * 1024 * 1024)
        return refuse(ImageRefusal::overLimit);
    // Images are scaled down but not up: 4000 × 3000 for a view of 800 × 800 becomes 800 × 600. A
    // strip of 10000 × 2 for 100 × 100 would get height 0, which expandedTo() raises to 1.
    QSize target = size;
    if (deviceSize.isValid() && !deviceSize.isEmpty() &&
        (size.width() > deviceSize.width() || size.height() > deviceSize.height()))
        target = size.scaled(deviceSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return refuse(ImageRefusal::unreadable);
    return image;
}

LoadedContent loadContent(const QString &path, QSize deviceSize, std::stop_token stop)
{
    LoadedContent content;
    const QFileInfo info(path);
    checkCancellation(stop);
    if (info.isDir() && !info.isSymLink()) {
        content.card = cardFacts(info, QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")));
        content.kind = Kind::folder;
        content.entries = folderEntries(path, &content.cut, stop);
        return content;
    }
    // A link to a folder also gets here; it is not a file, so it has no type and only its card
    // facts are returned.
    const QMimeType type = info.isFile() ? mimeTypeOf(path) : QMimeType();
    content.card = cardFacts(info, type);
    checkCancellation(stop);
    if (!type.isValid())
        return content;
    try {
        if (type.inherits(QStringLiteral("application/pdf"))) {
            if ((content.pdf = openPdf(path)))
                content.kind = Kind::pdf;
        } else if (isImageType(type)) {
            content.image = decodeImage(path, deviceSize, &content.imageSize);
            if (!content.image.isNull())
                content.kind = Kind::image;
        } else if (type.inherits(QStringLiteral("text/html")) ||
                   type.inherits(QStringLiteral("application/xhtml+xml"))) {
            // Asking for one byte past the limit shows whether the page is too long. Such a page
            // is dropped whole, where a text is cut.
            content.html = readHead(path, htmlLimit + 1);
            if (content.html.size() <= htmlLimit)
                content.kind = Kind::html;
            else
                content.html.clear();
        } else if (type.inherits(QStringLiteral("text/plain"))) {
            // This branch must follow the HTML one, because text/html also inherits text/plain.
            // The extra byte only tells whether the text is cut; left() removes it before
            // decoding.
            const QByteArray head = readHead(path, textLimit + 1);
            content.cut = head.size() > textLimit;
            content.text = breakLongLines(decodeText(head.left(textLimit), content.cut));
            content.kind = Kind::text;
        }
    } catch (const FileError &) {
        content.kind = Kind::card;
    }
    // Notices a stop requested during the read or decode above, before the content is handed back.
    checkCancellation(stop);
    return content;
}

} // namespace lumetra::quicklook
