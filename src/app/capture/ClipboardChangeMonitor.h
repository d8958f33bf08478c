#pragma once
// Turns the clipboard's change signals into one tick stream: notifications (XFixes selection
// events) or, under compatibility capture or without notifications, the polling ticker. It follows
// "useCompatibilityCapture" at run time and emits exactly one tick at every (re)configuration.
// The current source's ticks go straight into the monitor's stream, on the source's own thread; the
// monitor has no thread of its own. When the current source ends by itself (the display went away)
// the monitor logs it once and ends its own stream. Thread-safe: one mutex serialises start, update
// and stop; the setting is observed on the main thread.
#include "app/ui/NotificationLoop.h"
#include "core/history/AsyncStream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumetra {

class UserDefaults;

class ClipboardChangeMonitor : public std::enable_shared_from_this<ClipboardChangeMonitor> {
public:
    static inline const QString compatibilityCaptureKey = QStringLiteral("useCompatibilityCapture");

    using PollingSource = std::function<TickStream()>;
    // Nothing when notifications are unavailable.
    using NotificationSource = std::function<std::optional<TickStream>()>;

    // `defaults` must outlive the monitor.
    static std::shared_ptr<ClipboardChangeMonitor> create(UserDefaults &defaults, PollingSource polling,
                                                          NotificationSource notifications);

    // The monitor's ticks (newest only). Call once; the stream holds the monitor, and ending it stops
    // the monitor with its sources.
    TickStream start();
    // Re-reads the setting and switches the source when what is wanted changed.
    void update();
    void stop();

    bool usesNotifications() const;

private:
    ClipboardChangeMonitor(UserDefaults &defaults, PollingSource polling, NotificationSource notifications);
    // The source of `generation` ended. When it was not replaced or stopped (its X connection is
    // gone) this is logged once and the monitor stops, which ends its tick stream. Runs as the
    // source's termination action, on the thread that ended it, which may hold m_mutex when the
    // source was replaced: the generation is compared before the mutex is taken.
    void sourceEnded(quint64 generation);

    UserDefaults &m_defaults;
    const PollingSource m_polling;
    const NotificationSource m_notifications;

    mutable std::mutex m_mutex; // guards the fields below
    std::optional<StreamProducer<Tick>> m_continuation;
    // Forwards into m_continuation; ended before it is replaced. Shared with the update that made
    // it, which adds its termination action once the mutex is let go.
    std::shared_ptr<TickStream> m_source;
    // Of the current source: bumped by update and stop before they end the source they drop, and by
    // a source's own end. Changed under m_mutex only; read without it by sourceEnded.
    std::atomic<quint64> m_generation{0};
    std::unique_ptr<NotificationLoop> m_preferences;
    std::optional<bool> m_requestedNotifications;
    bool m_usesNotifications = false;
};

} // namespace lumetra
