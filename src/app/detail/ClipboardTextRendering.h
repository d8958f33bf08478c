#pragma once
// What the text preview shows and how it is rendered: the content (plain text in a colour and font
// design, or a read document, recoloured for legibility when it is rich text) and the worker-side
// render that turns it into a document of its own.
//
// Threading: contents are values, safe to copy between threads. makeResult runs on a worker; it
// reads only its arguments (the appearance was taken on the GUI thread) and returns a document that
// belongs to no thread, for the GUI thread to pull.
#include "app/detail/RichTextPreviewStyle.h"
#include "core/model/ClipboardPreview.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

class QTextDocument;

namespace lumetra {

// The system font designs. `standard` is the body font itself (the settings call it "default").
enum class ClipboardFontDesign { standard, serif, rounded, monospaced };

struct ClipboardTextPreviewContent {
    // Text in one colour and font design.
    struct PlainText {
        QString text;
        QColor color;
        ClipboardFontDesign design = ClipboardFontDesign::standard;

        bool operator==(const PlainText &other) const;
    };
    // A document with its own attributes; `isRichText` asks for the legibility recolouring.
    struct AttributedText {
        SharedRichTextDocument text;
        bool isRichText = false;

        // Equal when both hold one read document, or documents of equal characters and attributes.
        bool operator==(const AttributedText &other) const;
    };

    std::variant<PlainText, AttributedText> value;

    static ClipboardTextPreviewContent plainText(QString text, QColor color,
                                                 ClipboardFontDesign design = ClipboardFontDesign::standard);
    static ClipboardTextPreviewContent attributedText(SharedRichTextDocument text, bool isRichText);

    bool operator==(const ClipboardTextPreviewContent &) const = default;
};

namespace ClipboardTextRendering {

// A rendered text and, for recoloured rich text only, the page colour that goes with it.
struct Result {
    std::unique_ptr<QTextDocument> text; // belongs to no thread
    std::optional<QColor> background;
};

// The fonts the worker needs, resolved on the GUI thread with the appearance.
struct Fonts {
    QFont body;
    QFont fixed; // the system fixed font at the body size

    static Fonts current();
};

// The plain-text font of `design`: the fixed font for monospaced, a serif family by style hint for
// serif, the body font otherwise (rounded has no counterpart here). Pure; any thread.
QFont plainTextFont(ClipboardFontDesign design, const Fonts &fonts);

// The synchronous render, on a worker: plain text as a document in its font and colour; attributed
// text as a private copy, restyled by RichTextPreviewStyle when it is rich. `stop` ends it early
// (OperationCancelled) between the steps.
Result makeResult(const ClipboardTextPreviewContent &content, const PreviewAppearance &appearance, const Fonts &fonts,
                  std::stop_token stop = {});

} // namespace ClipboardTextRendering

} // namespace lumetra
