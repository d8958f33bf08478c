#pragma once
// The content of a copy: items, their representations (one per type identifier) and payloads, and
// the JSON form in which the store keeps them. Plain values, safe to copy between threads.
#include "platform/text/TypeIdentifiers.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace lumetra {

// Which store holds a stored file: it picks the resource folder and the key context.
enum class ClipboardResourceScope { history, snippets };

QString toRaw(ClipboardResourceScope scope);
std::optional<ClipboardResourceScope> clipboardResourceScopeFromRaw(const QString &raw);

// Texts compare by Unicode canonical equivalence everywhere in the data core.
bool textEquals(const QString &a, const QString &b);
bool optionalTextEquals(const std::optional<QString> &a, const std::optional<QString> &b);

// A copied file.
struct ClipboardFileReference {
    std::optional<QUrl> originalURL;
    std::optional<QByteArray> bookmarkData;
    std::optional<QString> resourcePath;
    std::optional<ClipboardResourceScope> resourceScope;
    std::optional<QString> filename;

    bool operator==(const ClipboardFileReference &other) const;

    QJsonObject toJson() const;
    static ClipboardFileReference fromJson(const QJsonValue &value);
};

// The bytes of a URL itself, as a file or link payload is written to the clipboard.
QByteArray urlBytes(const QUrl &url);

// The URL that bytes hold, read as written by urlBytes (bytes that are not percent-encoded are
// tolerated); nothing for empty bytes or bytes that make no valid URL. Any thread.
std::optional<QUrl> urlFromBytes(const QByteArray &bytes);

// One format of one pasteboard item: its type identifier, where its bytes are, and the scope of a
// resource payload.
struct ClipboardRepresentation {
    struct Data {
        QByteArray bytes;
        bool operator==(const Data &) const = default;
    };
    struct Resource {
        QString path;
        bool operator==(const Resource &other) const { return textEquals(path, other.path); }
    };
    using File = ClipboardFileReference;
    using Payload = std::variant<Data, Resource, File>;

    QString typeIdentifier;
    Payload payload;
    std::optional<ClipboardResourceScope> resourceScope;

    ClipboardRepresentation(QString typeIdentifier, Payload payload,
                            std::optional<ClipboardResourceScope> resourceScope = std::nullopt);
    // An inline representation of the given bytes, with no resource scope.
    ClipboardRepresentation(QString typeIdentifier, QByteArray data);

    bool isData() const { return std::holds_alternative<Data>(payload); }
    bool isResource() const { return std::holds_alternative<Resource>(payload); }
    bool isFile() const { return std::holds_alternative<File>(payload); }
    const QByteArray *data() const;
    const QString *resourcePath() const;
    const ClipboardFileReference *file() const;

    bool operator==(const ClipboardRepresentation &other) const;

    QJsonObject toJson() const;
    static ClipboardRepresentation fromJson(const QJsonValue &value);
};

// One pasteboard item: its representations in pasteboard order, at most one per type identifier,
// and whether only its plain text is used.
class ClipboardItem {
public:
    ClipboardItem() = default;
    // Keeps the first representation of each type identifier, in the given order.
    ClipboardItem(const QList<ClipboardRepresentation> &representations, bool usesPlainText);
    // One plain-text representation holding the text's UTF-8 bytes.
    static ClipboardItem fromText(const QString &text);

    const QList<ClipboardRepresentation> &representations() const { return m_representations; }
    bool usesPlainText() const { return m_usesPlainText; }
    // All representations, or only the plain-text one when the item is used as plain text.
    QList<ClipboardRepresentation> effectiveRepresentations() const;

    bool operator==(const ClipboardItem &other) const;

    QJsonObject toJson() const;
    static ClipboardItem fromJson(const QJsonValue &value);

private:
    QList<ClipboardRepresentation> m_representations;
    bool m_usesPlainText = false;
};

// The stored payload of an entry: the JSON array of its items, byte-exact as the store writes it.
QByteArray encodeClipboardItems(const QList<ClipboardItem> &items);
// Reads a stored payload. Throws DecodingError on anything the format does not allow.
QList<ClipboardItem> decodeClipboardItems(const QByteArray &json);

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardResourceScope)
Q_DECLARE_METATYPE(lumetra::ClipboardItem)
