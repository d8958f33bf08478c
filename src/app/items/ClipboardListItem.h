#pragma once
// The row of every list of clips (the panel's list, the editor's list, the snippet library): a
// stored record with its source application and the list metadata read from the stored item types,
// enough to draw the row and compose its action menu without reading any payload. Where the
// metadata was not loaded, the row falls back to rules on the record's preview kind.
//
// Threading: a plain value, safe to copy between threads. The two loads block on the store: run
// them on a worker (runBlocking), never on the GUI thread.
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/ClipboardTypingContent.h"
#include "core/store/ClipboardListMetadata.h"

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardHistory;

struct ClipboardListItem {
    ClipboardItemRecord itemRecord;
    // Absent when the record names no application or the row was made without looking it up.
    std::optional<SourceApp> sourceApp;
    // Absent for a bare row, made for a record whose metadata was not loaded.
    std::optional<ClipboardListMetadata> metadata;

    // A bare row of a history record: no source application, no metadata.
    static ClipboardListItem bare(const ClipboardRecord &record);

    const QUuid &id() const { return itemRecord.id(); }
    const ClipboardRecord &record() const { return itemRecord.record(); }
    bool isSnippet() const { return !itemRecord.isHistory(); }

    // With metadata, its values; without, what the preview kind implies (one item, no revert).
    std::optional<ClipboardTypingContent> typingContent() const;
    bool isTextContent() const;
    bool canConvertToPlainText() const;
    bool canRevertToRichText() const;
    qint64 itemCount() const;

    // The stored title; a secure history item, whose content is hidden, is titled by its capture
    // date instead ("Secure Item: " and the abbreviated date with the short time).
    QString title() const;
    // A snippet's content as one line; nothing for a history item, a secure record or an empty
    // snippet.
    std::optional<QString> subtitle() const;

    // The clip's details as the detail pane and the item actions use them (without protected
    // content), carrying this row's source application; nothing when the entry no longer exists
    // or a history entry cannot be read. `query` makes the details of the typed-text row. A
    // snippet's store failure is thrown. Blocks.
    std::optional<ClipboardEntryDetails> loadDetails(ClipboardHistory &history, const QString &query) const;

    // The rows of the history or of the snippets (`source`) matching `query` (every
    // snippet in the user's order for an empty query), in the order the history lists them, each
    // with its source application; the first `metadataRows` rows (every row when negative) with
    // their metadata, read in one store call, the others bare of it. All or nothing: throws the
    // store's failures, and OperationCancelled once `stop` is requested (tested before each row).
    // Blocks.
    static QList<ClipboardListItem> loadItems(const QString &query, ClipboardHistory &history,
                                              ClipboardDataSource source, std::stop_token stop = {},
                                              qsizetype metadataRows = -1);
    // Of the history entries `ids`, the rows loadItems(query, history, ClipboardDataSource::history)
    // holds, in its order, without the typed-text row; entries no longer stored are left out. Throws
    // as loadItems. Blocks.
    static QList<ClipboardListItem> loadHistoryItems(const QString &query, const QSet<QUuid> &ids,
                                                     ClipboardHistory &history, std::stop_token stop = {});

    // After the snippets `ids` changed: the rows loadItems(empty query, history, snippets) holds of
    // those still stored, in its order, and the identifiers of every stored snippet in that order.
    // Throws as loadItems. Blocks.
    struct SnippetChanges {
        QList<QUuid> order;
        QList<ClipboardListItem> rows;
    };
    static SnippetChanges loadSnippetChanges(const QSet<QUuid> &ids, ClipboardHistory &history,
                                             std::stop_token stop = {});

    bool operator==(const ClipboardListItem &) const = default;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardListItem)
