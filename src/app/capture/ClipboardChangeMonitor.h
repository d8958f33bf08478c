#pragma once
// Turns the clipboard's change signals into one tick stream: notifications (XFixes selection
// events) or, under compatibility capture or without notifications, the polling ticker. It follows
// "useCompatibilityCapture" at run time and emits exactly one tick at every (re)configuration.
// When the current source ends by itself (the display went away) the monitor logs it once and
// ends its own stream.
// Thread-safe: one mutex serialises start, update, stop and the forwarding of ticks; the setting
// is observed on the main thread.
#include "app/shell/NotificationLoop.h"
#include "core/history/AsyncStream.h"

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
    void forward(quint64 generation);
    // The source of `generation` ended without being cancelled (its X connection is gone): logged
    // once, and the monitor stops, which ends its tick stream.
    void sourceEnded(quint64 generation);

    UserDefaults &m_defaults;
    const PollingSource m_polling;
    const NotificationSource m_notifications;

    mutable std::mutex m_mutex; // guards the fields below
    std::optional<StreamProducer<Tick>> m_continuation;
    std::optional<BackgroundTask> m_task;
    std::unique_ptr<NotificationLoop> m_preferences;
    std::optional<bool> m_requestedNotifications;
    bool m_usesNotifications = false;
    quint64 m_generation = 0; // a forwarding task whose generation is past delivers nothing
};

} // namespace lumetra
