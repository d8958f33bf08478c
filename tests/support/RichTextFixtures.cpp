/*
 * Builds rich text by inserting into a throwaway QTextDocument with a bold character format and
 * writing that document out as RTF, then pairs those bytes with the same text in UTF-8 in one
 * clipboard item, RTF first.
 */
#include "support/RichTextFixtures.h"

#include "platform/richtext/RichText.h"
#include "platform/text/TypeIdentifiers.h"

#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace lumetra::test {

QByteArray boldRichText(const QString &text)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(text, bold);
    return richtext::writeDocument(document, richtext::DocumentType::rtf);
}

ClipboardItem richTextItem(const QString &text, bool plainOnly)
{
    return ClipboardItem(
        {ClipboardRepresentation(kRtfType, boldRichText(text)), ClipboardRepresentation(kPlainTextType, text.toUtf8())},
        plainOnly);
}

} // namespace lumetra::test
