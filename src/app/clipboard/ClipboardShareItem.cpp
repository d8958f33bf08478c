/*
 * Turns a shared value into its clipboard representations; the value is either a text or a URL, so
 * once textValue() is null the other branches can dereference urlValue() without a check.
 */
#include "app/clipboard/ClipboardShareItem.h"

#include "platform/text/TypeIdentifiers.h"

namespace lumetra {

ClipboardWriteItem ClipboardShareItem::writeItem() const
{
    ClipboardWriteItem item;
    if (const QString *text = textValue()) {
        item.representations.append({kPlainTextType, text->toUtf8()});
    } else if (isFile()) {
        item.representations.append({kFileURLType, urlValue()->toEncoded()});
    } else {
        item.representations.append({kURLType, urlValue()->toEncoded()});
        item.representations.append({kPlainTextType, urlValue()->toString().toUtf8()});
    }
    return item;
}

} // namespace lumetra
