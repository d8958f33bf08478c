/*
 * Builds a padded view with one shortcut label, whose title and shortcut come from the same item
 * action.
 */
#include "ShortcutLabels.h"

#include "app/items/ClipboardItemAction.h"
#include "app/panel/ClipboardShortcutLabel.h"

#include <QHBoxLayout>
#include <QWidget>

namespace lumetra {

QWidget *makeShortcutLabelView(bool withShortcut)
{
    // Made without a parent, so the caller owns the view and what is in it.
    auto *view = new QWidget;
    view->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(12, 10, 12, 10);
    const ClipboardItemAction action = withShortcut ? ClipboardItemAction::typeText : ClipboardItemAction::copy;
    layout->addWidget(new ClipboardShortcutLabel(title(action), shortcut(action)));
    return view;
}

} // namespace lumetra
