/*
 * Defines how clipboard items compare and how they are turned into JSON and back. Encoding and
 * decoding run down the same levels: a list of items, the item, its representations, and the
 * payload, which is inline data, a resource path or a file reference. Each toJson has a matching
 * fromJson, so a key or case changed on one side must be changed on the other. Decoding checks
 * types through small helpers that throw a DecodingError, and no level catches it, so one bad
 * value makes the whole list fail.
 */
#include "core/model/ClipboardItem.h"

#include "core/model/StoredJson.h"
#include "platform/support/Errors.h"
#include "platform/text/LegacyText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace lumetra {

namespace {

// Being marked as not returning, it lets the helpers use the checked value right after the test,
// with no other way out to write.
[[noreturn]] void fail(DecodingError::Kind kind, const QString &message)
{
    throw DecodingError(kind, message);
}

// The result refers to `storage`, which the caller must keep alive as long as it uses the object.
// A missing or null value is reported as not found, while another type, such as an array, is a
// mismatch.
const QJsonObject &requireObject(const QJsonValue &value, const QString &what, QJsonObject &storage)
{
    if (!value.isObject())
        fail(value.isNull() || value.isUndefined() ? DecodingError::Kind::valueNotFound
                                                   : DecodingError::Kind::typeMismatch,
             QStringLiteral("Expected an object for %1.").arg(what));
    storage = value.toObject();
    return storage;
}

// A missing key and a null value are reported as different kinds; both are errors here, unlike in
// optionalKey.
QJsonValue requireKey(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        fail(DecodingError::Kind::keyNotFound, QStringLiteral("No value associated with key \"%1\".").arg(key));
    if (it->isNull())
        fail(DecodingError::Kind::valueNotFound,
             QStringLiteral("Expected a value for key \"%1\" but found null.").arg(key));
    return *it;
}

// The check is needed because QJsonValue::toString gives an empty string for a number or an
// object, which would pass as a real value.
QString requireString(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        fail(DecodingError::Kind::typeMismatch, QStringLiteral("Expected a string for key \"%1\".").arg(key));
    return value.toString();
}

// An optional key: absent and null both mean "not set".
std::optional<QJsonValue> optionalKey(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

// An unknown word is an error and not the same as an unset scope, so a misspelt scope does not go
// unnoticed.
std::optional<ClipboardResourceScope> optionalScope(const QJsonObject &object, const QString &key)
{
    const auto value = optionalKey(object, key);
    if (!value)
        return std::nullopt;
    const auto scope = clipboardResourceScopeFromRaw(requireString(*value, key));
    if (!scope)
        fail(DecodingError::Kind::dataCorrupted,
             QStringLiteral("Cannot initialize ClipboardResourceScope from invalid value."));
    return scope;
}

// Two kinds of failure: a value that is not a string is a type mismatch, a string that does not
// decode is corrupted data.
QByteArray requireBase64(const QJsonValue &value, const QString &key)
{
    const auto bytes = storedjson::decodeBase64(requireString(value, key));
    if (!bytes)
        fail(DecodingError::Kind::dataCorrupted, QStringLiteral("Encountered Data is not valid Base64."));
    return *bytes;
}

} // namespace

// These words are written into the stored JSON and read back by clipboardResourceScopeFromRaw, so
// changing one makes existing data fail to decode.
QString toRaw(ClipboardResourceScope scope)
{
    return scope == ClipboardResourceScope::history ? QStringLiteral("history") : QStringLiteral("snippets");
}

// The match is exact, so "History" gives nothing.
std::optional<ClipboardResourceScope> clipboardResourceScopeFromRaw(const QString &raw)
{
    if (raw == QLatin1String("history"))
        return ClipboardResourceScope::history;
    if (raw == QLatin1String("snippets"))
        return ClipboardResourceScope::snippets;
    return std::nullopt;
}

// Equality up to canonical equivalence: U+00E9 and "e" followed by U+0301 differ as stored, but
// both decompose to the second form and so are equal. The direct comparison comes first to spare
// the common case two normalisations. Case still counts.
bool textEquals(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// Two unset values are equal, but an unset value and an empty string are not. After the first test
// both are set or both unset, so looking at `a` is enough.
bool optionalTextEquals(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || textEquals(*a, *b);
}

// Fully encoded, so a space or a non-ASCII letter leaves as percent escapes and the bytes are
// plain ASCII.
QByteArray urlBytes(const QUrl &url)
{
    return url.toEncoded(QUrl::FullyEncoded);
}

std::optional<QUrl> urlFromBytes(const QByteArray &bytes)
{
    // The bytes are the URL's own text; characters a URL cannot hold are escaped rather than refused.
    if (bytes.isEmpty() || !text::decodeUtf8(bytes))
        return std::nullopt;
    QUrl url = QUrl::fromEncoded(bytes, QUrl::TolerantMode);
    // Tolerant parsing repairs what it can, so the result still has to be tested for input that
    // could not be made into a URL.
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// ---- ClipboardFileReference ----

bool ClipboardFileReference::operator==(const ClipboardFileReference &other) const
{
    // The path and the file name are compared by textEquals, so composed and decomposed spellings
    // of one name match; the bookmark is compared byte for byte.
    return originalURL == other.originalURL && bookmarkData == other.bookmarkData &&
           optionalTextEquals(resourcePath, other.resourcePath) && resourceScope == other.resourceScope &&
           optionalTextEquals(filename, other.filename);
}

// Unset fields leave out their key instead of writing null, and fromJson reads a missing key as
// unset, so a reference with no fields becomes an empty object and comes back the same.
QJsonObject ClipboardFileReference::toJson() const
{
    QJsonObject object;
    if (originalURL)
        object.insert(QStringLiteral("originalURL"), QString::fromUtf8(originalURL->toEncoded()));
    if (bookmarkData)
        object.insert(QStringLiteral("bookmarkData"), storedjson::encodeBase64(*bookmarkData));
    if (resourcePath)
        object.insert(QStringLiteral("resourcePath"), *resourcePath);
    if (resourceScope)
        object.insert(QStringLiteral("resourceScope"), toRaw(*resourceScope));
    if (filename)
        object.insert(QStringLiteral("filename"), *filename);
    return object;
}

ClipboardFileReference ClipboardFileReference::fromJson(const QJsonValue &value)
{
    QJsonObject storage;
    const QJsonObject &object = requireObject(value, QStringLiteral("file reference"), storage);
    ClipboardFileReference reference;
    if (const auto url = optionalKey(object, QStringLiteral("originalURL"))) {
        const QString text = requireString(*url, QStringLiteral("originalURL"));
        // Strict parsing refuses a malformed URL, where urlFromBytes would repair it. The stored
        // text was written in encoded form by toJson, so it needs no repair.
        const QUrl parsed(text, QUrl::StrictMode);
        if (text.isEmpty() || !parsed.isValid())
            fail(DecodingError::Kind::dataCorrupted, QStringLiteral("Invalid URL string."));
        reference.originalURL = parsed;
    }
    if (const auto bookmark = optionalKey(object, QStringLiteral("bookmarkData")))
        reference.bookmarkData = requireBase64(*bookmark, QStringLiteral("bookmarkData"));
    if (const auto path = optionalKey(object, QStringLiteral("resourcePath")))
        reference.resourcePath = requireString(*path, QStringLiteral("resourcePath"));
    reference.resourceScope = optionalScope(object, QStringLiteral("resourceScope"));
    if (const auto name = optionalKey(object, QStringLiteral("filename")))
        reference.filename = requireString(*name, QStringLiteral("filename"));
    return reference;
}

// ---- ClipboardRepresentation ----

ClipboardRepresentation::ClipboardRepresentation(QString typeIdentifier, Payload payload,
                                                 std::optional<ClipboardResourceScope> resourceScope)
    : typeIdentifier(std::move(typeIdentifier)), payload(std::move(payload)), resourceScope(resourceScope)
{}

ClipboardRepresentation::ClipboardRepresentation(QString typeIdentifier, QByteArray data)
    : typeIdentifier(std::move(typeIdentifier)), payload(Data{std::move(data)})
{}

// This and the two accessors below return null when the payload is of another case. The pointer
// leads into the representation itself and must not outlive it or be used after its payload is
// replaced.
const QByteArray *ClipboardRepresentation::data() const
{
    const auto *value = std::get_if<Data>(&payload);
    return value ? &value->bytes : nullptr;
}

const QString *ClipboardRepresentation::resourcePath() const
{
    const auto *value = std::get_if<Resource>(&payload);
    return value ? &value->path : nullptr;
}

const ClipboardFileReference *ClipboardRepresentation::file() const
{
    return std::get_if<File>(&payload);
}

// The type identifiers may differ in canonical spelling, but the payloads must be of the same
// case: inline data never equals a resource holding the same bytes.
bool ClipboardRepresentation::operator==(const ClipboardRepresentation &other) const
{
    return textEquals(typeIdentifier, other.typeIdentifier) && payload == other.payload &&
           resourceScope == other.resourceScope;
}

// The payload is an object with one key naming the case, whose value holds the content under "_0".
// A resource with the path "a/b" gives {"resource": {"_0": "a/b"}}, and a file has its whole
// reference in that place.
QJsonObject ClipboardRepresentation::toJson() const
{
    QJsonObject caseValue;
    QString caseKey;
    if (const auto *bytes = data()) {
        caseKey = QStringLiteral("data");
        caseValue.insert(QStringLiteral("_0"), storedjson::encodeBase64(*bytes));
    } else if (const auto *path = resourcePath()) {
        caseKey = QStringLiteral("resource");
        caseValue.insert(QStringLiteral("_0"), *path);
    } else {
        // The file case is what remains once the other two accessors have given null, so file()
        // can be dereferenced below.
        caseKey = QStringLiteral("file");
        caseValue.insert(QStringLiteral("_0"), file()->toJson());
    }
    QJsonObject payloadObject;
    payloadObject.insert(caseKey, caseValue);

    QJsonObject object;
    object.insert(QStringLiteral("typeIdentifier"), typeIdentifier);
    object.insert(QStringLiteral("payload"), payloadObject);
    if (resourceScope)
        object.insert(QStringLiteral("resourceScope"), toRaw(*resourceScope));
    return object;
}

ClipboardRepresentation ClipboardRepresentation::fromJson(const QJsonValue &value)
{
    QJsonObject storage;
    const QJsonObject &object = requireObject(value, QStringLiteral("representation"), storage);
    const QString type =
        requireString(requireKey(object, QStringLiteral("typeIdentifier")), QStringLiteral("typeIdentifier"));
    QJsonObject payloadStorage;
    const QJsonObject &payloadObject =
        requireObject(requireKey(object, QStringLiteral("payload")), QStringLiteral("payload"), payloadStorage);

    // The branches below pick the case by its index in this array, so reordering it means changing
    // them too.
    static const QString caseKeys[] = {QStringLiteral("data"), QStringLiteral("resource"), QStringLiteral("file")};
    int found = 0;
    QString caseKey;
    for (const QString &key : caseKeys) {
        if (payloadObject.contains(key)) {
            ++found;
            caseKey = key;
        }
    }
    // Exactly one known case must be present. An object with both "data" and "file" counts 2 and
    // one with neither counts 0; both are refused, since the payload would be ambiguous or
    // missing. Unknown extra keys are not counted.
    if (found != 1)
        fail(DecodingError::Kind::typeMismatch, QStringLiteral("Invalid number of keys found, expected one."));

    QJsonObject caseStorage;
    const QJsonObject &caseObject = requireObject(payloadObject.value(caseKey), caseKey, caseStorage);
    const QJsonValue inner = requireKey(caseObject, QStringLiteral("_0"));
    Payload payload;
    if (caseKey == caseKeys[0])
        payload = Data{requireBase64(inner, QStringLiteral("_0"))};
    else if (caseKey == caseKeys[1])
        payload = Resource{requireString(inner, QStringLiteral("_0"))};
    else
        payload = ClipboardFileReference::fromJson(inner);

    return ClipboardRepresentation(type, std::move(payload), optionalScope(object, QStringLiteral("resourceScope")));
}

// ---- ClipboardItem ----

ClipboardItem::ClipboardItem(const QList<ClipboardRepresentation> &representations, bool usesPlainText)
    : m_usesPlainText(usesPlainText)
{
    // The first representation of an identifier wins and the rest keep their order: RTF, plain,
    // RTF becomes RTF, plain. Decoded items pass through here too, so repeats in stored JSON are
    // dropped in the same way.
    QSet<QString> seen;
    m_representations.reserve(representations.size());
    for (const auto &representation : representations) {
        // Type identifiers are compared as stored; canonically equivalent spellings of one
        // identifier do not occur in practice (identifiers are ASCII).
        if (seen.contains(representation.typeIdentifier))
            continue;
        seen.insert(representation.typeIdentifier);
        m_representations.append(representation);
    }
}

// The flag stays false although there is nothing but plain text; effectiveRepresentations gives
// the same list either way.
ClipboardItem ClipboardItem::fromText(const QString &text)
{
    return ClipboardItem({ClipboardRepresentation(kPlainTextType, text.toUtf8())}, false);
}

// With the flag set, just the UTF-8 plain text is offered: RTF, plain, HTML gives plain alone, and
// an item without that identifier gives an empty list. The hidden representations stay in the
// item.
QList<ClipboardRepresentation> ClipboardItem::effectiveRepresentations() const
{
    if (!m_usesPlainText)
        return m_representations;
    QList<ClipboardRepresentation> result;
    for (const auto &representation : m_representations) {
        if (representation.typeIdentifier == kPlainTextType)
            result.append(representation);
    }
    return result;
}

// The order of the representations counts, so the same ones in another order make a different
// item.
bool ClipboardItem::operator==(const ClipboardItem &other) const
{
    return m_usesPlainText == other.m_usesPlainText && m_representations == other.m_representations;
}

// Writes the full list and not the effective one, so an item used as plain text keeps its rich
// representations in storage.
QJsonObject ClipboardItem::toJson() const
{
    QJsonArray representations;
    for (const auto &representation : m_representations)
        representations.append(representation.toJson());
    QJsonObject object;
    object.insert(QStringLiteral("representations"), representations);
    object.insert(QStringLiteral("usesPlainText"), m_usesPlainText);
    return object;
}

ClipboardItem ClipboardItem::fromJson(const QJsonValue &value)
{
    QJsonObject storage;
    const QJsonObject &object = requireObject(value, QStringLiteral("item"), storage);
    const QJsonValue list = requireKey(object, QStringLiteral("representations"));
    if (!list.isArray())
        fail(DecodingError::Kind::typeMismatch, QStringLiteral("Expected an array for key \"representations\"."));
    QList<ClipboardRepresentation> representations;
    for (const QJsonValue &element : list.toArray())
        representations.append(ClipboardRepresentation::fromJson(element));
    // A missing or null flag reads as false, so the key may be left out; another type is an error
    // rather than false.
    bool usesPlainText = false;
    if (const auto flag = optionalKey(object, QStringLiteral("usesPlainText"))) {
        if (!flag->isBool())
            fail(DecodingError::Kind::typeMismatch, QStringLiteral("Expected a boolean for key \"usesPlainText\"."));
        usesPlainText = flag->toBool();
    }
    return ClipboardItem(representations, usesPlainText);
}

// The list order becomes the array order, and decodeClipboardItems restores it; an empty list
// gives an empty array.
QByteArray encodeClipboardItems(const QList<ClipboardItem> &items)
{
    QJsonArray array;
    for (const auto &item : items)
        array.append(item.toJson());
    return storedjson::write(array);
}

QList<ClipboardItem> decodeClipboardItems(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Tested before the array check, because a failed parse leaves a null document, which would
    // otherwise be reported as a type mismatch. Empty input fails here as well.
    if (error.error != QJsonParseError::NoError)
        fail(DecodingError::Kind::dataCorrupted, QStringLiteral("The given data was not valid JSON."));
    if (!document.isArray())
        fail(DecodingError::Kind::typeMismatch, QStringLiteral("Expected an array of items."));
    QList<ClipboardItem> items;
    // An element that cannot be decoded throws out of the loop, so the caller gets the complete
    // list or none.
    for (const QJsonValue &element : document.array())
        items.append(ClipboardItem::fromJson(element));
    return items;
}

} // namespace lumetra
