#pragma once
// Global hot keys on the X server: each wanted combination is grabbed on the root window, together
// with its NumLock and CapsLock variants, on a connection and thread of its own, so that nothing on
// the GUI thread waits for the server. Key codes are key positions: they reach X keycodes through
// the XKB key names of the current keymap (the same key in every layout); Command is Super, Control
// is Ctrl and Option is Alt, with the real modifier bits read from the keymap. Grabs are renewed
// when the keymap changes. XKB detectable auto-repeat marks the presses of a held key as repeats.
// Lives on the GUI thread; its signals are emitted there, in the order of the key events.
#include "platform/hotkeys/HotKeyGrabber.h"

#include <memory>
#include <optional>

namespace lumetra {

class X11HotKeyGrabber : public HotKeyGrabber {
    Q_OBJECT
public:
    // Connects to the display named by $DISPLAY; without one, every combination is unavailable.
    explicit X11HotKeyGrabber(QObject *parent = nullptr);
    ~X11HotKeyGrabber() override;

    bool isValid() const;
    void setGrabs(const QSet<HotKeyCombination> &combinations) override;
    void testGrab(HotKeyCombination combination) override;
    // The key code of the keymap's key at an X keycode, and Command, Shift, Option and Control for
    // Super, Shift, Alt and Ctrl in the modifier state; none until the keymap has been read.
    std::optional<HotKeyCombination> combinationOfKey(quint32 nativeKey, quint32 nativeModifiers) const override;

    // The XKB key name ("AB04" for V) of a stored key code; none for a key code that names no key.
    static std::optional<QByteArray> keyName(qint64 keyCode);

private:
    class Listener;
    std::unique_ptr<Listener> m_listener;
};

} // namespace lumetra
