#pragma once
// The application model on the test desktop, as the tests of snippet shortcuts there use it: the X
// server's grabber and typing (`AppModelHarness::Desktop::x11`), the model launched with its snippet
// shortcuts started, the grab state the grabber last reported for each combination, and keys typed
// through XTest with the left Control and Alt keys. GUI thread only.
#include "platform/hotkeys/HotKeyGrabber.h"
#include "support/AppModelHarness.h"
#include "support/X11Keyboard.h"

#include <QHash>
#include <memory>

namespace lumetra::test {

class ShortcutsDesktopRig {
public:
    X11Keyboard keyboard;
    std::unique_ptr<AppModelHarness> harness;
    xcb_keycode_t control = 0, alt = 0;

    // Checks the keyboard, makes the model over `storage`, launches it and waits until its snippet
    // shortcuts have started; fails the current test when any of that fails.
    void start(ClipboardStorage storage, int timeout);
    // Stops the model (when there is one) and lets it go.
    void stop();

    AppModel &model() { return *harness->model; }
    // The latest state the grabber reported for the combination; released before any report.
    HotKeyGrabber::GrabState state(HotKeyCombination combination) const;
    // How often a snippet shortcut was used, by the telemetry events.
    int usedCount() const;

private:
    QHash<HotKeyCombination, HotKeyGrabber::GrabState> m_states;
};

} // namespace lumetra::test
