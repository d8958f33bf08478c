#include "core/store/ClipboardListMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace lumetra {

namespace {

struct ItemTypes {
    QStringList typeIdentifiers;
    bool usesPlainText = false;
};

std::optional<ItemTypes> itemTypes(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue representations = object.value(QStringLiteral("representations"));
    if (!representations.isArray())
        return std::nullopt;
    ItemTypes item;
    for (const QJsonValue &representation : representations.toArray()) {
        const QJsonValue typeIdentifier = representation.toObject().value(QStringLiteral("typeIdentifier"));
        if (!representation.isObject() || !typeIdentifier.isString())
            return std::nullopt;
        item.typeIdentifiers.append(typeIdentifier.toString());
    }
    // Absent or null counts as false; any other kind of value is not the stored format.
    const QJsonValue usesPlainText = object.value(QStringLiteral("usesPlainText"));
    if (usesPlainText.isBool())
        item.usesPlainText = usesPlainText.toBool();
    else if (!usesPlainText.isUndefined() && !usesPlainText.isNull())
        return std::nullopt;
    return item;
}

} // namespace

std::optional<ClipboardListMetadata> listMetadataOfPayload(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;

    QList<ItemTypes> items;
    for (const QJsonValue &value : document.array()) {
        std::optional<ItemTypes> item = itemTypes(value);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }

    // An item used as plain text counts only with its plain-text representations.
    QList<QStringList> effective;
    for (const ItemTypes &item : items) {
        if (!item.usesPlainText) {
            effective.append(item.typeIdentifiers);
            continue;
        }
        QStringList plain;
        for (const QString &type : item.typeIdentifiers)
            if (type == kPlainTextType)
                plain.append(type);
        effective.append(plain);
    }

    ClipboardListMetadata metadata;
    metadata.itemCount = items.size();
    metadata.typingContent = typingContentOfItems(effective);
    metadata.canConvertToPlainText = canConvertToPlainText(effective);
    if (metadata.typingContent == ClipboardTypingContent::text) {
        for (const ItemTypes &item : items) {
            if (!item.usesPlainText)
                continue;
            for (const QString &rich : clipboardRichTypes())
                metadata.canRevertToRichText = metadata.canRevertToRichText || item.typeIdentifiers.contains(rich);
        }
    }
    return metadata;
}

} // namespace lumetra
