#pragma once
// Where the editor is to go, and which field of a snippet it focuses. The panel, the snippet
// shortcuts and the settings hand these to the application model, which passes them to the editor
// unchanged; the editor itself goes to them when the list selection, a reload or a discard moves
// it.
//
// Threading: plain values.
#include "app/items/ClipboardEditorListItem.h"
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardEntry.h"

#include <QSet>
#include <QUuid>
#include <optional>

namespace lumetra {

// The editor's focus targets on a snippet.
enum class ClipboardEditorField { name, content, shortcut };

struct ClipboardEditorDestination {
    enum class Kind {
        // A row, opened in its own collection, whose text is then converted.
        convertText,
        // A snippet, with an optional field to focus.
        snippet,
        // A history entry's details, to be saved as a new snippet.
        fromClipboard,
        // A history entry's details, to be edited.
        history,
        // A copy of a snippet.
        duplicateSnippet,
        // A history record, loaded and opened.
        historyRecord,
        // A history record, loaded and saved as a new snippet.
        saveHistoryAsSnippet,
        // A collection, opened on its first visible row.
        collection,
        // A list selection; exactly one visible row opens.
        selection,
        // The library, without choosing an item.
        library,
        // A new, empty snippet.
        newSnippet,
    };
    Kind kind = Kind::library;
    // The snippet of `snippet` and `duplicateSnippet`.
    QUuid snippet;
    // The field `snippet` focuses.
    std::optional<ClipboardEditorField> focus;
    // The entry of `fromClipboard` and `history`.
    std::optional<ClipboardEntryDetails> details;
    // The row of `convertText`, and its direction.
    std::optional<ClipboardEditorListItem> row;
    bool asPlainText = false;
    // The record of `historyRecord` and `saveHistoryAsSnippet`.
    std::optional<ClipboardRecord> record;
    // The collection of `collection`.
    ClipboardDataSource source = ClipboardDataSource::history;
    // The identifiers of `selection`.
    QSet<QUuid> selection;

    static ClipboardEditorDestination library() { return {}; }
    static ClipboardEditorDestination newSnippet() { return of(Kind::newSnippet); }
    static ClipboardEditorDestination snippetOf(const QUuid &id, std::optional<ClipboardEditorField> focus)
    {
        ClipboardEditorDestination destination = of(Kind::snippet);
        destination.snippet = id;
        destination.focus = focus;
        return destination;
    }
    static ClipboardEditorDestination duplicateSnippet(const QUuid &id)
    {
        ClipboardEditorDestination destination = of(Kind::duplicateSnippet);
        destination.snippet = id;
        return destination;
    }
    static ClipboardEditorDestination fromClipboard(ClipboardEntryDetails details)
    {
        ClipboardEditorDestination destination = of(Kind::fromClipboard);
        destination.details = std::move(details);
        return destination;
    }
    static ClipboardEditorDestination history(ClipboardEntryDetails details)
    {
        ClipboardEditorDestination destination = of(Kind::history);
        destination.details = std::move(details);
        return destination;
    }
    static ClipboardEditorDestination convertText(ClipboardEditorListItem row, bool asPlainText)
    {
        ClipboardEditorDestination destination = of(Kind::convertText);
        destination.row = std::move(row);
        destination.asPlainText = asPlainText;
        return destination;
    }
    static ClipboardEditorDestination historyRecord(ClipboardRecord record)
    {
        ClipboardEditorDestination destination = of(Kind::historyRecord);
        destination.record = std::move(record);
        return destination;
    }
    static ClipboardEditorDestination saveHistoryAsSnippet(ClipboardRecord record)
    {
        ClipboardEditorDestination destination = of(Kind::saveHistoryAsSnippet);
        destination.record = std::move(record);
        return destination;
    }
    static ClipboardEditorDestination collection(ClipboardDataSource source)
    {
        ClipboardEditorDestination destination = of(Kind::collection);
        destination.source = source;
        return destination;
    }
    static ClipboardEditorDestination selectionOf(QSet<QUuid> ids)
    {
        ClipboardEditorDestination destination = of(Kind::selection);
        destination.selection = std::move(ids);
        return destination;
    }

    // The same kind with equal data; the fields a kind does not use keep their defaults.
    bool operator==(const ClipboardEditorDestination &) const = default;

private:
    static ClipboardEditorDestination of(Kind kind)
    {
        ClipboardEditorDestination destination;
        destination.kind = kind;
        return destination;
    }
};

} // namespace lumetra
