/*
 * Builds a menu of checkable size presets and two restore commands, each passing a request to one
 * callback. The menu changes no layout itself: it reads the layout's state in refresh, once at
 * construction and again after each placementChanged.
 */
#include "app/standins/ClipboardWindowMenu.h"

#include "app/shell/InterfaceStrings.h"

namespace lumetra {

ClipboardWindowMenu::ClipboardWindowMenu(ClipboardPanelLayout *layout,
                                         std::function<void(const ClipboardPanelAction &)> action, QWidget *parent)
    : QMenu(strings::interface("Clipboard Window"), parent), m_layout(layout)
{
    for (const ClipboardPanelSize size : allClipboardPanelSizes()) {
        QAction *item = addAction(panelSizeTitle(size));
        item->setCheckable(true);
        // Captured by value, because the loop variable and the constructor's parameter are gone
        // when the item is triggered.
        connect(item, &QAction::triggered, this, [action, size] { action(ClipboardPanelAction::size(size)); });
        m_sizes.append(item);
    }
    addSeparator();
    m_restorePosition = addAction(strings::interface("Restore Default Position"));
    connect(m_restorePosition, &QAction::triggered, this,
            [action] { action(ClipboardPanelAction::of(ClipboardPanelAction::Kind::restorePosition)); });
    m_restoreSizeAndPosition = addAction(strings::interface("Restore Default Size & Position"));
    connect(m_restoreSizeAndPosition, &QAction::triggered, this,
            [action] { action(ClipboardPanelAction::of(ClipboardPanelAction::Kind::restoreSizeAndPosition)); });
    connect(m_layout, &ClipboardPanelLayout::placementChanged, this, &ClipboardWindowMenu::refresh);
    refresh();
}

void ClipboardWindowMenu::refresh()
{
    const std::optional<ClipboardPanelSize> selected = m_layout->selectedSize();
    // Relies on m_sizes having been filled in the order of allClipboardPanelSizes, so index i
    // means the same preset in both. With no selected size the empty optional equals no preset,
    // and every item is unchecked.
    for (qsizetype i = 0; i < m_sizes.size(); ++i)
        m_sizes.at(i)->setChecked(selected == allClipboardPanelSizes().at(i));
    m_restorePosition->setEnabled(m_layout->canRestorePosition());
    m_restoreSizeAndPosition->setEnabled(m_layout->canRestoreSizeAndPosition());
}

} // namespace lumetra
