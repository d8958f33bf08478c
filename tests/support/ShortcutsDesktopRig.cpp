/*
 * Brings the application model up on an X11 desktop and records what its grabber reports, for
 * state() to read back. start() has to come first, since model() and usedCount() go through the
 * harness it makes, and stop() ends that harness.
 */
#include "support/ShortcutsDesktopRig.h"

#include "app/snippets/SnippetShortcuts.h"
#include "support/AwaitTask.h"

#include <QTest>
#include <algorithm>

namespace lumetra::test {

void ShortcutsDesktopRig::start(ClipboardStorage storage, int timeout)
{
    QVERIFY(keyboard.isValid());
    control = keyboard.keycodeOf(XKB_KEY_Control_L);
    alt = keyboard.keycodeOf(XKB_KEY_Alt_L);
    QVERIFY(control && alt);
    harness = std::make_unique<AppModelHarness>(true, storage, AppModelHarness::Desktop::x11);
    QVERIFY(harness->desktopGrabber);
    // Connected before the launch so that grabs reported while it runs are recorded too; a later
    // report for a combination replaces the earlier one.
    QObject::connect(
        harness->desktopGrabber, &HotKeyGrabber::grabStateChanged, harness->desktopGrabber,
        [this](HotKeyCombination combination, HotKeyGrabber::GrabState state) { m_states.insert(combination, state); });
    model().launch(true, false);
    QTRY_VERIFY_WITH_TIMEOUT(model().snippetShortcuts()->isStarted(), timeout);
}

void ShortcutsDesktopRig::stop()
{
    if (harness)
        await(model().stop());
    harness.reset();
}

HotKeyGrabber::GrabState ShortcutsDesktopRig::state(HotKeyCombination combination) const
{
    return m_states.value(combination, HotKeyGrabber::GrabState::released);
}

int ShortcutsDesktopRig::usedCount() const
{
    const QStringList &events = harness->backend->events;
    return int(std::count_if(events.cbegin(), events.cend(), [](const QString &event) {
        // Compares the whole first word, so "snippet_shortcut_used x" counts but
        // "snippet_shortcut_used_up x" does not.
        return event.section(QLatin1Char(' '), 0, 0) == QLatin1String("snippet_shortcut_used");
    }));
}

} // namespace lumetra::test
