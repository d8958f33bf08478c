#pragma once
// Watches, while typing runs, for what stops it: a press of mouse button 1 or of the key named ESC,
// anywhere on the display, whichever client or device it comes from (typing posts neither). XInput 2
// raw events selected on the root window, on a connection and thread of their own
// (`X11ListenerThread`), only between `start` and `stop`.
//
// Threading: lives on the GUI thread; its signals are emitted there.
#include <QObject>
#include <memory>

namespace lumetra {

class X11TypingStopMonitor : public QObject {
    Q_OBJECT
public:
    // Connects to the display named by $DISPLAY.
    explicit X11TypingStopMonitor(QObject *parent = nullptr);
    ~X11TypingStopMonitor() override;

    // False without an X display with XInput 2.1.
    bool isValid() const;
    // Starts or stops watching; `watchingChanged` tells when the change is in effect.
    void start();
    void stop();

Q_SIGNALS:
    void watchingChanged(bool watching);
    // Button 1 or Escape was pressed while watching.
    void stopPressed();

private:
    class Listener;
    std::unique_ptr<Listener> m_listener;
};

} // namespace lumetra
