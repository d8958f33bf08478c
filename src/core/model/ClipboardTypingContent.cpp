#include "core/model/ClipboardTypingContent.h"

#include "platform/text/UniformTypes.h"

#include <QSet>

namespace lumetra {

namespace {

QStringList identifiersOf(const QList<ClipboardRepresentation> &representations)
{
    QStringList identifiers;
    identifiers.reserve(representations.size());
    for (const auto &representation : representations)
        identifiers.append(representation.typeIdentifier);
    return identifiers;
}

QList<QStringList> effectiveIdentifiers(const QList<ClipboardItem> &items)
{
    QList<QStringList> lists;
    lists.reserve(items.size());
    for (const auto &item : items)
        lists.append(identifiersOf(item.effectiveRepresentations()));
    return lists;
}

bool containsAny(const QSet<QString> &set, const QStringList &wanted)
{
    for (const QString &identifier : wanted) {
        if (set.contains(identifier))
            return true;
    }
    return false;
}

bool isUntypeable(const QString &identifier)
{
    if (!UniformTypes::isKnown(identifier))
        return false;
    for (UniformTypeCategory category : {UniformTypeCategory::image, UniformTypeCategory::audiovisualContent,
                                         UniformTypeCategory::pdf, UniformTypeCategory::archive}) {
        if (UniformTypes::conformsTo(identifier, category))
            return true;
    }
    return false;
}

} // namespace

const QStringList &clipboardFileTypes()
{
    static const QStringList types{QStringLiteral("public.file-url"), QStringLiteral("NSFilenamesPboardType")};
    return types;
}

const QStringList &clipboardTextTypes()
{
    static const QStringList types{
        QStringLiteral("public.utf8-plain-text"),
        QStringLiteral("public.utf16-plain-text"),
        QStringLiteral("public.utf16-external-plain-text"),
        QStringLiteral("public.url"),
        QStringLiteral("public.rtf"),
        QStringLiteral("com.apple.flat-rtfd"),
        QStringLiteral("public.html"),
    };
    return types;
}

const QStringList &clipboardRichTypes()
{
    static const QStringList types{QStringLiteral("public.rtf"), QStringLiteral("com.apple.flat-rtfd"),
                                   QStringLiteral("public.html")};
    return types;
}

std::optional<ClipboardTypingContent> typingContentOfItem(const QStringList &typeIdentifiers)
{
    const QSet<QString> set(typeIdentifiers.cbegin(), typeIdentifiers.cend());
    if (containsAny(set, clipboardFileTypes()))
        return ClipboardTypingContent::filePaths;
    if (!containsAny(set, clipboardTextTypes()))
        return std::nullopt;
    for (const QString &identifier : set) {
        if (isUntypeable(identifier))
            return std::nullopt;
    }
    return ClipboardTypingContent::text;
}

std::optional<ClipboardTypingContent> typingContentOfItems(const QList<QStringList> &itemTypeIdentifiers)
{
    if (itemTypeIdentifiers.isEmpty())
        return std::nullopt;
    const auto first = typingContentOfItem(itemTypeIdentifiers.first());
    if (!first)
        return std::nullopt;
    for (qsizetype i = 1; i < itemTypeIdentifiers.size(); ++i) {
        if (typingContentOfItem(itemTypeIdentifiers.at(i)) != first)
            return std::nullopt;
    }
    return first;
}

std::optional<ClipboardTypingContent> typingContent(ClipboardPreviewKind kind)
{
    QString identifier;
    switch (kind) {
    case ClipboardPreviewKind::plainText:
        identifier = QStringLiteral("public.utf8-plain-text");
        break;
    case ClipboardPreviewKind::url:
        identifier = QStringLiteral("public.url");
        break;
    case ClipboardPreviewKind::file:
        identifier = QStringLiteral("public.file-url");
        break;
    case ClipboardPreviewKind::rtf:
        identifier = QStringLiteral("public.rtf");
        break;
    case ClipboardPreviewKind::rtfd:
        identifier = QStringLiteral("com.apple.flat-rtfd");
        break;
    case ClipboardPreviewKind::tiff:
        identifier = QStringLiteral("public.tiff");
        break;
    case ClipboardPreviewKind::png:
        identifier = QStringLiteral("public.png");
        break;
    case ClipboardPreviewKind::pdf:
        identifier = QStringLiteral("com.adobe.pdf");
        break;
    case ClipboardPreviewKind::html:
        identifier = QStringLiteral("public.html");
        break;
    case ClipboardPreviewKind::unknown:
        identifier = QStringLiteral("public.data");
        break;
    }
    return typingContentOfItem({identifier});
}

std::optional<ClipboardTypingContent> typingContent(const ClipboardEntryDetails &details)
{
    return typingContentOfItems(effectiveIdentifiers(details.items));
}

bool isTextContent(const QList<ClipboardItem> &items)
{
    return typingContentOfItems(effectiveIdentifiers(items)) == ClipboardTypingContent::text;
}

bool canEditContent(const ClipboardEntryDetails &details)
{
    return isTextContent(details.items);
}

bool canConvertToPlainText(const QList<QStringList> &itemTypeIdentifiers)
{
    if (typingContentOfItems(itemTypeIdentifiers) != ClipboardTypingContent::text)
        return false;
    for (const QStringList &identifiers : itemTypeIdentifiers) {
        const QSet<QString> set(identifiers.cbegin(), identifiers.cend());
        if (containsAny(set, clipboardRichTypes()))
            return true;
    }
    return false;
}

bool canConvertToPlainText(const ClipboardEntryDetails &details)
{
    // An item already used as plain text contributes only its plain text, so it never makes the
    // entry convertible again.
    return canConvertToPlainText(effectiveIdentifiers(details.items));
}

bool canRevertToRichText(const ClipboardEntryDetails &details)
{
    if (!isTextContent(details.items))
        return false;
    for (const auto &item : details.items) {
        if (!item.usesPlainText())
            continue;
        const QStringList all = identifiersOf(item.representations());
        const QSet<QString> set(all.cbegin(), all.cend());
        if (containsAny(set, clipboardRichTypes()))
            return true;
    }
    return false;
}

} // namespace lumetra
