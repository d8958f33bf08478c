#pragma once
// What one row of the editor's list shows, made once from the row when the list takes it (never
// while painting): the clipboard panel's row label (icon, title, markers) with the editor's own
// subtitle, and a snippet's shortcut badge with its tooltip and accessible text.
//
// The subtitle: nothing for a stored secure item; else a snippet's content line (not for history
// rows, nor while the item is to be secure), then always the type line: the type and the capture
// date, or the type and "Unsaved snippet" for a snippet never stored.
//
// Threading: GUI thread (localized texts, the locale's date forms).
#include "app/items/ClipboardEditorListItem.h"
#include "app/panel/ClipboardItemLabel.h"

#include <QLocale>
#include <QString>
#include <optional>

namespace lumetra {

struct ClipboardEditorRowBadge {
    // The combination as the application writes shortcuts ("Ctrl+Alt+Shift+Super+V").
    QString text;
    // The title of the shortcut's action ("Copy to Clipboard", "Type Text").
    QString toolTip;
    // The action's title and the combination ("Copy to Clipboard, Super+V").
    QString accessibleText;
    bool operator==(const ClipboardEditorRowBadge &) const = default;
};

struct ClipboardEditorRowPresentation {
    ClipboardItemLabel label;
    std::optional<ClipboardEditorRowBadge> badge;

    static ClipboardEditorRowPresentation make(const ClipboardEditorListItem &row, const QLocale &locale = QLocale());
};

// The subtitle of a row: its lines joined by line feeds; nothing for a stored secure item.
std::optional<QString> editorRowSubtitle(const ClipboardEditorListItem &row, const QLocale &locale = QLocale());
// A snippet's content as one line: trimmed, its first 64 characters, line feeds shown as tabs;
// "Empty snippet" when nothing is left.
QString editorRowContentLine(const QString &contentText);
// The badge of a row with a shortcut; nothing without one, or for a key code that names no key.
std::optional<ClipboardEditorRowBadge> editorRowBadge(const ClipboardEditorListItem &row);

} // namespace lumetra
