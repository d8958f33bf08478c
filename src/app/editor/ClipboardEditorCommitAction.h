#pragma once
// The intents of the editor window that write to storage and answer whether they succeeded:
// deleting confirmed rows, reordering snippets by a drag, saving the draft.
//
// Threading: plain values, made and read on the GUI thread.
#include "app/items/ClipboardEditorListItem.h"

#include <QList>
#include <set>
#include <variant>

namespace lumetra {

struct ClipboardEditorCommitAction {
    // Delete these rows, once the user confirmed.
    struct ConfirmDelete {
        QList<ClipboardEditorListItem> rows;
        bool operator==(const ConfirmDelete &) const = default;
    };
    // Move the visible rows at `offsets` to before the visible offset `destination`, as a list's
    // drag reports it (`destination` may be one past the last row).
    struct MoveSnippets {
        std::set<qsizetype> offsets;
        qsizetype destination = 0;
        bool operator==(const MoveSnippets &) const = default;
    };
    // Save the open draft.
    struct Save {
        bool operator==(const Save &) const = default;
    };

    std::variant<ConfirmDelete, MoveSnippets, Save> value;

    static ClipboardEditorCommitAction confirmDelete(QList<ClipboardEditorListItem> rows)
    {
        return {ConfirmDelete{std::move(rows)}};
    }
    static ClipboardEditorCommitAction moveSnippets(std::set<qsizetype> offsets, qsizetype destination)
    {
        return {MoveSnippets{std::move(offsets), destination}};
    }
    static ClipboardEditorCommitAction save() { return {Save{}}; }

    bool operator==(const ClipboardEditorCommitAction &) const = default;
};

} // namespace lumetra
