#pragma once
// A hot-key grabber without a window system: it holds what it is asked to at once (reporting the
// combinations marked taken as taken), and the test presses and releases keys by hand.
#include "platform/hotkeys/HotKeyGrabber.h"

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
    QSet<HotKeyCombination> taken; // held by "another program"
    int setGrabsCalls = 0;
};

} // namespace lumetra::test
