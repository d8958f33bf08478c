#pragma once
// A copy this process makes (a text view's Copy, say) as the rest of the desktop sees it: what
// another client reads through xclip and what the recorder makes of the change. The owner of such a
// copy is this process's GUI thread, so every wait here keeps its event loop running to answer the
// requests. Needs the X server (the xcb platform); call from the GUI thread of the test.
#include "app/capture/SystemClipboard.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra::test {

class ClipboardCopyObserver {
public:
    // The targets a concealing copy offers beside its content: the concealed and transient markers
    // and KDE's password-manager hint.
    static const QByteArrayList concealmentMarkers;

    // A watcher of the CLIPBOARD and a recorder over settings in a throwaway folder.
    ClipboardCopyObserver();

    // Whether the watcher reached the X server.
    bool isValid() const { return m_watcher->isValid(); }
    X11ClipboardWatcher &watcher() const { return *m_watcher; }
    SystemClipboard &recorder() const { return *m_recorder; }

    // Runs `copy` and waits (at most 10 s) until the clipboard's change count moves; false when it
    // did not.
    [[nodiscard]] bool copied(const std::function<void()> &copy);
    // The bytes another client reads for `target` through `xclip -selection clipboard -o -t target`
    // (empty, and the test failed, when xclip did not end within 20 s).
    QByteArray read(const QByteArray &target) const;
    // The owner's TARGETS as another client reads them.
    QByteArrayList offeredTargets() const;
    // The recorder's read of the change, on a worker while the GUI thread answers it: nothing when
    // the change was consumed without recording. A read that takes longer than 20 s fails the test.
    std::optional<ClipboardSnapshot> record();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::unique_ptr<SystemClipboard> m_recorder;
};

} // namespace lumetra::test
