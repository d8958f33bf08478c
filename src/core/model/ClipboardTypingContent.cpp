/*
 * Sorts clipboard content into text, file paths or neither by looking up type identifiers in three
 * fixed lists. typingContentOfItem decides for a single item, typingContentOfItems accepts that
 * answer only when the items agree, and the entry checks feed it the effective representations.
 * canRevertToRichText also needs the stored representations, because the effective ones no longer
 * show what a plain-text item could go back to.
 */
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

// Keeps one inner list per item, even an empty one. An item with no effective representations then
// counts as neither text nor files and rules out the whole entry.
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
    // An identifier the type table does not know cannot rule an item out, so an application's
    // private type beside plain text leaves the item text.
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
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QStringList types{kFileURLType, kFilenamesType};
    return types;
}

const QStringList &clipboardTextTypes()
{
    static const QStringList types{
        kPlainTextType, kUtf16PlainTextType, kUtf16ExternalPlainTextType, kURLType, kRtfType, kFlatRtfdType, kHtmlType,
    };
    return types;
}

const QStringList &clipboardRichTypes()
{
    static const QStringList types{kRtfType, kFlatRtfdType, kHtmlType};
    return types;
}

std::optional<ClipboardTypingContent> typingContentOfItem(const QStringList &typeIdentifiers)
{
    const QSet<QString> set(typeIdentifiers.cbegin(), typeIdentifiers.cend());
    // Must come before the category test below: a file URL beside an image type gives filePaths
    // here, while the loop would reject it for the image.
    if (containsAny(set, clipboardFileTypes()))
        return ClipboardTypingContent::filePaths;
    // An empty list ends here too, as it holds no text type.
    if (!containsAny(set, clipboardTextTypes()))
        return std::nullopt;
    // A single picture, media, PDF or archive type outweighs the text types: HTML together with an
    // image gives nothing.
    for (const QString &identifier : set) {
        if (isUntypeable(identifier))
            return std::nullopt;
    }
    return ClipboardTypingContent::text;
}

std::optional<ClipboardTypingContent> typingContentOfItems(const QList<QStringList> &itemTypeIdentifiers)
{
    // first() needs a non-empty list, so this test has to stay ahead of it.
    if (itemTypeIdentifiers.isEmpty())
        return std::nullopt;
    const auto first = typingContentOfItem(itemTypeIdentifiers.first());
    if (!first)
        return std::nullopt;
    for (qsizetype i = 1; i < itemTypeIdentifiers.size(); ++i) {
        // Compares optionals, so an item with no content differs from the first as well: text then
        // nothing, or text then filePaths, both end without a result.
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
        identifier = kPlainTextType;
        break;
    case ClipboardPreviewKind::url:
        identifier = kURLType;
        break;
    case ClipboardPreviewKind::file:
        identifier = kFileURLType;
        break;
    case ClipboardPreviewKind::rtf:
        identifier = kRtfType;
        break;
    case ClipboardPreviewKind::rtfd:
        identifier = kFlatRtfdType;
        break;
    case ClipboardPreviewKind::tiff:
        identifier = kTiffType;
        break;
    case ClipboardPreviewKind::png:
        identifier = kPngType;
        break;
    case ClipboardPreviewKind::pdf:
        identifier = kPdfType;
        break;
    case ClipboardPreviewKind::html:
        identifier = kHtmlType;
        break;
    case ClipboardPreviewKind::unknown:
        identifier = kDataType;
        break;
    }
    // Goes through the item rule so that a kind and an entry cannot be judged differently. tiff,
    // png, pdf and unknown give nothing because their identifiers are on neither the file nor the
    // text list.
    return typingContentOfItem({identifier});
}

std::optional<ClipboardTypingContent> typingContent(const ClipboardEntryDetails &details)
{
    return typingContentOfItems(effectiveIdentifiers(details.items));
}

bool isTextContent(const QList<ClipboardItem> &items)
{
    // An empty optional never equals text, so no items or a mixture gives false.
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
        // One rich item is enough: a plain item followed by one with plain text and HTML is
        // convertible.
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
        // An item not used as plain text has nothing to go back to, even when it holds rich types.
        if (!item.usesPlainText())
            continue;
        // Reads the stored representations, since the effective ones of this item hold only its
        // plain text and would never show a rich type.
        const QStringList all = identifiersOf(item.representations());
        const QSet<QString> set(all.cbegin(), all.cend());
        if (containsAny(set, clipboardRichTypes()))
            return true;
    }
    return false;
}

} // namespace lumetra
