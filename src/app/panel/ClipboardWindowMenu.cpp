#include "app/panel/ClipboardWindowMenu.h"

#include "app/ui/InterfaceStrings.h"

#include <QActionGroup>

namespace lumetra {

namespace {

// A menu shows "&" as the mark of a keyboard mnemonic; "&&" shows one "&".
QString menuText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

ClipboardWindowMenu::ClipboardWindowMenu(ClipboardPanelLayout *layout,
                                         std::function<void(const ClipboardPanelAction &)> action, QWidget *parent)
    : QMenu(menuText(strings::text("Clipboard Window")), parent), m_layout(layout)
{
    // One exclusive group, drawn as radio items; none is checked while the size is a custom one.
    auto *presets = new QActionGroup(this);
    presets->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const ClipboardPanelSize size : allClipboardPanelSizes()) {
        QAction *item = addAction(menuText(panelSizeTitle(size)));
        item->setCheckable(true);
        presets->addAction(item);
        // The toggled state is not used: choosing the checked preset applies it again.
        connect(item, &QAction::triggered, this, [action, size] { action(ClipboardPanelAction::size(size)); });
        m_sizes.append(item);
    }
    addSeparator();
    m_restorePosition = addAction(menuText(strings::text("Restore Default Position")));
    connect(m_restorePosition, &QAction::triggered, this,
            [action] { action(ClipboardPanelAction::of(ClipboardPanelAction::Kind::restorePosition)); });
    m_restoreSizeAndPosition = addAction(menuText(strings::text("Restore Default Size & Position")));
    connect(m_restoreSizeAndPosition, &QAction::triggered, this,
            [action] { action(ClipboardPanelAction::of(ClipboardPanelAction::Kind::restoreSizeAndPosition)); });
    connect(this, &QMenu::aboutToShow, this, &ClipboardWindowMenu::refresh);
    refresh();
}

void ClipboardWindowMenu::refresh()
{
    const std::optional<ClipboardPanelSize> selected = m_layout->selectedSize();
    for (qsizetype i = 0; i < m_sizes.size(); ++i)
        m_sizes.at(i)->setChecked(selected == allClipboardPanelSizes().at(i));
    m_restorePosition->setEnabled(m_layout->canRestorePosition());
    m_restoreSizeAndPosition->setEnabled(m_layout->canRestoreSizeAndPosition());
}

} // namespace lumetra
