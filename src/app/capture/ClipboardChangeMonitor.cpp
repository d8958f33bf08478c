#include "app/capture/ClipboardChangeMonitor.h"

#include "core/model/Log.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/LogCategories.h"

namespace lumetra {

std::shared_ptr<ClipboardChangeMonitor> ClipboardChangeMonitor::create(UserDefaults &defaults, PollingSource polling,
                                                                       NotificationSource notifications)
{
    return std::shared_ptr<ClipboardChangeMonitor>(
        new ClipboardChangeMonitor(defaults, std::move(polling), std::move(notifications)));
}

ClipboardChangeMonitor::ClipboardChangeMonitor(UserDefaults &defaults, PollingSource polling,
                                               NotificationSource notifications)
    : m_defaults(defaults), m_polling(std::move(polling)), m_notifications(std::move(notifications))
{}

TickStream ClipboardChangeMonitor::start()
{
    auto pair = makeStream<Tick>(StreamBuffering::newestOnly);
    {
        std::lock_guard lock(m_mutex);
        m_continuation = pair.producer;
        const std::weak_ptr<ClipboardChangeMonitor> weak = weak_from_this();
        m_preferences = NotificationLoop::observe(&m_defaults, &UserDefaults::changed, [weak](const QString &key) {
            if (key != compatibilityCaptureKey)
                return;
            if (const auto monitor = weak.lock())
                monitor->update();
        });
    }
    // The stream keeps the monitor alive; its end stops it.
    pair.stream.setOnTermination([self = shared_from_this()] { self->stop(); });
    update();
    return std::move(pair.stream);
}

void ClipboardChangeMonitor::update()
{
    std::lock_guard lock(m_mutex);
    if (!m_continuation)
        return;
    const bool wantNotifications = !m_defaults.boolValue(compatibilityCaptureKey).value_or(false);
    if (m_requestedNotifications == wantNotifications)
        return;
    m_requestedNotifications = wantNotifications;
    if (m_task)
        m_task->cancel();
    ++m_generation;

    std::optional<TickStream> source;
    if (wantNotifications) {
        source = m_notifications ? m_notifications() : std::nullopt;
        if (!source)
            log(recordingLog(), LogLevel::error,
                [] { return QStringLiteral("Clipboard change notifications unavailable; using polling."); });
    }
    m_usesNotifications = source.has_value();
    if (!source)
        source = m_polling();

    m_task.emplace();
    auto shared = std::make_shared<TickStream>(std::move(*source));
    m_task->start([weak = weak_from_this(), shared, generation = m_generation](std::stop_token stop) {
        while (shared->next(stop)) {
            const auto monitor = weak.lock();
            if (!monitor || stop.stop_requested())
                break;
            monitor->forward(generation);
        }
        // Dropping the source here ends it: a ticker stops, a subscription goes.
        shared->cancel();
        if (!stop.stop_requested()) {
            if (const auto monitor = weak.lock())
                monitor->sourceEnded(generation);
        }
    });
    // A read right after every (re)configuration, the first one included.
    m_continuation->yield(Tick{});
}

void ClipboardChangeMonitor::forward(quint64 generation)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || !m_continuation)
        return;
    m_continuation->yield(Tick{});
}

void ClipboardChangeMonitor::sourceEnded(quint64 generation)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation || !m_continuation)
            return;
        // A source ends by itself only when the display connection is gone; nothing will tick again.
        log(recordingLog(), LogLevel::error,
            [] { return QStringLiteral("Clipboard changes can no longer be watched; recording stopped."); });
        ++m_generation;
    }
    stop();
}

void ClipboardChangeMonitor::stop()
{
    std::optional<StreamProducer<Tick>> continuation;
    std::unique_ptr<NotificationLoop> preferences;
    {
        std::lock_guard lock(m_mutex);
        if (m_task)
            m_task->cancel();
        m_task.reset();
        ++m_generation;
        preferences = std::move(m_preferences);
        continuation = std::move(m_continuation);
        m_continuation.reset();
    }
    // Outside the lock: finishing the stream runs its termination action, which stops again.
    if (preferences)
        preferences->cancel();
    if (continuation)
        continuation->finish();
}

bool ClipboardChangeMonitor::usesNotifications() const
{
    std::lock_guard lock(m_mutex);
    return m_usesNotifications;
}

} // namespace lumetra
