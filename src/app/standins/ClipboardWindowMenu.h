#pragma once
// Stand-in for the "Clipboard Window" submenu, until the panel brings the real one: one check item
// per size preset (checked for the preset in use), a separator, "Restore Default Position" and
// "Restore Default Size & Position" (each disabled when there is nothing to restore). Every item
// hands its request to the action given.
//
// Threading: GUI thread only.
#include "app/standins/ClipboardPanelLayout.h"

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
