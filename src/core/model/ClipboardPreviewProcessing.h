#pragma once
// Turns captured items into what the user sees: legacy plain text rewritten as UTF-8, one preview
// per item chosen by a fixed order of kinds, the entry text and the one-line title. Stateless and
// synchronous; any thread may call it, several at once. Payloads that are not inline are read
// through the caller's ClipboardPayloadReading (the store's reads stored ones), and paths named in
// text are tested against the file system (stat only, no file is opened), so callers keep previews
// off the GUI thread.
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreview.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace lumetra {

// Where a preview gets the payloads that are not inline: a resource's bytes, a file's bytes and
// URL. Only the representations a preview looks at are asked for, one at a time, on the thread
// that makes the preview.
class ClipboardPayloadReading {
public:
    virtual ~ClipboardPayloadReading() = default;
    // The bytes of a representation that holds no inline data; none when they cannot be had (a
    // missing or damaged resource, an unreadable file). May throw std::logic_error for a programming
    // error such as blocking work on the GUI thread; a preview lets it through.
    virtual std::optional<QByteArray> bytes(const ClipboardRepresentation &representation) = 0;
    // The URL a file reference stands for, or none.
    virtual std::optional<QUrl> fileURL(const ClipboardFileReference &reference) = 0;
};

namespace ClipboardPreviewProcessing {

// An item holding a legacy flavour comes back with its text in one UTF-8 plain-text representation,
// placed first, and without the legacy flavours; the text is taken from the first flavour that
// decodes (UTF-8, UTF-16 little-endian, UTF-16 by byte-order mark, then Mac OS Roman). Any other
// item, or one whose inline flavours do not decode, comes back unchanged.
ClipboardItem normalizedItem(const ClipboardItem &item);

// One item preview per item (unavailable where none can be made) and the entry text: the items'
// texts joined with line feeds. Never fails: unreadable payloads are passed over.
ClipboardPreview preview(const QList<ClipboardItem> &items, ClipboardPayloadReading &payloads);

// The preview of one item: the first kind in the order file, pdf, png, tiff, rtf, rtfd, html, url,
// plainText that yields one from the item's effective representations; none when no kind does.
std::optional<ClipboardItemPreview> itemPreview(const QList<ClipboardRepresentation> &representations,
                                                bool usesPlainText, ClipboardPayloadReading &payloads);
// The order in which itemPreview tries the kinds, with the type identifier looked for.
const QList<std::pair<ClipboardPreviewKind, QString>> &kindSearchOrder();

// A preview of the bytes of one representation as the given kind; none when they do not make one.
std::optional<ClipboardItemPreview> payloadPreview(const QByteArray &data, ClipboardPreviewKind kind);

// A text that names an existing file becomes a file preview, a text that is exactly one link
// (not a file URL) a link preview, any other text a plain-text preview of the text as it is.
ClipboardItemPreview textPreview(const QString &text);

// The file or folder a text names: an absolute path, "~" or a path below it, or a local file URL
// without query or fragment; only when it exists, is readable and is a regular file or a folder.
std::optional<QUrl> fileURL(const QString &text);

// The one-line title of a text: trimmed, at most 64 user-perceived characters, line feeds shown as
// tabs, "Clipboard Content" for nothing, prefixed with the item count when there are several items.
QString title(const QString &text, qsizetype itemCount);

} // namespace ClipboardPreviewProcessing

} // namespace lumetra
