/*
 * Implements the display values of a clipboard entry: kind names, file names derived from content,
 * shortened paths, size texts and the shared rich-text document. An item preview holds one of
 * several alternatives in a variant, and kind() and text() visit it to answer for whichever is
 * present. Copies of a rich-text preview point to one document, which is reached under a mutex,
 * while its plain text is set at construction and read without locking.
 */
#include "core/model/ClipboardPreview.h"

#include "core/model/Log.h"
#include "platform/crypto/Crypto.h"

#include <QDir>
#include <QLocale>
#include <QMutex>
#include <QTextDocument>

namespace lumetra {

QString toRaw(ClipboardPreviewKind kind)
{
    switch (kind) {
    case ClipboardPreviewKind::plainText:
        return QStringLiteral("plainText");
    case ClipboardPreviewKind::url:
        return QStringLiteral("url");
    case ClipboardPreviewKind::file:
        return QStringLiteral("file");
    case ClipboardPreviewKind::rtf:
        return QStringLiteral("rtf");
    case ClipboardPreviewKind::rtfd:
        return QStringLiteral("rtfd");
    case ClipboardPreviewKind::tiff:
        return QStringLiteral("tiff");
    case ClipboardPreviewKind::png:
        return QStringLiteral("png");
    case ClipboardPreviewKind::pdf:
        return QStringLiteral("pdf");
    case ClipboardPreviewKind::html:
        return QStringLiteral("html");
    case ClipboardPreviewKind::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so
    // compilers can warn when a new kind lacks a case.
    return QStringLiteral("unknown");
}

std::optional<ClipboardPreviewKind> clipboardPreviewKindFromRaw(const QString &raw)
{
    // Searches with toRaw itself, so the two directions cannot drift apart, but a kind left out of
    // allClipboardPreviewKinds() could be written and not read back. The text "unknown" finds the
    // unknown kind, whereas unrecognised text gives nullopt.
    for (ClipboardPreviewKind kind : allClipboardPreviewKinds()) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

const QList<ClipboardPreviewKind> &allClipboardPreviewKinds()
{
    static const QList<ClipboardPreviewKind> kinds{ClipboardPreviewKind::plainText, ClipboardPreviewKind::url,
                                                   ClipboardPreviewKind::file,      ClipboardPreviewKind::rtf,
                                                   ClipboardPreviewKind::rtfd,      ClipboardPreviewKind::tiff,
                                                   ClipboardPreviewKind::png,       ClipboardPreviewKind::pdf,
                                                   ClipboardPreviewKind::html,      ClipboardPreviewKind::unknown};
    return kinds;
}

// ---- PreviewFile ----

PreviewFile::PreviewFile(QByteArray bytes, const QString &fileExtension)
    : data(std::move(bytes)), filename(crypto::hex(crypto::md5(data)) + QLatin1Char('.') + fileExtension)
{}

// The name takes part because it carries the extension: the same bytes kept as png and as tiff are
// not equal.
bool PreviewFile::operator==(const PreviewFile &other) const
{
    return data == other.data && textEquals(filename, other.filename);
}

// ---- ClipboardFilePreview ----

QString ClipboardFilePreview::displayPath() const
{
    const QString path = url.path(QUrl::FullyDecoded);
    QString home = QDir::homePath();
    // Drops trailing slashes so that the prefix test below can add exactly one; the size check
    // keeps a home of "/" from becoming empty.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    // With the root as home there is nothing useful to shorten, and "/" itself would otherwise
    // show as "~".
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The added slash makes the match end at a folder boundary. With home "/home/ana",
    // "/home/ana/a.txt" becomes "~/a.txt", while "/home/anabel/a.txt" stays whole.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// ---- ClipboardDataPreview ----

std::optional<ClipboardDataPreview> ClipboardDataPreview::make(const QByteArray &data, ClipboardPreviewKind contentType)
{
    switch (contentType) {
    case ClipboardPreviewKind::tiff:
    case ClipboardPreviewKind::png:
    case ClipboardPreviewKind::pdf:
    case ClipboardPreviewKind::html:
        // The raw kind name doubles as the file extension, so a PNG's name ends in ".png".
        return ClipboardDataPreview{PreviewFile(data, toRaw(contentType)), contentType};
    default:
        logMessage(LogLevel::error, QStringLiteral("Unsupported image content type ") + toRaw(contentType));
        return std::nullopt;
    }
}

std::optional<QString> ClipboardDataPreview::pdfTitle() const
{
    if (contentType != ClipboardPreviewKind::pdf)
        return std::nullopt;
    return QStringLiteral("PDF: ") + fileSizeText(fileItem.data.size());
}

QString fileSizeText(qint64 bytes)
{
    // SI format counts in powers of 1000 with one decimal: 1500000 bytes read "1.5 MB" in an
    // English locale. The text depends on the default locale, so it is for display and not for
    // comparing.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// ---- SharedRichTextDocument ----

struct SharedRichTextDocument::Shared {
    // Even reading a QTextDocument touches its internals (cursors register with it), so every use
    // of the shared document is serialised.
    QMutex mutex;
    // Guarded by the mutex. The two fields after it are set in the constructor before any copy
    // exists and do not change later, so they are read without the lock.
    std::unique_ptr<QTextDocument> document;
    QString plainText;
    bool complete = true;
};

namespace {

// Characters as the document holds them, with paragraph breaks as line feeds; unlike toPlainText()
// this keeps non-breaking spaces and attachment characters.
QString characters(const QTextDocument *document)
{
    // Replaces one character by one, so the length and the offsets stay those of the raw text. A
    // null document gives an empty string.
    return document ? document->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')) : QString();
}

} // namespace

SharedRichTextDocument::SharedRichTextDocument(std::unique_ptr<QTextDocument> document)
{
    // The text must be taken before the call below: argument evaluation order is unspecified, so
    // the document could already be moved away when it is read.
    QString text = characters(document.get());
    *this = SharedRichTextDocument(std::move(document), std::move(text), true);
}

SharedRichTextDocument::SharedRichTextDocument(std::unique_ptr<QTextDocument> document, QString characters,
                                               bool complete)
    : m_shared(std::make_shared<Shared>())
{
    // An empty document stands in for null, so clone() and read() can dereference it without a
    // check.
    if (!document)
        document = std::make_unique<QTextDocument>();
    m_shared->plainText = std::move(characters);
    m_shared->complete = complete;
    // The document outlives the thread that read it: it belongs to no thread and receives no events.
    document->moveToThread(nullptr);
    m_shared->document = std::move(document);
}

const QString &SharedRichTextDocument::plainText() const
{
    // The reference lives as long as some copy of this object keeps the shared state alive.
    return m_shared->plainText;
}

bool SharedRichTextDocument::isComplete() const
{
    return m_shared->complete;
}

std::unique_ptr<QTextDocument> SharedRichTextDocument::clone() const
{
    // The lock covers only the copying. The clone is a separate document created on the calling
    // thread, which then uses it without locking.
    QMutexLocker lock(&m_shared->mutex);
    return std::unique_ptr<QTextDocument>(m_shared->document->clone());
}

void SharedRichTextDocument::read(const std::function<void(const QTextDocument &)> &work) const
{
    QMutexLocker lock(&m_shared->mutex);
    // The lock is held until work returns. QMutex is not recursive, so work must not call clone()
    // or read() on the same shared document, or it deadlocks; plainText() and isComplete() take no
    // lock.
    work(*m_shared->document);
}

// ---- ClipboardItemPreview ----

ClipboardPreviewKind ClipboardItemPreview::kind() const
{
    // One overload per alternative: an alternative added to Value without one here does not
    // compile. Rich text and data report the kind they carry, since one alternative covers several
    // kinds.
    struct Visitor {
        ClipboardPreviewKind operator()(const PlainText &) const { return ClipboardPreviewKind::plainText; }
        ClipboardPreviewKind operator()(const Url &) const { return ClipboardPreviewKind::url; }
        ClipboardPreviewKind operator()(const ClipboardFilePreview &) const { return ClipboardPreviewKind::file; }
        ClipboardPreviewKind operator()(const ClipboardRichTextPreview &rich) const { return rich.contentType; }
        ClipboardPreviewKind operator()(const ClipboardDataPreview &data) const { return data.contentType; }
        ClipboardPreviewKind operator()(const Unavailable &) const { return ClipboardPreviewKind::unknown; }
    };
    return std::visit(Visitor{}, m_value);
}

bool ClipboardItemPreview::isTextual() const
{
    // Narrower than "text() has a value": a file has a text form, its path, yet is not textual.
    return std::holds_alternative<PlainText>(m_value) || std::holds_alternative<Url>(m_value) ||
           std::holds_alternative<ClipboardRichTextPreview>(m_value);
}

std::optional<QString> ClipboardItemPreview::text() const
{
    struct Visitor {
        std::optional<QString> operator()(const PlainText &plain) const { return plain.text; }
        // Percent-encoding is kept, so a space stays "%20" and the text can be parsed as the same
        // link; a file's path, in contrast, is shown decoded.
        std::optional<QString> operator()(const Url &link) const { return link.url.toString(QUrl::FullyEncoded); }
        std::optional<QString> operator()(const ClipboardFilePreview &file) const { return file.displayPath(); }
        std::optional<QString> operator()(const ClipboardRichTextPreview &rich) const
        {
            // This is the whole text even when the document holds only its beginning.
            return rich.attributedString.plainText();
        }
        std::optional<QString> operator()(const ClipboardDataPreview &) const { return std::nullopt; }
        std::optional<QString> operator()(const Unavailable &) const { return std::nullopt; }
    };
    return std::visit(Visitor{}, m_value);
}

// ---- ClipboardPreview ----

ClipboardItemPreview ClipboardPreview::primaryItem() const
{
    // The emptiness test is required because first() must not be called on an empty list; an entry
    // without items thus gets the kind unknown.
    return items.isEmpty() ? ClipboardItemPreview::unavailable() : items.first();
}

} // namespace lumetra
