// Reading a rich-text preview sits apart from the rest of the preview model because it is the only
// part that needs the rich-text codec.
#include "core/model/ClipboardPreview.h"

#include "core/model/Log.h"
#include "platform/richtext/RichText.h"

#include <QTextDocument>

namespace lumetra {

std::optional<ClipboardRichTextPreview> ClipboardRichTextPreview::make(const QByteArray &data,
                                                                       ClipboardPreviewKind contentType)
{
    richtext::DocumentType type;
    switch (contentType) {
    case ClipboardPreviewKind::rtf:
        type = richtext::DocumentType::rtf;
        break;
    case ClipboardPreviewKind::rtfd:
        type = richtext::DocumentType::rtfd;
        break;
    default:
        logMessage(LogLevel::error, QStringLiteral("Unsupported rich text content type ") + toRaw(contentType));
        return std::nullopt;
    }
    PreviewFile file(data, toRaw(contentType));
    try {
        // Only the beginning of a large document is built; the text is read whole.
        richtext::DisplayDocument read = richtext::readDisplayDocument(data, type);
        return ClipboardRichTextPreview{
            std::move(file), contentType,
            SharedRichTextDocument(std::move(read.document), std::move(read.characters), read.complete)};
    } catch (const std::exception &error) {
        logRichTextPreviewNotDecoded(LogLevel::warn, error);
        return std::nullopt;
    }
}

} // namespace lumetra
