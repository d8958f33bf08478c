#pragma once
// Where the editor window is to open, and which field of a snippet it focuses. The panel and the
// snippet shortcuts hand these to the application model, which passes them to the editor unchanged.
//
// Threading: plain values.
#include "core/model/ClipboardEntry.h"

#include <QUuid>
#include <optional>

namespace lumetra {

// The editor's focus targets on a snippet.
enum class ClipboardEditorField { name, content, shortcut };

struct ClipboardEditorDestination {
    enum class Kind {
        // A snippet, with an optional field to focus.
        snippet,
        // A history entry's details, to be saved as a new snippet.
        fromClipboard,
        // A history entry's details, to be edited.
        history,
        // A copy of a snippet.
        duplicateSnippet,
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

    static ClipboardEditorDestination library() { return {}; }
    static ClipboardEditorDestination newSnippet() { return {Kind::newSnippet, {}, {}, {}}; }
    static ClipboardEditorDestination snippetOf(const QUuid &id, std::optional<ClipboardEditorField> focus)
    {
        return {Kind::snippet, id, focus, {}};
    }
    static ClipboardEditorDestination duplicateSnippet(const QUuid &id) { return {Kind::duplicateSnippet, id, {}, {}}; }
    static ClipboardEditorDestination fromClipboard(ClipboardEntryDetails details)
    {
        return {Kind::fromClipboard, {}, {}, std::move(details)};
    }
    static ClipboardEditorDestination history(ClipboardEntryDetails details)
    {
        return {Kind::history, {}, {}, std::move(details)};
    }

    bool operator==(const ClipboardEditorDestination &) const = default;
};

} // namespace lumetra
