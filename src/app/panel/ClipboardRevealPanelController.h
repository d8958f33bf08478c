#pragma once
// One Reveal: owns the Reveal panel's window and its `ClipboardRevealView`, fits the text to the
// display the clipboard panel was on and centres the window there, follows that display through
// Qt's screen signals (by its name: a change re-fits, its removal ends Reveal) and reports when
// Reveal must end: `onDismiss(true)` when the person closes it (Escape, the close button),
// `onDismiss(false)` when the window loses activation or the display is gone. Return or keypad
// Enter runs `onCopy`. It never closes itself: the panel controller drops it, which takes the
// window down without a report.
//
// Threading: GUI thread only. `onDismiss` may destroy the controller; nothing touches it afterwards.
#include "app/panel/ClipboardRevealLayout.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace lumetra {

class ClipboardRevealView;
class RevealPanel;

// A display as Reveal follows it: its name (none when the screen has none) and visible area.
struct ClipboardRevealDisplay {
    std::optional<QString> name;
    QRect visibleFrame;
    bool operator==(const ClipboardRevealDisplay &) const = default;

    static ClipboardRevealDisplay of(const QScreen *screen);
};

class ClipboardRevealPanelController : public QObject {
    Q_OBJECT

public:
    using PresentWindow = std::function<void(QWidget *window)>;
    // The displays there are now, in the system's order.
    using Displays = std::function<QList<ClipboardRevealDisplay>()>;

    // Makes the window and fits the text; showing it is the caller's, through `presentWindow`.
    ClipboardRevealPanelController(const QString &text, const ClipboardRevealDisplay &display, bool monospaced,
                                   bool concealed, std::function<void()> onCopy, std::function<void(bool)> onDismiss,
                                   PresentWindow presentWindow, QObject *parent = nullptr);
    // Takes the window down; nothing is reported.
    ~ClipboardRevealPanelController() override;

    RevealPanel *window() const { return m_window.get(); }
    ClipboardRevealView *view() const { return m_view; }
    const std::optional<QString> &displayID() const { return m_displayID; }
    QRect displayFrame() const { return m_displayFrame; }

    // Shows the window through `presentWindow`.
    void present();
    // Finds the display again by its name: re-fits on it, or ends Reveal when it is gone.
    void refreshDisplay();
    // Replaces where the displays are read from (the screens of the application by default).
    void setDisplays(Displays displays) { m_displays = std::move(displays); }

    static QList<ClipboardRevealDisplay> currentDisplays();

private:
    void updateLayout();
    void followScreen(QScreen *screen);
    void scheduleRefresh();
    void dismiss(bool closedByUser);

    std::unique_ptr<RevealPanel> m_window;
    ClipboardRevealView *m_view = nullptr;
    std::optional<QString> m_displayID;
    QRect m_displayFrame;
    const bool m_monospaced;
    const std::function<void(bool)> m_onDismiss;
    const PresentWindow m_presentWindow;
    Displays m_displays = &ClipboardRevealPanelController::currentDisplays;
    bool m_refreshPending = false;
};

} // namespace lumetra
