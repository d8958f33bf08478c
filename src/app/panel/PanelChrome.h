#pragma once
// The rounded background of the clipboard panel (corner radius 28) and of the Reveal panel (48),
// painted from the window palette. While a compositing manager runs, it is slightly translucent
// with anti-aliased corners; without one, translucency would show as black, so it is opaque and
// the window takes a rounded shape mask instead. No blur: X11 has no standard way to ask for one.
//
// The window that hosts a chrome must be translucent before it is first shown
// (`preparePanelWindow`). Compositing is looked at again each time the chrome is shown.
//
// Threading: GUI thread only, like every widget.
#include <QWidget>

namespace lumetra {

class PanelChrome : public QWidget {
    Q_OBJECT

public:
    PanelChrome(QWidget *content, qreal cornerRadius, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    QWidget *content() const { return m_content; }
    // Whether the background is drawn translucent (a compositing manager ran when last looked at).
    bool isTranslucent() const { return m_translucent; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateShape();

    QWidget *const m_content;
    const qreal m_cornerRadius;
    bool m_translucent = false;
};

// Wraps `content` in a chrome (the content fills it and follows its size); the result is what the
// window installs as its content.
PanelChrome *makePanelChrome(QWidget *content, qreal cornerRadius);

// Makes `window` frameless and translucent so that a chrome can round its corners. Call before the
// window is first shown.
void preparePanelWindow(QWidget *window);

// Fills a panel window with a chrome around `content`: prepares the window, lays the chrome over
// all of it and lets the content take the keyboard whenever the window does. Call from the window's
// constructor.
PanelChrome *installPanelChrome(QWidget *window, QWidget *content, qreal cornerRadius);

class X11DisplayState;

// The X display's state for the panel windows: one connection for the process, made on first use;
// null off X11.
X11DisplayState *panelDisplayState();
// Whether a compositing manager runs on the display (always false off X11).
bool compositingManagerRuns();

} // namespace lumetra
