#pragma once
// The short description of one clip: a label for its kind, a one-line summary, its item count and,
// for text, its counts of characters and words. Computed from the clip's preview by pure functions
// that read only their arguments, so they may run on any thread (the footer runs them on a worker;
// summary and textCounts never run on the GUI thread, as they walk the whole text).
#include "core/model/ClipboardPreview.h"
#include "core/model/ClipboardRecord.h"

#include <QByteArray>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <optional>

namespace lumetra {

struct ClipboardMetadata {
    struct TextCounts {
        qint64 characters = 0; // grapheme clusters
        qint64 words = 0;
        bool operator==(const TextCounts &) const = default;
    };

    QString kind;
    QString summary;
    qint64 itemCount = 0;
    // Present only when every item is textual (plain text, a link or rich text).
    std::optional<TextCounts> textCounts;

    ClipboardMetadata() = default;
    // The metadata of loaded content.
    explicit ClipboardMetadata(const ClipboardPreview &preview);
    // The metadata of a clip whose content is not loaded (a locked secure item): the record's kind
    // for `itemCount` items, "N items" as summary from two items on, no counts.
    ClipboardMetadata(const ClipboardRecord &record, qint64 itemCount);

    bool operator==(const ClipboardMetadata &) const = default;

    // "Multiple Items" for any count but 1; otherwise the kind's label ("Text", "Link", "PDF" …).
    static QString kindLabel(ClipboardPreviewKind kind, qint64 count);
    // The one-line summary: "N items", "N characters", a link's host, a file's name, the byte size
    // of data (with the pixel size first for images) or "No Preview".
    static QString summaryFor(const ClipboardPreview &preview);
    static std::optional<TextCounts> textCountsFor(const ClipboardPreview &preview);

    // Helpers of the functions above, public for their tests.
    // The image's size in pixels read from its header only; nothing for bytes that give none.
    static std::optional<QSize> pixelSize(const QByteArray &image);
    // A byte count in the data core's file-size text, with zero spelled out ("Zero bytes").
    static QString byteSizeText(qint64 bytes);
    static qint64 characterCount(const QString &text);
    // Pieces between white space, line breaks and Unicode punctuation ("don't" is two words).
    static qint64 wordCount(const QString &text);
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardMetadata)
