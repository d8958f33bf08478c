#pragma once
// "Restore Defaults": the button a settings page with resettable settings places below its form. It
// runs the page's reset when pressed, without asking, and sits at the trailing edge of the full
// width, 20 px in from the sides and 12 px above and below.
//
// Threading: GUI thread only.
#include <QWidget>
#include <functional>

class QPushButton;

namespace lumetra {

class SettingsResetButton : public QWidget {
    Q_OBJECT
public:
    explicit SettingsResetButton(std::function<void()> action, QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }

private:
    QPushButton *m_button;
};

} // namespace lumetra
