/*
 * Builds editor test data in memory, with no store behind it. The details made from an EditorEntry
 * feed editorListItem, so a row and its details share one record and id. The text model builders
 * stand apart from that path: each wraps text documents in buffers and gives them to the model,
 * the plain one straight from strings and the rich one by way of RTF bytes.
 */
#include "support/EditorFixtures.h"

#include "core/history/ClipboardTextDocument.h"
#include "core/model/ClipboardTypingContent.h"
#include "platform/richtext/RichText.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/EntryFixtures.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

namespace lumetra::test {

ClipboardEntryDetails editorDetails(const EditorEntry &entry)
{
    ClipboardRecord record;
    // A fresh id on each call, so the same description used twice gives two different entries.
    // Both dates lie 60 seconds in the past.
    record.id = QUuid::createUuid();
    record.title = entry.title;
    record.context.sourceAppBundleID = entry.bundleID;
    record.date = QDateTime::currentDateTimeUtc().addSecs(-60);
    record.capturedAt = record.date;
    record.isSecure = entry.secure;

    QList<ClipboardItem> items;
    ClipboardPreview preview;
    // An image wins over a file path, and a file path over the text. The image branch leaves the
    // preview without a text representation.
    if (entry.image) {
        record.previewKind = ClipboardPreviewKind::png;
        const QByteArray png = test::pngBytes();
        items = {ClipboardItem({ClipboardRepresentation(QStringLiteral("public.png"), png)}, false)};
        preview.items = {ClipboardItemPreview::data(*ClipboardDataPreview::make(png, ClipboardPreviewKind::png))};
    } else if (entry.filePath) {
        record.previewKind = ClipboardPreviewKind::file;
        items = {test::fileItem(*entry.filePath)};
        preview.items = {ClipboardItemPreview::plainText(*entry.filePath)};
        preview.textRepresentation = *entry.filePath;
    } else {
        record.previewKind = ClipboardPreviewKind::plainText;
        items = {ClipboardItem::fromText(entry.text)};
        preview.items = {ClipboardItemPreview::plainText(entry.text)};
        preview.textRepresentation = entry.text;
    }
    // Only the items go; the preview and its kind stay, as for an entry whose content has not been
    // loaded yet.
    if (!entry.withItems)
        items.clear();

    // The snippet copies the record, so this must follow the branches that set its preview kind.
    // Its content text is entry.text even when the entry is an image or a file.
    ClipboardItemRecord itemRecord = ClipboardItemRecord::history(record);
    if (entry.snippet) {
        SnippetRecord snippet;
        snippet.record = record;
        snippet.contentText = entry.text;
        snippet.updatedAt = record.date;
        snippet.shortcut = entry.shortcut;
        itemRecord = ClipboardItemRecord::snippet(snippet);
    }
    return ClipboardEntryDetails(itemRecord, items, preview, entry.sourceApp);
}

ClipboardListItem editorListItem(const ClipboardEntryDetails &details, bool bare)
{
    ClipboardListItem item{details.itemRecord, details.sourceApp, std::nullopt};
    if (!bare) {
        ClipboardListMetadata metadata;
        // One item is stated even when the details were built without their items, as the row
        // describes the entry and not what is loaded.
        metadata.itemCount = 1;
        metadata.typingContent = typingContent(details.previewKind());
        item.metadata = metadata;
    }
    return item;
}

std::unique_ptr<ClipboardTextEditorModel> plainTextModel(const QStringList &texts)
{
    std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers;
    // One buffer for each string, in the given order; an empty list gives a model without buffers.
    for (const QString &text : texts)
        buffers.push_back(std::make_unique<ClipboardTextBuffer>(ClipboardTextDocument::fromText(text)));
    return std::make_unique<ClipboardTextEditorModel>(std::move(buffers));
}

std::unique_ptr<ClipboardTextEditorModel> richTextModel(const QString &text)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(text, bold);
    // The text is written out as RTF and read back from the item, so the buffer holds what reading
    // such an item yields. The plain text beside it carries the same characters without the bold.
    const ClipboardItem item({ClipboardRepresentation(QStringLiteral("public.rtf"),
                                                      richtext::writeDocument(document, richtext::DocumentType::rtf)),
                              ClipboardRepresentation(kPlainTextType, text.toUtf8())},
                             false);
    std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers;
    buffers.push_back(
        std::make_unique<ClipboardTextBuffer>(ClipboardTextDocument::read(item, ClipboardDatabaseConfiguration())));
    return std::make_unique<ClipboardTextEditorModel>(std::move(buffers));
}

} // namespace lumetra::test
