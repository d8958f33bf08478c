#pragma once
// The action menu of one item, as the detail pane's menu of further actions and the list rows'
// context menus show it: the rows of the menu rule added to a QMenu, dividers between sections,
// titles for the item count with shortcut and tooltip, delete rows in red, the secure switch as a
// checkable "Secure Item". Choosing a row only calls the handler; the menu performs nothing itself.
//
// Threading: GUI thread only.
#include "app/items/ClipboardItemAction.h"
#include "app/items/ClipboardMenuItem.h"

#include <QIcon>
#include <QList>
#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QColor;
class QMenu;
class QPalette;

namespace lumetra {

struct ClipboardActionListView {
    // What decides the rows.
    ClipboardMenuFacts facts;
    // The entry's pasteboard items; chooses the row titles.
    qint64 itemCount = 1;
    // The entry's secure flag; absent hides the secure switch.
    std::optional<bool> isSecure;
    // Whether the secure switch may be used.
    bool canChangeProtection = false;
    // Called with the chosen action.
    std::function<void(ClipboardItemAction)> actionHandler;

    QList<ClipboardMenuItem> menuItems() const { return clipboardMenuItems(facts); }

    // Appends the rows to `menu`, whose tooltips it turns on. Each action of the menu carries its
    // row's identity as its object name ("action-copy"); the handler is called on its trigger.
    void addTo(QMenu *menu) const;
};

// The symbol of an action in the menus (Type Text, Edit, Duplicate, Save as Snippet, the two
// deletes and Reveal), from the icon theme, else our own drawn in the palette's text colour; a
// null icon for the other actions.
QIcon clipboardActionSymbol(ClipboardItemAction action, const QPalette &palette);

// A red that reads on the palette's window and buttons, light or dark: the text of a step that
// deletes.
QColor destructiveTextColor(const QPalette &palette);
// Draws `action`, an entry of `menu`, in red, as a destructive entry.
void markDestructive(QAction *action, QMenu *menu);
// Gives `button` the red text of a destructive step over `palette` (its parent's; call again when
// that changes), at 4.5:1 or more on the button's face.
void markDestructive(QAbstractButton *button, const QPalette &palette);

} // namespace lumetra
