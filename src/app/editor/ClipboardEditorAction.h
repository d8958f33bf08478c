#pragma once
// The user's intents that the editor model's one entry point (ClipboardEditorModel::perform)
// takes: from the application model (open), and from the editor window, its form, its context menu
// and its menu commands (the others).
//
// Threading: plain values, made and read on the GUI thread.
#include "app/items/ClipboardEditorDestination.h"
#include "app/items/ClipboardEditorListItem.h"
#include "app/items/ClipboardItemAction.h"

#include <QSet>
#include <QUuid>
#include <optional>
#include <variant>

class QUndoStack;

namespace lumetra {

struct ClipboardEditorAction {
    // Go to a destination from outside the editor.
    struct Open {
        ClipboardEditorDestination destination;
        bool operator==(const Open &) const = default;
    };
    // Ask to delete these rows (a confirmation comes first).
    struct Delete {
        QSet<QUuid> ids;
        bool operator==(const Delete &) const = default;
    };
    // An item action on one row, from its context menu.
    struct Item {
        ClipboardItemAction action;
        ClipboardEditorListItem row;
        bool operator==(const Item &) const = default;
    };
    // Duplicate this snippet; without one, the snippet open in the editor.
    struct DuplicateSnippet {
        std::optional<QUuid> id;
        bool operator==(const DuplicateSnippet &) const = default;
    };
    // Convert the open draft's text to plain text or back to rich text, as one step of `undoStack`
    // (not owned; none makes it not undoable there).
    struct ConvertText {
        bool asPlainText = true;
        QUndoStack *undoStack = nullptr;
        bool operator==(const ConvertText &) const = default;
    };
    struct NewSnippet {
        bool operator==(const NewSnippet &) const = default;
    };
    // Unlock the open secure item; the authentication request travels beside the action.
    struct Unlock {
        bool operator==(const Unlock &) const = default;
    };
    // Drop the open draft's changes.
    struct Discard {
        bool operator==(const Discard &) const = default;
    };
    // Start a new snippet from the open history item.
    struct SaveAsSnippet {
        bool operator==(const SaveAsSnippet &) const = default;
    };

    std::variant<Open, Delete, Item, DuplicateSnippet, ConvertText, NewSnippet, Unlock, Discard, SaveAsSnippet> value;

    static ClipboardEditorAction open(ClipboardEditorDestination destination) { return {Open{std::move(destination)}}; }
    static ClipboardEditorAction remove(QSet<QUuid> ids) { return {Delete{std::move(ids)}}; }
    static ClipboardEditorAction item(ClipboardItemAction action, ClipboardEditorListItem row)
    {
        return {Item{action, std::move(row)}};
    }
    static ClipboardEditorAction duplicateSnippet(std::optional<QUuid> id = std::nullopt)
    {
        return {DuplicateSnippet{id}};
    }
    static ClipboardEditorAction convertText(bool asPlainText, QUndoStack *undoStack = nullptr)
    {
        return {ConvertText{asPlainText, undoStack}};
    }
    static ClipboardEditorAction newSnippet() { return {NewSnippet{}}; }
    static ClipboardEditorAction unlock() { return {Unlock{}}; }
    static ClipboardEditorAction discard() { return {Discard{}}; }
    static ClipboardEditorAction saveAsSnippet() { return {SaveAsSnippet{}}; }

    // The same case with equal data; the undo stack by identity.
    bool operator==(const ClipboardEditorAction &) const = default;
};

} // namespace lumetra
