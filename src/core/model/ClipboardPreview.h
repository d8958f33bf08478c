#pragma once
// What the user sees of an entry: one preview per item (text, link, file, rich text or the bytes of
// an image, PDF or HTML page), the text that stands for the whole entry, and the kind of an entry
// as the store keeps it. Plain values, safe to copy and to hand between threads.
#include "core/model/ClipboardItem.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTextDocument;

namespace lumetra {

// The kind of an entry. The raw values are stored (entries.contentType) and never change.
enum class ClipboardPreviewKind { plainText, url, file, rtf, rtfd, tiff, png, pdf, html, unknown };

QString toRaw(ClipboardPreviewKind kind);
// Exact, case-sensitive; nothing for any other text (readers of stored entries then use unknown).
std::optional<ClipboardPreviewKind> clipboardPreviewKindFromRaw(const QString &raw);
const QList<ClipboardPreviewKind> &allClipboardPreviewKinds();

// Bytes with the file name they are shown or saved under: the MD5 digest of the bytes in lower-case
// hexadecimal, a full stop and the extension. Equal bytes always get the same name.
struct PreviewFile {
    QByteArray data;
    QString filename;

    PreviewFile(QByteArray data, const QString &fileExtension);
    bool operator==(const PreviewFile &other) const;
};

// A copied file or folder.
struct ClipboardFilePreview {
    QUrl url;                                        // the file as shown to the user
    std::optional<ClipboardFileReference> reference; // present when the item holds a stored file reference

    bool operator==(const ClipboardFilePreview &) const = default;
    // The path of `url`, with the home folder written as "~".
    QString displayPath() const;
};

// The bytes of a TIFF, PNG, PDF or HTML item, shown through the embedded previewer.
struct ClipboardDataPreview {
    PreviewFile fileItem;
    ClipboardPreviewKind contentType; // tiff, png, pdf or html

    bool operator==(const ClipboardDataPreview &) const = default;

    // A preview of any bytes for tiff, png, pdf and html (the bytes are not examined); for every other
    // kind an error is logged and there is none.
    static std::optional<ClipboardDataPreview> make(const QByteArray &data, ClipboardPreviewKind contentType);

    const QByteArray &data() const { return fileItem.data; }
    // "PDF: " and the size as a file manager shows it, for a PDF; none for other kinds.
    std::optional<QString> pdfTitle() const;
};

// A read rich-text document shared by every copy of a preview. It is never changed after reading;
// thread-safe: the document is only touched under the lock, and callers get copies of their own.
// A document read for display may hold only the beginning of a large text (see isComplete); its
// plain text is still the whole text.
class SharedRichTextDocument {
public:
    // A complete document; the plain text is taken from it.
    explicit SharedRichTextDocument(std::unique_ptr<QTextDocument> document);
    // A document that holds `characters` (as documentCharacters gives them) when `complete`, or only
    // their beginning.
    SharedRichTextDocument(std::unique_ptr<QTextDocument> document, QString characters, bool complete);

    // The characters without attributes: paragraphs end in "\n", attachments are U+FFFC.
    const QString &plainText() const;
    // False when the document holds only the beginning of the text: it is fit for showing, never
    // for writing back in place of the original.
    bool isComplete() const;
    // Whether both are copies of one read document (not merely equal ones).
    bool isSameDocument(const SharedRichTextDocument &other) const { return m_shared == other.m_shared; }
    // A private copy of the document for the calling thread (for drawing or editing).
    std::unique_ptr<QTextDocument> clone() const;
    // Runs `work` on the shared document under its lock, for reading only (comparing, writing).
    void read(const std::function<void(const QTextDocument &)> &work) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// The RTF or flat RTFD bytes of an item and the document read from them.
struct ClipboardRichTextPreview {
    PreviewFile fileItem;
    ClipboardPreviewKind contentType; // rtf or rtfd
    SharedRichTextDocument attributedString;

    // Equal exactly when the file items are equal: the document follows from the bytes.
    bool operator==(const ClipboardRichTextPreview &other) const { return fileItem == other.fileItem; }

    // Reads the bytes as RTF or flat RTFD. Another kind, or bytes that do not read, give none after
    // one log record; the caller then tries the item's next representation.
    static std::optional<ClipboardRichTextPreview> make(const QByteArray &data, ClipboardPreviewKind contentType);
};

// The display form of one item.
class ClipboardItemPreview {
public:
    struct PlainText {
        QString text;
        bool operator==(const PlainText &other) const { return textEquals(text, other.text); }
    };
    struct Url {
        QUrl url;
        bool operator==(const Url &) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable &) const = default;
    };
    using Value =
        std::variant<PlainText, Url, ClipboardFilePreview, ClipboardRichTextPreview, ClipboardDataPreview, Unavailable>;

    ClipboardItemPreview() : m_value(Unavailable{}) {}
    static ClipboardItemPreview plainText(QString text) { return ClipboardItemPreview(PlainText{std::move(text)}); }
    static ClipboardItemPreview url(QUrl url) { return ClipboardItemPreview(Url{std::move(url)}); }
    static ClipboardItemPreview file(ClipboardFilePreview file) { return ClipboardItemPreview(std::move(file)); }
    static ClipboardItemPreview richText(ClipboardRichTextPreview rich)
    {
        return ClipboardItemPreview(std::move(rich));
    }
    static ClipboardItemPreview data(ClipboardDataPreview data) { return ClipboardItemPreview(std::move(data)); }
    static ClipboardItemPreview unavailable() { return ClipboardItemPreview(); }

    const Value &value() const { return m_value; }
    template <typename T> const T *get() const { return std::get_if<T>(&m_value); }
    bool isUnavailable() const { return std::holds_alternative<Unavailable>(m_value); }

    ClipboardPreviewKind kind() const;
    // Text, links and rich text; files, data and unavailable previews are not textual.
    bool isTextual() const;
    // The text form: the text, the link, the file's display path, or the rich text's characters;
    // none for data and unavailable previews.
    std::optional<QString> text() const;

    bool operator==(const ClipboardItemPreview &) const = default;

private:
    explicit ClipboardItemPreview(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

// The preview of a whole entry.
struct ClipboardPreview {
    QList<ClipboardItemPreview> items;
    QString textRepresentation; // the items' texts joined with "\n"

    bool operator==(const ClipboardPreview &other) const
    {
        return items == other.items && textEquals(textRepresentation, other.textRepresentation);
    }

    // The first item preview, or unavailable when there is none. Its kind is the entry's kind.
    ClipboardItemPreview primaryItem() const;
    qsizetype itemCount() const { return items.size(); }
    // The one-line title of the entry: its text, "File: " and a file's name, a PDF's size, or
    // "Clipboard Content", with the item count when there are several items.
    QString title() const;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardPreviewKind)
Q_DECLARE_METATYPE(lumetra::ClipboardItemPreview)
