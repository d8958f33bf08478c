#pragma once
// The application's capture source over the X11 CLIPBOARD selection: ticks from the change monitor,
// and reading a change into a snapshot under the baseline (the change count last consumed or
// written), the pause flag, the markers and the content rules.
// Thread-safe. Reads are serialised and block their caller: never call them on the GUI thread. The
// baseline and the pause flag sit under a mutex of their own, so a pause (or our own write) moves
// them while a read waits between its attempts.
#include "core/history/ClipboardProviding.h"
#include "platform/support/Clock.h"
#include "platform/x11/X11ClipboardTypes.h"

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>

namespace lumetra {

class DesktopEntries;
class UserDefaults;
class X11ClipboardReader;
class X11ClipboardWatcher;
class X11ClipboardWriter;

class SystemClipboard : public ClipboardProviding {
public:
    // The waits before the attempts of one read: a copy whose owner is not yet ready to answer is
    // retried within 370 ms in all.
    static constexpr std::chrono::milliseconds attemptWaits[] = {
        std::chrono::milliseconds(0), std::chrono::milliseconds(20), std::chrono::milliseconds(50),
        std::chrono::milliseconds(100), std::chrono::milliseconds(200)};

    // `defaults` (which holds "useCompatibilityCapture") must outlive the clipboard. A watcher may be
    // shared with the clipboard writer, so that our own writes are known; one is made otherwise.
    // `limits.changeTimeout` bounds one change's read as a whole, every attempt and the waits
    // between them included, measured on `clock`.
    explicit SystemClipboard(UserDefaults &defaults, std::shared_ptr<X11ClipboardWatcher> watcher = {},
                             X11ReadLimits limits = {}, std::shared_ptr<const Clock> clock = Clock::system());
    ~SystemClipboard() override;

    TickStream changes(double pollingIntervalSeconds) override;
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &rules, std::stop_token stop) override;
    std::optional<SourceApp> appName(const QString &bundleID) override;
    // Takes the clipboard through our own writer and moves the baseline to our write. The whole
    // content is built before the clipboard is taken, so every failure leaves the user's clipboard
    // as it was: FileError(coderInvalidValue) for no items, an item without representations or
    // content that cannot be built, FileError(fileWriteUnknown) when the X server refused the
    // ownership (the baseline then stays), OperationCancelled before the clipboard is touched.
    // Markers given as representations mark the whole write; the concealed one also adds KDE's
    // password-manager hint.
    void write(const QList<ClipboardWriteItem> &items, std::stop_token stop) override;

    // The clipboard as one text for typing: the items' texts (plain text, else the characters of
    // rich text without attachment characters, else a link's address) or the paths of copied files,
    // joined with "\n"; what counts as text or files follows the typing rules of the data core.
    // Nothing when the content cannot be typed (images, PDF, archives, files mixed with text, no
    // owner), when an item gives no text, when the clipboard changed while it was read, or on a
    // stop request. Blocking: call it from a worker thread while the GUI thread runs its event
    // loop (rich HTML is parsed there).
    std::optional<QString> currentText(std::stop_token stop = {});

    // Consumes whatever is on the clipboard now and sets the flag: while paused every change is
    // consumed without recording, so nothing copied during a pause is recorded after it.
    void setRecordingPaused(bool paused);
    bool isRecordingPaused() const;

    // The change count last consumed or written.
    quint64 baseline() const;
    const std::shared_ptr<X11ClipboardWatcher> &watcher() const { return m_watcher; }
    // The installed applications' desktop entries, read once for the clipboard and its views.
    const std::shared_ptr<DesktopEntries> &desktopEntries() const { return m_entries; }

private:
    // One attempt: nothing when the change is consumed without recording or left for later.
    // One attempt, with at most `budget` left of the change's time limit.
    std::optional<ClipboardSnapshot> readClipboard(const ClipboardRules &rules, std::chrono::milliseconds budget);
    // Moves the baseline up to `count`; it never moves back, so a read that ends after our own write
    // cannot hand that write back as a change. Our own writes move it the same way.
    void consume(quint64 count);

    UserDefaults &m_defaults;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::shared_ptr<DesktopEntries> m_entries;
    std::unique_ptr<X11ClipboardReader> m_reader;
    const X11ReadLimits m_limits;
    const std::shared_ptr<const Clock> m_clock;

    std::mutex m_readMutex; // one read at a time

    std::mutex m_writeMutex; // one write at a time; guards the writer, made at the first write
    std::unique_ptr<X11ClipboardWriter> m_writer;

    mutable std::mutex m_stateMutex; // guards the two fields below
    quint64 m_changeCount = 0;
    bool m_isRecordingPaused = false;
};

} // namespace lumetra
