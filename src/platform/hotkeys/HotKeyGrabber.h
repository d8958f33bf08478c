#pragma once
// What the global hot-key registry needs of the window system: holding a set of key combinations
// as global hot keys and reporting their presses and releases, testing whether one combination
// could be held, and naming the combination of a key the keyboard sent. Lives on the GUI thread;
// its signals are emitted there, in the order the key events happened.
#include "platform/hotkeys/HotKeyCombination.h"

#include <QObject>
#include <QSet>
#include <optional>

namespace lumetra {

class HotKeyGrabber : public QObject {
    Q_OBJECT
public:
    enum class GrabState {
        released,    // not held (no longer wanted)
        held,        // held: its presses come here
        taken,       // another program holds it
        unavailable, // the keyboard has no such key or modifier
    };
    Q_ENUM(GrabState)

    using QObject::QObject;

    // The combinations to hold from now on; every other one is released. May work asynchronously:
    // the outcome of each combination arrives through `grabStateChanged`.
    virtual void setGrabs(const QSet<HotKeyCombination> &combinations) = 0;

    // Tries to hold the combination and lets it go again at once; the answer (held when it could be
    // held, also when it is held here already; taken; unavailable) arrives through `grabTested`,
    // possibly before this returns.
    virtual void testGrab(HotKeyCombination combination) = 0;

    // The combination of a key event of the window system (for X, the keycode and the modifier state
    // of a key press), by key position whatever the layout; none for a key without a key code.
    virtual std::optional<HotKeyCombination> combinationOfKey(quint32 nativeKey, quint32 nativeModifiers) const = 0;

Q_SIGNALS:
    // The state of a combination changed, or was confirmed by a renewed grab (after a keymap
    // change).
    void grabStateChanged(lumetra::HotKeyCombination combination, lumetra::HotKeyGrabber::GrabState state);
    // A held combination was pressed or released. `repeat` marks a key-down of a key that is
    // already down (a held key repeating).
    void keyEvent(const lumetra::HotKeyEvent &event, bool repeat);
    // The answer to `testGrab`.
    void grabTested(lumetra::HotKeyCombination combination, lumetra::HotKeyGrabber::GrabState state);
};

} // namespace lumetra
