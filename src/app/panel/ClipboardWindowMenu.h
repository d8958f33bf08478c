#pragma once
// The "Clipboard Window" submenu of the tray menu: one checkable item per size preset (checked for
// the preset in use), a separator, "Restore Default Position" and "Restore Default Size &
// Position" (each enabled only when there is something to restore). Check marks and enabled states
// are read from the panel layout each time the menu is about to show; every choice goes to the
// action given as exactly one `ClipboardPanelAction` (a preset is sent also when it is the one in
// use). The menu keeps no state of its own.
//
// Threading: GUI thread only.
#include "app/panel/ClipboardPanelLayout.h"

#include <QMenu>
#include <functional>

namespace lumetra {

class ClipboardWindowMenu : public QMenu {
    Q_OBJECT

public:
    // `layout` must outlive the menu.
    ClipboardWindowMenu(ClipboardPanelLayout *layout, std::function<void(const ClipboardPanelAction &)> action,
                        QWidget *parent = nullptr);

private:
    void refresh();

    ClipboardPanelLayout *const m_layout;
    QList<QAction *> m_sizes;
    QAction *m_restorePosition = nullptr;
    QAction *m_restoreSizeAndPosition = nullptr;
};

} // namespace lumetra
