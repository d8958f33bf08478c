/*
 * Compares preview contents and renders one into a QTextDocument that can be handed between
 * threads. makeResult looks at the variant: plain text becomes a new document in one font and
 * colour, while attributed text is cloned, bounded for display and, when rich, recoloured for the
 * given appearance. The fonts have to be resolved beforehand and passed in. Cancellation is
 * checked between the steps, so a cancelled render throws instead of returning a half-made
 * document.
 */
#include "app/detail/ClipboardTextRendering.h"

#include "app/ui/PanelStyle.h"
#include "platform/richtext/DisplayBounds.h"
#include "platform/richtext/RichText.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>

namespace lumetra {

// Colour and design are compared first, so the characters are walked only when the two cheap
// checks agree.
bool ClipboardTextPreviewContent::PlainText::operator==(const PlainText &other) const
{
    return color == other.color && design == other.design && textEquals(text, other.text);
}

bool ClipboardTextPreviewContent::AttributedText::operator==(const AttributedText &other) const
{
    if (isRichText != other.isRichText)
        return false;
    if (text.isSameDocument(other.text))
        return true;
    // Differing characters are found without copying anything; the clone is made only for texts
    // that already match.
    if (text.isComplete() != other.text.isComplete() || !textEquals(text.plainText(), other.text.plainText()))
        return false;
    // Two reads of the same bytes: compare what they hold, one lock at a time.
    const std::unique_ptr<QTextDocument> copy = other.text.clone();
    bool same = false;
    text.read([&](const QTextDocument &document) { same = richtext::sameContent(document, *copy); });
    return same;
}

ClipboardTextPreviewContent ClipboardTextPreviewContent::plainText(QString text, QColor color,
                                                                   ClipboardFontDesign design)
{
    return ClipboardTextPreviewContent{PlainText{std::move(text), color, design}};
}

ClipboardTextPreviewContent ClipboardTextPreviewContent::attributedText(SharedRichTextDocument text, bool isRichText)
{
    return ClipboardTextPreviewContent{AttributedText{std::move(text), isRichText}};
}

namespace ClipboardTextRendering {

Fonts Fonts::current()
{
    // The fixed font takes its pixel size from the body font, so switching designs keeps the
    // text's size.
    const QFont body = panel::bodyFont();
    return Fonts{body, panel::monospacedFont(panel::pixelSize(body))};
}

QFont plainTextFont(ClipboardFontDesign design, const Fonts &fonts)
{
    switch (design) {
    case ClipboardFontDesign::monospaced:
        return fonts.fixed;
    case ClipboardFontDesign::serif: {
        // Starts from the body font, so size and weight carry over; the style hint guides the
        // choice when no family matches the name.
        QFont serif = fonts.body;
        serif.setFamilies({QStringLiteral("serif")});
        serif.setStyleHint(QFont::Serif);
        return serif;
    }
    case ClipboardFontDesign::standard:
    case ClipboardFontDesign::rounded:
        break;
    }
    return fonts.body;
}

namespace {

Result plainResult(const ClipboardTextPreviewContent::PlainText &plain, const Fonts &fonts, const std::stop_token &stop)
{
    auto document = std::make_unique<QTextDocument>();
    // Turned off before the text goes in, so neither the insertion nor the formatting is recorded
    // for undo.
    document->setUndoRedoEnabled(false);
    const QFont font = plainTextFont(plain.design, fonts);
    document->setDefaultFont(font);
    document->setPlainText(richtext::boundedForDisplay(plain.text));
    checkCancellation(stop);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(plain.color);
    QTextCursor cursor(document.get());
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
    // The paragraph marks carry the format too, so empty lines have the text's height.
    cursor.mergeBlockCharFormat(format);
    // A QObject can be pushed away only from the thread it lives in, so the worker has to release
    // it here before the GUI thread can take it.
    document->moveToThread(nullptr);
    return Result{std::move(document), std::nullopt};
}

} // namespace

Result makeResult(const ClipboardTextPreviewContent &content, const PreviewAppearance &appearance, const Fonts &fonts,
                  std::stop_token stop)
{
    checkCancellation(stop);
    if (const auto *plain = std::get_if<ClipboardTextPreviewContent::PlainText>(&content.value))
        return plainResult(*plain, fonts, stop);

    const auto &attributed = std::get<ClipboardTextPreviewContent::AttributedText>(content.value);
    std::unique_ptr<QTextDocument> copy = attributed.text.clone();
    checkCancellation(stop);
    // What the view lays out on the GUI thread stays cheap to lay out.
    copy->setUndoRedoEnabled(false);
    // Bounding edits the private copy, so the shared document stays whole, and it comes before
    // restyling, which then works on the bounded text.
    richtext::boundForDisplay(*copy);
    checkCancellation(stop);
    if (!attributed.isRichText) {
        copy->moveToThread(nullptr);
        return Result{std::move(copy), std::nullopt};
    }
    RichTextPreviewStyle style = RichTextPreviewStyle::make(std::move(copy), appearance);
    return Result{std::move(style.text), style.backgroundColor};
}

} // namespace ClipboardTextRendering

} // namespace lumetra
