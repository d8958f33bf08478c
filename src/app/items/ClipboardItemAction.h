#pragma once
// The actions the clipboard panel, the list's context menus and the editor offer on one item, in
// their fixed order, with their titles, tooltips and menu shortcuts. The raw value of an action is
// its case name; it names menu rows and is what the telemetry event of an invoked action carries.
// Plain values and pure functions, safe on any thread (texts are looked up in the current locale).
#include "app/ui/KeyboardShortcut.h"

#include <QHashFunctions>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <optional>

namespace lumetra {

enum class ClipboardItemAction {
    typeText,
    copy,
    unlock,
    lock,
    info,
    newSnippet,
    confirmDeleteSnippet,
    share,
    editContent,
    toggleProtection,
    duplicateSnippet,
    convertToPlainText,
    revertToRichText,
    saveAsSnippet,
    deleteSnippet,
    reveal,
    copyPath,
    openURL,
    showInFinder,
    delete_, // raw value "delete"; the trailing underscore only avoids the C++ keyword
    saveToFile,
};

inline size_t qHash(ClipboardItemAction action, size_t seed = 0) noexcept
{
    return ::qHash(int(action), seed);
}

QString toRaw(ClipboardItemAction action);
// Exact, case-sensitive; nothing for any other text.
std::optional<ClipboardItemAction> clipboardItemActionFromRaw(const QString &raw);
// Every action, in declaration order.
const QList<ClipboardItemAction> &allClipboardItemActions();

// The title of the action ("Type Text", "Delete Snippet…").
QString title(ClipboardItemAction action);
// The tooltip: the title, with the shortcut's display text in parentheses when there is one
// ("Edit (Ctrl+E)"); a sentence of its own for a few actions.
QString help(ClipboardItemAction action);
// The title for an entry of `itemCount` pasteboard items: "Reveal First Item" and the like for
// several items, the plain title otherwise.
QString titleForItemCount(ClipboardItemAction action, qint64 itemCount);
// The in-app shortcut shown beside the action in menus (Ctrl+Return for Type Text …); nothing for
// the actions without one.
std::optional<KeyboardShortcut> shortcut(ClipboardItemAction action);
// The same shortcut as Qt's key sequence; empty without one.
QKeySequence keySequence(ClipboardItemAction action);

} // namespace lumetra
