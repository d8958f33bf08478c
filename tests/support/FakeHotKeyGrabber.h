#pragma once
// A hot-key grabber without a window system: it holds what it is asked to at once (reporting the
// combinations marked taken as taken), answers test grabs at once (taken, unavailable, else held),
// translates key events through a table the test fills, and the test presses and releases keys by
// hand.
#include "platform/hotkeys/HotKeyGrabber.h"

#include <QHash>

namespace lumetra::test {

class FakeHotKeyGrabber : public HotKeyGrabber {
public:
    using HotKeyGrabber::HotKeyGrabber;

    void setGrabs(const QSet<HotKeyCombination> &combinations) override
    {
        ++setGrabsCalls;
        const QSet<HotKeyCombination> before = std::exchange(grabs, combinations);
        for (const HotKeyCombination &combination : before) {
            if (!grabs.contains(combination))
                Q_EMIT grabStateChanged(combination, GrabState::released);
        }
        for (const HotKeyCombination &combination : std::as_const(grabs)) {
            if (!before.contains(combination))
                Q_EMIT grabStateChanged(combination, taken.contains(combination) ? GrabState::taken : GrabState::held);
        }
    }

    void testGrab(HotKeyCombination combination) override
    {
        ++testGrabCalls;
        Q_EMIT grabTested(combination, taken.contains(combination)         ? GrabState::taken
                                       : unavailable.contains(combination) ? GrabState::unavailable
                                                                           : GrabState::held);
    }

    // The modifier state bits of the X core protocol: Shift, Control, Mod1 (Alt) and Mod4 (Super).
    static constexpr quint32 shiftBit = 0x01, controlBit = 0x04, altBit = 0x08, superBit = 0x40;

    std::optional<HotKeyCombination> combinationOfKey(quint32 nativeKey, quint32 nativeModifiers) const override
    {
        const auto keyCode = keys.constFind(nativeKey);
        if (keyCode == keys.constEnd())
            return std::nullopt;
        const std::pair<quint32, qint64> bits[] = {{superBit, HotKeyCombination::command},
                                                   {shiftBit, HotKeyCombination::shift},
                                                   {altBit, HotKeyCombination::option},
                                                   {controlBit, HotKeyCombination::control}};
        qint64 modifiers = 0;
        for (const auto &[bit, flag] : bits) {
            if (nativeModifiers & bit)
                modifiers |= flag;
        }
        return HotKeyCombination::make(*keyCode, modifiers);
    }

    // A press reaches the registry only for a combination it holds, as on a real server.
    void press(HotKeyCombination combination, quint32 time, bool repeat = false)
    {
        if (grabs.contains(combination) && !taken.contains(combination))
            Q_EMIT keyEvent(HotKeyEvent{HotKeyEvent::Kind::keyDown, combination, time}, repeat);
    }
    void release(HotKeyCombination combination, quint32 time)
    {
        if (grabs.contains(combination) && !taken.contains(combination))
            Q_EMIT keyEvent(HotKeyEvent{HotKeyEvent::Kind::keyUp, combination, time}, false);
    }

    QSet<HotKeyCombination> grabs;
    QSet<HotKeyCombination> taken;       // held by "another program"
    QSet<HotKeyCombination> unavailable; // a key or modifier the "keyboard" lacks (test grabs only)
    QHash<quint32, qint64> keys;         // native keycode → key code
    int setGrabsCalls = 0;
    int testGrabCalls = 0;
};

} // namespace lumetra::test
