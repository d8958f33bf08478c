#pragma once
// The Reveal panel's window: a frameless tool window above others, its content in the panel chrome
// (corner radius 48). It takes the keys before its content does: Escape closes (whatever modifiers
// are held, also when repeated); Return or keypad Enter without Shift, Ctrl, Alt or Meta copies,
// once per press (a held key copies once); every other key, Return with a modifier among them, goes
// on as usual. Losing activation is announced by `deactivated`.
//
// Threading: GUI thread only.
#include <QWidget>
#include <functional>

class QKeyEvent;

namespace lumetra {

class PanelChrome;

class RevealPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 48;

    // `content` fills the chrome and belongs to the window.
    explicit RevealPanel(QWidget *content, QWidget *parent = nullptr);

    void setOnClose(std::function<void()> action) { m_onClose = std::move(action); }
    void setOnCopy(std::function<void()> action) { m_onCopy = std::move(action); }
    PanelChrome *chrome() const { return m_chrome; }

Q_SIGNALS:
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
    std::function<void()> m_onClose = [] {};
    std::function<void()> m_onCopy = [] {};
};

} // namespace lumetra
