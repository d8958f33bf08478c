#pragma once
// The application's capture source over the X11 CLIPBOARD selection: ticks from the change monitor,
// and reading a change into a snapshot under the baseline (the change count last consumed or
// written), the pause flag, the markers and the content rules.
// Thread-safe. Reads are serialised and block their caller: never call them on the GUI thread. The
// baseline and the pause flag sit under a mutex of their own, so a pause (or our own write) moves
// them while a read waits between its attempts.
#include "core/history/ClipboardProviding.h"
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
    explicit SystemClipboard(UserDefaults &defaults, std::shared_ptr<X11ClipboardWatcher> watcher = {},
                             X11ReadLimits limits = {});
    ~SystemClipboard() override;

    TickStream changes(double pollingIntervalSeconds) override;
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &rules, std::stop_token stop) override;
    std::optional<SourceApp> appName(const QString &bundleID) override;
    // Takes the clipboard through our own writer and moves the baseline to our write. Throws
    // FileError(coderInvalidValue) for no items, an item without representations or content the
    // clipboard refuses (the clipboard is then untouched), FileError(fileWriteUnknown) when the X
    // server refused the ownership, OperationCancelled before the clipboard is touched.
    void write(const QList<ClipboardWriteItem> &items, std::stop_token stop) override;

    // Consumes whatever is on the clipboard now and sets the flag: while paused every change is
    // consumed without recording, so nothing copied during a pause is recorded after it.
    void setRecordingPaused(bool paused);
    bool isRecordingPaused() const;

    // The change count last consumed or written.
    quint64 baseline() const;
    const std::shared_ptr<X11ClipboardWatcher> &watcher() const { return m_watcher; }

private:
    // One attempt: nothing when the change is consumed without recording or left for later.
    std::optional<ClipboardSnapshot> readClipboard(const ClipboardRules &rules);
    // Moves the baseline up to `count`; it never moves back, so a read that ends after our own write
    // cannot hand that write back as a change. Our own writes move it the same way.
    void consume(quint64 count);

    UserDefaults &m_defaults;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::shared_ptr<DesktopEntries> m_entries;
    std::unique_ptr<X11ClipboardReader> m_reader;
    const X11ReadLimits m_limits;

    std::mutex m_readMutex; // one read at a time

    std::mutex m_writeMutex; // one write at a time; guards the writer, made at the first write
    std::unique_ptr<X11ClipboardWriter> m_writer;

    mutable std::mutex m_stateMutex; // guards the two fields below
    quint64 m_changeCount = 0;
    bool m_isRecordingPaused = false;
};

} // namespace lumetra
