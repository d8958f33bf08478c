/*
 * Wraps a push button in a row with a leading stretch and runs the action given at construction on
 * each click.
 */
#include "app/settings/SettingsResetButton.h"

#include "app/ui/InterfaceStrings.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace lumetra {

SettingsResetButton::SettingsResetButton(std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_button(new QPushButton(strings::text("Restore Defaults"), this))
{
    m_button->setToolTip(strings::text("Restore defaults for this settings pane"));
    // In a dialog, an auto-default button could be pressed by Enter and reset the page unasked.
    m_button->setAutoDefault(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so without an action a click does nothing.
        if (action)
            action();
    });
}

} // namespace lumetra
