#pragma once
// What Type Text enters for some content (its text, or the paths of its files) and the content
// checks built on it: editing, converting to plain text and reverting to rich text. Every rule
// looks only at type identifiers, never at payloads; pure functions, safe from any thread.
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreview.h"

#include <QList>
#include <QMetaType>
#include <QStringList>
#include <optional>

namespace lumetra {

enum class ClipboardTypingContent { text, filePaths };

// The type identifier lists the rules are built from.
const QStringList &clipboardFileTypes();
const QStringList &clipboardTextTypes();
const QStringList &clipboardRichTypes();

// One item: file paths when it holds a file type, whatever else it holds; text when it holds a text
// type and no image, audio or video, PDF or archive type; otherwise none. Order and repetitions of
// the identifiers do not matter.
std::optional<ClipboardTypingContent> typingContentOfItem(const QStringList &typeIdentifiers);
// Several items: the content common to all of them; none for no items or a mixture.
std::optional<ClipboardTypingContent> typingContentOfItems(const QList<QStringList> &itemTypeIdentifiers);
// A kind, judged by the one identifier that stands for it.
std::optional<ClipboardTypingContent> typingContent(ClipboardPreviewKind kind);
// An entry, judged by the effective representations of its items.
std::optional<ClipboardTypingContent> typingContent(const ClipboardEntryDetails &details);

// True when every item is text (judged by its effective representations).
bool isTextContent(const QList<ClipboardItem> &items);
// Only text can be opened as a text document.
bool canEditContent(const ClipboardEntryDetails &details);
// Text in which some item still offers a rich type to drop.
bool canConvertToPlainText(const QList<QStringList> &itemTypeIdentifiers);
bool canConvertToPlainText(const ClipboardEntryDetails &details);
// Text in which some item used as plain text still stores a rich representation.
bool canRevertToRichText(const ClipboardEntryDetails &details);

} // namespace lumetra

Q_DECLARE_METATYPE(std::optional<lumetra::ClipboardTypingContent>)
