#pragma once
// The editable text of one clipboard item, read as rich text (flat RTFD, RTF or HTML, in that order
// of preference) and as plain text, and turned back into an item after editing; and the two
// conversions of edited text back into representations. Documents are values that may cross
// threads; reading and makeItem are blocking work for worker threads (stored payloads are
// decrypted), and only the HTML parse hops to the GUI thread.
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreview.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "platform/richtext/RichText.h"

#include <QList>
#include <QString>
#include <optional>
#include <stop_token>

class QTextDocument;

namespace lumetra {

// The rich formats, in the order in which an item's representations are tried.
const QList<richtext::DocumentType> &richTextReadingOrder();

class ClipboardTextDocument {
public:
    // The item the document was read from, unchanged; for new text, a plain-text item of it.
    ClipboardItem original;
    // The text to show and edit: the rich text when the item is not used as plain text and rich
    // text was read, else the plain text without attributes. A large RTF or RTFD document holds
    // only its beginning (text.isComplete() is false); text.plainText() is always the whole text.
    SharedRichTextDocument text;
    // The rich format read from the item; none when no rich representation could be read.
    std::optional<richtext::DocumentType> richFormat;
    // The item's first readable plain text; none when none could be read, and for new text.
    std::optional<QString> plainText;
    // The rich text of an item used as plain text, kept so that it can be restored.
    std::optional<SharedRichTextDocument> retainedRichText;

    // Reads the document of an item. Rich text is read whether or not the item is used as plain
    // text; a representation whose payload cannot be resolved, parsed or decoded is skipped. Throws
    // FileError(fileReadCorruptFile) when nothing usable remains, OperationCancelled when `stop` is
    // requested while HTML waits for the GUI thread. HTML is parsed on the GUI thread (directly
    // when called there), with every external resource refused; a caller on a worker thread must
    // not keep the GUI thread waiting for it.
    static ClipboardTextDocument read(const ClipboardItem &item, const ClipboardDatabaseConfiguration &configuration,
                                      std::stop_token stop = {});
    // A document for new plain text.
    static ClipboardTextDocument fromText(const QString &text);
    // The documents of several items, in item order. Items that are not text content give
    // FileError(fileReadUnsupportedScheme) before anything is read; cancellation is checked before
    // each item; the first failure ends the operation.
    static QList<ClipboardTextDocument> documents(const QList<ClipboardItem> &items,
                                                  const ClipboardDatabaseConfiguration &configuration,
                                                  std::stop_token stop = {});

    // Rich text is shown and edited: a rich format was read and the item is not used as plain text.
    bool isRichText() const;

    // The item to store for the edited text `edited`, kept as plain text when `usesPlainText`;
    // `retainedRichText` is the rich text the editor kept while the user worked in plain text.
    // Unchanged content gives `original` itself. A rich text read only up to the display bound is
    // never serialised again: changing it throws FileError(fileWriteUnknown). Throws
    // OperationCancelled when `stop` is requested on entry, and the rich-text writer's errors.
    ClipboardItem makeItem(const QTextDocument &edited, bool usesPlainText,
                           const QTextDocument *retainedRichText = nullptr, std::stop_token stop = {}) const;
};

namespace ClipboardTextEditing {

// An item of two inline representations: the text serialised in `type` (flat RTFD whenever the
// text holds an attachment, whatever was asked), then its plain text as UTF-8 without attachment
// characters. Throws the writer's errors.
ClipboardItem richTextItem(const QTextDocument &text, richtext::DocumentType type);

// The representations with the UTF-8 plain text replaced in place by `text` (appended at the end
// when there was none), the others unchanged.
ClipboardItem plainTextItem(const QString &text, const QList<ClipboardRepresentation> &representations,
                            bool usesPlainText);

} // namespace ClipboardTextEditing

// The characters of a document as plain text to hand out: paragraphs end in "\n", and the U+FFFC
// that stand for an object (an attached image) are removed. A U+FFFC of the text itself stays, as
// every one of a plain document does.
QString plainCharacters(const QTextDocument &document);

} // namespace lumetra
