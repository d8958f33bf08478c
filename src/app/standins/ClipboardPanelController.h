#pragma once
// Stand-in for the controller of the floating clipboard panel, until the panel brings the real one:
// it makes the panel window (with the clipboard view) on first show, fits it to its screen from
// the stored placement, shows and hides it with the clipboard model's hooks, records the
// clipboard's screen view when the panel comes up from hidden, and applies the "Clipboard Window"
// menu's requests. It does not yet record the user's moves and resizes.
//
// Threading: GUI thread only.
#include "app/panel/ClipboardPanelLayout.h"
#include "app/panel/ClipboardView.h"

#include <QObject>
#include <functional>
#include <memory>

class QWidget;

namespace lumetra {

class AppTelemetry;
class ClipboardModel;
class ClipboardPanelWindow;
class UserDefaults;

class ClipboardPanelController : public QObject {
    Q_OBJECT

public:
    // Brings a shown window to the front with the keyboard focus.
    using PresentWindow = std::function<void(QWidget *window)>;

    // Makes no window. `model`, `defaults` (which holds the placement) and `telemetry` must outlive
    // the controller; `viewServices` are what the clipboard view loads with.
    ClipboardPanelController(ClipboardModel *model, UserDefaults &defaults, AppTelemetry &telemetry,
                             PresentWindow presentWindow, ClipboardView::Services viewServices,
                             QObject *parent = nullptr);
    ~ClipboardPanelController() override;

    ClipboardPanelLayout *layout() const { return m_layout; }
    // The panel window; none before the panel was first shown.
    ClipboardPanelWindow *window() const { return m_window.get(); }
    bool isWindowVisible() const;

    // While a Reveal is up, only ends it. Otherwise the clipboard keeps unlocked items unlocked, the
    // window is made if needed and laid out, the search is loaded afresh, the screen view is
    // recorded when the window was hidden, and the window is presented. `focusSearch`: whether the
    // search field takes the focus (the stand-in has none).
    void show(bool focusSearch);
    // Ends a Reveal, tells the clipboard model that the panel is hidden (clearing the query when
    // asked) and hides the window.
    void hide(bool clearQuery);
    // Ends a Reveal, makes the window if needed, applies the request to the layout and shows the
    // panel with the search focused; without a screen it stops after making the window.
    void configure(const ClipboardPanelAction &action);

private:
    void makeWindow();
    void endReveal();
    void layOut();

    ClipboardModel *const m_model;
    AppTelemetry &m_telemetry;
    const PresentWindow m_presentWindow;
    const ClipboardView::Services m_viewServices;
    ClipboardPanelLayout *const m_layout;
    std::unique_ptr<ClipboardPanelWindow> m_window;
};

} // namespace lumetra
