#pragma once
// What the embedded file preview shows of one file, read on a worker: the kind of preview chosen by
// the file's type (its content first, then its name) and what that preview needs, bounded. Only
// small results cross back to the GUI thread: an image already scaled to the view, the first
// megabyte of a text, the bytes of an HTML page, a bounded list of a folder's names, a PDF document
// opened for rendering, and the facts of the fallback card. The functions are blocking work for
// worker threads; nothing here touches the network, and HTML is only read here, never parsed.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <stop_token>

class QPdfDocument;

namespace lumetra::quicklook {

// Bounds of what a preview reads.
inline constexpr qsizetype textLimit = 1024 * 1024;     // bytes of a text file shown
inline constexpr qsizetype htmlLimit = 8 * 1024 * 1024; // bytes of an HTML page read
inline constexpr int imageAllocationLimitMiB = 256;     // one decoded image, before it is scaled
inline constexpr int folderNameLimit = 500;             // names of a folder listed
inline constexpr int pdfPageLimit = 2000;               // pages of a PDF laid out

enum class Kind { image, pdf, text, html, folder, card };

// The facts of the fallback card: the type's icon names, the file's name, size and kind.
struct CardFacts {
    QString name;
    QString sizeText; // empty for folders
    QString kindText; // the type's description ("PNG image", "Folder" …)
    QString iconName;
    QString genericIconName;
    bool isFolder = false;
};

// A PDF opened on a worker, rendered on workers one call at a time (the document is not
// thread-safe). It belongs to no thread, so it may be destroyed on any.
class PdfSource {
public:
    explicit PdfSource(std::unique_ptr<QPdfDocument> document);
    ~PdfSource();
    int pageCount() const { return m_pageSizes.size(); }
    // Page sizes in points.
    const QList<QSizeF> &pageSizes() const { return m_pageSizes; }
    // Page `page` rendered `width` device pixels wide on white; a null image when it fails.
    QImage render(int page, int width) const;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QPdfDocument> m_document;
    QList<QSizeF> m_pageSizes;
};

struct FolderEntry {
    QString name;
    bool isFolder = false;
};

struct LoadedContent {
    Kind kind = Kind::card;
    CardFacts card;
    // image: the decoded image at most the requested size (never larger than the original), and
    // the original's size.
    QImage image;
    QSize imageSize;
    // text: the first textLimit bytes decoded, lines over 4096 characters broken in pieces;
    // `cut` when the file holds more.
    QString text;
    bool cut = false;
    // html: the page's bytes, parsed for display on the GUI thread.
    QByteArray html;
    // folder: names in order, at most folderNameLimit, `cut` when the folder holds more.
    QList<FolderEntry> entries;
    // pdf
    std::shared_ptr<PdfSource> pdf;
};

// Why an image was not decoded, for the card and the benchmarks.
enum class ImageRefusal { none, unreadable, overLimit };

// Chooses the preview for the file at `path` and reads what it needs. `deviceSize` is the view's
// size in device pixels: an image is decoded to fit inside it. Never throws but OperationCancelled:
// whatever cannot be read gives the card.
LoadedContent loadContent(const QString &path, QSize deviceSize, std::stop_token stop = {});

// The image at `path` decoded to fit inside `deviceSize` (never enlarged), under the allocation
// limit: a header whose pixels would need more than the limit is refused before anything is
// allocated. Null with the reason when it cannot be decoded.
QImage decodeImage(const QString &path, QSize deviceSize, QSize *originalSize = nullptr,
                   ImageRefusal *refusal = nullptr);

} // namespace lumetra::quicklook
