#pragma once
// The Reveal panel's window: a frameless tool window above others, its content in the panel chrome
// (corner radius 48). It takes the keys before its content does: Escape closes (whatever modifiers
// are held, also when repeated); Return or keypad Enter without Shift, Ctrl, Alt or Meta copies,
// once per press (a held key copies once); every other key, Return with a modifier among them, goes
// on as usual. Closing and copying are asked for by `closeRequested` and `copyRequested`, losing
// activation is announced by `deactivated`.
//
// Threading: GUI thread only.
#include <QWidget>

class QKeyEvent;

namespace lumetra {

class PanelChrome;

class RevealPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 48;

    // `content` fills the chrome and belongs to the window.
    explicit RevealPanel(QWidget *content, QWidget *parent = nullptr);

    PanelChrome *chrome() const { return m_chrome; }

Q_SIGNALS:
    // Escape.
    void closeRequested();
    // Return or Enter without a modifier, once per press.
    void copyRequested();
    void activated();
    void deactivated();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // True when the panel consumed the key.
    bool handleKey(QKeyEvent *event);

    PanelChrome *m_chrome = nullptr;
    bool m_watchingWindow = false;
    bool m_active = false;
};

} // namespace lumetra
